// The processor linked to the port-handler program, over the pipe and as a
// worker process: what the processor sends reaches the program's output
// port byte for byte as direct access would send it, what the input port
// delivers reaches the processor, and the program follows the instance's
// life.

#include <gtest/gtest.h>
#include "KillTestProcess.h"
#include "PluginProcessor.h"
#include "DataPaths.h"
#include "PortHandlerLinkStartup.h"
#include "FakeMidiPorts.h"
#include "ProgramHarness.h"
#include "ScriptedMidiPorts.h"
#include "TestHome.h"
#include <csignal>
#include <thread>
#include "SpawnedProcess.h"

using namespace juce;
using namespace ProgramHarness;

namespace
{
    // Each TEST_P of ProcessorProgramLink runs once with the program as a worker process the
    // processor launches, and once with it serving a pipe the processor joins.
    constexpr LinkMode pipeMode = LinkMode::pipe, workerMode = LinkMode::workerProcess;

    // Filled by the processor from the link's threads and read by the test's thread, so both sides
    // take the lock.
    struct Received
    {
        CriticalSection lock;
        std::vector<MidiMessage> messages;

        size_t size()                     { const ScopedLock sl (lock); return messages.size(); }
        std::vector<MidiMessage> copy()   { const ScopedLock sl (lock); return messages; }
    };

    class RecordingProcessor final : public PluginAudioProcessor
    {
    public:
        // Keeps a reference only: the fixture declares received before processor, so the
        // processor, and the link threads it ends, go first.
        explicit RecordingProcessor (Received& r) : received (r) {}

        // Its override is called from the link's threads: they end before
        // this part of the object goes.
        ~RecordingProcessor() override  { shutDown(); }

        // Records every message the input delivers in place of the base class's handling, so the
        // test sees exactly what crossed the link.
        void handleIncomingMidiMessage (MidiInput*, const MidiMessage& message) override
        {
            const ScopedLock sl (received.lock);
            received.messages.push_back (message);
        }

    private:
        Received& received;
    };

    // Raw bytes as spaced lower-case hex, the form the program's "out " log lines use, e.g. "b0 07
    // 64".
    String hexOf (const MidiMessage& m)  { return String::toHexString (m.getRawData(), m.getRawDataSize()); }

    struct ProcessorProgramLink : ::testing::TestWithParam<LinkMode>
    {
        void SetUp() override
        {
            TestHome::wipeConfig();
            HostInfo::setOverride ({}, {});
            OrvoPluginAudioProcessor::setActiveInstanceId (-1);
            // Two inputs under one name: the tests open the second one as "Orvo Dulox In 2".
            env.set ("DULOX_PH_INPUTS", "Orvo Dulox In|Orvo Dulox In");
            env.set ("DULOX_PH_OUTPUTS", "Orvo Dulox Out");
            // A program ends at the first keep-alive that finds no plug-in: the
            // interval leaves room for a plug-in that is slow to connect on a
            // busy machine, and is short enough for tests that wait for the end.
            env.set ("DULOX_PH_KEEPALIVE_MS", "2000");
            // A worker that is slow to join its link (the sanitized program on
            // a busy machine) is not taken for lost.
            PortHandlerLinkStartup::settings().workerLinkTimeoutMs = eventWaitMs;

            // The program under test is the program these tests' builds
            // carry: only that program is ever started.
            PortHandlerLinkStartup::settings().programData = [] (const char* name, int& size) -> const void*
            {
                // Read once per test process and kept for every later test; only the name below
                // gets the bytes, and any other name gets size 0 and a null pointer.
                static MemoryBlock bytes;

                if (bytes.isEmpty())
                    programUnderTest().loadFileAsData (bytes);

                size = String (name) == "Dulox_MidiPortHandlerx64_exe" ? (int) bytes.getSize() : 0;
                return size > 0 ? bytes.getData() : nullptr;
            };
        }

