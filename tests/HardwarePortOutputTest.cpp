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
#include "StaleControllers.h"
#include <map>
#include <set>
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

        bool contains (const std::vector<uint8>& message)  { return count (message) > 0; }

        int count (const std::vector<uint8>& message)
        {
            const ScopedLock sl (lock);
            int n = 0;

            for (auto& m : messages)
                if ((size_t) m.getRawDataSize() == message.size() && std::equal (message.begin(), message.end(), m.getRawData()))
                    ++n;

            return n;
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
            const int before = rig.handed->count (marker);
            processor->sendMidiMessage (MidiMessage (marker.data(), (int) marker.size()));

            for (int i = 0; i < 3000 && rig.handed->count (marker) == before; ++i)
                Thread::sleep (10);

            return rig.handed->count (marker) > before;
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

              // A controller's value may have replaced one that waited: at
              // least the last value of each of the 100 controllers leaves.
              return dump.size() + 100 * 3;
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

              return (size_t) 6;   // at least the last value's pair (a newer value replaces one that waits)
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

//==============================================================================
// Dense host automation while the wire is busy. The wire is held (its clock
// stands still once the port's buffer is full) while the host sends far more
// controller values than the wire could carry; then it runs again.
namespace
{
    using WireMessage = std::vector<uint8>;

    // The wire's bytes read back as messages (every one carries its status byte).
    std::vector<WireMessage> messagesOnWire (const MemoryBlock& wire)
    {
        std::vector<WireMessage> messages;
        const auto* bytes = static_cast<const uint8*> (wire.getData());

        for (size_t i = 0; i < wire.getSize();)
        {
            size_t length = 1;

            if (bytes[i] == 0xF0)
                while (i + length < wire.getSize() && bytes[i + length - 1] != 0xF7)
                    ++length;
            else
                length = (size_t) MidiMessage::getMessageLengthFromFirstByte (bytes[i]);

            length = jmin (length, wire.getSize() - i);
            messages.emplace_back (bytes + i, bytes + i + length);
            i += length;
        }

        return messages;
    }

    bool isController (const WireMessage& m)  { return m.size() == 3 && (m[0] & 0xF0) == 0xB0; }

    // Each controller's last value in these messages.
    std::map<int, int> lastControllerValues (const std::vector<WireMessage>& messages, size_t from = 0, size_t to = SIZE_MAX)
    {
        std::map<int, int> last;

        for (size_t i = from; i < jmin (to, messages.size()); ++i)
            if (isController (messages[i]))
                last[messages[i][1]] = messages[i][2];

        return last;
    }

    // A host value for row r at automation step t that changes at every step.
    float automationValue (int t, int r)  { return (float) ((t * 7 + r * 13) % 1000) / 999.0f; }

    struct DenseAutomation : HardwarePortOutput
    {
        int numRows() const { return processor->parametersManager.getNumParameters(); }

        // Every row's host value at each step, from a host thread.
        void automate (int steps, int firstStep = 0)
        {
            onHostThread ([this, steps, firstStep]
            {
                for (int t = firstStep; t < firstStep + steps; ++t)
                    for (int r = 0; r < numRows(); ++r)
                        processor->setParameter (r, automationValue (t, r));
            });
        }

        void setEveryRow (const std::function<float (int)>& value)
        {
            onHostThread ([this, value]
            {
                for (int r = 0; r < numRows(); ++r)
                    processor->setParameter (r, value (r));
            });
        }

        // Holds the wire once the port's buffer is full.
        void holdWire()
        {
            rig.clock.hold();
        }
    };

    float finalValue (int r)    { return (float) ((r * 37 + 11) % 100) / 100.0f; }
}

TEST_F (DenseAutomation, EveryControllerEndsOnItsFinalValueWithNothingDropped)
{
    // What the final values send when the wire keeps up: each controller's
    // value, as the instrument must end.
    setEveryRow ([] (int r) { return 1.0f - finalValue (r); });
    ASSERT_TRUE (finish());
    const auto firstPart = rig.bridge.wire().getSize();
    setEveryRow (finalValue);
    ASSERT_TRUE (finish());
    const auto wholeWire = rig.bridge.wire();
    const auto expected = lastControllerValues (messagesOnWire (MemoryBlock (static_cast<const uint8*> (wholeWire.getData()) + firstPart,
                                                                             wholeWire.getSize() - firstPart)));
    ASSERT_GE (expected.size(), 60u);

    // A second and a half of every row at 1 kHz, far more than the wire
    // carries in that time (about 1,040 controllers a second), then the
    // final values.
    holdWire();
    automate (1500);
    setEveryRow (finalValue);
    rig.clock.release();
    ASSERT_TRUE (finish());

    const auto ended = lastControllerValues (messagesOnWire (rig.bridge.wire()));
    const int stale = expectEveryFinalValue (expected, ended);
    EXPECT_EQ (stale, 0) << "of " << expected.size() << " controllers";
    EXPECT_EQ (processor->getNumDroppedOutgoingMessages(), 0u);
    EXPECT_EQ (rig.bridge.getNumDropped(), 0);
}

TEST_F (DenseAutomation, AControllerNeverOvertakesASysexQueuedBeforeIt)
{
    const int cutoff = index ("FilterCutoffFreq");   // controllers 19 and 51
    const int sens = index ("FilterVelocitySens");   // controller 89

    // Automation that the wire cannot keep up with, then a preset dump, then
    // edits of two of the automated rows on the dumped sound.
    holdWire();
    automate (800);
    const int lastStep = 799;
    auto dump = sysexOf (381, 0x04, 0x33);
    processor->createAndSendSysex (hexOf (dump));
    onHostThread ([&] { processor->setParameter (cutoff, 0.5f); processor->setParameter (sens, 1.0f); });
    rig.clock.release();
    ASSERT_TRUE (finish());

    const auto messages = messagesOnWire (rig.bridge.wire());
    const auto dumpAt = std::find (messages.begin(), messages.end(), dump);
    ASSERT_NE (dumpAt, messages.end()) << "the preset dump did not reach the wire whole";
    const auto dumpIndex = (size_t) (dumpAt - messages.begin());

    // Before the dump the rows end on their last automated values ...
    const auto before = lastControllerValues (messages, 0, dumpIndex);
    const int w = (int) (automationValue (lastStep, cutoff) * 16383.0f);
    EXPECT_EQ (before.count (19) ? before.at (19) : -1, w / 128);
    EXPECT_EQ (before.count (51) ? before.at (51) : -1, w % 128);
    EXPECT_EQ (before.count (89) ? before.at (89) : -1, (int) (127.0f * automationValue (lastStep, sens)));

    // ... and after it only the edits come, with their values.
    std::vector<WireMessage> after;

    for (size_t i = dumpIndex + 1; i < messages.size(); ++i)
        if (isController (messages[i]))
            after.push_back (messages[i]);

    EXPECT_EQ (after, (std::vector<WireMessage> { { 0xB0, 19, 63 }, { 0xB0, 51, 127 }, { 0xB0, 89, 127 } }));
    EXPECT_EQ (processor->getNumDroppedOutgoingMessages(), 0u);
    EXPECT_EQ (rig.bridge.getNumDropped(), 0);
}

TEST_F (DenseAutomation, AFourteenBitValueLeavesAsItsOwnPair)
{
    // Two 14-bit rows swept far faster than the wire goes, first with the
    // wire held, then while it runs (the sender takes values as the host
    // changes them), then one final value each.
    const int rows[] = { index ("FilterCutoffFreq"), index ("LFORate") };   // 19/51, 3/35
    std::map<int, std::set<int>> sent { { 19, {} }, { 3, {} } };            // by MSB controller: the 14-bit values set
    const auto sweep = [&] (int from, int to)
    {
        onHostThread ([&, from, to]
        {
            for (int t = from; t < to; ++t)
                for (int k = 0; k < 2; ++k)
                {
                    const float v = (float) ((t * 5 + k * 300) % 4096) / 4095.0f;
                    sent[k == 0 ? 19 : 3].insert ((int) (v * 16383.0f));
                    processor->setParameter (rows[k], v);
                }
        });
    };

    holdWire();
    sweep (0, 20000);
    rig.clock.release();
    sweep (20000, 40000);
    onHostThread ([&]
    {
        processor->setParameter (rows[0], 0.3f);
        processor->setParameter (rows[1], 0.6f);
    });
    ASSERT_TRUE (finish());

    const auto messages = messagesOnWire (rig.bridge.wire());
    std::map<int, int> lastPair;
    int pairs = 0;

    for (size_t i = 0; i < messages.size(); ++i)
    {
        if (! isController (messages[i]) || (messages[i][1] != 19 && messages[i][1] != 51 && messages[i][1] != 3 && messages[i][1] != 35))
            continue;

        const int msb = messages[i][1];
        ASSERT_TRUE (msb == 19 || msb == 3) << "an LSB without its MSB at message " << i;
        ASSERT_LT (i + 1, messages.size());
        ASSERT_TRUE (isController (messages[i + 1]) && messages[i + 1][1] == msb + 32) << "an MSB without its LSB at message " << i;

        const int value = messages[i][2] * 128 + messages[i + 1][2];
        EXPECT_TRUE (sent[msb].count (value) != 0 || value == (int) (0.3f * 16383.0f) || value == (int) (0.6f * 16383.0f))
            << "controller " << msb << ": " << value << " is no value that was set (an MSB with another value's LSB)";
        lastPair[msb] = value;
        ++pairs;
        ++i;
    }

    EXPECT_GT (pairs, 2);
    EXPECT_EQ (lastPair[19], (int) (0.3f * 16383.0f));
    EXPECT_EQ (lastPair[3], (int) (0.6f * 16383.0f));
    EXPECT_EQ (processor->getNumDroppedOutgoingMessages(), 0u);
    EXPECT_EQ (rig.bridge.getNumDropped(), 0);
}

//==============================================================================
TEST (SequencerOutput, AReopenedOutputKnowsWhatTheDevicesBufferStillHolds)
{
    // The port's buffer belongs to the device, not to the output: a new
    // output to the same device (the active place changing hands, another
    // port chosen and this one again) finds it as the last one left it.
    const auto bank = sysexOf (46625, 0x01, 0x21);
    SimulatedWireClock clock;
    KernelMidiBridge bridge (clock);

    for (int round = 0; round < 3; ++round)
    {
        SequencerMidiOutput output (bridge.makeSink(), clock);
        output.sendMessageNow (MidiMessage (bank.data(), (int) bank.size()));
        output.sendMessageNow (MidiMessage::controllerEvent (1, 19, round));
    }

    EXPECT_EQ (bridge.getNumDropped(), 0) << bridge.getDroppedBytes() << " of " << bridge.getBytesSeen() << " bytes dropped by the port";
    EXPECT_LE (bridge.getHighestFill(), (double) KernelMidiBridge::bufferSize);
}
