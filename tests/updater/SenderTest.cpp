#include "SysexSender.h"
#include "AlsaOutputReplay.h"
#include "UpdaterFixtures.h"
#include "UpdaterClock.h"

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
            wire.send (m);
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
        AlsaOutputReplay wire;
    };

    // An image of exactly this many bytes made of System Exclusive messages
    // of the given length (the last one shorter).
    MemoryBlock imageOfMessages (int bytes, int messageLength)
    {
        std::vector<uint8> image;
        Random random (bytes * 31 + messageLength);

        for (int remaining = bytes; remaining > 0;)
        {
            int length = jmin (messageLength, remaining);

            if (remaining - length == 1)
                --length;

            image.push_back (0xF0);

            for (int i = 0; i < length - 2; ++i)
                image.push_back ((uint8) random.nextInt (128));

            image.push_back (0xF7);
            remaining -= length;
        }

        return MemoryBlock (image.data(), image.size());
    }
}

// Every byte of the image reaches the far side of the system's MIDI output,
// whatever the image's size and however its messages (up to 256 bytes)
// fall on the packets.
TEST (Sender, WhatLeavesThroughTheSystemOutputIsTheImage)
{
    std::vector<int> sizes;

    for (int n = 2; n <= 256; ++n)
        sizes.push_back (n);

    for (int n : { 257, 511, 512, 513, 3000, 100000 })
        sizes.push_back (n);

    const ScaledClock clock (0.0001);

    for (int messageLength : { 3, 125, 200, 255, 256 })
    {
        for (int n : sizes)
        {
            const auto image = imageOfMessages (n, messageLength);
            ASSERT_EQ ((int) image.getSize(), n);

            RecordingOutput output;
            SysexSender sender (&output, &image, 256, 0.082f, 0);
            sender.run();

            ASSERT_TRUE (sender.isFinished());
            ASSERT_EQ (output.wire.wire(), image) << n << " bytes in messages of " << messageLength;
            ASSERT_EQ (sender.getBytesSent(), n);
        }
    }
}

// The pace is the packets': a message leaves with the packet that holds its
// last byte, so the bytes handed over by the end of each packet never run
// ahead of the packets and lag them by less than one message.
TEST (Sender, MessagesKeepThePacketsPace)
{
    struct Case { int imageSize, messageLength; };

    for (auto c : { Case { 1000, 125 }, Case { 3000, 256 }, Case { 100000, 255 }, Case { 5000, 200 }, Case { 300, 100 } })
    {
        const auto image = imageOfMessages (c.imageSize, c.messageLength);
        std::vector<SysexSender::Message> messages;
        ASSERT_TRUE (SysexSender::splitIntoMessages (static_cast<const uint8*> (image.getData()), c.imageSize, messages));

        const auto packets = SysexSender::packetsFor (c.imageSize, 256, 0);
        const auto leaving = SysexSender::messagesPerPacket (messages, packets);
        ASSERT_EQ (leaving.size(), packets.size());

        int due = 0, handed = 0;
        size_t next = 0;

        for (size_t k = 0; k < packets.size(); ++k)
        {
            due += packets[k];

            for (int i = 0; i < leaving[k]; ++i)
                handed += messages[next++].length;

            EXPECT_LE (handed, due) << c.imageSize << " packet " << k;
            EXPECT_GT (handed, due - c.messageLength) << c.imageSize << " packet " << k;
        }

        EXPECT_EQ (handed, c.imageSize);
    }

    // The packets and their pauses are as before.
    EXPECT_EQ (SysexSender::packetsFor (1000, 256, 0), std::vector<int> ({ 256, 256, 488 }));
    EXPECT_EQ (SysexSender::packetsFor (511, 256, 0), std::vector<int> { 511 });
    EXPECT_EQ (SysexSender::packetsFor (1000, 256, 2), std::vector<int> ({ 256, 256, 486 }));
    EXPECT_EQ (SysexSender::pauseFor (488, 0.082f), 187);
    EXPECT_EQ (SysexSender::pauseFor (300, 0.082f), 115);
}

TEST (Sender, BytesThatAreNotWholeMessagesAreNotSent)
{
    const std::vector<std::vector<uint8>> images {
        { 0xF0 },
        { 0x01, 0xF0, 0x01, 0xF7 },                 // a data byte before the first message
        { 0xF0, 0x01, 0x02 },                       // no end
        { 0xF0, 0x01, 0xF0, 0x02, 0xF7 },           // a message inside a message
        { 0xF0, 0x01, 0xF7, 0x05 },                 // a stray byte at the end
        { 0xF0, 0x01, 0x90, 0xF7 },                 // a status byte inside
    };

    for (auto& bytes : images)
    {
        const MemoryBlock image (bytes.data(), bytes.size());
        RecordingOutput output;
        SysexSender sender (&output, &image, 256, 0.082f, 0);
        sender.run();

        EXPECT_TRUE (sender.isFinished());
        EXPECT_TRUE (output.packets.empty()) << String::toHexString (bytes.data(), (int) bytes.size());
        EXPECT_EQ (sender.getBytesSent(), 0);
    }
}

TEST (Sender, ExtraWaitTimeCountsInWholeMilliseconds)
{
    EXPECT_EQ (SysexSender::pauseFor (256, 0.5f), 98);
    EXPECT_EQ (SysexSender::pauseFor (256, 0.082f), 98);
    EXPECT_EQ (SysexSender::pauseFor (256, 1.0f), 99);
    EXPECT_EQ (SysexSender::pauseFor (256, 5.0f), 103);
}