        void TearDown() override
        {
            // The processor goes first so its link ends; the pipe program must then end on its own
            // within eventWaitMs, and is killed and reported if it does not.
            processor.reset();
            PortHandlerLinkStartup::settings() = {};

            if (pipeProgram != nullptr && ! pipeProgram->waitForProcessToFinish (eventWaitMs))
            {
                ADD_FAILURE() << "the program still runs after the processor closed";
                pipeProgram->kill();
            }

            // Every program that logged a start must end, a worker started again after a loss
            // included; one the test killed writes no exit line and is skipped.
            for (auto& line : env.logLinesStartingWith ("start "))
            {
                const auto pid = line.fromFirstOccurrenceOf (" ", false, false).getIntValue();

                if (! killed.contains (pid))
                    EXPECT_TRUE (waitUntil ([&] { return env.ended (pid); })) << "program " << pid << " still runs";
            }

            // Checked last, once every program has ended and written all it will to the error
            // file.
            env.expectCleanErrors();
        }

        RecordingProcessor& link()
        {
            // A new processor on each call. Pipe mode starts the program and joins its pipe;
            // worker mode lets the processor launch it as a child. Both then wait for its start
            // line, so startedPid() names it.
            processor = std::make_unique<RecordingProcessor> (received);

            if (GetParam() == pipeMode)
            {
                pipeProgram = env.start();
                EXPECT_TRUE (processor->connectPortHandlerPipe (env.pipeName, eventWaitMs));
            }
            else
            {
                EXPECT_TRUE (processor->launchPortHandlerChild (programUnderTest(), "DuloxEditorUID"));
            }

            EXPECT_TRUE (waitUntil ([&] { return env.startedPid() != 0; }));
            return *processor;
        }

        // Log lines that begin with "out " followed by a sent message's bytes in hex.
        StringArray written() const  { return env.logLinesStartingWith ("out "); }

        FakeMidiPorts ports;
        Environment env;
        Received received;
        std::unique_ptr<RecordingProcessor> processor;
        std::unique_ptr<SpawnedProcess> pipeProgram;
        // Processes the test killed on purpose, which TearDown does not wait for.
        Array<int> killed;
    };

    std::string modeName (const ::testing::TestParamInfo<LinkMode>& info)
    {
        return info.param == pipeMode ? "Pipe" : "WorkerProcess";
    }

    // totalSize counts F0 and F7, so it must be at least 2: 381 gives a 379-byte body 00, 01 ...
    // 7f, 00 ... repeating, every byte below 0x80 as sysex data must be.
    MidiMessage sysexOfSize (int totalSize)
    {
        std::vector<uint8> body ((size_t) totalSize - 2);

        for (size_t i = 0; i < body.size(); ++i)
            body[i] = (uint8) (i & 0x7f);

        return MidiMessage::createSysExMessage (body.data(), (int) body.size());
    }

    // The same eight sends, in this order, run on the direct processor and on the linked one, and
    // the two results are compared line by line.
    const std::vector<std::function<void (OrvoPluginAudioProcessor&)>>& sends()
    {
        static const std::vector<std::function<void (OrvoPluginAudioProcessor&)>> list {
            [] (auto& p) { p.sendMidiMessage (MidiMessage::noteOn (1, 60, (uint8) 100)); },
            [] (auto& p) { p.sendMidiMessage (MidiMessage::controllerEvent (3, 7, 100)); },
            [] (auto& p) { p.sendMidiMessage (MidiMessage::programChange (16, 5)); },
            [] (auto& p) { p.sendMidiMessage (MidiMessage::pitchWheel (2, 8292)); },
            [] (auto& p) { p.sendMidiMessage (MidiMessage::midiClock()); },
            [] (auto& p) { p.sendMidiMessage (sysexOfSize (381)); },
            [] (auto& p) { p.createAndSendSysex ("F0 04 18 06 04 01 F7"); },
            [] (auto& p) { p.createCCMidiMessage (74, 127); },
        };

        return list;
    }
}

INSTANTIATE_TEST_SUITE_P (PortHandler, ProcessorProgramLink, ::testing::Values (workerMode, pipeMode), modeName);

