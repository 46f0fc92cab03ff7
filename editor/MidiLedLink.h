// The processor's way to a page's MIDI lamp. Any thread may trigger the lamp
// through the link; the message thread sets and clears it. Setting or
// clearing returns only when no caller can still be inside the previous lamp,
// and a lamp clears every link that holds it before it is destroyed, so a
// MIDI or audio thread never reaches a deleted lamp.
#pragma once

#include <juce_core/juce_core.h>

class MidiLed;

class MidiLedLink
{
public:
    MidiLedLink() = default;
    ~MidiLedLink();

    // Message thread. Points the link at a lamp (or at none).
    void set (MidiLed* led);

    // Message thread. Lets go of the lamp, if the link holds this one.
    void clear (MidiLed* led);

    // Message thread: the lamp the link holds.
    MidiLed* get() const noexcept { return current; }

    // Any thread: flashes the lamp, if there is one.
    void trigger();

private:
    juce::SpinLock lock;
    MidiLed* current = nullptr;

    JUCE_DECLARE_NON_COPYABLE (MidiLedLink)
};
