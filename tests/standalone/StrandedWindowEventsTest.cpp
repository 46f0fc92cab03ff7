// A window's close that the window system sent, read off the display
// connection into Xlib's queue by a read that did not dispatch it (the
// framework's own, as it looks for a painted image's completion), reaches
// the window although nothing else comes to wake the message loop.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include "ChildRun.h"
#include "DisplayPresence.h"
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

    void pumpFor (int milliseconds)
    {
        MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
    }
}

TEST (StrandedWindowEventsOnDisplay, ACloseReadIntoXlibsQueueWithoutWakingTheLoopStillReachesTheWindow)
{
    // Asked without connecting: the framework looks the atoms up as it
    // connects.
    if (! DisplayPresence::isNamed())
        GTEST_SKIP() << "no display";

    // The window manager's side is the close script: it first makes known
    // the atoms a manager would have made (a bare server has none, and the
    // framework looks them up as it opens its display), then sends the
    // close and waits until the server has taken it.
    const auto prepared = ChildRun::run ({ "/usr/bin/python3", DULOX_CLOSE_WINDOW_SCRIPT, "--prepare" });
    ASSERT_TRUE (prepared.exitedWith (0)) << prepared.output;

    // The framework unloads Xlib as it shuts down, and what Xlib keeps for
    // the process (its locale tables) would then read as leaked: loaded here
    // as well and never let go, it stays reachable.
    ASSERT_NE (dlopen ("libX11.so.6", RTLD_LAZY), nullptr);

    WatchedWindow window;
    auto* windowSystem = XWindowSystem::getInstanceWithoutCreating();
    ASSERT_NE (windowSystem, nullptr);
    ASSERT_NE (windowSystem->getDisplay(), nullptr);
    ASSERT_NE (windowSystem->getAtoms().protocols, (Atom) None) << "the framework looked up the atoms before they were made";
    ASSERT_NE (window.getPeer(), nullptr);

    // Mapped, painted and at rest: nothing of the window's own is on its way.
    pumpFor (1500);

    const auto windowId = String ((pointer_sized_uint) window.getPeer()->getNativeHandle());
    const auto closed = ChildRun::run ({ "/usr/bin/python3", DULOX_CLOSE_WINDOW_SCRIPT, windowId });
    ASSERT_TRUE (closed.exitedWith (0)) << closed.output;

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
