// What goes to the instrument while the wire is busy: the audio thread never
// waits for it, nothing is lost without a word, and the order holds.
#include <gtest/gtest.h>
#include "PluginProcessor.h"
#include "MidiOutputQueue.h"
#include "MidiOutputSender.h"
#include "TestHome.h"
#include <condition_variable>
#include <thread>

using namespace juce;

namespace
{
    // An output whose long messages stay "on the wire" until the test lets
    // them go, as a 46,625-byte bank dump does on a 31,250-baud port.
    struct SlowWire
    {
        CriticalSection lock;
        std::vector<MidiMessage> sent;
        WaitableEvent longSendStarted, release { true };
        std::atomic<bool> holding { true };

        std::vector<MidiMessage> takeSent() { const ScopedLock sl (lock); return std::exchange (sent, {}); }
        size_t numSent()                   { const ScopedLock sl (lock); return sent.size(); }
    };

    struct SlowOutput final : MidiOutputPort
    {
        explicit SlowOutput (std::shared_ptr<SlowWire> w) : wire (std::move (w)) {}

        void sendMessageNow (const MidiMessage& m) override
        {
            if (m.getRawDataSize() > 1000 && wire->holding)
            {
                wire->longSendStarted.signal();
                wire->release.wait (-1);
            }

            const ScopedLock sl (wire->lock);
            wire->sent.push_back (m);
        }

        std::shared_ptr<SlowWire> wire;
    };

    struct IdleInput final : MidiInputPort
    {
        void start() override {}
        void stop() override {}
    };

    struct SlowPorts final : MidiPortBackend
    {
        explicit SlowPorts (std::shared_ptr<SlowWire> w) : wire (std::move (w)) {}
        StringArray getInputNames() override  { return { "Orvo Dulox" }; }
        StringArray getOutputNames() override { return { "Orvo Dulox" }; }
        std::unique_ptr<MidiInputPort> openInput (int, MidiInputCallback*) override { return std::make_unique<IdleInput>(); }
        std::unique_ptr<MidiOutputPort> openOutput (int) override { return std::make_unique<SlowOutput> (wire); }
        std::shared_ptr<SlowWire> wire;
    };

    MidiMessage bankDump()
    {
        std::vector<uint8> bytes (46625, 0x11);
        bytes.front() = 0xF0;
        bytes.back() = 0xF7;
        return MidiMessage (bytes.data(), (int) bytes.size());
    }

    struct OutgoingMidi : ::testing::Test
    {
        void SetUp() override
        {
            TestHome::wipeConfig();
            HostInfo::setOverride ({}, {});
            OrvoPluginAudioProcessor::setActiveInstanceId (-1);
            MidiPortBackend::setFactory ([w = wire] { return std::make_unique<SlowPorts> (w); });
            processor = std::make_unique<PluginAudioProcessor>();
            MidiPortBackend::setFactory (nullptr);
            ASSERT_TRUE (processor->isMidiOutputOpen());
            processor->preferences->setValue ("EchoMIDIFromHost", true);
            wire->takeSent();
        }

        void TearDown() override
        {
            wire->release.signal();

            for (auto& t : threads)
                t.join();

            processor.reset();
        }

        // Runs the call on a thread of its own; the event is signalled when it returns.
        void runOnThread (std::function<void()> call, WaitableEvent& returned)
        {
            threads.emplace_back ([call, event = &returned] { call(); event->signal(); });
        }

        bool waitForSent (size_t count)
        {
            for (int i = 0; i < 1000 && wire->numSent() < count; ++i)
                Thread::sleep (5);

            return wire->numSent() >= count;
        }

        // Waits until the last message sent is a controller with this value.
        bool waitForLastController (int value)
        {
            const auto reached = [&]
            {
                const ScopedLock sl (wire->lock);
                return ! wire->sent.empty() && wire->sent.back().isController() && wire->sent.back().getControllerValue() == value;
            };

            for (int i = 0; i < 1000 && ! reached(); ++i)
                Thread::sleep (5);

            return reached();
        }

