// Window-system events read off the display connection that the message
// loop was never woken for.
//
// On X11 the message loop wakes when the display connection has bytes to
// read, and then dispatches every event the connection holds. The
// framework's X11 code also reads the connection itself at times (a painted
// image's completion is looked for that way): an event that arrives just
// then, the window manager's close among them, goes into Xlib's queue, and
// with the connection read empty nothing wakes the loop for it. It waits
// there until some other event comes, and a window at rest (no pointer over
// it, nothing painting) may get none: the app does not close.
//
// A timer of the message thread looks at Xlib's queue, which costs no
// reading. When events wait in it, it sends the window an event of its own
// through the server; that event's arrival wakes the loop, which dispatches
// what waited, and the event itself means nothing to the window.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class StrandedWindowEvents final : private juce::Timer
{
public:
    // Watches the connection of the window's display while the window
    // lives; made and destroyed on the message thread.
    explicit StrandedWindowEvents (juce::Component& window);
    ~StrandedWindowEvents() override;

    static constexpr int intervalMs = 200;

private:
    void timerCallback() override;

    juce::Component& window;
    unsigned long wakeType = 0;   // the atom naming the waking event's type

    JUCE_DECLARE_NON_COPYABLE (StrandedWindowEvents)
};
