/*
 * Marks a parameter the instrument itself just changed. flagHasJustBeenChanged sets its flag and
 * extends its window, windowClosed clears the flag when that window runs out, and
 * hasJustBeenChanged reads the flag atomically from other threads.
 */
#include "OrvoAbletonVSTAutomationLoopFixer.h"

using namespace juce;

OrvoAbletonVSTAutomationLoopFixer::OrvoAbletonVSTAutomationLoopFixer (AudioProcessor* p)
    : ParameterWindowTimers (echoWindowMs), processor (p)
{
    for (auto& f : justChanged)
        f = false;
}

OrvoAbletonVSTAutomationLoopFixer::~OrvoAbletonVSTAutomationLoopFixer()
{
    stopAllWindows();

    for (auto& f : justChanged)
        f = false;
}

bool OrvoAbletonVSTAutomationLoopFixer::hasJustBeenChanged (int index) const noexcept
{
    // An index that is negative or not below maxParameters reads as unmarked and never touches the
    // array.
    return isPositiveAndBelow (index, maxParameters) && justChanged[(size_t) index].load();
}

void OrvoAbletonVSTAutomationLoopFixer::flagHasJustBeenChanged (int index)
{
    if (! isPositiveAndBelow (index, maxParameters))
        return;

    // Without a processor nothing is marked, though the window is still extended.
    if (processor != nullptr)
        justChanged[(size_t) index] = true;

    extendWindow (index);
}

void OrvoAbletonVSTAutomationLoopFixer::windowClosed (int index)
{
    // Once cleared, the host's echo of this parameter goes to the instrument again.
    if (processor != nullptr)
        justChanged[(size_t) index] = false;
}
