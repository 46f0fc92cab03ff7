// The processor's side of the port-handler link, against a stand-in program
// (port_handler_test_peer) running as a real process: over a named pipe and
// as a worker process. The stand-in logs every payload it receives; see its
// source for the log format.

#include <gtest/gtest.h>
#include "KillTestProcess.h"
#include "PortHandlerPipe.h"
#include "PortHandlerLinkStartup.h"
#include "PluginProcessor.h"
#include "DataPaths.h"
#include "FakeMidiPorts.h"
#include "TestHome.h"
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <thread>
#include <unistd.h>
#include "SpawnedProcess.h"

using namespace juce;

namespace
{
    constexpr LinkMode pipeMode = LinkMode::pipe, workerMode = LinkMode::workerProcess;

    File peerProgram()  { return File (DULOX_TEST_PEER); }

    // Runs the message loop until the condition holds; false on time-out.
    template <typename Condition>
    bool waitUntil (Condition&& condition, int timeoutMs = 10000)
    {
        const auto end = Time::getMillisecondCounter() + (uint32) timeoutMs;

        while (! condition())
        {
            if (Time::getMillisecondCounter() >= end)
                return false;

            MessageManager::getInstance()->runDispatchLoopUntil (10);
        }

        return true;
    }

    void pumpFor (int ms)
    {
        MessageManager::getInstance()->runDispatchLoopUntil (ms);
    }

    MemoryBlock bytesOf (const MidiMessage& m)  { return { m.getRawData(), (size_t) m.getRawDataSize() }; }

    String hexOf (const MemoryBlock& b)  { return String::toHexString (b.getData(), (int) b.getSize()); }

    //==============================================================================
    // One line of the stand-in's log.
    struct LogEntry
    {
        String type;
        std::vector<std::pair<String, String>> properties;

        bool has (const String& name) const
        {
            return std::any_of (properties.begin(), properties.end(), [&] (auto& p) { return p.first == name; });
        }

        String operator[] (const String& name) const
        {
            for (auto& p : properties)
                if (p.first == name)
                    return p.second;

            return {};
        }

        // The entry as one line, unescaped.
        String text() const
        {
            auto t = type;

            for (auto& p : properties)
                t << " " << p.first << "=" << p.second;

            return t;
        }
    };

    String unescape (const String& text)
    {
        MemoryOutputStream out;
        auto utf8 = text.toStdString();

        for (size_t i = 0; i < utf8.size(); ++i)
        {
            if (utf8[i] == '%' && i + 2 < utf8.size())
            {
                out.writeByte ((char) String (utf8.substr (i + 1, 2)).getHexValue32());
                i += 2;
            }
            else
            {
                out.writeByte (utf8[i]);
            }
        }

        return out.toUTF8();
    }

    LogEntry parseEntry (const String& line)
    {
        auto tokens = StringArray::fromTokens (line, " ", {});
        LogEntry entry { unescape (tokens[0]), {} };

        for (int i = 1; i < tokens.size(); ++i)
            entry.properties.emplace_back (unescape (tokens[i].upToFirstOccurrenceOf ("=", false, false)),
                                           unescape (tokens[i].fromFirstOccurrenceOf ("=", false, false)));

        return entry;
    }

    struct PeerLog
    {
        File file;

        // The log's whole lines so far. The tests look every few milliseconds
        // while hundreds of entries arrive, so each look reads and parses only
        // what was added since the last one; a line the stand-in is still
        // writing waits for its end.
        StringArray lines() const
        {
            const std::lock_guard<std::mutex> l (mutex);
            readOn();
            StringArray result;

            for (auto& line : cache)
                result.add (line.text);

            return result;
        }

        // Received payloads, from the start of the log or from the given
        // peer's start line on.
        std::vector<LogEntry> entries (int fromPid = 0) const
        {
            const std::lock_guard<std::mutex> l (mutex);
            readOn();
            std::vector<LogEntry> result;
            bool collecting = fromPid == 0;

            for (auto& line : cache)
            {
                if (line.text.startsWith ("# "))
                {
                    if (line.text.startsWith ("# start pid=" + String (fromPid) + " "))
                        collecting = true;

                    continue;
                }

                if (collecting)
                    result.push_back (line.entry);
            }

            return result;
        }