        int index (const char* name) const { return processor->parametersManager.getParameterIDFromName (name); }

        std::shared_ptr<SlowWire> wire = std::make_shared<SlowWire>();
        std::unique_ptr<PluginAudioProcessor> processor;
        std::vector<std::thread> threads;
    };
}

TEST_F (OutgoingMidi, CallsReturnWhileABankDumpIsOnTheWire)
{
    WaitableEvent bankSent, audioReturned, programChangeSent;
    runOnThread ([this] { processor->sendMidiMessage (bankDump()); }, bankSent);
    ASSERT_TRUE (wire->longSendStarted.wait (5000));

    runOnThread ([this]
    {
        processor->setParameter (index ("FilterVelocitySens"), 0.5f);

        AudioBuffer<float> audio (2, 64);
        MidiBuffer midi;
        midi.addEvent (MidiMessage::noteOn (1, 60, (uint8) 100), 0);
        processor->processBlock (audio, midi);
    }, audioReturned);

    // The wire is still held: the audio thread's calls must come back anyway.
    EXPECT_TRUE (audioReturned.wait (5000)) << "the audio thread waited for the bank dump";

    // A later call from another thread returns at once too, and the message
    // waits its turn behind the dump.
    runOnThread ([this] { processor->sendMidiMessage (MidiMessage::programChange (1, 17)); }, programChangeSent);
    EXPECT_TRUE (bankSent.wait (5000)) << "the bank's sender waited for the wire";
    EXPECT_TRUE (programChangeSent.wait (5000)) << "a sender waited for the wire";
    EXPECT_EQ (wire->numSent(), 0u);

    wire->release.signal();
    ASSERT_TRUE (waitForSent (4));

    const auto sent = wire->takeSent();
    ASSERT_EQ (sent.size(), 4u);
    EXPECT_EQ (sent[0].getRawDataSize(), 46625);
    EXPECT_TRUE (sent[1].isControllerOfType (89)) << sent[1].getDescription();
    EXPECT_EQ (sent[1].getControllerValue(), 63);
    EXPECT_TRUE (sent[2].isNoteOn()) << sent[2].getDescription();
    EXPECT_TRUE (sent[3].isProgramChange()) << sent[3].getDescription();
    EXPECT_EQ (processor->getNumDroppedOutgoingMessages(), 0u);
}

TEST_F (OutgoingMidi, HostAutomationDoesNotWaitWhileTheSoundIsLocked)
{
    // Another thread holds the edit-buffer image, as a sound loading from a
    // slot dump or a host saving the state does.
    WaitableEvent imageTaken, letGo, holderDone, audioReturned;
    runOnThread ([&]
    {
        const ScopedLock sl (processor->panelSoundLock);
        imageTaken.signal();
        letGo.wait (-1);
    }, holderDone);
    ASSERT_TRUE (imageTaken.wait (5000));

    const int row = index ("FilterVelocitySens");
    const int word = processor->parametersManager.getProperty (row, "StructureID").toString().getIntValue();

    runOnThread ([&]
    {
        processor->setParameter (row, 0.25f);
        processor->setParameter (row, 0.5f);
        processor->setParameter (row, 0.5f);   // the same value again: nothing to send
    }, audioReturned);

    const bool returned = audioReturned.wait (5000);
    const bool sentWhileHeld = waitForLastController (63);
    letGo.signal();
    ASSERT_TRUE (holderDone.wait (5000));
    ASSERT_TRUE (returned) << "the audio thread waited for the image lock";
    EXPECT_TRUE (sentWhileHeld);

    // The controller went out at once, in order, ending on the last value
    // (the first may have been replaced by it before it left) ...
    const auto sent = wire->takeSent();
    ASSERT_GE (sent.size(), 1u);
    ASSERT_LE (sent.size(), 2u);
    EXPECT_EQ (sent.front().getControllerValue(), sent.size() == 2 ? 31 : 63);
    EXPECT_EQ (sent.back().getControllerValue(), 63);

    // ... and the sound and the host value hold the last change once the
    // image is taken again (the processor's own holders also apply it as
    // they let go; this holder is the test's).
    EXPECT_EQ (processor->copyPanelSound().preset[(size_t) word], (uint16) (0.5f * 16383.0f));
    EXPECT_EQ (processor->getParameter (row), 0.5f);

    // A later change in the same row on the message thread is the one kept.
    processor->setParameter (row, 0.75f);
    EXPECT_EQ (processor->copyPanelSound().preset[(size_t) word], (uint16) (0.75f * 16383.0f));
}

