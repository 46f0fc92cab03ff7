/*
 * Drives the simulated instrument through the same port backend the processor uses. Each fixture
 * test constructs a SimulatedDulox, which makes MidiPortBackend::create return the simulator's
 * backend, then opens its one input with a recording Listener, opens its one output, and starts
 * the input. Requests go out through the output port. Replies arrive on the simulator's thread in
 * the Listener, and the test thread polls the Listener under its lock. send waits until the
 * simulator has logged the message, so its effect can be read back at once; replyTo waits for the
 * next message at the input. Later tests cover the fault modes, port lifetimes, and callbacks that
 * send or close ports.
 */
#include <gtest/gtest.h>
#include "SimulatedDulox.h"
#include <atomic>
#include <thread>

using namespace juce;

namespace
{
    // Records what arrives at an input, as the processor would see it.
    struct Listener : MidiInputCallback
    {
        // Runs on the simulator's thread. The lock lets the test thread copy the list while
        // replies are still arriving.
        void handleIncomingMidiMessage (MidiInput*, const MidiMessage& m) override
        {
            const ScopedLock sl (lock);
            messages.push_back (m);
        }

        // Keeps every running size of a growing SysEx and the bytes of the latest one. A test can
        // then check that the pieces grow and that the last piece is a prefix of the whole dump.
        void handlePartialSysexMessage (MidiInput*, const uint8* data, int numBytesSoFar, double) override
        {
            const ScopedLock sl (lock);
            partialCounts.push_back (numBytesSoFar);
            lastPartial = MemoryBlock (data, (size_t) numBytesSoFar);
        }

        // Each accessor returns a copy taken under the lock, so a caller never reads a vector that
        // the callback is appending to.
        std::vector<MidiMessage> all() const  { const ScopedLock sl (lock); return messages; }
        std::vector<int> partials() const     { const ScopedLock sl (lock); return partialCounts; }
        MemoryBlock partialData() const       { const ScopedLock sl (lock); return lastPartial; }

        // Polls once a millisecond until at least count messages have arrived. A count already
        // reached returns true at once; false means the deadline passed first.
        bool waitForMessages (size_t count, int timeoutMs = 5000) const
        {
            const auto end = Time::getMillisecondCounter() + (uint32) timeoutMs;

            while (all().size() < count)
            {
                if (Time::getMillisecondCounter() >= end)
                    return false;

                Thread::sleep (1);
            }

            return true;
        }

        // Same polling as waitForMessages, but it counts partial SysEx deliveries instead of whole
        // messages.
        bool waitForPartials (size_t count, int timeoutMs = 5000) const
        {
            const auto end = Time::getMillisecondCounter() + (uint32) timeoutMs;

            while (partials().size() < count)
            {
                if (Time::getMillisecondCounter() >= end)
                    return false;

                Thread::sleep (1);
            }

            return true;
        }

        CriticalSection lock;
        std::vector<MidiMessage> messages;
        std::vector<int> partialCounts;
        MemoryBlock lastPartial;
    };

    // Each int is cut to its low eight bits, so the list must already hold byte values. Nothing is
    // added, so the caller writes F0 and F7 itself.
    MidiMessage sysex (std::initializer_list<int> bytes)
    {
        MemoryBlock data;

        for (auto b : bytes)
        {
            const auto byte = (uint8) b;
            data.append (&byte, 1);
        }

        return MidiMessage (data.getData(), (int) data.getSize());
    }

    // The 17-byte requests of the editor: F0 04 18 cmd sub nn, zeros, F7.
    MidiMessage request (int command, int sub, int nn = 0)
    {
        // The aggregate initialiser leaves bytes 6 to 15 at zero. For example, request (0x06,
        // 0x04, 5) gives F0 04 18 06 04 05, then ten zeros, then F7.
        uint8 bytes[17] = { 0xF0, 0x04, 0x18, (uint8) command, (uint8) sub, (uint8) nn };
        bytes[16] = 0xF7;
        return MidiMessage (bytes, 17);
    }

    std::vector<uint8> bytesOf (const MidiMessage& m)
    {
        return { m.getRawData(), m.getRawData() + m.getRawDataSize() };
    }

    // Words as they stand in the bytes, without the codec's checksum repair.
    std::vector<int> rawWords (const uint8* data, int count)
    {
        std::vector<int> words;

        // Each word is built from three bytes. The low four bits of the first become bits 12 to
        // 15, the second is shifted left by six, and the third is ORed in as is. Bytes 0F 3F 3F
        // give F000 | 0FC0 | 003F = FFFF.
        for (int i = 0; i < count; ++i)
            words.push_back (((data[3 * i] & 0x0F) << 12) | (data[3 * i + 1] << 6) | data[3 * i + 2]);

        return words;
    }