        std::vector<LogEntry> entriesOfType (const String& type, int fromPid = 0) const
        {
            auto all = entries (fromPid);
            all.erase (std::remove_if (all.begin(), all.end(), [&] (auto& e) { return e.type != type; }), all.end());
            return all;
        }

        Array<int> startedPids() const
        {
            Array<int> pids;

            for (auto& line : lines())
                if (line.startsWith ("# start pid="))
                    pids.add (line.fromFirstOccurrenceOf ("pid=", false, false).getIntValue());

            return pids;
        }

        // The rest of the peer's exit line ("code=0 reason=..."), empty while
        // it runs.
        String exitOf (int pid) const
        {
            for (auto& line : exits())
                if (line.startsWith ("# exit pid=" + String (pid) + " "))
                    return line.fromFirstOccurrenceOf (" code=", true, false).trim();

            return {};
        }

        StringArray exits() const
        {
            StringArray result;

            for (auto& line : lines())
                if (line.startsWith ("# exit pid="))
                    result.add (line);

            return result;
        }

        // Peers that started and have not logged their exit.
        Array<int> runningPids() const
        {
            auto pids = startedPids();

            for (auto& line : exits())
                pids.removeFirstMatchingValue (line.fromFirstOccurrenceOf ("pid=", false, false).getIntValue());

            return pids;
        }

    private:
        struct Line
        {
            String text;
            LogEntry entry;     // for a line that is not a "# " comment
        };

        mutable std::mutex mutex;
        mutable std::vector<Line> cache;
        mutable int64 readSoFar = 0;
        mutable String readFrom;

        void readOn() const
        {
            // A new file (the next test's) starts over.
            if (readFrom != file.getFullPathName() || file.getSize() < readSoFar)
            {
                cache.clear();
                readSoFar = 0;
                readFrom = file.getFullPathName();
            }

            FileInputStream in (file);

            if (in.failedToOpen() || ! in.setPosition (readSoFar))
                return;

            MemoryBlock added;
            in.readIntoMemoryBlock (added);

            auto* data = static_cast<const char*> (added.getData());
            auto end = added.getSize();

            while (end > 0 && data[end - 1] != '\n')
                --end;

            if (end == 0)
                return;

            readSoFar += (int64) end;
            StringArray more;
            more.addLines (String::fromUTF8 (data, (int) end));
            more.removeEmptyStrings();

            for (auto& text : more)
                cache.push_back ({ text, text.startsWith ("# ") ? LogEntry() : parseEntry (text) });
        }
    };

    // MidiData decoded, or an empty block when the text is not in the
    // memory-block text form.
    MemoryBlock midiDataOf (const LogEntry& e)
    {
        MemoryBlock block;
        return block.fromBase64Encoding (e["MidiData"]) ? block : MemoryBlock();
    }

    //==============================================================================
    struct Received
    {
        CriticalSection lock;
        std::vector<MidiMessage> messages;
        int fromASourceInput = 0;

        size_t size()  { const ScopedLock sl (lock); return messages.size(); }
        std::vector<MidiMessage> copy()  { const ScopedLock sl (lock); return messages; }
        int numFromASourceInput()  { const ScopedLock sl (lock); return fromASourceInput; }
    };

    // Records what the link hands to the incoming-MIDI dispatcher (on the
    // link's thread).
    class RecordingProcessor final : public PluginAudioProcessor
    {
    public:
        explicit RecordingProcessor (Received& r) : received (r) {}

        // Its override is called from the link's threads: they end before
        // this part of the object goes.
        ~RecordingProcessor() override  { shutDown(); }

        void handleIncomingMidiMessage (MidiInput* source, const MidiMessage& message) override
        {
            const ScopedLock sl (received.lock);
            received.messages.push_back (message);

            if (source != nullptr)
                ++received.fromASourceInput;
        }

    private:
        Received& received;
    };