TEST_F (OutgoingMidi, AFullQueueIsCountedAndLoggedAndWhatFitsKeepsItsOrder)
{
    struct Capture final : Logger
    {
        void logMessage (const String& m) override { const ScopedLock sl (lock); lines.add (m); }
        StringArray get() { const ScopedLock sl (lock); return lines; }
        CriticalSection lock;
        StringArray lines;
    } log;

    Logger::setCurrentLogger (&log);

    WaitableEvent bankSent, audioReturned;
    runOnThread ([this] { processor->sendMidiMessage (bankDump()); }, bankSent);
    ASSERT_TRUE (wire->longSendStarted.wait (5000));

    // More notes than the queue holds, while the wire is held (a controller's
    // values would take one place: see MidiOutputSender).
    const int total = (int) MidiOutputQueue::numSlots + 500;
    std::atomic<int> refused { 0 };

    runOnThread ([&]
    {
        for (int i = 0; i < total; ++i)
        {
            const uint8 note[] = { 0x90, (uint8) ((i / 128) & 127), (uint8) (i % 128) };

            if (! processor->sendMidiMessageWithoutWaiting (note, 3))
                ++refused;
        }
    }, audioReturned);

    ASSERT_TRUE (audioReturned.wait (5000));
    EXPECT_EQ (refused.load(), total - (int) MidiOutputQueue::numSlots);
    EXPECT_EQ (processor->getNumDroppedOutgoingMessages(), (uint32) refused.load());

    wire->release.signal();
    ASSERT_TRUE (bankSent.wait (5000));
    ASSERT_TRUE (waitForSent (1 + MidiOutputQueue::numSlots));

    const auto sent = wire->takeSent();
    ASSERT_EQ (sent.size(), 1 + MidiOutputQueue::numSlots);

    for (size_t i = 1; i < sent.size(); ++i)
        ASSERT_EQ (sent[i].getRawData()[1] * 128 + sent[i].getRawData()[2], (int) (i - 1) & 0x3fff);

    // The sender thread reports what it could not send.
    for (const auto end = Time::getMillisecondCounter() + 60000;
         ! log.get().joinIntoString ("\n").contains ("not sent") && Time::getMillisecondCounter() < end;)
        Thread::sleep (5);

    Logger::setCurrentLogger (nullptr);
    EXPECT_TRUE (log.get().joinIntoString ("\n").contains (String (refused.load()) + " message(s) not sent"))
        << log.get().joinIntoString ("\n");
}

TEST_F (OutgoingMidi, WhatIsQueuedGoesOutBeforeTheProcessorCloses)
{
    // The wire is held, so the queue fills while the processor is asked to go.
    WaitableEvent bankSent;
    runOnThread ([this] { processor->sendMidiMessage (bankDump()); }, bankSent);
    ASSERT_TRUE (wire->longSendStarted.wait (5000));

    std::thread audio ([this]
    {
        for (int i = 0; i < 100; ++i)
        {
            const uint8 note[] = { 0x90, (uint8) i, 100 };
            processor->sendMidiMessageWithoutWaiting (note, 3);
        }
    });
    audio.join();

    std::thread releaser ([this] { Thread::sleep (50); wire->release.signal(); });
    processor.reset();
    releaser.join();

    // The dump's thread signals bankSent, which goes with this scope.
    for (auto& t : threads)
        t.join();

    threads.clear();

    // The dump, the queued messages in order, then what the processor says
    // as it closes.
    const auto sent = wire->takeSent();
    ASSERT_GE (sent.size(), 101u);
    EXPECT_EQ (sent[0].getRawDataSize(), 46625);

    for (int i = 0; i < 100; ++i)
        EXPECT_TRUE (sent[(size_t) i + 1].isNoteOn() && sent[(size_t) i + 1].getNoteNumber() == i)
            << i << ": " << sent[(size_t) i + 1].getDescription();
}

