// Whether the framework's MIDI input on a sequencer port still hears the
// device it was opened on.
//
// The framework connects (subscribes) a port of its own to the device's port
// and does not say which port that is: it is the one that reads from the
// device after the opening and did not before. When the device goes, the
// kernel deletes its client's ports and every subscription to them; the
// device that comes back (often under the same client and port numbers: a
// card's clients are numbered after the card, and a card plugged in again
// usually gets its number back) has none. So once that subscription is gone,
// the input hears nothing, whatever the listing says.
#pragma once

#include <juce_core/juce_core.h>
#include <memory>

class SequencerInputWatch
{
public:
    // Notes who reads from the device (its identifier as the framework gives
    // it, "client-port") before the framework opens its input.
    explicit SequencerInputWatch (const juce::String& deviceIdentifier);
    ~SequencerInputWatch();

    // After the framework has opened its input: finds its subscription.
    void opened();

    // False once the subscription found has gone; true while it stands, and
    // when none was found (there is no telling then).
    bool isConnected();

private:
    struct Sequencer;
    std::unique_ptr<Sequencer> sequencer;

    JUCE_DECLARE_NON_COPYABLE (SequencerInputWatch)
};