    //==============================================================================
    // Ends the test process when a test keeps the message thread from ever
    // coming back (a link that is started again and again does): a hang is
    // reported as a failure instead of running into the test driver's limit.
    class Watchdog
    {
    public:
        Watchdog (int limitSeconds, std::function<String()> describe)
            : thread ([this, limitSeconds, describe]
              {
                  std::unique_lock<std::mutex> l (mutex);

                  if (! stopped.wait_for (l, std::chrono::seconds (limitSeconds), [this] { return done; }))
                  {
                      std::fprintf (stderr, "\nFAILED: the test did not finish within %d s\n%s\n",
                                    limitSeconds, describe().toRawUTF8());
                      std::_Exit (1);
                  }
              })
        {}

        ~Watchdog()
        {
            { const std::lock_guard<std::mutex> l (mutex); done = true; }
            stopped.notify_all();
            thread.join();
        }

    private:
        std::mutex mutex;
        std::condition_variable stopped;
        bool done = false;
        std::thread thread;
    };

    //==============================================================================
    struct PortHandlerLink : ::testing::TestWithParam<LinkMode>
    {
        void SetUp() override
        {
            TestHome::wipeConfig();
            HostInfo::setOverride ({}, {});
            OrvoPluginAudioProcessor::setActiveInstanceId (-1);

            static int testNumber = 0;
            pipeName = "DuloxLinkTest_" + String ((int) ::getpid()) + "_" + String (++testNumber);

            log.file = TestHome::getHome().getChildFile ("peer-" + String (testNumber) + ".log");
            peerErrors = TestHome::getHome().getChildFile ("peer-" + String (testNumber) + ".stderr");
            log.file.deleteFile();
            peerErrors.deleteFile();
            setenv ("DULOX_PEER_LOG", log.file.getFullPathName().toRawUTF8(), 1);
            setenv ("DULOX_PEER_STDERR", peerErrors.getFullPathName().toRawUTF8(), 1);

            ASSERT_TRUE (peerProgram().existsAsFile()) << peerProgram().getFullPathName();

            // The stand-in is the program these tests' builds carry: only
            // that program is ever started.
            PortHandlerLinkStartup::settings().programData = [] (const char* name, int& size) -> const void*
            {
                static MemoryBlock bytes;

                if (bytes.isEmpty())
                    peerProgram().loadFileAsData (bytes);

                size = String (name) == "Dulox_MidiPortHandlerx64_exe" ? (int) bytes.getSize() : 0;
                return size > 0 ? bytes.getData() : nullptr;
            };

            // Well past a slow run (a killed program started again took over
            // 120 s under ThreadSanitizer at load 45), within the test
            // driver's 600 s.
            watchdog = std::make_unique<Watchdog> (480, [this]
            {
                const auto lines = log.lines();
                return String (::testing::UnitTest::GetInstance()->current_test_info()->name())
                         + ": " + String (log.startedPids().size()) + " stand-in starts; the log ends with\n"
                         + lines.joinIntoString ("\n", jmax (0, lines.size() - 12)).substring (0, 3000);
            });
        }

        void TearDown() override
        {
            processor.reset();
            PortHandlerLinkStartup::settings() = {};

            // Every stand-in the test did not kill ends once the processor is
            // gone: it got "quit" and the plug-in left the pipe, or the
            // worker link ended.
            auto stillRunning = [this]
            {
                auto pids = log.runningPids();
                pids.removeValuesIn (killedPids);
                return pids;
            };

            if (! waitUntil ([&] { return stillRunning().isEmpty(); }, 15000))
            {
                for (auto pid : stillRunning())
                {
                    ADD_FAILURE() << "the port-handler stand-in " << pid << " still runs after the processor was deleted";
                    killTestProcess (pid);
                }
            }

            for (auto& exit : log.exits())
                EXPECT_TRUE (exit.contains (" code=0 ")) << exit;

            if (pipePeer != nullptr)
            {
                if (! pipePeer->waitForProcessToFinish (5000))
                    pipePeer->kill();

                pipePeer.reset();
            }

            const auto errors = peerErrors.loadFileAsString();

            for (auto* problem : { "JUCE Assertion failure", "Leaked objects", "ERROR: AddressSanitizer",
                                   "ERROR: LeakSanitizer", "runtime error" })
                EXPECT_FALSE (errors.contains (problem)) << errors;

            for (auto* end : { "_in", "_out" })
                File (PortHandlerPipe::getBasePath (pipeName) + end).deleteFile();

            watchdog.reset();
        }

