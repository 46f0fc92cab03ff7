/*
 * set first takes the link off the old lamp's list. It then swaps current under the spin lock, so
 * a trigger already inside the old lamp finishes first, and finally adds the link to the new
 * lamp's list. trigger holds the same lock while it flashes. Setting the same lamp again does
 * nothing, and the destructor detaches the link.
 */
#include "MidiLedLink.h"
#include "MidiLed.h"

MidiLedLink::~MidiLedLink()
{
    set (nullptr);
}

void MidiLedLink::set (MidiLed* led)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (led == current)
        return;

    if (current != nullptr)
        current->links.removeFirstMatchingValue (this);

    {
        // Waits for a trigger that is still inside the previous lamp.
        const juce::SpinLock::ScopedLockType hold (lock);
        current = led;
    }

    if (led != nullptr)
        led->links.addIfNotAlreadyThere (this);
}

void MidiLedLink::clear (MidiLed* led)
{
    if (led != nullptr && led == current)
        set (nullptr);
}

void MidiLedLink::trigger()
{
    const juce::SpinLock::ScopedLockType hold (lock);

    if (current != nullptr)
        current->triggerLed();
}
