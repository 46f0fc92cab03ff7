// What a faulty or mismatched program can send the plug-in's end of the link:
// each malformed message is dropped and logged, and the link goes on
// delivering the messages after it. Over a real pipe, the program's end
// written to by the test.

#include <gtest/gtest.h>
#include "LinkToPortHandler.h"
#include "MalformedLinkMessages.h"
#include "PortHandlerMessage.h"
#include "PortHandlerPipe.h"
#include "TestHome.h"

using namespace juce;

namespace
{
    // Collects every logged line so a test can count drop reports; the lock keeps logMessage and
    // the readers from using lines at the same time.
    struct RecordingLogger final : Logger
    {
        void logMessage (const String& message) override
        {
            const ScopedLock sl (lock);
            lines.add (message);
        }

        int countContaining (const String& text)
        {
            const ScopedLock sl (lock);
            int n = 0;

            // Counts the lines that contain the text, not the number of times it occurs.
            for (auto& line : lines)
                n += line.contains (text) ? 1 : 0;

            return n;
        }

        String all()
        {
            const ScopedLock sl (lock);
            return lines.joinIntoString ("\n");
        }

        CriticalSection lock;
        StringArray lines;
    };

    // Takes what the link hands on, as the processor does: the MIDI of a
    // "MidiMessage".
    struct Owner final : LinkToPortHandler::Owner
    {
        void linkMessageArrived (const ValueTree& tree) override
        {
            // Trees that are not a MIDI message are ignored; each MIDI one is kept as spaced hex,
            // the form the test compares against.
            if (auto message = PortHandlerMessage::toMidi (tree))
            {
                const ScopedLock sl (lock);
                received.add (String::toHexString (message->getRawData(), message->getRawDataSize()));
            }
        }

        void linkOpenedPort (bool, const String&) override {}
        void linkRestored() override {}
        void warnAboutLink (const File&) override {}

        StringArray got()
        {
            const ScopedLock sl (lock);
            return received;
        }

        CriticalSection lock;
        StringArray received;
    };

    // Polls every 5 ms until the condition holds, and returns false once the timeout passes; the
    // default gives the link a full minute.
    template <typename Condition>
    bool waitFor (Condition&& condition, int timeoutMs = 60000)
    {
        const auto end = Time::getMillisecondCounter() + (uint32) timeoutMs;

        while (! condition())
        {
            if (Time::getMillisecondCounter() >= end)
                return false;

            Thread::sleep (5);
        }

        return true;
    }

    // Encodes the MIDI given in hex as a link payload, without the frame header.
    MemoryBlock midiPayload (const String& hex)
    {
        MemoryBlock bytes;
        bytes.loadFromHexString (hex);
        return PortHandlerMessage::encode (PortHandlerMessage::fromMidi (MidiMessage (bytes.getData(), (int) bytes.getSize()), false));
    }

    struct Malformed
    {
        const char* what;
        std::function<MemoryBlock()> frame;   // one or more frames of the link
    };

    MemoryBlock frameOf (const MemoryBlock& payload)
    {
        return MalformedLinkMessages::frame (PortHandlerMessage::magicNumber, payload);
    }