// A stop request cuts the running pause short; what was handed over stays
// whole messages.
TEST (Sender, StopDuringAPauseEndsAtOnce)
{
    const auto image = imageOfMessages (2560, 125);
    RecordingOutput output;

    // About 10 s after each packet.
    SysexSender sender (&output, &image, 256, 10000.0f, 0);
    sender.startThread();
    ASSERT_TRUE (pumpUntil ([&] { return ! output.sizes().empty(); }));
    Thread::sleep (20);
    EXPECT_FALSE (sender.isFinished());

    // Within 4 s: well before the 10 s pause would have ended by itself.
    ASSERT_TRUE (sender.stopThread (4000));
    EXPECT_TRUE (sender.isFinished());
    EXPECT_EQ (output.sizes(), std::vector<int> ({ 125, 125 }));
    EXPECT_EQ (sender.getBytesSent(), 250);
    EXPECT_EQ (output.wire.wire(), MemoryBlock (image.getData(), 250));
}

//==============================================================================
namespace
{
    // The kernel's bridge from a sequencer port to a hardware MIDI port (USB
    // or DIN; Linux, sound/core/seq/seq_midi.c) writes each event into the
    // port's output buffer, 4,096 bytes by default, and drops an event that
    // does not fit in the free space, telling the sender nothing. The buffer
    // drains at the wire's 31,250 baud: 3,125 bytes/s. The framework's output
    // sends each message as one event. Time here is the updater's: real time
    // divided by the test's scale, so a pause that lasts longer than asked
    // only drains more.
    struct KernelMidiPort final : MidiOutputPort
    {
        static constexpr double bufferBytes = 4096, bytesPerMs = 3.125;

        void sendMessageNow (const MidiMessage& m) override
        {
            const ScopedLock sl (lock);
            const auto now = Time::getMillisecondCounterHiRes() / UpdaterClock::getScale();

            if (last >= 0)
                buffered = jmax (0.0, buffered - (now - last) * bytesPerMs);

            last = now;
            const int n = m.getRawDataSize();
            largestEvent = jmax (largestEvent, n);

            if (n > bufferBytes - buffered)
            {
                ++dropped;
                return;
            }

            buffered += n;
            peak = jmax (peak, buffered);
            arrived.append (m.getRawData(), (size_t) n);
        }

        CriticalSection lock;
        double last = -1, buffered = 0, peak = 0;
        int largestEvent = 0, dropped = 0;
        MemoryBlock arrived;
    };
}

// An image goes through a port that follows the kernel's rule whole; an
// image holding a message longer than the output may pass as one event is
// not sent at all.
TEST (Sender, ThroughTheKernelsBufferEveryByteArrives)
{
    const ScaledClock clock (0.01);

    struct Case { int imageSize, messageLength, packetSize; float waitTime; bool sent; };

    const Case cases[] {
        { 20000, 125, 256, 0.082f, true },
        { 20000, 256, 256, 0.082f, true },
        { 20111, 256, 32, 0.5f, true },
        { 5000, 3, 36, 0.5f, true },
        { 20000, 300, 256, 0.082f, true },
        { 20000, 2048, 256, 0.082f, true },
        { 20000, 2049, 256, 0.082f, false },
        { 20000, 5000, 256, 0.082f, false },
    };

    for (auto c : cases)
    {
        SCOPED_TRACE (String (c.imageSize) + " bytes in messages of " + String (c.messageLength)
                      + ", packets of " + String (c.packetSize));
        const auto image = imageOfMessages (c.imageSize, c.messageLength);
        KernelMidiPort port;
        SysexSender sender (&port, &image, c.packetSize, c.waitTime, 0);
        sender.run();

        EXPECT_TRUE (sender.isFinished());
        EXPECT_EQ (port.dropped, 0);
        EXPECT_LE (port.largestEvent, SysexSender::maxMessageSize);
        EXPECT_LE (port.peak, KernelMidiPort::bufferBytes);
        if (c.sent)
            EXPECT_EQ (port.arrived, image);
        else
            EXPECT_EQ (port.arrived.getSize(), 0u);
        EXPECT_EQ (sender.getBytesSent(), c.sent ? c.imageSize : 0);
    }
}

// The pace itself, with every pause exactly as long as asked (a longer one
// only drains more): for every packet size the definitions allow and
// messages up to the longest the output passes, the bytes handed over never
// run more than the kernel's 4,096 bytes ahead of the wire (the most is
// recorded as a property of the test).
TEST (Sender, ThePaceStaysWithinTheKernelsBuffer)
{
    double worst = 0;

    for (int messageLength : { 3, 64, 125, 200, 255, 256, 300, 1000, 2047, 2048 })
    {
        for (int imageSize : { 20000, 20111 })
        {
            const auto image = imageOfMessages (imageSize, messageLength);
            std::vector<SysexSender::Message> messages;
            ASSERT_TRUE (SysexSender::splitIntoMessages (static_cast<const uint8*> (image.getData()), imageSize, messages));

            for (int packetSize = 32; packetSize <= 256; ++packetSize)
            {
                const auto packets = SysexSender::packetsFor (imageSize, packetSize, 0);
                const auto leaving = SysexSender::messagesPerPacket (messages, packets);
                double buffered = 0, peak = 0;
                size_t next = 0;

                for (size_t k = 0; k < packets.size(); ++k)
                {
                    for (int i = 0; i < leaving[k]; ++i)
                        peak = jmax (peak, buffered += messages[next++].length);

                    buffered = jmax (0.0, buffered - SysexSender::pauseFor (packets[k], 0.0f) * KernelMidiPort::bytesPerMs);
                }

                ASSERT_EQ (next, messages.size());
                EXPECT_LE (peak, KernelMidiPort::bufferBytes) << packetSize << " " << messageLength;
                worst = jmax (worst, peak);
            }
        }
    }

    ::testing::Test::RecordProperty ("mostBytesAheadOfTheWire", (int) worst);
}