        LinkMode mode() const  { return GetParam(); }

        RecordingProcessor& makeProcessor()
        {
            processor = std::make_unique<RecordingProcessor> (received);
            return *processor;
        }

        // Starts the stand-in and links the processor to it in this test's mode.
        void link (RecordingProcessor& p)
        {
            if (mode() == pipeMode)
            {
                pipePeer = std::make_unique<SpawnedProcess>();
                ASSERT_TRUE (pipePeer->start (StringArray { peerProgram().getFullPathName(), "--pipe", pipeName }, 0));

                const File in (PortHandlerPipe::getBasePath (pipeName) + "_in"), out (PortHandlerPipe::getBasePath (pipeName) + "_out");
                ASSERT_TRUE (waitUntil ([&] { return in.exists() && out.exists(); })) << "the stand-in made no pipe";

                ASSERT_TRUE (p.connectPortHandlerPipe (pipeName));
            }
            else
            {
                ASSERT_TRUE (p.launchPortHandlerChild (peerProgram(), "DuloxEditorUID"));
            }

            EXPECT_EQ (p.connectionMode, mode());
            EXPECT_TRUE (p.portHandlerConnected);
            ASSERT_TRUE (waitUntil ([&] { return log.startedPids().size() == 1; }));
        }

        bool waitForEntries (size_t count, int timeoutMs = 10000)
        {
            return waitUntil ([&] { return log.entries().size() >= count; }, timeoutMs);
        }

        String savedPort (const char* key) const  { return processor->preferences->getValue (key); }

        FakeMidiPorts ports;
        Received received;
        std::unique_ptr<RecordingProcessor> processor;
        std::unique_ptr<SpawnedProcess> pipePeer;
        String pipeName;
        PeerLog log;
        File peerErrors;
        Array<int> killedPids;
        std::unique_ptr<Watchdog> watchdog;
    };

    std::string modeName (const ::testing::TestParamInfo<LinkMode>& info)
    {
        return info.param == pipeMode ? "Pipe" : "WorkerProcess";
    }

    //==============================================================================
    // What the instrument is sent, the same in every connection mode.
    struct Send
    {
        const char* what;
        std::function<void (OrvoPluginAudioProcessor&)> call;
    };

    MidiMessage sysexOfSize (int totalSize, uint8 first)
    {
        std::vector<uint8> body ((size_t) totalSize - 2);

        for (size_t i = 0; i < body.size(); ++i)
            body[i] = (uint8) ((first + i) & 0x7f);

        return MidiMessage::createSysExMessage (body.data(), (int) body.size());
    }

    const std::vector<Send>& sends()
    {
        static const std::vector<Send> list {
            { "note on, channel 1",          [] (auto& p) { p.sendMidiMessage (MidiMessage::noteOn (1, 60, (uint8) 100)); } },
            { "controller, channel 3",       [] (auto& p) { p.sendMidiMessage (MidiMessage::controllerEvent (3, 7, 100)); } },
            { "program change, channel 16",  [] (auto& p) { p.sendMidiMessage (MidiMessage::programChange (16, 5)); } },
            { "pitch wheel, channel 2",      [] (auto& p) { p.sendMidiMessage (MidiMessage::pitchWheel (2, 8292)); } },
            { "timing clock",                [] (auto& p) { p.sendMidiMessage (MidiMessage::midiClock()); } },
            { "short System Exclusive",      [] (auto& p) { p.sendMidiMessage (sysexOfSize (8, 4)); } },
            { "preset-sized System Exclusive", [] (auto& p) { p.sendMidiMessage (sysexOfSize (381, 0)); } },
            { "System Exclusive from text",  [] (auto& p) { p.createAndSendSysex ("F0 04 18 06 04 01 F7"); } },
            { "controller on the instrument's channel", [] (auto& p) { p.createCCMidiMessage (74, 127); } },
        };

        return list;
    }
}

INSTANTIATE_TEST_SUITE_P (PortHandler, PortHandlerLink, ::testing::Values (workerMode, pipeMode), modeName);

