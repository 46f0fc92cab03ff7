// What reaches an instrument on a hardware MIDI port behind the sequencer,
// whose kernel bridge drops every event that does not fit its buffer
// (KernelMidiBridge). Bursts of every kind the editor makes must arrive whole,
// byte for byte, with nothing dropped; no thread but the sender waits for
// the wire; a cancel stops what has not gone out yet.
#include <gtest/gtest.h>
#include "PluginProcessor.h"
#include "SequencerMidiOutput.h"
#include "KernelMidiBridge.h"
#include "TestHome.h"
#include <thread>

using namespace juce;

namespace
{
    // What the sender hands the port, recorded, then passed on to the
    // product's own output into the bridge.
    struct Handed
    {
        CriticalSection lock;
        std::vector<uint8> bytes;
        std::vector<MidiMessage> messages;

        std::vector<uint8> all()                { const ScopedLock sl (lock); return bytes; }
        std::vector<MidiMessage> allMessages()  { const ScopedLock sl (lock); return messages; }

        bool contains (const std::vector<uint8>& message)
        {
            const ScopedLock sl (lock);

            for (auto& m : messages)
                if ((size_t) m.getRawDataSize() == message.size() && std::equal (message.begin(), message.end(), m.getRawData()))
                    return true;

            return false;
        }
    };

    struct RecordingPort final : MidiOutputPort
    {
        RecordingPort (std::shared_ptr<Handed> h, std::unique_ptr<MidiOutputPort> out)
            : handed (std::move (h)), output (std::move (out)) {}

        void record (const MidiMessage& m)
        {
            const ScopedLock sl (handed->lock);
            handed->bytes.insert (handed->bytes.end(), m.getRawData(), m.getRawData() + m.getRawDataSize());
            handed->messages.push_back (m);
        }

        void sendMessageNow (const MidiMessage& m) override               { output->sendMessageNow (m); record (m); }
        void sendWatched (const MidiMessage& m, Progress& p) override     { output->sendWatched (m, p); record (m); }

        std::shared_ptr<Handed> handed;
        std::unique_ptr<MidiOutputPort> output;
    };

    struct IdleInput final : MidiInputPort
    {
        void start() override {}
        void stop() override {}
    };

    struct Rig
    {
        SimulatedWireClock clock;
        KernelMidiBridge bridge { clock };
        std::shared_ptr<Handed> handed = std::make_shared<Handed>();

        // The product's output, as the real ports open it, into the bridge.
        std::unique_ptr<MidiOutputPort> productOutput()
        {
            return std::make_unique<SequencerMidiOutput> (bridge.makeSink(), clock);
        }
    };

    struct BridgedPorts final : MidiPortBackend
    {
        explicit BridgedPorts (Rig& r) : rig (r) {}
        StringArray getInputNames() override  { return { "Orvo Dulox" }; }
        StringArray getOutputNames() override { return { "Orvo Dulox" }; }
        std::unique_ptr<MidiInputPort> openInput (int, MidiInputCallback*) override { return std::make_unique<IdleInput>(); }
        std::unique_ptr<MidiOutputPort> openOutput (int) override { return std::make_unique<RecordingPort> (rig.handed, rig.productOutput()); }
        Rig& rig;
    };

    std::vector<uint8> sysexOf (size_t size, uint8 command, uint8 fill)
    {
        std::vector<uint8> bytes (size, fill);
        bytes[0] = 0xF0; bytes[1] = 0x04; bytes[2] = 0x18; bytes[3] = command;
        bytes.back() = 0xF7;
        return bytes;
    }

    String hexOf (const std::vector<uint8>& bytes)
    {
        return String::toHexString (bytes.data(), (int) bytes.size());
    }

    // A message nobody else sends: once it is handed over, so is everything before it.
    const std::vector<uint8> marker { 0xF0, 0x7D, 0x55, 0x2A, 0xF7 };

    struct HardwarePortOutput : ::testing::Test
    {
        void SetUp() override
        {
            TestHome::wipeConfig();
            HostInfo::setOverride ({}, {});
            OrvoPluginAudioProcessor::setActiveInstanceId (-1);
            MidiPortBackend::setFactory ([r = &rig] { return std::make_unique<BridgedPorts> (*r); });
            processor = std::make_unique<PluginAudioProcessor>();
            MidiPortBackend::setFactory (nullptr);
            ASSERT_TRUE (processor->isMidiOutputOpen());
        }

        void TearDown() override
        {
            rig.clock.release();
            processor.reset();
        }

        // Hands the marker over and waits until it went through the port.
        bool finish()
        {
            processor->sendMidiMessage (MidiMessage (marker.data(), (int) marker.size()));

            for (int i = 0; i < 3000 && ! rig.handed->contains (marker); ++i)
                Thread::sleep (10);

            return rig.handed->contains (marker);
        }

        int index (const char* name) const { return processor->parametersManager.getParameterIDFromName (name); }

        // From a thread of the host's own, as automation comes.
        void onHostThread (std::function<void()> call)
        {
            std::thread t (std::move (call));
            t.join();
        }