//==============================================================================
TEST (MidiOutputSender, AQueueThatStaysFullIsLoggedNowAndThenNotForEveryMessage)
{
    // Under a dense stream of messages that are never merged (notes, say)
    // the queue can stay full for minutes: each message that leaves makes
    // room for one more, and the next one finds it full again. The log gets the count now and then, and the whole of it
    // in the end, but not a line for every message that leaves.
    struct Capture final : Logger
    {
        void logMessage (const String& m) override { const ScopedLock sl (lock); if (m.contains ("not sent")) lines.add (m); }
        StringArray get() { const ScopedLock sl (lock); return lines; }
        CriticalSection lock;
        StringArray lines;
    } log;

    struct Gate
    {
        std::mutex mutex;
        std::condition_variable changed;
        int allowed = 0, delivered = 0;
    } gate;

    Logger::setCurrentLogger (&log);

    {
        MidiOutputSender sender ([&gate] (const MidiMessage&, MidiOutputPort::Progress&)
        {
            std::unique_lock<std::mutex> l (gate.mutex);
            gate.changed.wait (l, [&] { return gate.allowed > 0; });
            --gate.allowed;
            ++gate.delivered;
            gate.changed.notify_all();
        });

        const auto openGate = [&gate]
        {
            const std::lock_guard<std::mutex> l (gate.mutex);
            gate.allowed = 1 << 30;
            gate.changed.notify_all();
        };

        // Whatever happens, the gate opens before the sender ends.
        const ScopeGuard openedAtTheEnd { [&openGate] { openGate(); } };

        const uint8 note[] = { 0x90, 1, 2 };

        while (sender.queue (note, 3)) {}

        const auto started = Time::getMillisecondCounterHiRes();
        constexpr int rounds = 200;

        for (int i = 1; i <= rounds; ++i)
        {
            {
                std::unique_lock<std::mutex> l (gate.mutex);
                ++gate.allowed;
                gate.changed.notify_all();
                ASSERT_TRUE (gate.changed.wait_for (l, std::chrono::seconds (10), [&] { return gate.delivered == i; }));
            }

            while (sender.queue (note, 3)) {}
        }

        const double seconds = (Time::getMillisecondCounterHiRes() - started) / 1000.0;
        EXPECT_LE (log.get().size(), 2 + (int) seconds) << rounds << " rounds in " << seconds << " s:\n"
                                                        << log.get().joinIntoString ("\n").substring (0, 2000);

        openGate();

        // What was dropped is in the log in the end, with the sender idle.
        const auto total = " (" + String (sender.getNumDropped()) + " in all)";

        for (int i = 0; i < 1000 && ! log.get().joinIntoString ("\n").contains (total); ++i)
            Thread::sleep (10);

        EXPECT_TRUE (log.get().joinIntoString ("\n").contains (total)) << log.get().joinIntoString ("\n").getLastCharacters (500);
    }

    Logger::setCurrentLogger (nullptr);
}

