/*
 * Replays one MidiMessage through an ALSA MIDI event encoder and decoder held in the Codec. send
 * feeds the message's raw bytes to the encoder until they are used up or it takes none. It decodes
 * each resulting event back into bytes and returns those pieces in order, also appending them to
 * the buffer that wire reports.
 */
#include "AlsaOutputReplay.h"
#include <alsa/asoundlib.h>

using namespace juce;

struct AlsaOutputReplay::Codec
{
    Codec()   { snd_midi_event_new ((size_t) maxEventSize, &encoder); snd_midi_event_new (64, &decoder); }
    ~Codec()  { snd_midi_event_free (encoder); snd_midi_event_free (decoder); }

    snd_midi_event_t* encoder = nullptr;
    snd_midi_event_t* decoder = nullptr;
    int maxEventSize = 4096;
    std::vector<unsigned char> buffer;   // what the receiving port decodes one event into
};

AlsaOutputReplay::AlsaOutputReplay() : codec (std::make_unique<Codec>()) {}
AlsaOutputReplay::~AlsaOutputReplay() = default;

std::vector<MemoryBlock> AlsaOutputReplay::send (const MidiMessage& message)
{
    auto& c = *codec;

    // As the framework's output port does it, step by step.
    if (message.getRawDataSize() > c.maxEventSize)
    {
        // A message longer than the encoder's buffer gets a new encoder of exactly its size; the
        // kept size also sizes the decode buffer below.
        c.maxEventSize = message.getRawDataSize();
        snd_midi_event_free (c.encoder);
        snd_midi_event_new ((size_t) c.maxEventSize, &c.encoder);
    }

    snd_seq_event_t event;
    snd_seq_ev_clear (&event);

    auto numBytes = (long) message.getRawDataSize();
    auto* data = message.getRawData();
    std::vector<MemoryBlock> result;

    while (numBytes > 0)
    {
        const auto numSent = snd_midi_event_encode (c.encoder, data, numBytes, &event);

        if (numSent <= 0)
            break;

        numBytes -= numSent;
        data += numSent;

        // The event goes out; the receiving port decodes it into bytes.
        auto& buffer = c.buffer;
        // Resized on every event because the capacity can grow between calls.
        buffer.resize ((size_t) c.maxEventSize + 16);
        const auto decoded = snd_midi_event_decode (c.decoder, buffer.data(), (long) buffer.size(), &event);
        snd_midi_event_reset_decode (c.decoder);

        if (decoded > 0)
        {
            result.emplace_back (buffer.data(), (size_t) decoded);
            arrived.insert (arrived.end(), buffer.data(), buffer.data() + decoded);
        }
    }

    // Reset only after the whole message, so one long message can span several events without
    // leftover state reaching the next call.
    snd_midi_event_reset_encode (c.encoder);
    return result;
}
