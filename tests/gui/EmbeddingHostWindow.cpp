// Test helper for X11 that creates a bare top-level window on its own display connection and uses
// it as a foreign parent for a framework component. Its stored rectangle is used both to read back
// screen pixels and to turn window-relative drag points into screen coordinates. Tests are
// expected to call displayAvailable first, since that installs the error handler, then construct,
// embed, map, and pump events with runMessageLoop between actions. The define makes the framework
// headers expose the Xlib types used here.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "EmbeddingHostWindow.h"
#include <juce_events/native/juce_linux_EventLoopInternal.h>
#include <dlfcn.h>

using namespace juce;

namespace
{
    // Every X call goes through the framework's singleton table of X11 functions, which is used
    // without a null check.
    X11Symbols& x11() { return *X11Symbols::getInstance(); }

    // Xvfb runs without a window manager; window properties the framework
    // sets may fail with an X error, and Xlib ends a process without a
    // handler of its own.
    int ignoreXError (::Display*, XErrorEvent*) { return 0; }
}

bool EmbeddingHostWindow::displayAvailable()
{
    if (XWindowSystem::getInstance()->getDisplay() == nullptr)
        return false;

    // Installed process-wide, so it also covers the connection the constructor opens afterwards.
    x11().xSetErrorHandler (ignoreXError);
    return true;
}

void EmbeddingHostWindow::runMessageLoop (int milliseconds)
{
    // Runs in slices of at most 10 ms until the deadline passes, and at least once even for 0 ms;
    // for 25 ms that is about three slices.
    for (const auto end = juce::Time::getMillisecondCounter() + (uint32) milliseconds;;)
    {
        MessageManager::getInstance()->runDispatchLoopUntil (jmin (10, milliseconds));

        // Events Xlib has already read into its queue no longer make the connection's descriptor
        // readable, so the descriptor's callback is invoked directly.
        if (auto* d = XWindowSystem::getInstance()->getDisplay(); d != nullptr && x11().xEventsQueued (d, QueuedAlready) > 0)
            LinuxEventLoopInternal::invokeEventLoopCallbackForFd (x11().xConnectionNumber (d));

        if (juce::Time::getMillisecondCounter() >= end)
            return;
    }
}

EmbeddingHostWindow::EmbeddingHostWindow (int x, int y, int w, int h) : left (x), top (y), width (w), height (h)
{
    // A second connection, separate from the framework's, so the parent window belongs to another
    // client.
    auto* d = x11().xOpenDisplay (nullptr);
    connection = d;
    jassert (d != nullptr);
    const auto root = x11().xRootWindow (d, x11().xDefaultScreen (d));

    XSetWindowAttributes attributes {};
    attributes.background_pixel = 0xff00ff;
    // Override-redirect keeps any window manager from moving or decorating the window.
    attributes.override_redirect = True;
    window = x11().xCreateWindow (d, root, x, y, (unsigned int) w, (unsigned int) h, 0, CopyFromParent, InputOutput,
                                  nullptr, CWBackPixel | CWOverrideRedirect, &attributes);
    // Makes the server create the window before its ID reaches the framework's connection.
    x11().xSync (d, False);
}

EmbeddingHostWindow::~EmbeddingHostWindow()
{
    auto* d = static_cast<::Display*> (connection);
    // The window is destroyed before the connection that owns it is closed.
    x11().xDestroyWindow (d, window);
    x11().xCloseDisplay (d);
}

void EmbeddingHostWindow::embed (Component& content)
{
    content.setTopLeftPosition (0, 0);
    // The X window ID is passed as the native parent handle, making the component a child of this
    // window at its top-left corner.
    content.addToDesktop (0, (void*) (pointer_sized_uint) window);
    content.setVisible (true);
}

void EmbeddingHostWindow::map()
{
    auto* d = static_cast<::Display*> (connection);
    x11().xMapWindow (d, window);
    // Syncing ensures the server has applied the change before a test samples the screen.
    x11().xSync (d, False);
}

void EmbeddingHostWindow::unmap()
{
    auto* d = static_cast<::Display*> (connection);
    x11().xUnmapWindow (d, window);
    x11().xSync (d, False);
}

std::vector<uint32> EmbeddingHostWindow::sampleScreen() const
{
    auto* d = static_cast<::Display*> (connection);
    const auto root = x11().xRootWindow (d, x11().xDefaultScreen (d));
    std::vector<uint32> samples;

    // From the root window: what is on screen there, mapped or not.
    if (auto* image = x11().xGetImage (d, root, left, top, (unsigned int) width, (unsigned int) height, AllPlanes, ZPixmap))
    {
        for (int y = 0; y < height; y += 8)
            for (int x = 0; x < width; x += 8)
                samples.push_back ((uint32) XGetPixel (image, x, y));

        x11().xDestroyImage (image);
    }

    return samples;
}

float EmbeddingHostWindow::differingFraction (const std::vector<uint32>& a, const std::vector<uint32>& b)
{
    // Empty or mismatched inputs give 0, the same as identical ones; otherwise, for example, 23 of
    // 91 differing gives about 0.25.
    if (a.empty() || a.size() != b.size())
        return 0.0f;

    size_t differing = 0;

    for (size_t i = 0; i < a.size(); ++i)
        differing += a[i] != b[i] ? 1 : 0;

    return (float) differing / (float) a.size();
}

bool EmbeddingHostWindow::drag (Point<int> from, Point<int> to, const std::function<void()>& betweenSteps)
{
    // libXtst, loaded as the framework loads libX11 (it uses the same one).
    static void* const library = ::dlopen ("libXtst.so.6", RTLD_NOW | RTLD_LOCAL);

    if (library == nullptr)
        return false;

    using Motion = int (*) (::Display*, int, int, int, unsigned long);
    using Button = int (*) (::Display*, unsigned int, int, unsigned long);
    using Query = int (*) (::Display*, int*, int*, int*, int*);
    // Returns false when the library, any of these three symbols or the XTest extension is
    // unavailable.
    const auto motion = reinterpret_cast<Motion> (::dlsym (library, "XTestFakeMotionEvent"));
    const auto button = reinterpret_cast<Button> (::dlsym (library, "XTestFakeButtonEvent"));
    const auto query = reinterpret_cast<Query> (::dlsym (library, "XTestQueryExtension"));
    auto* d = static_cast<::Display*> (connection);
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;

    if (motion == nullptr || button == nullptr || query == nullptr || ! query (d, &eventBase, &errorBase, &major, &minor))
        return false;

    const auto moveTo = [&] (Point<int> p)
    {
        // Points are relative to the window, so left and top are added; screen -1 means the
        // current screen.
        motion (d, -1, left + p.x, top + p.y, CurrentTime);
        x11().xSync (d, False);
        betweenSteps();
    };

    moveTo (from);
    button (d, 1, True, CurrentTime);
    x11().xSync (d, False);
    betweenSteps();

    // Eight equal steps with integer division: from (0,0) to (80,40), step 3 lands on (30,15).
    for (int step = 1; step <= 8; ++step)
        moveTo (from + (to - from) * step / 8);

    // Button 1 is released at the end point, and betweenSteps runs after every synced event so the
    // caller can pump messages.
    button (d, 1, False, CurrentTime);
    x11().xSync (d, False);
    betweenSteps();
    return true;
}