    // Decodes through the codec, unlike rawWords, so the result is what a processor would read
    // from the dump.
    SysexReader decodePreset (const MidiMessage& m)
    {
        SysexReader r;
        r.fillPresetFromSysex (m);
        return r;
    }

    struct SimulatedDuloxTest : ::testing::Test
    {
        // dulox is a member constructed before SetUp runs, so create() here already returns the
        // simulator's backend. That backend lists exactly one port each way.
        void SetUp() override
        {
            backend = MidiPortBackend::create();
            ASSERT_EQ (backend->getInputNames(), StringArray ("Orvo Dulox"));
            ASSERT_EQ (backend->getOutputNames(), StringArray ("Orvo Dulox"));
            input = backend->openInput (0, &listener);
            output = backend->openOutput (0);
            ASSERT_NE (input, nullptr);
            ASSERT_NE (output, nullptr);
            // Only a started input receives replies, and replyTo depends on that.
            input->start();
        }

        // Sends and waits until the simulator has handled everything sent so far.
        void send (const MidiMessage& m)
        {
            // sent counts the messages this fixture has put on the output. Waiting for that many
            // entries in the log therefore means this message has been handled. sent must keep
            // pace with the log for that to hold.
            output->sendMessageNow (m);
            ASSERT_TRUE (dulox.waitForReceived (++sent));
        }

        MidiMessage replyTo (const MidiMessage& m)
        {
            // The reply is taken to be the first message that arrives after the send. The caller
            // must therefore have nothing else still heading for the input.
            const auto before = listener.all().size();
            output->sendMessageNow (m);
            // Counted here so that a later send waits for the right log length.
            ++sent;

            if (! listener.waitForMessages (before + 1))
            {
                ADD_FAILURE() << "no reply";
                // An empty MidiMessage lets the test go on; the size checks that follow then fail
                // too.
                return {};
            }

            return listener.all()[before];
        }

        SimulatedDulox dulox;
        std::unique_ptr<MidiPortBackend> backend;
        // Declared before input. Members are destroyed in reverse order, so the input port goes
        // first and no callback can reach a destroyed listener.
        Listener listener;
        std::unique_ptr<MidiInputPort> input;
        std::unique_ptr<MidiOutputPort> output;
        size_t sent = 0;
    };
}

//==============================================================================
TEST (SimulatedDuloxPorts, IsTheBackendOnlyWhileItLives)
{
    std::unique_ptr<MidiOutputPort> survivor;

    {
        // While this simulator lives, create() hands out its backend rather than the JUCE one. The
        // names it lists follow setPortNames.
        SimulatedDulox dulox;
        dulox.setPortNames ("Orvo Dulox In", "Orvo Dulox Out");

        auto backend = MidiPortBackend::create();
        EXPECT_EQ (dynamic_cast<JuceMidiPortBackend*> (backend.get()), nullptr);
        EXPECT_EQ (backend->getInputNames(), StringArray ("Orvo Dulox In"));
        EXPECT_EQ (backend->getOutputNames(), StringArray ("Orvo Dulox Out"));

        Listener listener;
        // Index 1 is past the single port each way, so both opens return null.
        EXPECT_EQ (backend->openInput (1, &listener), nullptr);
        EXPECT_EQ (backend->openOutput (1), nullptr);

        survivor = backend->openOutput (0);
        ASSERT_NE (survivor, nullptr);
        survivor->sendMessageNow (MidiMessage::controllerEvent (1, 19, 10));
        // A message sent through the output port shows up in the simulator's log, checked here by
        // its controller number.
        ASSERT_TRUE (dulox.waitForReceived (1));
        EXPECT_EQ (dulox.received().front().getControllerNumber(), 19);
    }

    // Once the simulator is destroyed, create() falls back to the JUCE backend.
    EXPECT_NE (dynamic_cast<JuceMidiPortBackend*> (MidiPortBackend::create().get()), nullptr);

    // A port that outlives the simulator goes nowhere, harmlessly.
    survivor->sendMessageNow (MidiMessage::controllerEvent (1, 19, 10));
}

TEST_F (SimulatedDuloxTest, RecordsWhatItReceivedInOrder)
{
    const auto cc = MidiMessage::controllerEvent (1, 19, 64);
    // A five-byte SysEx that the cancel test uses to stop a dump. Here only its recording matters.
    const auto cancel = sysex ({ 0xF0, 0x04, 0x18, 0x28, 0xF7 });
    send (cc);
    send (cancel);

    const auto got = dulox.received();
    ASSERT_EQ (got.size(), 2u);
    EXPECT_EQ (bytesOf (got[0]), bytesOf (cc));
    EXPECT_EQ (bytesOf (got[1]), bytesOf (cancel));

    dulox.clearReceived();
    EXPECT_TRUE (dulox.received().empty());
}

