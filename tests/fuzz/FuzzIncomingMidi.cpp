// Arbitrary messages from the instrument handed to the dispatcher. The input
// is cut into messages: a first byte below 0x80 starts a System Exclusive
// message of that many following bytes (as the instrument's replies come,
// F0 ... F7), anything else a channel message of the length its status byte gives.
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto& p = fuzzing::processor();
    p.instanceIsActive = true;
    size_t pos = 0;

    while (pos < size)
    {
        const uint8_t first = data[pos++];

        if (first < 0x80)
        {
            // Lengths up to 127, or a preset-sized or bank-sized body when
            // the length byte says so.
            size_t length = first == 0x7F ? 379 : (first == 0x7E ? 181 : first);
            length = std::min (length, size - pos);

            std::vector<uint8_t> bytes { 0xF0 };
            bytes.insert (bytes.end(), data + pos, data + pos + length);
            bytes.push_back (0xF7);
            pos += length;

            for (size_t i = 1; i + 1 < bytes.size(); ++i)
                bytes[i] &= 0x7F;

            p.handleIncomingMidiMessage (nullptr, juce::MidiMessage (bytes.data(), (int) bytes.size()));
        }
        else if (first < 0xF0)
        {
            // As long as its status byte says (program change and channel
            // pressure have one data byte), as the framework's input
            // delivers it: a message of the wrong length fails a framework
            // assertion, which costs more than the whole dispatch.
            const int length = juce::MidiMessage::getMessageLengthFromFirstByte (first);
            uint8_t bytes[3] = { first, 0, 0 };

            for (int i = 1; i < length; ++i)
                bytes[i] = pos < size ? (uint8_t) (data[pos++] & 0x7F) : 0;

            p.handleIncomingMidiMessage (nullptr, juce::MidiMessage (bytes, length));
        }
    }

    fuzzing::checkParametersInRange (p);

    return 0;
}