// A message queued to be followed is told sent only once it has left whole;
// one cancelled before it left, or cut part-way, is told not sent, so its
// sender never waits for it in vain.
TEST (MidiOutputSender, AFollowedMessageIsToldSentOnlyWhenItLeftWhole)
{
    using Outcome = MidiOutputSender::Outcome;
    enum class Fate { leavesWhole, cancelledBeforeLeaving, cutPartWay };

    const struct { const char* name; Fate fate; Outcome outcome; } cases[] = {
        { "leaves whole",             Fate::leavesWhole,            Outcome::sentWhole },
        { "cancelled before leaving", Fate::cancelledBeforeLeaving, Outcome::notSent },
        { "cut part-way",             Fate::cutPartWay,             Outcome::notSent },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::mutex mutex;
        std::condition_variable changed;
        bool open = false;

        MidiOutputSender sender ([&] (const MidiMessage& m, MidiOutputPort::Progress& progress)
        {
            {
                std::unique_lock<std::mutex> l (mutex);
                changed.wait (l, [&] { return open; });
            }

            if (progress.keepGoing())
                progress.handedOver (c.fate == Fate::cutPartWay ? m.getRawDataSize() / 2 : m.getRawDataSize(), m.getRawDataSize());
        });

        const auto openGate = [&]
        {
            const std::lock_guard<std::mutex> l (mutex);
            open = true;
            changed.notify_all();
        };

        const ScopeGuard openedAtTheEnd { [&openGate] { openGate(); } };

        // A message ahead holds the sender at the gate.
        const uint8 ahead[] = { 0xF0, 0x7D, 0xF7 };
        const uint8 followed[] = { 0xF0, 0x7D, 1, 2, 3, 4, 5, 6, 7, 0xF7 };
        ASSERT_TRUE (sender.queue (ahead, sizeof (ahead)));
        const auto queued = sender.queueFollowed (followed, sizeof (followed), 7);
        EXPECT_EQ (sender.getOutcome (queued), Outcome::waiting);

        if (c.fate == Fate::cancelledBeforeLeaving)
            sender.cancelQueuedSysex();

        openGate();
        ASSERT_TRUE (sender.waitUntilSent (10000));
        EXPECT_EQ (sender.getOutcome (queued), c.outcome);
    }

    // A message that could not be queued at all is not sent.
    MidiOutputSender sender ([] (const MidiMessage&, MidiOutputPort::Progress&) {});
    EXPECT_EQ (sender.getOutcome ({}), Outcome::notSent);
}

TEST (MidiOutputQueue, ManyThreadsAddOneTakesEachThreadsMessagesWholeAndInOrder)
{
    MidiOutputQueue queue;
    constexpr int producers = 4, perProducer = 20000;
    std::atomic<int> running { producers };
    std::vector<std::thread> threads;

    // Message: thread number, a running count, then filler up to a length
    // that varies from 3 to 63 bytes, so messages span one to four slots and
    // wrap around the ring many times.
    for (int p = 0; p < producers; ++p)
    {
        threads.emplace_back ([&, p]
        {
            for (int n = 0; n < perProducer; ++n)
            {
                uint8 bytes[64];
                const int size = 3 + (n * 7 + p) % 61;
                bytes[0] = (uint8) p;
                bytes[1] = (uint8) (n & 0xFF);
                bytes[2] = (uint8) ((n >> 8) & 0xFF);

                for (int i = 3; i < size; ++i)
                    bytes[i] = (uint8) (size + i);

                while (! queue.push (bytes, (size_t) size))
                    std::this_thread::yield();
            }

            --running;
        });
    }

    std::vector<int> next (producers, 0);
    MemoryBlock message;
    int received = 0;

    while (received < producers * perProducer)
    {
        if (! queue.pop (message))
        {
            std::this_thread::yield();
            continue;
        }

        const auto* b = static_cast<const uint8*> (message.getData());
        const int p = b[0], n = b[1] | (b[2] << 8), size = (int) message.getSize();
        ASSERT_LT (p, producers);
        ASSERT_EQ (n & 0xFFFF, next[(size_t) p] & 0xFFFF) << "thread " << p;
        ASSERT_EQ (size, 3 + (next[(size_t) p] * 7 + p) % 61);

        for (int i = 3; i < size; ++i)
            ASSERT_EQ (b[i], (uint8) (size + i));

        ++next[(size_t) p];
        ++received;
    }

    for (auto& t : threads)
        t.join();

    EXPECT_FALSE (queue.pop (message));
}