//==============================================================================
TEST_F (SimulatedDuloxTest, PresetRequestAnswersWithThatSlotsDump)
{
    // Covers the first, a middle and the last slot. Reply bytes 3 to 5 carry 05 05 and the slot
    // number, and the preset words start at byte 32.
    for (int slot : { 0, 5, 127 })
    {
        const auto reply = replyTo (request (0x06, 0x04, slot));
        const auto* d = reply.getRawData();

        ASSERT_EQ (reply.getRawDataSize(), 381) << slot;
        EXPECT_EQ (std::vector<uint8> (d, d + 6), (std::vector<uint8> { 0xF0, 0x04, 0x18, 0x05, 0x05, (uint8) slot }));
        EXPECT_EQ (d[380], 0xF7);

        const auto words = rawWords (d + 32, SysexReader::numPresetWords);
        const auto expected = dulox.slot (slot);
        // Compares raw words, so a checksum that the codec would repair cannot hide a difference.
        EXPECT_EQ (std::vector<int> (expected.preset.begin(), expected.preset.end()), words) << slot;
        EXPECT_EQ (decodePreset (reply).getPresetName(), "Slot " + String (slot).paddedLeft ('0', 3));
    }
}

TEST_F (SimulatedDuloxTest, EditBufferRequestAnswersWithAPlainPresetImage)
{
    // Word 34 is moved off its default so that a dump of a defaulted preset would not pass.
    auto preset = SimulatedDulox::makePreset ("Edit me", 3);
    preset.preset[34] = 1234;
    dulox.setEditBuffer (preset);

    const auto reply = replyTo (request (0x06, 0x03));
    ASSERT_EQ (reply.getRawDataSize(), 381);

    // fillMemoryFromPreset builds the image the codec would send, and the reply must match it byte
    // for byte.
    preset.fillMemoryFromPreset();
    EXPECT_EQ (MemoryBlock (reply.getRawData(), 381), preset.getImage());
}

TEST_F (SimulatedDuloxTest, BankRequestAnswersInGrowingPiecesThenWhole)
{
    // Changing only the last slot shows that the slots sit in the bank in slot-number order.
    auto special = SimulatedDulox::makePreset ("Last one", 31);
    special.preset[34] = 16383;
    dulox.setSlot (127, special);

    const auto bank = replyTo (request (0x06, 0x00));
    ASSERT_EQ (bank.getRawDataSize(), SimulatedDulox::bankDumpSize);

    const auto* d = bank.getRawData();
    EXPECT_EQ (std::vector<uint8> (d, d + 6), (std::vector<uint8> { 0xF0, 0x04, 0x18, 0x01, 0x01, 0x00 }));
    EXPECT_EQ (d[SimulatedDulox::bankDumpSize - 1], 0xF7);

    for (int i = 0; i < SimulatedDulox::numSlots; ++i)
    {
        auto slot = dulox.slot (i);
        slot.fillMemoryFromPreset();
        // Slot i starts at byte 32 + 364 i. For slot 127 that is byte 46260; its 348 data bytes
        // and 16 zeros end just before byte 46624, where the F7 stands.
        const auto* data = d + 32 + 364 * i;
        EXPECT_EQ (std::memcmp (data, static_cast<const uint8*> (slot.getImage().getData()) + 32, 348), 0) << i;
        EXPECT_EQ (std::vector<uint8> (data + 348, data + 364), std::vector<uint8> (16, 0)) << i;
    }

    // The pieces start at 4096 bytes and each is larger than the one before. The final partial
    // falls within 4096 bytes of the total, and after it the whole dump arrives as one message.
    const auto partials = listener.partials();
    ASSERT_FALSE (partials.empty());
    EXPECT_EQ (partials.front(), SimulatedDulox::bankDumpChunk);

    for (size_t i = 1; i < partials.size(); ++i)
        EXPECT_GT (partials[i], partials[i - 1]);

    EXPECT_LT (partials.back(), SimulatedDulox::bankDumpSize);
    EXPECT_GT (partials.back(), SimulatedDulox::bankDumpSize - SimulatedDulox::bankDumpChunk);

    // The last partial must be a prefix of the complete dump.
    const auto lastPiece = listener.partialData();
    EXPECT_EQ (std::memcmp (lastPiece.getData(), d, lastPiece.getSize()), 0);
}