        Rig rig;
        std::unique_ptr<PluginAudioProcessor> processor;
    };

    struct Burst { const char* what; std::function<size_t (HardwarePortOutput&)> make; };

    // Each makes its burst and says how many bytes it hands over at least.
    const Burst bursts[] = {
        { "IMPORT BANK's restore: one 46,625-byte message", [] (HardwarePortOutput& t)
          {
              const auto bank = sysexOf (46625, 0x01, 0x21);
              t.processor->sendMidiMessage (MidiMessage (bank.data(), (int) bank.size()));
              return bank.size();
          } },
        { "SEND and AUTO SEND of many changed slots, back to back", [] (HardwarePortOutput& t)
          {
              size_t total = 0;

              for (int slot = 0; slot < 40; ++slot)
              {
                  auto write = sysexOf (381, 0x04, (uint8) slot);
                  write[4] = 0x03;
                  write[5] = (uint8) slot;
                  t.processor->createAndSendSysex (hexOf (write));
                  total += write.size();
              }

              return total;
          } },
        { "a preset dump followed at once by a burst of controllers", [] (HardwarePortOutput& t)
          {
              const auto dump = sysexOf (381, 0x04, 0x33);
              t.processor->createAndSendSysex (hexOf (dump));

              t.onHostThread ([&t]
              {
                  for (int i = 0; i < 1500; ++i)
                      t.processor->createCCMidiMessage (1 + i % 100, i % 128);
              });

              return dump.size() + 1500 * 3;
          } },
        { "a fast knob sweep", [] (HardwarePortOutput& t)
          {
              const int row = t.index ("FilterCutoffFreq");

              t.onHostThread ([&t, row]
              {
                  for (int pass = 0; pass < 8; ++pass)
                      for (int step = 0; step <= 256; ++step)
                          t.processor->setParameter (row, (float) (pass % 2 == 0 ? step : 256 - step) / 256.0f);
              });

              return (size_t) 8 * 256 * 3;   // at least one controller for each step but the first
          } },
    };

    struct Bursts : HardwarePortOutput, ::testing::WithParamInterface<int> {};
}

TEST_P (Bursts, ArriveWholeWithNothingDropped)
{
    const auto& burst = bursts[GetParam()];
    SCOPED_TRACE (burst.what);

    const size_t atLeast = burst.make (*this);
    ASSERT_TRUE (finish()) << "the messages were not handed over";

    const auto handed = rig.handed->all();
    const auto wire = rig.bridge.wire();
    EXPECT_GE (handed.size(), atLeast);
    EXPECT_EQ (rig.bridge.getNumDropped(), 0) << rig.bridge.getDroppedBytes() << " of " << rig.bridge.getBytesSeen() << " bytes dropped by the port";
    EXPECT_EQ (wire.getSize(), handed.size());
    EXPECT_TRUE (wire.matches (handed.data(), handed.size())) << "the wire does not read as the messages handed over";
    EXPECT_LE (rig.bridge.getLargestEvent(), 256);
    EXPECT_EQ (processor->getNumDroppedOutgoingMessages(), 0u);
}

static std::string burstName (const ::testing::TestParamInfo<int>& info)
{
    static const char* const names[] = { "BankRestore", "SlotWritesBackToBack", "PresetDumpThenControllers", "FastKnobSweep" };
    return names[info.param];
}

INSTANTIATE_TEST_SUITE_P (HardwarePortOutput, Bursts, ::testing::Range (0, (int) std::size (bursts)), burstName);

TEST (SequencerOutput, PacesToTheWireAndSplitsLongMessages)
{
    const auto bank = sysexOf (46625, 0x01, 0x21);
    const auto cc = std::vector<uint8> { 0xB0, 19, 64 };
    const double wireTime = 46625 / KernelMidiBridge::drainBytesPerSecond;

    const struct { const char* what; std::vector<std::vector<uint8>> messages; int events; double minSlept, maxSlept; } cases[] = {
        { "a lone controller leaves at once",         { cc },                 1,   0.0, 0.0 },
        { "a bank leaves in 256-byte pieces at the wire's pace",
                                                      { bank },               183, (46625 - SequencerMidiOutput::defaultAheadLimit) / 3125.0, wireTime },
        { "a controller behind a bank waits its turn", { bank, cc },          184, (46625 - SequencerMidiOutput::defaultAheadLimit) / 3125.0, wireTime },
        { "two banks back to back",                   { bank, bank },         366, (2 * 46625 - SequencerMidiOutput::defaultAheadLimit) / 3125.0, 2 * wireTime },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        SimulatedWireClock clock;
        KernelMidiBridge bridge (clock);
        SequencerMidiOutput output (bridge.makeSink(), clock);
        std::vector<uint8> expected;

        for (auto& m : c.messages)
        {
            output.sendMessageNow (MidiMessage (m.data(), (int) m.size()));
            expected.insert (expected.end(), m.begin(), m.end());
        }

        EXPECT_EQ (bridge.getNumDropped(), 0);
        EXPECT_EQ (bridge.getNumEvents(), c.events);
        EXPECT_LE (bridge.getLargestEvent(), SequencerMidiOutput::maxSysexEvent);
        EXPECT_TRUE (bridge.wire().matches (expected.data(), expected.size()));
        EXPECT_GE (clock.totalSlept(), c.minSlept - 1e-6);
        EXPECT_LE (clock.totalSlept(), c.maxSlept);
    }
}

