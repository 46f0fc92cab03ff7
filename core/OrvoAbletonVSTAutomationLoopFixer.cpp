#include "OrvoAbletonVSTAutomationLoopFixer.h"

using namespace juce;

OrvoAbletonVSTAutomationLoopFixer::OrvoAbletonVSTAutomationLoopFixer (AudioProcessor* p) : processor (p)
{
    for (auto& f : justChanged)   f = false;
    for (auto& f : restartWanted) f = false;
    for (auto& t : lastChange)    t = 0;
}

OrvoAbletonVSTAutomationLoopFixer::~OrvoAbletonVSTAutomationLoopFixer()
{
    restarter.cancelPendingUpdate();

    for (int i = 0; i < maxParameters; ++i)
    {
        justChanged[(size_t) i] = false;
        stopTimer (i);
    }
}

bool OrvoAbletonVSTAutomationLoopFixer::hasJustBeenChanged (int index) const noexcept
{
    return isPositiveAndBelow (index, maxParameters) && justChanged[(size_t) index].load();
}

void OrvoAbletonVSTAutomationLoopFixer::flagHasJustBeenChanged (int index)
{
    if (! isPositiveAndBelow (index, maxParameters))
        return;

    if (processor != nullptr)
        justChanged[(size_t) index] = true;

    lastChange[(size_t) index] = Time::getMillisecondCounter();

    if (MessageManager::getInstanceWithoutCreating() != nullptr
        && MessageManager::getInstanceWithoutCreating()->isThisTheMessageThread())
    {
        startTimer (index, echoWindowMs);
        return;
    }

    restartWanted[(size_t) index] = true;
    restarter.triggerAsyncUpdate();
}

void OrvoAbletonVSTAutomationLoopFixer::Restarter::handleAsyncUpdate()
{
    for (int i = 0; i < maxParameters; ++i)
        if (owner.restartWanted[(size_t) i].exchange (false))
            owner.startTimer (i, echoWindowMs);
}

void OrvoAbletonVSTAutomationLoopFixer::timerCallback (int index)
{
    // A restarted timer can fire before its new interval is over.
    if (isPositiveAndBelow (index, maxParameters))
    {
        const auto elapsed = (int) (Time::getMillisecondCounter() - lastChange[(size_t) index].load());

        if (elapsed < echoWindowMs)
        {
            startTimer (index, echoWindowMs - elapsed);
            return;
        }
    }

    if (processor != nullptr && isPositiveAndBelow (index, maxParameters))
        justChanged[(size_t) index] = false;

    stopTimer (index);
}
