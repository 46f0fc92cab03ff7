/*
 * Wraps the instrument's own parameter changes in host gestures. startAutomation begins a gesture
 * only when the parameter's open flag is clear and extends its window, windowClosed ends it, and
 * the destructor ends any gesture still open.
 */
#include "OrvoAutomationTimers.h"

using namespace juce;

OrvoAutomationTimers::OrvoAutomationTimers (AudioProcessor* p)
    : ParameterWindowTimers (gestureTimeoutMs), processor (p)
{
    for (auto& f : open)
        f = false;
}

OrvoAutomationTimers::~OrvoAutomationTimers()
{
    stopAllWindows();

    // The host saw these gestures begin: it sees them end, even when the
    // instance goes before their time is up.
    for (size_t i = 0; i < open.size(); ++i)
        if (open[i].exchange (false) && processor != nullptr)
            processor->endParameterChangeGesture ((int) i);
}

bool OrvoAutomationTimers::isGestureOpen (int index) const noexcept
{
    return isPositiveAndBelow (index, maxParameters) && open[(size_t) index].load();
}

void OrvoAutomationTimers::startAutomation (int index)
{
    if (! isPositiveAndBelow (index, maxParameters))
        return;

    // A change inside an open gesture only extends its window: changes at 0, 500 and 1000 ms give
    // one gesture that ends at 1750 ms.
    if (! open[(size_t) index] && processor != nullptr)
    {
        processor->beginParameterChangeGesture (index);
        open[(size_t) index] = true;
        lastAutomatedParam = index;
    }

    extendWindow (index);
}

void OrvoAutomationTimers::windowClosed (int index)
{
    // Without a processor no gesture was begun, so there is nothing to end.
    if (processor == nullptr)
        return;

    if (open[(size_t) index])
        processor->endParameterChangeGesture (index);

    lastAutomatedParam = -1;
    open[(size_t) index] = false;
}