//==============================================================================
TEST_P (PortHandlerLink, TheProgramReceivesWhatDirectAccessWouldSend)
{
    {
        auto prefs = DataPaths::openPreferences ("Dulox Editor", "Dulox");
        prefs->setValue ("MIDI_CH_IN", "4");
        ASSERT_TRUE (prefs->save());
    }

    // Direct access: the bytes the output port is given.
    std::vector<MidiMessage> direct;
    {
        ports.setPorts ({ "Orvo Dulox In" }, { "Orvo Dulox Out" });
        PluginAudioProcessor p;
        ASSERT_EQ (p.connectionMode, LinkMode::directAccess);
        ASSERT_TRUE (p.isMidiOutputOpen());
        ports.takeSent();

        for (auto& s : sends())
            s.call (p);

        direct = ports.takeSent();
        ports.setPorts ({}, {});
    }
    ASSERT_EQ (direct.size(), sends().size());

    auto& p = makeProcessor();
    ASSERT_NO_FATAL_FAILURE (link (p));

    p.rescanMidiPorts();
    EXPECT_TRUE (p.openMidiOut ("Orvo Dulox Out"));

    for (auto& s : sends())
        s.call (p);

    const auto expectedCount = 2 + sends().size();
    ASSERT_TRUE (waitForEntries (expectedCount));
    pumpFor (200);
    const auto entries = log.entries();
    ASSERT_EQ (entries.size(), expectedCount);

    EXPECT_EQ (entries[0].text(), "rescanMidiPorts");
    EXPECT_EQ (entries[1].text(), "openMidiOut name=Orvo Dulox Out");

    for (size_t i = 0; i < sends().size(); ++i)
    {
        const auto& e = entries[i + 2];
        const auto& expected = direct[i];
        SCOPED_TRACE (sends()[i].what + String (": ") + e.text());

        EXPECT_EQ (e.type, "MidiMessage");
        EXPECT_EQ (hexOf (midiDataOf (e)), hexOf (bytesOf (expected)));

        if (expected.getChannel() > 0)
            EXPECT_EQ (e["Channel"], String (expected.getChannel()));
        else
            EXPECT_FALSE (e.has ("Channel"));
    }

    // The instrument's channel is "MIDI_CH_IN" + 1.
    EXPECT_EQ (entries.back()["Channel"], "5");
}

//==============================================================================
// Each step makes requests, then waits until the saved port of `syncKey`
// becomes `syncValue`: the program answers in order, so every earlier reply
// has been handled by then.
TEST_P (PortHandlerLink, OnlyPortsTheProgramOpenedAreSaved)
{
    {
        auto prefs = DataPaths::openPreferences ("Dulox Editor", "Dulox");
        prefs->setValue ("DefaultMidiInput", "Old In");
        prefs->setValue ("DefaultMidiOutput", "Old Out");
        ASSERT_TRUE (prefs->save());
    }

    auto& p = makeProcessor();
    ASSERT_NO_FATAL_FAILURE (link (p));

    struct Request { bool input; const char* name; };
    const struct
    {
        const char* what;
        std::vector<Request> requests;
        const char* syncKey;
        const char* syncValue;
        const char* savedInput;
        const char* savedOutput;
    } steps[] = {
        { "failed input, then an output",  { { true, "In FAIL" }, { false, "Out A" } },
          "DefaultMidiOutput", "Out A", "Old In", "Out A" },
        { "failed output, then an input",  { { false, "Out FAIL" }, { true, "In A" } },
          "DefaultMidiInput", "In A", "In A", "Out A" },
        { "a failed input right after a good one", { { true, "In B" }, { true, "In B FAIL" }, { false, "Out B" } },
          "DefaultMidiOutput", "Out B", "In B", "Out B" },
        { "a failed output right after a good one", { { false, "Out C" }, { false, "Out C FAIL" }, { true, "In C" } },
          "DefaultMidiInput", "In C", "In C", "Out C" },
    };

    StringArray expectedRequests;

    for (auto& step : steps)
    {
        SCOPED_TRACE (step.what);

        for (auto& r : step.requests)
        {
            EXPECT_TRUE (r.input ? p.openMidiIn (r.name) : p.openMidiOut (r.name)) << r.name;
            expectedRequests.add (String (r.input ? "openMidiIn" : "openMidiOut") + " name=" + r.name);
        }

        ASSERT_TRUE (waitUntil ([&] { return savedPort (step.syncKey) == step.syncValue; }))
            << step.syncKey << " is " << savedPort (step.syncKey);

        EXPECT_EQ (savedPort ("DefaultMidiInput"), String (step.savedInput));
        EXPECT_EQ (savedPort ("DefaultMidiOutput"), String (step.savedOutput));
        EXPECT_EQ (p.currentMidiInputName, String (step.savedInput) == "Old In" ? String() : String (step.savedInput));
        EXPECT_EQ (p.currentMidiOutputName, String (step.savedOutput));
    }

    StringArray requests;

    for (auto& e : log.entries())
        requests.add (e.text());

    EXPECT_EQ (requests, expectedRequests);

    // Saved to the file at once, not at the end. The link's thread stores
    // the value, then writes the file: the file is read until it has it.
    const auto inFile = [] (const char* key)
    {
        return DataPaths::openPreferences ("Dulox Editor", "Dulox")->getValue (key);
    };

    EXPECT_TRUE (waitUntil ([&] { return inFile ("DefaultMidiInput") == "In C"; }))
        << "DefaultMidiInput in the file is " << inFile ("DefaultMidiInput");
    EXPECT_EQ (inFile ("DefaultMidiOutput"), "Out C");
}

