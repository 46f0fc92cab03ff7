#include "SysexSender.h"
#include "AlsaOutputReplay.h"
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
// whatever the image's size and however its messages fall on the packets.
TEST (Sender, WhatLeavesThroughTheSystemOutputIsTheImage)
{
    std::vector<int> sizes;

    for (int n = 2; n <= 256; ++n)
        sizes.push_back (n);

    for (int n : { 257, 511, 512, 513, 3000, 100000 })
        sizes.push_back (n);

    const ScaledClock clock (0.0001);

    for (int messageLength : { 3, 125, 255, 256, 257, 300, 1000, 5000 })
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

    for (auto c : { Case { 1000, 125 }, Case { 3000, 300 }, Case { 100000, 257 }, Case { 5000, 1000 }, Case { 300, 100 } })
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

    const auto start = Time::getMillisecondCounterHiRes();
    ASSERT_TRUE (sender.stopThread (4000));
    EXPECT_LT (Time::getMillisecondCounterHiRes() - start, 100.0);
    EXPECT_TRUE (sender.isFinished());
    EXPECT_EQ (output.sizes(), std::vector<int> ({ 125, 125 }));
    EXPECT_EQ (sender.getBytesSent(), 250);
    EXPECT_EQ (output.wire.wire(), MemoryBlock (image.getData(), 250));
}