TEST (SequencerOutput, ARefusedEventIsCountedAndNotCountedAsSent)
{
    SimulatedWireClock clock;

    struct Refusing final : SequencerEventSink
    {
        bool output (snd_seq_event&) override { return false; }
    };

    SequencerMidiOutput output (std::make_unique<Refusing>(), clock);
    const auto bank = sysexOf (46625, 0x01, 0x21);
    output.sendMessageNow (MidiMessage (bank.data(), (int) bank.size()));
    output.sendMessageNow (MidiMessage::controllerEvent (1, 19, 64));

    // The bank stops at its first refused piece; nothing waits for bytes that never left.
    EXPECT_EQ (output.getNumRefused(), 2);
    EXPECT_EQ (clock.totalSlept(), 0.0);
}

TEST_F (HardwarePortOutput, CancelDropsWhatHasNotLeftAndEndsTheMessageOnItsWay)
{
    const auto bank = sysexOf (46625, 0x01, 0x21);
    const auto slotWrite = sysexOf (381, 0x04, 0x05);

    rig.clock.hold();
    processor->sendMidiMessage (MidiMessage (bank.data(), (int) bank.size()));
    ASSERT_TRUE (rig.clock.waitUntilSleeping (10000)) << "the bank did not wait for the wire";

    // The bank is leaving; the page shows how far it went.
    const double progress = processor->getOutgoingSysexProgress();
    EXPECT_GT (progress, 0.0);
    EXPECT_LT (progress, 0.5);

    for (int i = 0; i < 3; ++i)
        processor->createAndSendSysex (hexOf (slotWrite));

    processor->createCCMidiMessage (19, 64);
    processor->cancellGet();
    rig.clock.release();
    ASSERT_TRUE (finish());

    EXPECT_FALSE (rig.handed->contains (slotWrite)) << "a slot write queued before the cancel went out";
    EXPECT_EQ (rig.bridge.getNumDropped(), 0);

    // On the wire: a prefix of the bank, its end byte, then what came after.
    const auto wire = rig.bridge.wire();
    const std::vector<uint8> tail { 0xF7, 0xB0, 19, 64, 0xF0, 0x04, 0x18, 0x28, 0xF7, 0xF0, 0x7D, 0x55, 0x2A, 0xF7 };
    ASSERT_GT (wire.getSize(), tail.size());
    const size_t bankPart = wire.getSize() - tail.size();
    EXPECT_LT (bankPart, bank.size());
    EXPECT_EQ (bankPart % SequencerMidiOutput::maxSysexEvent, 0u);
    EXPECT_TRUE (std::equal (bank.begin(), bank.begin() + (long) bankPart, static_cast<const uint8*> (wire.getData())));
    EXPECT_TRUE (std::equal (tail.begin(), tail.end(), static_cast<const uint8*> (wire.getData()) + bankPart));
}

TEST_F (HardwarePortOutput, NoOtherThreadWaitsWhileABankIsOnTheWire)
{
    const auto bank = sysexOf (46625, 0x01, 0x21);
    rig.clock.hold();
    processor->sendMidiMessage (MidiMessage (bank.data(), (int) bank.size()));
    ASSERT_TRUE (rig.clock.waitUntilSleeping (10000));

    // The wire stays held until every call below returned, or 10 s passed.
    std::atomic<bool> returned { false }, releasedFirst { false };
    std::thread watchdog ([&]
    {
        for (int i = 0; i < 1000 && ! returned; ++i)
            Thread::sleep (10);

        releasedFirst = ! returned;
        rig.clock.release();
    });

    // The message thread: host automation, the page's sends, the port's state.
    processor->setParameter (index ("FilterCutoffFreq"), 0.25f);
    processor->sendMidiMessage (MidiMessage::programChange (1, 17));
    processor->createAndSendSysex (hexOf (sysexOf (381, 0x04, 0x05)));
    EXPECT_TRUE (processor->isMidiOutputOpen());

    // A host thread.
    onHostThread ([this] { processor->setParameter (index ("FilterCutoffFreq"), 0.5f); });

    returned = true;
    watchdog.join();
    EXPECT_FALSE (releasedFirst) << "a call waited for the wire";
    ASSERT_TRUE (finish());
    EXPECT_EQ (rig.bridge.getNumDropped(), 0);

    // In the order handed over: the bank, two controllers, the program
    // change, the slot write, two controllers, the marker.
    std::vector<int> sizes;

    for (auto& m : rig.handed->allMessages())
        sizes.push_back (m.getRawDataSize());

    EXPECT_EQ (sizes, (std::vector<int> { 46625, 3, 3, 2, 381, 3, 3, 5 }));
}