TEST_F (SimulatedDuloxTest, GlobalsRequestAnswersWithAllFiftyWords)
{
    // The hardware table's defaults, word = StructureID.
    EXPECT_EQ (dulox.global (5), 0);       // MIDI_CH_IN
    EXPECT_EQ (dulox.global (7), 2);       // KB_PRIORITY
    EXPECT_EQ (dulox.global (8), 24);      // MIDI_IN_TRANSPOSE
    EXPECT_EQ (dulox.global (12), 1);      // PolyVoiceNumber
    // The receive channel is MIDI_CH_IN plus one, so the default 0 gives channel 1.
    EXPECT_EQ (dulox.receiveChannel(), 1);

    dulox.setGlobal (SimulatedDulox::programWord, 42);
    // Setting word 49 to a full 16-bit value checks that the whole word width survives the
    // encoding.
    dulox.setGlobal (49, 0xABCD);

    const auto reply = replyTo (request (0x06, 0x05));
    ASSERT_EQ (reply.getRawDataSize(), 183);

    const auto* d = reply.getRawData();
    EXPECT_EQ (std::vector<uint8> (d, d + 6), (std::vector<uint8> { 0xF0, 0x04, 0x18, 0x07, 0x03, 0x00 }));
    EXPECT_EQ (d[182], 0xF7);

    SysexReader decoded;
    decoded.fillGlobalsFromSysex (reply);

    // Every word must decode to the value the simulator holds.
    for (int w = 0; w < SysexReader::numGlobalsWords; ++w)
        EXPECT_EQ (decoded.globals[(size_t) w], dulox.global (w)) << w;

    EXPECT_EQ (decoded.globals[4], 42);
    EXPECT_EQ (decoded.globals[49], 0xABCD);
    EXPECT_EQ (decoded.globals[23], 1);    // firmware 1.0.0
}

TEST_F (SimulatedDuloxTest, CvMappingRequestNamesTheThreeTargets)
{
    // Targets 18, 65 and 0 must land at bytes 17, 19 and 23, each one right after its marker byte.
    dulox.setCvTargets ({ 18, 65, 0 });

    const auto reply = replyTo (request (0x22, 0x01));
    const auto* d = reply.getRawData();

    ASSERT_EQ (reply.getRawDataSize(), SimulatedDulox::cvMappingReplySize);
    EXPECT_EQ (std::vector<uint8> (d, d + 6), (std::vector<uint8> { 0xF0, 0x04, 0x18, 0x22, 0x01, 0x00 }));
    EXPECT_EQ (d[17], 18);
    EXPECT_EQ (d[19], 65);
    EXPECT_EQ (d[23], 0);
    EXPECT_EQ (d[24], 0xF7);
}

//==============================================================================
TEST_F (SimulatedDuloxTest, StoreCommandCopiesTheEditBufferIntoTheSlot)
{
    dulox.setEditBuffer (SimulatedDulox::makePreset ("Stored", 7));
    // 06 07 nn stores the edit buffer into slot nn. Slot 11, next to it, must keep its fresh name.
    send (request (0x06, 0x07, 10));

    EXPECT_EQ (dulox.slot (10).getPresetName(), "Stored");
    EXPECT_EQ (dulox.slot (11).getPresetName(), "Slot 011");
    EXPECT_EQ (decodePreset (replyTo (request (0x06, 0x04, 10))).getPresetName(), "Stored");
}

TEST_F (SimulatedDuloxTest, EditBufferWriteReplacesTheEditBuffer)
{
    auto preset = SimulatedDulox::makePreset ("Written", 9);
    preset.preset[45] = 17;
    // The image is built once. Each pass patches byte 4 and blanks the edit buffer, so both write
    // variants are tried from the same starting point.
    preset.fillMemoryFromPreset();

    for (int variant : { 0x05, 0x03 })
    {
        auto image = preset.getImage();
        image[4] = (char) variant;
        dulox.setEditBuffer (SysexReader());
        send (MidiMessage (image.getData(), (int) image.getSize()));

        EXPECT_EQ (dulox.editBuffer().getPresetName(), "Written") << variant;
        EXPECT_EQ (dulox.editBuffer().preset, preset.preset) << variant;
    }

    // A cut-off image is not taken.
    auto image = preset.getImage();
    // Cut to 200 bytes and ended with F7, the message is still well-formed SysEx but has the wrong
    // length. The blank edit buffer must stay as it was.
    image.setSize (200);
    image[199] = (char) 0xF7;
    dulox.setEditBuffer (SysexReader());
    send (MidiMessage (image.getData(), (int) image.getSize()));
    EXPECT_EQ (dulox.editBuffer().getPresetName(), "");
}

