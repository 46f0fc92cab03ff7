// Runs a function on the message thread and waits for it, as the runner hands
// over every window update and every port opening. The wait gives up, without
// the function running, once the message loop has been told to quit or the
// calling thread is asked to stop, so a window that is stopping the runner
// never waits on a runner that waits on the window.
#pragma once

#include <juce_events/juce_events.h>
#include <functional>

struct MessageThreadCall
{
    // True when the function ran.
    static bool run (std::function<void()> function);
};
