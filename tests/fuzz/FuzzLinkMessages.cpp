// Arbitrary payloads of the port-handler link, read as either side reads
// them: the message, then what the receiving side takes from it (the MIDI it
// carries, a progress report, a ticket). A message that reads writes back
// into bytes that read as the same message, and that message writes the same
// bytes again. The bytes are compared rather than the trees: a double holding
// NaN is carried bit for bit, yet never equals itself as a value.
#include <juce_data_structures/juce_data_structures.h>
#include "PortHandlerMessage.h"
#include <cstdlib>

namespace
{
    // The dropped messages' log lines would drown the fuzzer's own output.
    struct QuietLogger final : juce::Logger
    {
        void logMessage (const juce::String&) override {}
    };
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static QuietLogger quiet;
    juce::Logger::setCurrentLogger (&quiet);

    const auto read = PortHandlerMessage::read (data, size);

    if (! read.tree.isValid())
        return 0;

    if (auto midi = PortHandlerMessage::toMidi (read.tree))
        if (midi->getRawDataSize() > PortHandlerMessage::largestMidiBytes)
            std::abort();

    PortHandlerMessage::toSysexProgress (read.tree);
    PortHandlerMessage::ticketOf (read.tree);

    const auto written = PortHandlerMessage::encode (read.tree);
    const auto again = PortHandlerMessage::read (written.getData(), written.getSize());

    if (! again.tree.isValid() || PortHandlerMessage::encode (again.tree) != written)
        std::abort();

    return 0;
}