TEST_F (SimulatedDuloxTest, SetGlobalCommandSetsTheGlobalWithThatSysexId)
{
    struct Case { int sysexId, word, value; };

    for (auto c : { Case { 4, 7, 1 },       // KB_PRIORITY
                    Case { 18, 8, 30 },     // MIDI_IN_TRANSPOSE
                    Case { 0, 2, 1 },       // RELEASE_MODE
                    Case { 3, 6, 9 } })     // MIDI_CH_OUT
    {
        // The set-global command is F0 04 18 23, SysexID, 00, value, 00, F7. The SysexID picks the
        // globals word, which is a different number: SysexID 4 sets word 7.
        send (sysex ({ 0xF0, 0x04, 0x18, 0x23, c.sysexId, 0x00, c.value, 0x00, 0xF7 }));
        EXPECT_EQ (dulox.global (c.word), c.value) << c.sysexId;
    }

    std::vector<uint16> before;
    for (int w = 0; w < SysexReader::numGlobalsWords; ++w)
        before.push_back (dulox.global (w));

    // SysexID 99 has no row, so every word must keep its earlier value.
    send (sysex ({ 0xF0, 0x04, 0x18, 0x23, 99, 0x00, 5, 0x00, 0xF7 }));

    for (int w = 0; w < SysexReader::numGlobalsWords; ++w)
        EXPECT_EQ (dulox.global (w), before[(size_t) w]) << w;
}

//==============================================================================
TEST_F (SimulatedDuloxTest, ControllerMessagesSetTheEditBufferWord)
{
    struct Case { const char* what; std::vector<std::pair<int, int>> controllers; int word, expected; };

    // Worked examples: an MSB/LSB pair gives MSB × 128 + LSB, so 63 × 128 + 127 = 8191. A 7-bit
    // controller fills both halves, so 63 × 128 + 63 = 8127. Stepped controllers divide by the
    // step: 86 / 43 = 2 and 85 / 43 = 1. An on/off controller turns on from 64.
    const Case cases[] = {
        { "14-bit pair",                 { { 19, 63 }, { 51, 127 } },  34, 8191 },
        { "14-bit MSB alone",            { { 19, 64 } },               34, 8192 },
        { "14-bit LSB keeps the MSB",    { { 19, 64 }, { 51, 5 } },    34, 8197 },
        { "14-bit top",                  { { 7, 127 }, { 39, 127 } },  75, 16383 },
        { "7-bit",                       { { 89, 63 } },               38, 8127 },
        { "7-bit top",                   { { 104, 127 } },             77, 16383 },
        { "on/off below half",           { { 65, 64 }, { 65, 63 } },   55, 0 },
        { "on/off from half",            { { 65, 64 } },               55, 1 },
        { "step 64",                     { { 70, 64 } },               28, 1 },
        { "step 43",                     { { 73, 86 } },               40, 2 },
        { "step 43 just below",          { { 73, 85 } },               40, 1 },
        { "step 43 at the top",          { { 91, 127 } },              42, 2 },
        { "step 22",                     { { 85, 110 } },              43, 5 },
        { "step 16",                     { { 107, 112 } },             53, 7 },
        { "spread top",                  { { 86, 127 } },              45, 20 },
        { "spread bottom",               { { 86, 0 } },                45, 0 },
    };

    for (auto& c : cases)
    {
        // Each case starts from a fresh blank buffer, so in "MSB alone" the LSB starts from zero.
        dulox.setEditBuffer (SysexReader());

        for (auto [controller, value] : c.controllers)
            send (MidiMessage::controllerEvent (1, controller, value));

        EXPECT_EQ (dulox.editBuffer().preset[(size_t) c.word], c.expected) << c.what;
    }
}

TEST_F (SimulatedDuloxTest, ClockDividerReadsBackEveryItemTheEditorSends)
{
    // The editor's spread values for items 0..20.
    const int editorValues[] = { 1, 7, 13, 19, 25, 31, 37, 43, 49, 55, 61, 68, 74, 80, 86, 92, 98, 104, 110, 116, 122 };

    for (int item = 0; item < 21; ++item)
    {
        send (MidiMessage::controllerEvent (1, 86, editorValues[item]));
        EXPECT_EQ (dulox.editBuffer().preset[45], item) << editorValues[item];
    }
}

