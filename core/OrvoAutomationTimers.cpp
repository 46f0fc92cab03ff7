#include "OrvoAutomationTimers.h"

using namespace juce;

OrvoAutomationTimers::OrvoAutomationTimers (AudioProcessor* p) : processor (p)
{
    for (auto& f : open)          f = false;
    for (auto& f : restartWanted) f = false;
    for (auto& t : lastChange)    t = 0;
}

OrvoAutomationTimers::~OrvoAutomationTimers()
{
    restarter.cancelPendingUpdate();

    for (int i = 0; i < maxParameters; ++i)
    {
        open[(size_t) i] = false;
        stopTimer (i);
    }
}

bool OrvoAutomationTimers::isGestureOpen (int index) const noexcept
{
    return isPositiveAndBelow (index, maxParameters) && open[(size_t) index].load();
}

void OrvoAutomationTimers::startAutomation (int index)
{
    if (! isPositiveAndBelow (index, maxParameters))
        return;

    if (! open[(size_t) index] && processor != nullptr)
    {
        processor->beginParameterChangeGesture (index);
        open[(size_t) index] = true;
        lastAutomatedParam = index;
    }

    lastChange[(size_t) index] = Time::getMillisecondCounter();
    restartTimer (index);
}

void OrvoAutomationTimers::restartTimer (int index)
{
    if (MessageManager::getInstanceWithoutCreating() != nullptr
        && MessageManager::getInstanceWithoutCreating()->isThisTheMessageThread())
    {
        startTimer (index, gestureTimeoutMs);
        return;
    }

    restartWanted[(size_t) index] = true;
    restarter.triggerAsyncUpdate();
}

void OrvoAutomationTimers::Restarter::handleAsyncUpdate()
{
    for (int i = 0; i < maxParameters; ++i)
        if (owner.restartWanted[(size_t) i].exchange (false))
            owner.startTimer (i, gestureTimeoutMs);
}

void OrvoAutomationTimers::timerCallback (int index)
{
    // A restarted timer can fire before its new interval is over: the
    // gesture lasts until 750 ms after the parameter's last change.
    if (isPositiveAndBelow (index, maxParameters))
    {
        const auto elapsed = (int) (Time::getMillisecondCounter() - lastChange[(size_t) index].load());

        if (elapsed < gestureTimeoutMs)
        {
            startTimer (index, gestureTimeoutMs - elapsed);
            return;
        }
    }

    if (processor != nullptr && isPositiveAndBelow (index, maxParameters))
    {
        if (open[(size_t) index])
            processor->endParameterChangeGesture (index);

        lastAutomatedParam = -1;
        open[(size_t) index] = false;
    }

    stopTimer (index);
}