//==============================================================================
TEST_P (PortHandlerLink, IncomingMidiReachesTheProcessor)
{
    auto& p = makeProcessor();
    ASSERT_NO_FATAL_FAILURE (link (p));
    ASSERT_EQ (p.sysexBytesSoFar, 0);

    // After a successful open the stand-in sends the keep-alive, partial
    // counts 100 and 200, a controller message and a System Exclusive
    // message.
    ASSERT_TRUE (p.openMidiIn ("Orvo Dulox In"));
    ASSERT_TRUE (waitUntil ([&] { return received.size() >= 2 && p.sysexBytesSoFar == 200; }))
        << received.size() << " messages, " << p.sysexBytesSoFar << " bytes so far";

    const auto firstBurst = received.copy();
    ASSERT_EQ (firstBurst.size(), 2u);
    EXPECT_EQ (hexOf (bytesOf (firstBurst[0])), "b0 07 64");
    EXPECT_EQ (hexOf (bytesOf (firstBurst[1])), "f0 04 18 07 00 01 02 f7");
    EXPECT_TRUE (firstBurst[1].isSysEx());
    EXPECT_EQ (received.numFromASourceInput(), 0);

    // The keep-alive, the reply and the partial counts brought no message,
    // and the link keeps working both ways.
    EXPECT_EQ (p.currentMidiInputName, "Orvo Dulox In");
    p.sysexBytesSoFar = 0;
    p.sendMidiMessage (MidiMessage::controllerEvent (1, 1, 1));
    ASSERT_TRUE (p.openMidiIn ("Orvo Dulox In"));

    // The controller leaves through the link's sender thread, on its own
    // time: wait for it to reach the program, not for the replies.
    ASSERT_TRUE (waitUntil ([&] { return received.size() >= 4 && p.sysexBytesSoFar == 200
                                           && ! log.entriesOfType ("MidiMessage").empty(); }));
    pumpFor (200);
    EXPECT_EQ (received.size(), 4u);
    EXPECT_EQ (log.entriesOfType ("MidiMessage").size(), 1u);
}

// The program speaks only when the instrument does (its keep-alive comes
// every 10 s), so a quiet link must keep delivering.
TEST_P (PortHandlerLink, AQuietLinkStillDeliversIncomingMidi)
{
    auto& p = makeProcessor();
    ASSERT_NO_FATAL_FAILURE (link (p));

    pumpFor (3000);

    ASSERT_TRUE (p.openMidiIn ("Orvo Dulox In"));
    ASSERT_TRUE (waitForEntries (1));
    EXPECT_TRUE (waitUntil ([&] { return received.size() >= 2 && p.sysexBytesSoFar == 200; }))
        << "after 3 s without traffic: " << received.size() << " messages, "
        << p.sysexBytesSoFar << " bytes so far";
}