TEST_F (SimulatedDuloxTest, ControllersOffItsChannelOrOffTheTableChangeNothing)
{
    const auto untouched = dulox.editBuffer().preset;

    // A wrong channel, a controller with no parameter row, and a program change on another channel
    // must each leave the edit buffer unchanged.
    send (MidiMessage::controllerEvent (2, 19, 5));
    send (MidiMessage::controllerEvent (1, 14, 5));     // no parameter row
    send (MidiMessage::programChange (3, 9));
    EXPECT_EQ (dulox.editBuffer().preset, untouched);

    // MIDI_CH_IN (SysexID 2) moves the receive channel.
    send (sysex ({ 0xF0, 0x04, 0x18, 0x23, 0x02, 0x00, 0x04, 0x00, 0xF7 }));
    // The set-global command wrote 4 into MIDI_CH_IN, and plus one gives channel 5.
    EXPECT_EQ (dulox.receiveChannel(), 5);

    // Channel 1 is no longer heard. On channel 5, controller 19 sent alone as the MSB gives 5 ×
    // 128 = 640.
    send (MidiMessage::controllerEvent (1, 19, 5));
    EXPECT_EQ (dulox.editBuffer().preset, untouched);
    send (MidiMessage::controllerEvent (5, 19, 5));
    EXPECT_EQ (dulox.editBuffer().preset[34], 5 * 128);

    // Channel 16 is the top of the range.
    dulox.setReceiveChannel (16);
    send (MidiMessage::controllerEvent (16, 19, 6));
    EXPECT_EQ (dulox.editBuffer().preset[34], 6 * 128);
}

TEST_F (SimulatedDuloxTest, ProgramChangeLoadsTheSlot)
{
    // A program change on the receive channel loads that slot and records its number in the
    // program word.
    send (MidiMessage::programChange (1, 7));
    EXPECT_EQ (dulox.editBuffer().getPresetName(), "Slot 007");
    EXPECT_EQ (dulox.global (SimulatedDulox::programWord), 7);
}

//==============================================================================
TEST_F (SimulatedDuloxTest, TurningAKnobSendsWhatTheKnobSendsAndSetsTheWord)
{
    struct Case { const char* name; int value; std::vector<std::pair<int, int>> expected; size_t word; int stored; };

    // A 7-bit knob sends only the top seven bits of the word: 8192 goes out as 64 and is stored
    // back as 64 × 128 + 64 = 8256. LfoShape 3 goes out as 3 × 22 = 66, and clock divider item 11
    // goes out as 68, its editor value.
    const Case cases[] = {
        { "FilterCutoffFreq",   8191,  { { 19, 63 }, { 51, 127 } }, 34, 8191 },
        { "FilterVelocitySens", 16383, { { 89, 127 } },             38, 16383 },
        { "VcfEgHold",          8192,  { { 105, 64 } },             80, 8256 },   // 7 bits only
        { "Glide",              1,     { { 65, 127 } },             55, 1 },
        { "LfoShape",           3,     { { 85, 66 } },              43, 3 },
        { "LFOClockDivider",    11,    { { 86, 68 } },              45, 11 },
    };

    for (auto& c : cases)
    {
        const auto before = listener.all().size();
        ASSERT_TRUE (dulox.turnKnob (c.name, c.value));
        // Waits for as many messages as the knob sends, then checks each one in order. MIDI_CH_OUT
        // is still 0, so every message goes out on channel 1.
        ASSERT_TRUE (listener.waitForMessages (before + c.expected.size())) << c.name;

        const auto got = listener.all();

        for (size_t i = 0; i < c.expected.size(); ++i)
        {
            const auto& m = got[before + i];
            EXPECT_TRUE (m.isControllerOfType (c.expected[i].first)) << c.name;
            EXPECT_EQ (m.getControllerValue(), c.expected[i].second) << c.name;
            EXPECT_EQ (m.getChannel(), 1) << c.name;
        }

        EXPECT_EQ (dulox.editBuffer().preset[c.word], c.stored) << c.name;
    }

    EXPECT_FALSE (dulox.turnKnob ("NoSuchKnob", 1));
}

TEST_F (SimulatedDuloxTest, ItsOwnMessagesGoOutOnItsSendChannel)
{
    // MIDI_CH_OUT set to 2 puts the simulator's own messages on channel 3. sendRaw passes its
    // message on unchanged, so the note keeps channel 4.
    dulox.setGlobal (SimulatedDulox::midiChannelOutWord, 2);

    dulox.sendProgramChange (9);
    dulox.turnKnob (74, 100);
    dulox.sendRaw (MidiMessage::noteOn (4, 60, (uint8) 100));
    ASSERT_TRUE (listener.waitForMessages (3));

    const auto got = listener.all();
    EXPECT_TRUE (got[0].isProgramChange());
    EXPECT_EQ (got[0].getProgramChangeNumber(), 9);
    EXPECT_EQ (got[0].getChannel(), 3);
    EXPECT_TRUE (got[1].isControllerOfType (74));
    EXPECT_EQ (got[1].getChannel(), 3);
    EXPECT_TRUE (got[2].isNoteOn());
    EXPECT_EQ (got[2].getChannel(), 4);

    EXPECT_EQ (dulox.editBuffer().getPresetName(), "Slot 009");
    EXPECT_EQ (dulox.global (SimulatedDulox::programWord), 9);
}