//==============================================================================
TEST_P (ProcessorProgramLink, ThePortGetsWhatDirectAccessWouldSend)
{
    {
        // Saved before either processor exists, so both read channel 4 and the last send goes out
        // with status b4.
        auto prefs = DataPaths::openPreferences ("Dulox Editor", "Dulox");
        prefs->setValue ("MIDI_CH_IN", "4");
        ASSERT_TRUE (prefs->save());
    }

    StringArray direct;
    {
        ports.setPorts ({ "Orvo Dulox In" }, { "Orvo Dulox Out" });
        PluginAudioProcessor p;
        ASSERT_TRUE (p.isMidiOutputOpen());
        // Drops whatever the processor sent while opening its ports, so only the eight sends below
        // are compared.
        ports.takeSent();

        for (auto& s : sends())
            s (p);

        for (auto& m : ports.takeSent())
            direct.add ("out " + hexOf (m));

        ports.setPorts ({}, {});
    }
    ASSERT_EQ (direct.size(), (int) sends().size());

    auto& p = link();
    ASSERT_TRUE (p.openMidiOut ("Orvo Dulox Out"));

    for (auto& s : sends())
        s (p);

    // Once enough lines have arrived, the loop runs 200 ms more, so a surplus or late line still
    // breaks the equality check.
    ASSERT_TRUE (waitUntil ([&] { return written().size() >= direct.size(); }));
    MessageManager::getInstance()->runDispatchLoopUntil (200);
    EXPECT_EQ (written(), direct);
    // The last line is the controller message createCCMidiMessage built.
    EXPECT_TRUE (written()[direct.size() - 1].startsWith ("out b4 ")) << "the instrument's channel is MIDI_CH_IN + 1";
}

TEST_P (ProcessorProgramLink, OnlyAPortTheProgramOpenedIsSaved)
{
    auto& p = link();

    // The program answers in order: each later request's success marks the
    // earlier failure as handled.
    EXPECT_TRUE (p.openMidiIn ("No Such In"));
    EXPECT_TRUE (p.openMidiOut ("Orvo Dulox Out"));
    ASSERT_TRUE (waitUntil ([&] { return p.preferences->getValue ("DefaultMidiOutput") == "Orvo Dulox Out"; }));
    EXPECT_EQ (p.preferences->getValue ("DefaultMidiInput"), "");

    EXPECT_TRUE (p.openMidiIn ("Orvo Dulox In 2"));
    ASSERT_TRUE (waitUntil ([&] { return p.preferences->getValue ("DefaultMidiInput") == "Orvo Dulox In 2"; }));
    // The program logged only one input open, for the second request.
    EXPECT_EQ (env.logLinesStartingWith ("open-in "), StringArray ({ "open-in 1" }));
}

TEST_P (ProcessorProgramLink, TheInputReachesTheProcessorAndABankArrivesWhole)
{
    env.set ("DULOX_PH_INPUT_SCRIPT", "msg:b0 07 64;bank;msg:f0 04 18 07 00 01 02 f7");
    auto& p = link();
    ASSERT_TRUE (p.openMidiIn ("Orvo Dulox In"));

    ASSERT_TRUE (waitUntil ([&] { return received.size() >= 3; }));
    const auto messages = received.copy();
    // Exactly three: the bank arrives as one message, neither in pieces nor twice.
    ASSERT_EQ (messages.size(), 3u);
    EXPECT_EQ (hexOf (messages[0]), "b0 07 64");
    // Compared byte for byte with the dump the scripted port sends for "bank".
    EXPECT_TRUE (MemoryBlock (messages[1].getRawData(), (size_t) messages[1].getRawDataSize()) == ScriptedMidiPorts::bankDump());
    EXPECT_EQ (hexOf (messages[2]), "f0 04 18 07 00 01 02 f7");
    EXPECT_EQ (p.sysexBytesSoFar, 45056) << "the last count before the whole dump";
}

TEST_P (ProcessorProgramLink, TheProgramEndsWithTheInstance)
{
    link();
    const auto pid = env.startedPid();

    processor->closeInstanceAndMidiPorts();

    if (GetParam() == pipeMode)
    {
        // "quit", then the pipe is left: the next keep-alive ends it.
        EXPECT_TRUE (waitUntil ([&] { return env.exited (pid); }));
    }
    else
    {
        // "quit" means nothing to a worker; the link's end does.
        MessageManager::getInstance()->runDispatchLoopUntil (1000);
        EXPECT_FALSE (env.exited (pid));
        // Destroying the processor ends the worker's link; ended also accepts a worker that was
        // killed instead of exiting.
        processor.reset();
        EXPECT_TRUE (waitUntil ([&] { return env.ended (pid); }));
    }
}