//==============================================================================
TEST_P (PortHandlerLink, QuitIsSentWhenTheInstanceCloses)
{
    auto& p = makeProcessor();
    ASSERT_NO_FATAL_FAILURE (link (p));
    const int pid = log.startedPids()[0];

    p.closeInstanceAndMidiPorts();
    ASSERT_TRUE (waitUntil ([&] { return ! log.entriesOfType ("quit").empty(); }));

    if (mode() == pipeMode)
    {
        // The processor leaves the pipe after "quit".
        ASSERT_TRUE (waitUntil ([&] { return log.exitOf (pid).isNotEmpty(); }));
        EXPECT_EQ (log.exitOf (pid), "code=0 reason=disconnected");
    }
    else
    {
        // The worker link stays until the processor is deleted.
        pumpFor (1500);
        EXPECT_EQ (log.exitOf (pid), "");
    }

    processor.reset();

    if (mode() == pipeMode)
    {
        ASSERT_TRUE (waitUntil ([&] { return log.exitOf (pid).isNotEmpty(); }, 15000));
        EXPECT_EQ (log.exitOf (pid), "code=0 reason=disconnected");
    }
    else
    {
        // Told to end, the worker has a second before it is killed; a slow
        // one on a busy machine is, and then logs no end of its own. Either
        // way it is gone once the processor is.
        const auto gone = [pid]
        {
            const auto stat = File ("/proc/" + String (pid) + "/stat").loadFileAsString();
            return stat.isEmpty() || stat.fromLastOccurrenceOf (")", false, false).trim().startsWithChar ('Z');
        };

        ASSERT_TRUE (waitUntil ([&] { return log.exitOf (pid).isNotEmpty() || gone(); }, 15000)) << "the worker still runs";

        if (log.exitOf (pid).isEmpty())
            killedPids.add (pid);
        else
            EXPECT_EQ (log.exitOf (pid), "code=0 reason=link-lost");
    }

    EXPECT_EQ (log.entriesOfType ("quit").size(), 1u);
    EXPECT_EQ (log.entries().front().text(), "quit");
}

//==============================================================================
// Several threads send at once (editor, host echo, incoming dispatch); every
// message arrives whole, each thread's in its order.
//
// Over the pipe, some messages are larger than one pipe write delivers in one
// piece (4096 bytes here), so only the processor's own serialising keeps them
// whole. Over the worker link the framework's ping thread writes to the same
// pipe outside anything the processor can lock, and can land inside such a
// message; there the messages stay below that size.
//
// Meanwhile the program is not scheduled for 600 ms (a loaded machine): that
// costs time and nothing else.
TEST_P (PortHandlerLink, ConcurrentSendsArriveIntact)
{
    auto& p = makeProcessor();
    ASSERT_NO_FATAL_FAILURE (link (p));
    const int peer = log.startedPids()[0];

    constexpr int numThreads = 4, perThread = 200;
    const size_t largeSize = mode() == pipeMode ? 6000 : 2000;

    // Thread t, message i: a System Exclusive message carrying t and i
    // (every tenth one large), or a controller message on channel t + 1.
    auto messageFor = [largeSize] (int t, int i)
    {
        if (i % 2 == 0)
        {
            std::vector<uint8> body { 0x7d, (uint8) t, (uint8) (i >> 7), (uint8) (i & 0x7f) };
            body.resize (i % 10 == 0 ? largeSize - 2 : 4 + (size_t) (i % 7), (uint8) t);
            return MidiMessage::createSysExMessage (body.data(), (int) body.size());
        }

        return MidiMessage::controllerEvent (t + 1, (i >> 1) & 0x7f, t * 10 + (i >> 8));
    };

    std::atomic<bool> go { false };
    std::vector<std::thread> threads;

    for (int t = 0; t < numThreads; ++t)
        threads.emplace_back ([&, t]
        {
            while (! go)
                std::this_thread::yield();

            for (int i = 0; i < perThread; ++i)
                p.sendMidiMessage (messageFor (t, i));
        });

    go = true;

    // Stopped just after the sends begin, so that they pile up behind it.
    EXPECT_EQ (::kill (peer, SIGSTOP), 0);
    Thread::sleep (600);
    EXPECT_EQ (::kill (peer, SIGCONT), 0);

    for (auto& th : threads)
        th.join();

    EXPECT_TRUE (p.portHandlerConnected) << "a stall of the program dropped the link";
    EXPECT_EQ (p.getNumUnsentPortHandlerMessages(), 0);

    const size_t total = numThreads * perThread;
    ASSERT_TRUE (waitUntil ([&] { return log.entries().size() >= total; }, 30000))
        << log.entries().size() << " of " << total << " arrived";
    pumpFor (200);

    const auto entries = log.entries();
    ASSERT_EQ (entries.size(), total);

    int next[numThreads] = {};

    for (auto& e : entries)
    {
        ASSERT_EQ (e.type, "MidiMessage");
        const auto bytes = midiDataOf (e);
        ASSERT_GE (bytes.getSize(), 3u) << e.text().substring (0, 80);

        int t = 0, i = 0;

        if (bytes[0] == (char) 0xf0)
        {
            t = bytes[2];
            i = (bytes[3] << 7) | bytes[4];
        }
        else
        {
            t = (bytes[0] & 0x0f);
            ASSERT_TRUE (isPositiveAndBelow (t, numThreads));
            i = next[t];
        }

        ASSERT_TRUE (isPositiveAndBelow (t, numThreads));
        ASSERT_EQ (i, next[t]) << "thread " << t << " out of order";

        const auto expected = messageFor (t, i);
        ASSERT_TRUE (bytes == bytesOf (expected)) << "thread " << t << " message " << i;
        ASSERT_EQ (e["Channel"], expected.getChannel() > 0 ? String (expected.getChannel()) : String());
        ++next[t];
    }

    for (int t = 0; t < numThreads; ++t)
        EXPECT_EQ (next[t], perThread);
}