TEST (MidiOutputQueue, AFullQueueRefusesAndCountsThenTakesMessagesAgain)
{
    constexpr size_t n = MidiOutputQueue::numSlots;
    MidiOutputQueue queue;
    MemoryBlock message;
    const uint8 small[] = { 0x90, 60, 100 };
    std::vector<uint8> large (MidiOutputQueue::bytesPerSlot * 3 + 1, 0x22);   // four slots

    // A message longer than the whole queue never fits.
    std::vector<uint8> huge (MidiOutputQueue::maxMessageSize + 1, 0x33);
    EXPECT_FALSE (queue.push (huge.data(), huge.size()));

    for (size_t i = 0; i < n - 2; ++i)
        ASSERT_TRUE (queue.push (small, 3));

    for (size_t i = 0; i < n - 2; ++i)
        ASSERT_TRUE (queue.pop (message));

    EXPECT_TRUE (queue.push (large.data(), large.size()));   // spans the end of the ring

    for (size_t i = 0; i < n - 4; ++i)
        ASSERT_TRUE (queue.push (small, 3));

    EXPECT_FALSE (queue.push (small, 3));
    EXPECT_FALSE (queue.push (large.data(), large.size()));

    ASSERT_TRUE (queue.pop (message));
    EXPECT_EQ (message, MemoryBlock (large.data(), large.size()));
    EXPECT_TRUE (queue.push (small, 3));                      // three slots left
    EXPECT_FALSE (queue.push (large.data(), large.size()));   // four needed
    EXPECT_EQ (queue.getNumDropped(), 4u);

    ASSERT_TRUE (queue.pop (message));
    EXPECT_EQ (message, MemoryBlock (small, 3));
    EXPECT_TRUE (queue.push (large.data(), large.size()));

    for (size_t i = 0; i < n - 4; ++i)
    {
        ASSERT_TRUE (queue.pop (message));
        ASSERT_EQ (message, MemoryBlock (small, 3));
    }

    ASSERT_TRUE (queue.pop (message));
    EXPECT_EQ (message, MemoryBlock (large.data(), large.size()));
    EXPECT_FALSE (queue.pop (message));
}

