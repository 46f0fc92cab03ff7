/*
 * Each parameter index has its own timer. extendWindow stamps the time of the change and starts
 * that index's timer at once when called on the message thread; on any other thread it sets a flag
 * and triggers the Restarter, which starts every flagged timer on the message thread.
 * timerCallback re-arms the timer for whatever time is left, and calls windowClosed only once
 * windowMs has passed since the last stamp.
 */
#include "ParameterWindowTimers.h"

using namespace juce;

ParameterWindowTimers::ParameterWindowTimers (int window) : windowMs (window)
{
    for (auto& f : restartWanted) f = false;
    for (auto& t : lastChange)    t = 0;
}

ParameterWindowTimers::~ParameterWindowTimers()
{
    stopAllWindows();
}

void ParameterWindowTimers::stopAllWindows()
{
    restarter.cancelPendingUpdate();

    for (int i = 0; i < maxParameters; ++i)
        stopTimer (i);
}

void ParameterWindowTimers::extendWindow (int index)
{
    if (! isPositiveAndBelow (index, maxParameters))
        return;

    lastChange[(size_t) index] = Time::getMillisecondCounter();

    if (auto* mm = MessageManager::getInstanceWithoutCreating(); mm != nullptr && mm->isThisTheMessageThread())
    {
        startTimer (index, windowMs);
        return;
    }

    // The flag is set before the trigger so the handler sees it; several requests before the
    // handler runs lead to a single start.
    restartWanted[(size_t) index] = true;
    restarter.triggerAsyncUpdate();
}

void ParameterWindowTimers::Restarter::handleAsyncUpdate()
{
    // exchange clears each flag as it is read, so a request made during this loop is either
    // handled now or left for the next update.
    for (int i = 0; i < maxParameters; ++i)
        if (owner.restartWanted[(size_t) i].exchange (false))
            owner.startTimer (i, owner.windowMs);
}

void ParameterWindowTimers::timerCallback (int index)
{
    if (! isPositiveAndBelow (index, maxParameters))
    {
        stopTimer (index);
        return;
    }

    // A restarted timer can fire before its new interval is over: the window
    // lasts until its full time after the last change.
    const auto elapsed = (int) (Time::getMillisecondCounter() - lastChange[(size_t) index].load());

    // Unsigned subtraction keeps elapsed right across counter wrap-around. Example: windowMs 500,
    // last change 200 ms ago, so the timer is started again for 300 ms.
    if (elapsed < windowMs)
    {
        startTimer (index, windowMs - elapsed);
        return;
    }

    stopTimer (index);
    windowClosed (index);
}