//==============================================================================
struct PortHandlerWorkerLink : PortHandlerLink {};

INSTANTIATE_TEST_SUITE_P (PortHandler, PortHandlerWorkerLink, ::testing::Values (workerMode), modeName);

TEST_P (PortHandlerWorkerLink, AKilledProgramIsStartedAgainAndGetsTheSavedPorts)
{
    auto& p = makeProcessor();
    ASSERT_NO_FATAL_FAILURE (link (p));
    const int first = log.startedPids()[0];

    ASSERT_TRUE (p.openMidiIn ("Orvo Dulox In"));
    ASSERT_TRUE (p.openMidiOut ("Orvo Dulox Out"));
    ASSERT_TRUE (waitUntil ([&] { return savedPort ("DefaultMidiOutput") == "Orvo Dulox Out"
                                          && received.size() == 2; }));

    ASSERT_TRUE (killTestProcess (first));
    killedPids.add (first);

    ASSERT_TRUE (waitUntil ([&] { return log.startedPids().size() >= 2; }, 20000)) << "the program was not started again";
    const int second = log.startedPids()[1];
    EXPECT_NE (second, first);

    // One loss, one new start: the new link stays.
    ASSERT_TRUE (waitUntil ([&] { return log.entries (second).size() >= 3; }));
    pumpFor (2000);
    ASSERT_EQ (log.startedPids().size(), 2) << log.startedPids().size() - 1 << " starts after one kill";
    EXPECT_EQ (log.exitOf (second), "");
    EXPECT_TRUE (p.portHandlerConnected);

    // Started again, the program is given a rescan and the saved ports.
    StringArray requests;

    for (auto& e : log.entries (second))
        requests.add (e.text());

    EXPECT_EQ (requests, StringArray ({ "rescanMidiPorts", "openMidiIn name=Orvo Dulox In", "openMidiOut name=Orvo Dulox Out" }));

    // The new link carries MIDI both ways.
    ASSERT_TRUE (waitUntil ([&] { return received.size() >= 4; }));
    EXPECT_EQ (received.size(), 4u);
    p.sendMidiMessage (MidiMessage::programChange (2, 9));
    ASSERT_TRUE (waitUntil ([&] { return ! log.entriesOfType ("MidiMessage", second).empty(); }));
    EXPECT_EQ (hexOf (midiDataOf (log.entriesOfType ("MidiMessage", second)[0])), "c1 09");
}
