// The define makes the framework header expose its X11 declarations, which timerCallback uses. On
// other platforms the timer never starts and the callback is empty.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "StrandedWindowEvents.h"

StrandedWindowEvents::StrandedWindowEvents (juce::Component& w) : window (w)
{
   #if JUCE_LINUX || JUCE_BSD
    startTimer (intervalMs);
   #endif
}

StrandedWindowEvents::~StrandedWindowEvents()
{
    stopTimer();
}

void StrandedWindowEvents::timerCallback()
{
   #if JUCE_LINUX || JUCE_BSD
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* peer = window.getPeer();

    // Before the window has a native peer, or before the X window system exists, there is nothing
    // to look at, and the next tick tries again.
    if (windowSystem == nullptr || peer == nullptr)
        return;

    auto* display = windowSystem->getDisplay();

    if (display == nullptr)
        return;

    auto& x11 = *juce::X11Symbols::getInstance();
    // Framework code shares this display connection, so Xlib is only touched under its lock.
    const juce::XWindowSystemUtilities::ScopedXLock lock;

    // Only what Xlib already holds: no reading, no round trip.
    if (x11.xEventsQueued (display, QueuedAlready) == 0)
        return;

    // A type of its own, so the window takes the event for nothing it knows.
    if (wakeType == None)
        wakeType = x11.xInternAtom (display, "_DULOX_EDITOR_WAKE", False);

    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.display = display;
    // The event is addressed to the window's own X window, so its arrival on the connection wakes
    // the loop.
    event.xclient.window = (::Window) (juce::pointer_sized_uint) peer->getNativeHandle();
    event.xclient.message_type = (Atom) wakeType;
    event.xclient.format = 32;

    x11.xSendEvent (display, event.xclient.window, False, NoEventMask, &event);
    // Without the flush the event could sit in Xlib's output buffer and wake nothing.
    x11.xFlush (display);
   #endif
}