    // Each case builds its bytes only when its test runs. The deep ones are 200000 and 18000
    // levels of 5 bytes plus a 4-byte leaf, giving 1,000,004 and 90,004 bytes. CutShort keeps the
    // first 20 bytes of a good payload and frames only those, so the header's size matches what
    // follows.
    const Malformed malformed[] = {
        { "DeepNestingOf1MB",        [] { return frameOf (MalformedLinkMessages::deepNesting (200000)); } },
        { "DeepNestingWithinASize",  [] { return frameOf (MalformedLinkMessages::deepNesting (18000)); } },
        { "ManyPropertiesIn17Bytes", [] { return frameOf (MalformedLinkMessages::manyProperties()); } },
        { "HugeArrayIn31Bytes",      [] { return frameOf (MalformedLinkMessages::hugeArray()); } },
        { "TextLongerThanItsMessage", [] { return frameOf (MalformedLinkMessages::hugeText()); } },
        { "MidiDataOf2000MB",        [] { return frameOf (MalformedLinkMessages::hugeMidiData()); } },
        { "CutShort",                [] { return frameOf (MalformedLinkMessages::truncated (midiPayload ("f0 04 18 06 03 00 f7"), 20)); } },
        { "AMessageWithinAMessage",  [] { auto t = PortHandlerMessage::fromMidi (MidiMessage (0xb0, 7, 100), false);
                                          t.appendChild (ValueTree ("MidiMessage"), nullptr);
                                          return frameOf (PortHandlerMessage::encode (t)); } },
        { "LargerThanTheLinkCarries", [] { std::vector<uint8> sysex (200000, 0x11);
                                           sysex.front() = 0xf0; sysex.back() = 0xf7;
                                           return frameOf (PortHandlerMessage::encode (PortHandlerMessage::fromMidi (
                                               MidiMessage (sysex.data(), (int) sysex.size()), false))); } },
    };

    struct LinkMessageBounds : ::testing::TestWithParam<Malformed>
    {
        void SetUp() override
        {
            // The logger is set before connecting so that every line the link logs is recorded.
            Logger::setCurrentLogger (&log);
            ASSERT_TRUE (program.createPipe (pipeName));
            ASSERT_TRUE (link.connectPipe (pipeName, 10000));
        }

        void TearDown() override
        {
            // The link stops before the program's end closes, and the logger is cleared last, once
            // no more lines can come.
            link.shutDown();
            program.disconnect();
            Logger::setCurrentLogger (nullptr);
        }

        // The program's end of the pipe, as a test writes into it.
        struct Program final : OrvoInterprocessConnection {};

        RecordingLogger log;
        Program program;
        Owner owner;
        // Declared after owner, which it refers to, so owner is constructed first.
        LinkToPortHandler link { owner };
        // Random for each test so that parallel runs do not share FIFOs.
        const String pipeName = "link-bounds-" + String::toHexString (Random().nextInt64());
        // The FIFO the test writes into and the link reads from.
        const String toPlugin = PortHandlerPipe::getBasePath (pipeName) + "_out";
    };

    std::string caseName (const ::testing::TestParamInfo<Malformed>& info)  { return info.param.what; }
}

// One test per case, named by its what.
INSTANTIATE_TEST_SUITE_P (PortHandler, LinkMessageBounds, ::testing::ValuesIn (malformed), caseName);

// A good message, the malformed one, and another good one: both good ones
// arrive, the malformed one is dropped and said in the log.
TEST_P (LinkMessageBounds, IsDroppedAndLoggedAndTheLinkGoesOn)
{
    // The first good message must arrive before the malformed one is sent, which shows the link is
    // reading.
    ASSERT_TRUE (MalformedLinkMessages::writeInto (toPlugin, frameOf (midiPayload ("b0 07 01"))));
    ASSERT_TRUE (waitFor ([&] { return owner.got().size() == 1; }));

    // Counted now, so only drops after this point are checked.
    const auto before = log.countContaining ("was dropped");
    ASSERT_TRUE (MalformedLinkMessages::writeInto (toPlugin, GetParam().frame()));
    ASSERT_TRUE (MalformedLinkMessages::writeInto (toPlugin, frameOf (midiPayload ("b0 07 02"))));

    EXPECT_TRUE (waitFor ([&] { return owner.got().size() >= 2; })) << "the link delivered nothing after the malformed message";
    // Exactly the two good messages, in order: the malformed one yielded nothing, not even a part
    // of itself.
    EXPECT_EQ (owner.got(), StringArray ({ "b0 07 01", "b0 07 02" }));
    // The drop is logged exactly once.
    EXPECT_TRUE (waitFor ([&] { return log.countContaining ("was dropped") == before + 1; }, 10000)) << log.all();
    EXPECT_TRUE (link.isUp());
}
