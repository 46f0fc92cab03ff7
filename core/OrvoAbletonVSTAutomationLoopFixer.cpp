#include "OrvoAbletonVSTAutomationLoopFixer.h"

using namespace juce;

OrvoAbletonVSTAutomationLoopFixer::OrvoAbletonVSTAutomationLoopFixer (AudioProcessor* p) : processor (p)
{
    for (auto& f : justChanged)   f = false;
    for (auto& f : restartWanted) f = false;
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
    if (processor != nullptr && isPositiveAndBelow (index, maxParameters))
        justChanged[(size_t) index] = false;

    stopTimer (index);
}
