// What the bytes handed to the framework's Linux MIDI output become on the
// wire. The framework encodes each MidiMessage into sequencer events with
// libasound's snd_midi_event_encode (an encoder of at least 4096 bytes, grown
// to the message's size) and resets the encoder after each message; the port
// at the other end turns each event back into bytes as
// snd_midi_event_decode does. This replays both steps without a device.
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

class AlsaOutputReplay
{
public:
    AlsaOutputReplay();
    ~AlsaOutputReplay();

    // The messages that arrive for one message handed to the output, in order.
    std::vector<juce::MemoryBlock> send (const juce::MidiMessage&);

    // Every byte that arrived so far.
    juce::MemoryBlock wire() const   { return { arrived.data(), arrived.size() }; }

private:
    struct Codec;
    std::unique_ptr<Codec> codec;
    std::vector<juce::uint8> arrived;   // grows geometrically: an image arrives a few bytes at a time
};