//==============================================================================
TEST_F (SimulatedDuloxTest, SilentAnswersNothingButStillObeys)
{
    dulox.setFault (SimulatedDulox::Fault::silent);
    dulox.setEditBuffer (SimulatedDulox::makePreset ("Quiet"));

    // Each request is handled but gets no answer. The last one, a store into slot 20, still copies
    // the edit buffer.
    for (auto& m : { request (0x06, 0x03), request (0x06, 0x04, 1), request (0x06, 0x00),
                     request (0x06, 0x05), request (0x22, 0x01), request (0x06, 0x07, 20) })
        send (m);

    EXPECT_EQ (dulox.slot (20).getPresetName(), "Quiet");

    // Replies leave in order, so once this one is in, nothing came before it.
    dulox.setFault (SimulatedDulox::Fault::none);
    // Replies keep their order. So one message and no partials at the input prove that nothing was
    // queued while the simulator was silent.
    const auto reply = replyTo (request (0x06, 0x05));
    EXPECT_EQ (reply.getRawDataSize(), 183);
    EXPECT_EQ (listener.all().size(), 1u);
    EXPECT_TRUE (listener.partials().empty());
}

TEST_F (SimulatedDuloxTest, ShortRepliesAreCutInHalfAndEndInF7)
{
    // A full slot dump is taken first, to compare the cut one against. 381 / 2 gives 190 bytes,
    // the first 189 unchanged and the last turned to F7. The globals reply (183 bytes) becomes 91,
    // and the bank becomes 23312.
    const auto full = replyTo (request (0x06, 0x04, 3));
    dulox.setFault (SimulatedDulox::Fault::shortReplies);

    const auto cut = replyTo (request (0x06, 0x04, 3));
    ASSERT_EQ (cut.getRawDataSize(), 190);
    EXPECT_EQ (std::memcmp (cut.getRawData(), full.getRawData(), 189), 0);
    EXPECT_EQ (cut.getRawData()[189], 0xF7);

    EXPECT_EQ (replyTo (request (0x06, 0x05)).getRawDataSize(), 91);
    EXPECT_EQ (replyTo (request (0x06, 0x00)).getRawDataSize(), SimulatedDulox::bankDumpSize / 2);
}

TEST_F (SimulatedDuloxTest, WrongChecksumSpoilsEveryPresetSent)
{
    // In a correct preset the 116 words add up to 0 modulo 65536.
    const auto sumOf = [] (const std::vector<int>& words)
    {
        int sum = 0;
        for (auto w : words) sum += w;
        return sum & 0xFFFF;
    };

    EXPECT_EQ (sumOf (rawWords (replyTo (request (0x06, 0x04, 2)).getRawData() + 32, 116)), 0);

    dulox.setFault (SimulatedDulox::Fault::wrongChecksum);

    const auto slotDump = replyTo (request (0x06, 0x04, 2));
    EXPECT_NE (sumOf (rawWords (slotDump.getRawData() + 32, 116)), 0);
    const auto expected = dulox.slot (2).preset;
    // The first 115 words still match the slot, so only the last word, the checksum, is off.
    EXPECT_EQ (rawWords (slotDump.getRawData() + 32, 115), std::vector<int> (expected.begin(), expected.begin() + 115));

    EXPECT_NE (sumOf (rawWords (replyTo (request (0x06, 0x03)).getRawData() + 32, 116)), 0);

    const auto bank = replyTo (request (0x06, 0x00));
    // The first, middle and last bank slots must each carry the spoilt checksum.
    for (int i : { 0, 64, 127 })
        EXPECT_NE (sumOf (rawWords (bank.getRawData() + 32 + 364 * i, 116)), 0) << i;
}

TEST_F (SimulatedDuloxTest, LateRepliesWaitForTheDelay)
{
    dulox.setFault (SimulatedDulox::Fault::late, 150);

    // Measured with the high-resolution counter from just before the send. The reply must not
    // arrive sooner than 150 ms.
    const auto start = Time::getMillisecondCounterHiRes();
    const auto reply = replyTo (request (0x06, 0x05));
    EXPECT_EQ (reply.getRawDataSize(), 183);
    EXPECT_GE (Time::getMillisecondCounterHiRes() - start, 150.0);
}