// Several threads send at once; every message reaches the port whole, each
// thread's in its order.
TEST_P (ProcessorProgramLink, ConcurrentSendsArriveIntact)
{
    auto& p = link();
    ASSERT_TRUE (p.openMidiOut ("Orvo Dulox Out"));
    ASSERT_TRUE (waitUntil ([&] { return p.preferences->getValue ("DefaultMidiOutput") == "Orvo Dulox Out"; }));

    constexpr int numThreads = 4, perThread = 100;
    // Even i gives a sysex F0 7D t i ... F7 whose body is padded with t to 1500 bytes when i is a
    // multiple of 10, and otherwise to 3 + i % 7 bytes: t = 2, i = 4 gives f0 7d 02 04 02 02 02 02
    // f7. Odd i gives a controller on channel t + 1, whose status has t in its low four bits.
    auto messageFor = [] (int t, int i)
    {
        if (i % 2 == 0)
        {
            std::vector<uint8> body { 0x7d, (uint8) t, (uint8) i };
            body.resize (i % 10 == 0 ? 1500 : 3 + (size_t) (i % 7), (uint8) t);
            return MidiMessage::createSysExMessage (body.data(), (int) body.size());
        }

        return MidiMessage::controllerEvent (t + 1, i & 0x7f, t);
    };

    std::vector<std::thread> threads;

    for (int t = 0; t < numThreads; ++t)
        threads.emplace_back ([&, t] { for (int i = 0; i < perThread; ++i) p.sendMidiMessage (messageFor (t, i)); });

    for (auto& th : threads)
        th.join();

    const int total = numThreads * perThread;
    ASSERT_TRUE (waitUntil ([&] { return written().size() >= total; })) << written().size() << " of " << total;

    // next[t] counts thread t's messages seen so far. Each line must be the very next one that
    // thread sent, which checks both order within a thread and that each message is whole, while
    // threads may interleave.
    int next[numThreads] = {};

    for (auto& line : written())
    {
        MemoryBlock bytes;
        bytes.loadFromHexString (line.substring (4));
        const auto* b = static_cast<const uint8*> (bytes.getData());
        // A sysex carries the thread at byte 2, a controller in its channel nibble.
        const int t = b[0] == 0xf0 ? b[2] : (b[0] & 0x0f);
        ASSERT_TRUE (isPositiveAndBelow (t, numThreads)) << line.substring (0, 40);
        const auto expected = messageFor (t, next[t]);
        ASSERT_EQ (line, "out " + hexOf (expected)) << "thread " << t << " message " << next[t];
        ++next[t];
    }
}

//==============================================================================
struct ProcessorWorkerLink : ProcessorProgramLink {};

INSTANTIATE_TEST_SUITE_P (PortHandler, ProcessorWorkerLink, ::testing::Values (workerMode), modeName);

TEST_P (ProcessorWorkerLink, AKilledProgramIsStartedAgainAndGetsTheSavedPorts)
{
    auto& p = link();
    ASSERT_TRUE (p.openMidiIn ("Orvo Dulox In 2"));
    ASSERT_TRUE (p.openMidiOut ("Orvo Dulox Out"));
    ASSERT_TRUE (waitUntil ([&] { return p.preferences->getValue ("DefaultMidiOutput") == "Orvo Dulox Out"
                                          && p.preferences->getValue ("DefaultMidiInput") == "Orvo Dulox In 2"; }));

    ASSERT_TRUE (waitUntil ([&] { return env.startedPid() != 0; }));
    const auto first = env.startedPid();
    ASSERT_TRUE (killTestProcess (first));
    // Killed on purpose: it writes no exit line, and TearDown does not wait for one.
    killed.add (first);

    ASSERT_TRUE (waitUntil ([&] { return env.logLinesStartingWith ("start ").size() >= 2; }));
    ASSERT_TRUE (waitUntil ([&] { return env.logLinesStartingWith ("open-").size() >= 4; }));
    // A further 1.5 s lets any extra start or open reach the log before it is counted.
    MessageManager::getInstance()->runDispatchLoopUntil (1500);

    EXPECT_EQ (env.logLinesStartingWith ("start ").size(), 2) << "one loss, one new start";
    // Input then output, opened by the first program and again by the new one.
    EXPECT_EQ (env.logLinesStartingWith ("open-"), StringArray ({ "open-in 1", "open-out 0", "open-in 1", "open-out 0" }));

    p.sendMidiMessage (MidiMessage::programChange (2, 9));
    // Program change on channel 2 is c1 09: the new worker's output is open.
    EXPECT_TRUE (waitUntil ([&] { return written().contains ("out c1 09"); }));
}
