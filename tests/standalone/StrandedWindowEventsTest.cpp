// A window's close that the window system sent, read off the display
// connection into Xlib's queue by a read that did not dispatch it (the
// framework's own, as it looks for a painted image's completion), reaches
// the window although nothing else comes to wake the message loop.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include "StrandedWindowEvents.h"
#include <dlfcn.h>

using namespace juce;

namespace
{
    struct WatchedWindow final : DocumentWindow
    {
        WatchedWindow() : DocumentWindow ("Watched", Colours::grey, DocumentWindow::closeButton, true)
        {
            setUsingNativeTitleBar (true);
            centreWithSize (320, 200);
            setVisible (true);
        }

        void closeButtonPressed() override    { ++closes; }

        int closes = 0;
        StrandedWindowEvents strandedEvents { *this };
    };

    // The window manager's side: a connection of its own, through Xlib
    // itself (the framework loads its functions only with its windowing).
    struct ManagerConnection
    {
        ManagerConnection()
        {
            xlib = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);

            if (xlib == nullptr)
                return;

            openDisplay  = reinterpret_cast<decltype (openDisplay)>  (dlsym (xlib, "XOpenDisplay"));
            closeDisplay = reinterpret_cast<decltype (closeDisplay)> (dlsym (xlib, "XCloseDisplay"));
            internAtom   = reinterpret_cast<decltype (internAtom)>   (dlsym (xlib, "XInternAtom"));
            sendEvent    = reinterpret_cast<decltype (sendEvent)>    (dlsym (xlib, "XSendEvent"));
            sync         = reinterpret_cast<decltype (sync)>         (dlsym (xlib, "XSync"));

            if (openDisplay != nullptr && closeDisplay != nullptr && internAtom != nullptr && sendEvent != nullptr && sync != nullptr)
                display = openDisplay (nullptr);
        }

        // The library stays loaded: what Xlib keeps for the process (its
        // locale tables) stays reachable through it.
        ~ManagerConnection()
        {
            if (display != nullptr)
                closeDisplay (display);
        }

        void* xlib = nullptr;
        ::Display* display = nullptr;
        ::Display* (*openDisplay) (const char*) = nullptr;
        int (*closeDisplay) (::Display*) = nullptr;
        Atom (*internAtom) (::Display*, const char*, Bool) = nullptr;
        Status (*sendEvent) (::Display*, ::Window, Bool, long, XEvent*) = nullptr;
        int (*sync) (::Display*, Bool) = nullptr;
    };

    void pumpFor (int milliseconds)
    {
        MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
    }
}

TEST (StrandedWindowEventsOnDisplay, ACloseReadIntoXlibsQueueWithoutWakingTheLoopStillReachesTheWindow)
{
    // The manager's connection also makes the atoms a window manager makes
    // known before the framework looks them up (a bare server has none,
    // and the framework's window asks for properties of some).
    ManagerConnection manager;

    if (manager.display == nullptr)
        GTEST_SKIP() << "no display";

    for (auto* name : { "WM_TAKE_FOCUS", "_NET_WM_PING", "WM_CHANGE_STATE", "WM_STATE", "_NET_WM_WINDOW_TYPE",
                        "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_NAME",
                        "_MOTIF_WM_HINTS", "_NET_FRAME_EXTENTS", "_NET_WM_ICON", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_SUPPORTED" })
        manager.internAtom (manager.display, name, False);

    const auto protocols = manager.internAtom (manager.display, "WM_PROTOCOLS", False);
    const auto deleteWindow = manager.internAtom (manager.display, "WM_DELETE_WINDOW", False);
    manager.sync (manager.display, False);

    WatchedWindow window;
    auto* windowSystem = XWindowSystem::getInstanceWithoutCreating();
    ASSERT_NE (windowSystem, nullptr);
    ASSERT_NE (windowSystem->getDisplay(), nullptr);
    ASSERT_EQ (windowSystem->getAtoms().protocols, protocols) << "the framework looked up the atoms before they were made";
    ASSERT_NE (window.getPeer(), nullptr);

    // Mapped, painted and at rest: nothing of the window's own is on its way.
    pumpFor (1500);

    XEvent close {};
    close.xclient.type = ClientMessage;
    close.xclient.window = (::Window) (pointer_sized_uint) window.getPeer()->getNativeHandle();
    close.xclient.message_type = protocols;
    close.xclient.format = 32;
    close.xclient.data.l[0] = (long) deleteWindow;
    manager.sendEvent (manager.display, close.xclient.window, False, NoEventMask, &close);
    manager.sync (manager.display, False);

    // A round trip on the window's connection reads the close into Xlib's
    // queue, and leaves the connection with nothing to read.
    {
        auto& x11 = *X11Symbols::getInstance();
        const XWindowSystemUtilities::ScopedXLock lock;
        x11.xSync (windowSystem->getDisplay(), False);
        ASSERT_GT (x11.xEventsQueued (windowSystem->getDisplay(), QueuedAlready), 0) << "the close was not read in";
    }

    for (int waited = 0; window.closes == 0 && waited < 5000; waited += 50)
        pumpFor (50);

    EXPECT_EQ (window.closes, 1) << "the close waited unseen in Xlib's queue";
}