TEST_F (SimulatedDuloxTest, CancelStopsABankDumpUnderWay)
{
    // A 60-second pause holds the dump after its first piece, so the cancel arrives while the dump
    // is still queued.
    dulox.setBankDumpPause (60000);     // the first piece, then a long wait
    output->sendMessageNow (request (0x06, 0x00));
    ASSERT_TRUE (listener.waitForPartials (1));

    output->sendMessageNow (sysex ({ 0xF0, 0x04, 0x18, 0x28, 0xF7 }));

    // Queued behind the dump, this reply comes only once the dump is gone.
    const auto reply = replyTo (request (0x06, 0x05));
    // One message and exactly one partial of 4096 bytes show the dump was dropped, not finished.
    EXPECT_EQ (reply.getRawDataSize(), 183);
    EXPECT_EQ (listener.all().size(), 1u);
    EXPECT_EQ (listener.partials(), std::vector<int> { SimulatedDulox::bankDumpChunk });
}

//==============================================================================
TEST_F (SimulatedDuloxTest, AStoppedInputGetsNothingUntilStartedAgain)
{
    // A second, started input on the same port still gets both replies while the first input is
    // stopped.
    Listener other;
    auto second = backend->openInput (0, &other);
    second->start();

    input->stop();
    output->sendMessageNow (request (0x06, 0x05));
    output->sendMessageNow (request (0x22, 0x01));
    ASSERT_TRUE (other.waitForMessages (2));
    EXPECT_TRUE (listener.all().empty());

    // Once restarted, the first input receives again.
    input->start();
    EXPECT_EQ (replyTo (request (0x06, 0x05)).getRawDataSize(), 183);

    // A second input that is opened but never started gets nothing either.
    Listener idle;
    // This third input is opened but never started, so it must stay empty.
    auto third = backend->openInput (0, &idle);
    EXPECT_EQ (replyTo (request (0x06, 0x05)).getRawDataSize(), 183);
    EXPECT_TRUE (idle.all().empty());
}

TEST_F (SimulatedDuloxTest, ClosingAnInputWaitsForTheCallbackUnderWay)
{
    struct Blocking : MidiInputCallback
    {
        // Holds the simulator's thread inside the callback until release is signalled, for at most
        // 10 seconds.
        void handleIncomingMidiMessage (MidiInput*, const MidiMessage&) override
        {
            ++calls;
            entered.signal();
            release.wait (10000);
        }

        std::atomic<int> calls { 0 };
        WaitableEvent entered, release;
    } blocking;

    auto port = backend->openInput (0, &blocking);
    port->start();
    output->sendMessageNow (request (0x06, 0x05));
    ASSERT_TRUE (blocking.entered.wait (5000));

    std::atomic<bool> closed { false };
    // Destroying the port on another thread must block while the callback is running.
    std::thread closer ([&] { port.reset(); closed = true; });

    // The 50 ms sleep gives the closer time to finish if it did not wait for the callback.
    Thread::sleep (50);
    EXPECT_FALSE (closed);

    blocking.release.signal();
    closer.join();
    EXPECT_TRUE (closed);

    // Nothing reaches the closed input afterwards.
    EXPECT_EQ (replyTo (request (0x06, 0x05)).getRawDataSize(), 183);
    // The later reply went only to the fixture's listener, so the call count stays at 1.
    EXPECT_EQ (blocking.calls, 1);
}

TEST_F (SimulatedDuloxTest, ACallbackMaySendAndCloseItsOwnInput)
{
    // As the processor does: it answers a program change with a request from
    // inside the callback, or closes its input there.
    struct Reentrant : MidiInputCallback
    {
        // On a program change, sends a slot request from inside the callback. On any other
        // message, here the slot dump that request brings back, destroys its own port from within
        // the callback.
        void handleIncomingMidiMessage (MidiInput*, const MidiMessage& m) override
        {
            if (m.isProgramChange())
                out->sendMessageNow (request (0x06, 0x04, m.getProgramChangeNumber()));
            else
                port.reset();

            ++calls;
        }

        MidiOutputPort* out = nullptr;
        std::unique_ptr<MidiInputPort> port;
        std::atomic<int> calls { 0 };
    } reentrant;

    reentrant.out = output.get();
    reentrant.port = backend->openInput (0, &reentrant);
    reentrant.port->start();

    // The fixture's listener receives the program change and then the slot dump that the reentrant
    // callback asked for.
    dulox.sendProgramChange (12);
    ASSERT_TRUE (listener.waitForMessages (2));
    EXPECT_EQ (decodePreset (listener.all()[1]).getPresetName(), "Slot 012");

    // The globals reply shows the simulator still runs. The reentrant callback saw only the
    // program change and the dump, and its port closed after that.
    EXPECT_EQ (replyTo (request (0x06, 0x05)).getRawDataSize(), 183);
    EXPECT_EQ (reentrant.calls, 2);
    EXPECT_EQ (reentrant.port, nullptr);
}