//==============================================================================
// What leaves once the wire is free again, of what was queued while it was
// busy: a controller's newer value takes the place of its older one that has
// not left, a 14-bit value's two controllers leave as a pair, and nothing
// else changes place or is merged.
TEST (MidiOutputSender, ANewerControllerValueReplacesOneNotYetSentAndAllElseKeepsItsOrder)
{
    using Bytes = std::vector<uint8>;
    const Bytes sysex { 0xF0, 0x04, 0x18, 0x04, 0x11, 0xF7 };

    const struct { const char* what; std::vector<Bytes> queued, sent; } cases[] = {
        { "one controller three times",
          { { 0xB0, 89, 1 }, { 0xB0, 89, 2 }, { 0xB0, 89, 3 } },
          { { 0xB0, 89, 3 } } },
        { "a merged value keeps the place of the first",
          { { 0xB0, 89, 1 }, { 0xB0, 90, 1 }, { 0xB0, 89, 2 } },
          { { 0xB0, 89, 2 }, { 0xB0, 90, 1 } } },
        { "a 14-bit pair, changed twice",
          { { 0xB0, 19, 10 }, { 0xB0, 51, 11 }, { 0xB0, 19, 20 }, { 0xB0, 51, 21 } },
          { { 0xB0, 19, 20 }, { 0xB0, 51, 21 } } },
        { "a 14-bit value queued as one message, twice",
          { { 0xB0, 19, 10, 0xB0, 51, 11 }, { 0xB0, 89, 1 }, { 0xB0, 19, 20, 0xB0, 51, 21 } },
          { { 0xB0, 19, 20 }, { 0xB0, 51, 21 }, { 0xB0, 89, 1 } } },
        { "a new MSB whose LSB has not come yet goes without the old LSB",
          { { 0xB0, 19, 10 }, { 0xB0, 51, 11 }, { 0xB0, 19, 20 } },
          { { 0xB0, 19, 20 } } },
        { "other channels are other controllers",
          { { 0xB0, 89, 1 }, { 0xB1, 89, 2 }, { 0xB0, 89, 3 } },
          { { 0xB0, 89, 3 }, { 0xB1, 89, 2 } } },
        { "a value after a System Exclusive message stays after it",
          { { 0xB0, 19, 10 }, { 0xB0, 51, 11 }, { 0xB0, 89, 1 }, sysex, { 0xB0, 19, 20 }, { 0xB0, 51, 21 }, { 0xB0, 19, 30 }, { 0xB0, 51, 31 } },
          { { 0xB0, 19, 10 }, { 0xB0, 51, 11 }, { 0xB0, 89, 1 }, sysex, { 0xB0, 19, 30 }, { 0xB0, 51, 31 } } },
        { "a value after a program change stays after it",
          { { 0xB0, 89, 1 }, { 0xC0, 5 }, { 0xB0, 89, 2 } },
          { { 0xB0, 89, 1 }, { 0xC0, 5 }, { 0xB0, 89, 2 } } },
        { "notes keep their place among the controllers",
          { { 0xB0, 1, 1 }, { 0x90, 60, 100 }, { 0xB0, 1, 2 }, { 0x80, 60, 0 }, { 0xB0, 1, 3 } },
          { { 0xB0, 1, 1 }, { 0x90, 60, 100 }, { 0xB0, 1, 2 }, { 0x80, 60, 0 }, { 0xB0, 1, 3 } } },
        { "channel mode messages are not merged",
          { { 0xB0, 123, 0 }, { 0x90, 60, 100 }, { 0xB0, 123, 0 } },
          { { 0xB0, 123, 0 }, { 0x90, 60, 100 }, { 0xB0, 123, 0 } } },
        { "System Exclusive messages and program changes are never merged",
          { sysex, { 0xC0, 5 }, sysex, { 0xC0, 5 } },
          { sysex, { 0xC0, 5 }, sysex, { 0xC0, 5 } } },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        std::mutex mutex;
        std::condition_variable changed;
        bool busy = true, blockerTaken = false;
        std::vector<Bytes> delivered;

        MidiOutputSender sender ([&] (const MidiMessage& m, MidiOutputPort::Progress& p)
        {
            std::unique_lock<std::mutex> l (mutex);

            if (! blockerTaken)
            {
                // The first message keeps the wire busy until the test lets it go.
                blockerTaken = true;
                changed.notify_all();
                changed.wait (l, [&] { return ! busy; });
                return;
            }

            delivered.emplace_back (m.getRawData(), m.getRawData() + m.getRawDataSize());
            p.handedOver (m.getRawDataSize(), m.getRawDataSize());
        });

        const uint8 blocker[] = { 0xF0, 0x7D, 0x01, 0xF7 };
        ASSERT_TRUE (sender.queue (blocker, sizeof (blocker)));

        {
            std::unique_lock<std::mutex> l (mutex);
            ASSERT_TRUE (changed.wait_for (l, std::chrono::seconds (10), [&] { return blockerTaken; }));
        }

        for (auto& m : c.queued)
            ASSERT_TRUE (sender.queue (m.data(), m.size()));

        {
            const std::lock_guard<std::mutex> l (mutex);
            busy = false;
            changed.notify_all();
        }

        ASSERT_TRUE (sender.waitUntilSent (10000));
        const std::lock_guard<std::mutex> l (mutex);
        EXPECT_EQ (delivered, c.sent);
        EXPECT_EQ (sender.getNumDropped(), 0u);
    }
}
