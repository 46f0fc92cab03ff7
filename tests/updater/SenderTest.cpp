#include "SysexSender.h"
#include "UpdaterFixtures.h"

using namespace juce;
using namespace UpdaterTest;

namespace
{
    struct RecordingOutput final : MidiOutputPort
    {
        void sendMessageNow (const MidiMessage& m) override
        {
            const ScopedLock sl (lock);
            packets.emplace_back (m.getRawData(), (size_t) m.getRawDataSize());
        }

        std::vector<int> sizes() const
        {
            const ScopedLock sl (lock);
            std::vector<int> result;

            for (auto& p : packets)
                result.push_back ((int) p.getSize());

            return result;
        }

        CriticalSection lock;
        std::vector<MemoryBlock> packets;
    };
}

TEST (Sender, PacketsAndPauses)
{
    struct Case { int imageSize, packetSize, tail; std::vector<int> packets; std::vector<int> pauses; };

    const Case cases[] {
        { 1000, 256, 0, { 256, 256, 488 }, { 98, 98, 187 } },
        { 300,  256, 0, { 300 },           { 115 } },
        { 100,  256, 0, { 100 },           { 38 } },
        { 512,  256, 0, { 256, 256 },      { 98, 98 } },
        { 511,  256, 0, { 511 },           { 196 } },
        { 1000, 256, 2, { 256, 256, 486 }, { 98, 98, 186 } },
        { 64,   32,  0, { 32, 32 },        { 12, 12 } },
        { 2,    256, 2, {},                {} },
    };

    const ScaledClock clock (0.01);

    for (auto& c : cases)
    {
        const auto image = makeImage ((size_t) c.imageSize);
        ASSERT_EQ ((int) image.getSize(), c.imageSize);

        RecordingOutput output;
        SysexSender sender (&output, &image, c.packetSize, 0.082f, c.tail);
        sender.startThread();
        ASSERT_TRUE (pumpUntil ([&] { return sender.isFinished(); }));
        sender.stopThread (1000);

        EXPECT_EQ (output.sizes(), c.packets) << c.imageSize;
        EXPECT_EQ (sender.getBytesSent(), c.imageSize - c.tail);

        // The packets are the image, cut and sent as it stands.
        MemoryBlock joined;

        for (auto& p : output.packets)
            joined.append (p.getData(), p.getSize());

        if (! c.packets.empty())
            EXPECT_EQ (joined, MemoryBlock (image.getData(), (size_t) (c.imageSize - c.tail)));

        std::vector<int> pauses;

        for (auto n : c.packets)
            pauses.push_back (SysexSender::pauseFor (n, 0.082f));

        EXPECT_EQ (pauses, c.pauses) << c.imageSize;
    }
}

TEST (Sender, ExtraWaitTimeCountsInWholeMilliseconds)
{
    EXPECT_EQ (SysexSender::pauseFor (256, 0.5f), 98);
    EXPECT_EQ (SysexSender::pauseFor (256, 0.082f), 98);
    EXPECT_EQ (SysexSender::pauseFor (256, 1.0f), 99);
    EXPECT_EQ (SysexSender::pauseFor (256, 5.0f), 103);
}

TEST (Sender, StopDuringAPauseEndsAfterItWithThePacketCounted)
{
    const auto image = makeImage (2560);
    RecordingOutput output;

    // About 400 ms after each packet.
    SysexSender sender (&output, &image, 256, 300.0f, 0);
    sender.startThread();
    ASSERT_TRUE (pumpUntil ([&] { return ! output.sizes().empty(); }));
    sender.signalThreadShouldExit();

    EXPECT_FALSE (sender.isFinished());
    ASSERT_TRUE (sender.stopThread (4000));
    EXPECT_TRUE (sender.isFinished());
    EXPECT_EQ (output.sizes(), std::vector<int> { 256 });
    EXPECT_EQ (sender.getBytesSent(), 256);
}
