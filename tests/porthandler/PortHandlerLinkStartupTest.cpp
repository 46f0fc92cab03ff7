// The plug-ins' start-up of the port-handler link: the mode, the program file
// in the data folder, the pipe stages with real programs, the warning, and
// the bounded restart of a worker program that never reports back.

#include <gtest/gtest.h>
#include "PluginProcessor.h"
#include "PortHandlerLinkStartup.h"
#include "OrvoMasterProcess.h"
#include "DataPaths.h"
#include "FakeMidiPorts.h"
#include "ProgramHarness.h"
#include "TestHome.h"
#include <sys/stat.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <atomic>
#include "SpawnedProcess.h"

using namespace juce;
using namespace ProgramHarness;

namespace
{
    // What the tests embed: a small program that runs the program under
    // test (the real one is large in a sanitizer build).
    const MemoryBlock& programBytes()
    {
        static const MemoryBlock bytes = []
        {
            const auto script = "#!/bin/sh\nexec " + programUnderTest().getFullPathName().quoted ('\'') + " \"$@\"\n";
            return MemoryBlock (script.toRawUTF8(), script.getNumBytesAsUTF8());
        }();

        return bytes;
    }

    // A test may hold up the next look at the embedded program once: the
    // start-up of a link then takes that much longer.
    std::atomic<int> nextLookUpDelayMs { 0 };

    const void* embeddedProgram (const char* name, int& size)
    {
        if (const auto delay = nextLookUpDelayMs.exchange (0); delay > 0)
            Thread::sleep (delay);

        if (String (name) == "Dulox_MidiPortHandlerx64_exe")
        {
            size = (int) programBytes().getSize();
            return programBytes().getData();
        }

        size = 0;
        return nullptr;
    }

    int permissionsOf (const File& f)
    {
        struct stat info {};
        return ::stat (f.getFullPathName().toRawUTF8(), &info) == 0 ? (int) (info.st_mode & 0777) : -1;
    }

    struct Warning { String title, text; };

    struct LinkStartup : ::testing::Test
    {
        void SetUp() override
        {
            TestHome::wipeConfig();
            HostInfo::setOverride ({}, {});
            // A program ends at the first keep-alive that finds no plug-in: the
            // interval leaves room for a plug-in that is slow to connect on a
            // busy machine, and is short enough for tests that wait for the end.
            env.set ("DULOX_PH_KEEPALIVE_MS", "2000");
            env.set ("DULOX_PH_OUTPUTS", "Out");

            auto& s = PortHandlerLinkStartup::settings();
            s.enabled = true;
            s.pipeName = env.pipeName;
            s.programData = embeddedProgram;
            // The sanitized program under test takes far longer than the
            // product's budget to make its pipe, many times longer under
            // ThreadSanitizer on a busy machine. A start-up that succeeds
            // returns as soon as it has.
            s.startupBudgetMs = eventWaitMs;
            s.showWarning = [this] (const String& title, const String& text) { warnings.push_back ({ title, text }); };
        }

        void TearDown() override
        {
            processors.clear();
            client.reset();

            for (auto& p : programs)
                if (! p->waitForProcessToFinish (eventWaitMs))
                    p->kill();

            // Programs the processors started: wait until each has gone. One
            // that did not end within the instance's wait (a sanitized copy
            // on a busy machine, slow in its own exit) was killed by the
            // instance and wrote no exit line.
            for (auto& line : env.logLinesStartingWith ("start "))
            {
                const auto pid = line.fromFirstOccurrenceOf (" ", false, false).getIntValue();

                if (std::find (killedPrograms.begin(), killedPrograms.end(), pid) != killedPrograms.end())
                    continue;

                EXPECT_TRUE (waitUntil ([&] { return env.ended (pid); })) << "program " << pid << " still runs";
            }

            PortHandlerLinkStartup::settings() = {};
            HostInfo::setOverride ({}, {});
            env.expectCleanErrors();
        }

        File dataFolder() const     { return DataPaths::getDataFolder ("Dulox"); }
        File programFile() const    { return dataFolder().getChildFile ("Dulox MidiPortHandler(x64).exe"); }

        void setPreference (const String& key, const String& value)
        {
            auto prefs = DataPaths::openPreferences ("Dulox Editor", "Dulox");
            prefs->setValue (key, value);
            ASSERT_TRUE (prefs->save());
        }

        PluginAudioProcessor& makeProcessor()
        {
            processors.push_back (std::make_unique<PluginAudioProcessor>());
            return *processors.back();
        }

        FakeMidiPorts ports;
        Environment env;
        std::vector<Warning> warnings;
        std::vector<std::unique_ptr<PluginAudioProcessor>> processors;
        std::vector<std::unique_ptr<SpawnedProcess>> programs;
        std::unique_ptr<PipeClient> client;
        std::vector<int> killedPrograms;   // ended without an exit line
    };
}

//==============================================================================
TEST (LinkStartupMode, FollowsThePreferenceAndTheHost)
{
    using H = HostInfo::Host;

    const struct { const char* preference; H host; LinkMode mode; } cases[] = {
        { "directAccess",   H::other,       LinkMode::directAccess },
        { "directAccess",   H::abletonLive, LinkMode::directAccess },
        { "pipeConnection", H::other,       LinkMode::pipe },
        { "childProcess",   H::other,       LinkMode::workerProcess },
        { "childProcess",   H::cubase,      LinkMode::workerProcess },
        { "childProcess",   H::abletonLive, LinkMode::pipe },
        { "childProcess",   H::sonar,       LinkMode::pipe },
        { "ChildProcess",   H::other,       LinkMode::directAccess },
        { "pipeconnection", H::other,       LinkMode::directAccess },
        { "",               H::other,       LinkMode::directAccess },
        { "pipe",           H::other,       LinkMode::directAccess },
    };

    for (auto& c : cases)
    {
        HostInfo::setOverride (c.host, {});
        EXPECT_EQ (PortHandlerLinkStartup::chooseMode (c.preference, HostInfo()), c.mode)
            << "\"" << c.preference << "\" in host " << (int) c.host;
    }

    HostInfo::setOverride ({}, {});
}

//==============================================================================
TEST_F (LinkStartup, TheProgramFileIsRewrittenUnlessItHoldsTheSameBytes)
{
    const MemoryBlock good ("program bytes, release A", 24);
    MemoryBlock sameSizeOtherByte (good);
    static_cast<char*> (sameSizeOtherByte.getData())[3] ^= 1;

    const struct { const char* what; const MemoryBlock* before; int permissionsBefore; bool rewritten; } cases[] = {
        { "missing",                 nullptr,            0,     true },
        { "same bytes",              &good,              0700,  false },
        { "same size, other bytes",  &sameSizeOtherByte, 0700,  true },
        { "shorter",                 new MemoryBlock ("program", 7), 0700, true },
        { "same bytes, not runnable", &good,             0600,  false },
        { "same bytes, open to all",  &good,             0777,  false },
        { "same bytes, set-user-id",  &good,             04755, false },
    };

    const auto file = TestHome::getHome().getChildFile ("programs/Dulox MidiPortHandler(x64).exe");

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        file.getParentDirectory().deleteRecursively();

        if (c.before != nullptr)
        {
            ASSERT_TRUE (file.getParentDirectory().createDirectory());
            ASSERT_TRUE (file.replaceWithData (c.before->getData(), c.before->getSize()));
            ::chmod (file.getFullPathName().toRawUTF8(), (mode_t) c.permissionsBefore);
        }

        struct stat before {};
        ::stat (file.getFullPathName().toRawUTF8(), &before);

        EXPECT_TRUE (PortHandlerLinkStartup::installProgram (file, good.getData(), good.getSize()));

        MemoryBlock now;
        ASSERT_TRUE (file.loadFileAsData (now));
        EXPECT_TRUE (now == good);
        EXPECT_EQ (permissionsOf (file), 0700);

        struct stat after {};
        ::stat (file.getFullPathName().toRawUTF8(), &after);
        EXPECT_EQ (after.st_ino != before.st_ino, c.rewritten) << "written through a new file when rewritten";

        // No temporary file is left behind.
        EXPECT_EQ (file.getParentDirectory().getNumberOfChildFiles (File::findFiles | File::ignoreHiddenFiles, "*"), 1);
        EXPECT_EQ (file.getParentDirectory().getNumberOfChildFiles (File::findFiles, "*"), 1);
    }

    delete cases[3].before;
}

// The program a plug-in starts holds nothing of the host's: a socket the
// host listens on and a pipe it holds, both opened without close-on-exec,
// are not among the started program's descriptors.
TEST_F (LinkStartup, TheStartedProgramHoldsNoDescriptorOfTheHost)
{
    const auto report = TestHome::getHome().getChildFile ("descriptors.txt");
    const auto program = TestHome::getHome().getChildFile ("programs/lists-its-descriptors");
    report.deleteFile();
    ASSERT_TRUE (program.getParentDirectory().createDirectory());
    // Written byte for byte: "#!/bin/sh\r" (the framework's text writer
    // ends lines with CR LF) runs nowhere.
    const auto script = "#!/bin/sh\nfor fd in /proc/$$/fd/*; do readlink \"$fd\"; done > "
                          + report.getFullPathName().quoted ('\'') + ".part\nmv "
                          + report.getFullPathName().quoted ('\'') + ".part "
                          + report.getFullPathName().quoted ('\'') + "\n";
    ASSERT_TRUE (program.replaceWithData (script.toRawUTF8(), script.getNumBytesAsUTF8()));
    ASSERT_EQ (::chmod (program.getFullPathName().toRawUTF8(), 0700), 0);

    // What the host holds: a listening socket and a pipe, inheritable.
    const int listener = ::socket (AF_INET, SOCK_STREAM, 0);
    ASSERT_GE (listener, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    ASSERT_EQ (::bind (listener, reinterpret_cast<sockaddr*> (&address), sizeof (address)), 0);
    ASSERT_EQ (::listen (listener, 1), 0);
    int hostPipe[2];
    ASSERT_EQ (::pipe (hostPipe), 0);

    auto linkOf = [] (int fd)
    {
        char buffer[128] {};
        const auto n = ::readlink (("/proc/self/fd/" + String (fd)).toRawUTF8(), buffer, sizeof (buffer) - 1);
        return n > 0 ? String (buffer, (size_t) n) : String();
    };

    const StringArray hostDescriptors { linkOf (listener), linkOf (hostPipe[0]), linkOf (hostPipe[1]) };

    // Started for the pipe, and as a worker (which lists its descriptors
    // and ends without joining the link).
    struct Coordinator final : OrvoMasterProcess {};
    Coordinator coordinator;

    const struct { const char* how; std::function<bool()> start; } ways[] = {
        { "for the pipe", [&] { return PortHandlerLinkStartup::startProgram (program); } },
        { "as a worker",  [&] { coordinator.launchWorkerProcess (program, "DuloxEditorUID", 15000); return true; } },
    };

    for (auto& way : ways)
    {
        SCOPED_TRACE (way.how);
        report.deleteFile();
        ASSERT_TRUE (way.start());
        ASSERT_TRUE (waitUntil ([&] { return report.existsAsFile(); })) << "the program wrote no list of its descriptors";

        StringArray held;
        held.addLines (report.loadFileAsString());
        held.removeEmptyStrings();
        ASSERT_FALSE (held.isEmpty());

        for (auto& hostDescriptor : hostDescriptors)
        {
            ASSERT_TRUE (hostDescriptor.isNotEmpty());
            EXPECT_FALSE (held.contains (hostDescriptor)) << "the program holds the host's " << hostDescriptor
                                                          << "; all it holds:\n" << held.joinIntoString ("\n");
        }
    }

    ::close (listener);
    ::close (hostPipe[0]);
    ::close (hostPipe[1]);
}

TEST_F (LinkStartup, EachStartWritesTheCarriedBuildAndNoOtherProgramFile)
{
    ASSERT_TRUE (dataFolder().createDirectory());

    for (auto* name : { "Dulox MidiPortHandler.exe", "Dulox MidiPortHandler(x86).exe" })
        ASSERT_TRUE (dataFolder().getChildFile (name).replaceWithText ("an older release"));

    setPreference ("pluginMIDIPort", "directAccess");
    makeProcessor();

    MemoryBlock written;
    ASSERT_TRUE (programFile().loadFileAsData (written));
    EXPECT_TRUE (written == programBytes());
    EXPECT_EQ (permissionsOf (programFile()), 0700);
    EXPECT_FALSE (dataFolder().getChildFile ("Dulox MidiPortHandler.exe").exists());
    EXPECT_FALSE (dataFolder().getChildFile ("Dulox MidiPortHandler(x86).exe").exists());
    EXPECT_EQ (processors[0]->connectionMode, LinkMode::directAccess);
    EXPECT_TRUE (env.logLines().isEmpty()) << "direct access starts no program";
}

//==============================================================================
TEST_F (LinkStartup, WithNoPreferenceTheProgramIsStartedAndReachedOverThePipe)
{
    auto& p = makeProcessor();

    EXPECT_EQ (p.preferences->getValue ("pluginMIDIPort"), "pipeConnection");
    EXPECT_EQ (p.connectionMode, LinkMode::pipe);
    EXPECT_EQ (p.portHandlerStage, PortHandlerLinkStartup::initDelivered);
    EXPECT_TRUE (p.portHandlerConnected);
    EXPECT_TRUE (warnings.empty());
    // The copy serves its pipe a moment before it logs its start.
    ASSERT_TRUE (waitUntil ([&] { return env.logLinesStartingWith ("start ").size() == 1; }));
    EXPECT_TRUE (env.logLinesStartingWith ("start ")[0].endsWith (" pipe"));

    // The processor's traffic now runs through the program to the port.
    EXPECT_TRUE (p.openMidiOut ("Out"));
    p.sendMidiMessage (MidiMessage::controllerEvent (2, 74, 10));
    EXPECT_TRUE (waitUntil ([&] { return env.logLinesStartingWith ("out ").size() == 1; }));
    EXPECT_EQ (env.logLinesStartingWith ("out ")[0], "out b1 4a 0a");
    EXPECT_TRUE (waitUntil ([&] { return p.preferences->getValue ("DefaultMidiOutput") == "Out"; }));

    // The instance closes: "quit", and the program ends at its next keep-alive.
    const auto pid = env.startedPid();
    processors.clear();
    EXPECT_TRUE (waitUntil ([&] { return env.exited (pid); }));
}

TEST_F (LinkStartup, StagesAndTheWarning)
{
    const struct
    {
        const char* what;
        bool carriesProgram;      // the build embeds the program
        bool programRuns;         // a copy already serves the pipe
        bool pipeHeld;            // another instance holds the pipe
        const char* warnings;     // "MidiPortWarnings", absent when null
        int stage;
        bool warned;
    } cases[] = {
        { "no file, nothing runs",                 false, false, false, nullptr, 0, true },
        { "no file, nothing runs, warnings off",   false, false, false, "0",     0, false },
        { "no file, nothing runs, warnings on",    false, false, false, "1",     0, true },
        { "no file, but a copy runs",              false, true,  false, nullptr, 4, false },
        { "the program is busy with another instance", true, true, true, nullptr, 2, false },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        TestHome::wipeConfig();
        warnings.clear();
        PortHandlerLinkStartup::settings().programData = c.carriesProgram ? embeddedProgram : nullptr;

        if (c.warnings != nullptr)
            setPreference ("MidiPortWarnings", c.warnings);

        if (c.programRuns)
        {
            // Its first keep-alive comes after the processor has connected,
            // however slowly the processor is built on a busy machine.
            env.set ("DULOX_PH_KEEPALIVE_MS", "20000");
            programs.push_back (env.start());
            env.set ("DULOX_PH_KEEPALIVE_MS", "2000");
            ASSERT_TRUE (waitUntil ([&] { return PortHandlerPipe::serverIsRunning (env.pipeName); }));
        }

        PortHandlerPipe::ClientLock otherInstance;

        if (c.pipeHeld)
            ASSERT_TRUE (otherInstance.tryAcquire (env.pipeName));

        auto& p = makeProcessor();
        EXPECT_EQ (p.connectionMode, LinkMode::pipe);
        EXPECT_EQ (p.portHandlerStage, c.stage);
        EXPECT_EQ (p.portHandlerConnected, c.stage >= 3);
        ASSERT_EQ (warnings.size(), c.warned ? 1u : 0u);

        if (c.warned)
        {
            EXPECT_EQ (warnings[0].title, "Warning : Orvo Dulox");
            EXPECT_EQ (warnings[0].text, " Could not connect to Dulox MidiPortHandler !\nPlease make sure that the file \n"
                                           + programFile().getFullPathName()
                                           + " is present on your computer.\n\nThis warning can be disabled in preferences, by clicking on the Orvo logo.");
        }

        processors.clear();
        otherInstance.release();

        // Let a running copy end before the next case.
        for (auto& program : programs)
            ASSERT_TRUE (program->waitForProcessToFinish (eventWaitMs));

        programs.clear();
    }
}

TEST_F (LinkStartup, TwoInstancesOnlyTheFirstGetsTheLink)
{
    auto& first = makeProcessor();
    auto& second = makeProcessor();

    EXPECT_EQ (first.portHandlerStage, PortHandlerLinkStartup::initDelivered);
    EXPECT_EQ (second.portHandlerStage, PortHandlerLinkStartup::programStarted);
    EXPECT_FALSE (second.portHandlerConnected);
    EXPECT_TRUE (warnings.empty());
    EXPECT_TRUE (waitUntil ([&] { return env.startedPid() != 0; }));
    MessageManager::getInstance()->runDispatchLoopUntil (200);
    EXPECT_EQ (env.logLinesStartingWith ("start ").size(), 1) << "one copy serves";
}

// The program ends at the first keep-alive after its last plug-in left: it
// closes its pipe, then keeps its one-copy place until it has gone. An
// instance made in between finds no pipe, and the copy it starts is turned
// away by the one that is ending. Once that one has gone, the instance
// starts the program again and reaches the instrument through it.
TEST_F (LinkStartup, AnInstanceMadeWhileTheProgramEndsReachesTheInstrumentOnceItHasGone)
{
    // The product's budget: the start-up does not wait for the ending copy.
    PortHandlerLinkStartup::settings().startupBudgetMs = 1000;
    // How often the program is started again is not what this shows: copies
    // slow to start and to be turned away on a busy machine must not use up
    // the bound.
    PortHandlerLinkStartup::settings().relaunchLimit = 1000;

    // A copy that nobody joins and that lingers as it ends, its pipe closed
    // and its place held, until the test ends it.
    env.set ("DULOX_PH_EXIT_DELAY_MS", String (10 * eventWaitMs));
    programs.push_back (env.start());
    ASSERT_NE (programs.back(), nullptr);
    ASSERT_TRUE (waitUntil ([&] { return env.startedPid() != 0; }));
    const auto ending = env.startedPid();
    killedPrograms.push_back (ending);
    ASSERT_TRUE (waitUntil ([&] { return ! PortHandlerPipe::serverIsRunning (env.pipeName); }))
        << "the copy never stopped serving";
    env.set ("DULOX_PH_EXIT_DELAY_MS", "0");

    auto& p = makeProcessor();
    EXPECT_EQ (p.connectionMode, LinkMode::pipe);
    EXPECT_FALSE (p.portHandlerConnected);

    // Its copy is turned away; then the ending one goes.
    ASSERT_TRUE (waitUntil ([&] { return ! env.logLinesStartingWith ("exit ").isEmpty(); }))
        << "the instance's copy never ended; the log:\n" << env.logLines().joinIntoString ("\n");
    EXPECT_EQ (env.logLinesStartingWith ("start ").size(), 1);
    programs.back()->kill();
    ASSERT_TRUE (programs.back()->waitForProcessToFinish (eventWaitMs));

    ASSERT_TRUE (waitUntil ([&] { return p.portHandlerConnected.load(); }))
        << "the instance stays cut off from the instrument; the log:\n" << env.logLines().joinIntoString ("\n");
    EXPECT_TRUE (p.openMidiOut ("Out"));
    p.sendMidiMessage (MidiMessage::controllerEvent (1, 9, 5));
    EXPECT_TRUE (waitUntil ([&] { return env.logLines().contains ("out b0 09 05"); }))
        << "nothing reached the instrument; the log:\n" << env.logLines().joinIntoString ("\n");
    EXPECT_TRUE (warnings.empty());
}

//==============================================================================
TEST_F (LinkStartup, ChildProcessModeLinksWithoutAWarningWhateverHappens)
{
    env.set ("DULOX_PH_INPUTS", "In");
    env.set ("DULOX_PH_INPUT_SCRIPT", "msg:b0 07 64");

    for (bool carriesProgram : { true, false })
    {
        SCOPED_TRACE (carriesProgram ? "program carried" : "no program");
        TestHome::wipeConfig();
        setPreference ("pluginMIDIPort", "childProcess");
        PortHandlerLinkStartup::settings().programData = carriesProgram ? embeddedProgram : nullptr;

        auto& p = makeProcessor();
        EXPECT_EQ (p.connectionMode, LinkMode::workerProcess);
        EXPECT_EQ (p.portHandlerConnected.load(), carriesProgram);
        EXPECT_TRUE (warnings.empty());

        if (carriesProgram)
        {
            ASSERT_TRUE (waitUntil ([&] { return env.startedPid() != 0; }));
            EXPECT_TRUE (env.logLinesStartingWith ("start ")[0].endsWith (" child"));
            const auto pid = env.startedPid();
            processors.clear();

            // Told to end, the worker has a second before it is killed; a
            // slow one on a busy machine is, and then logs no end of its own.
            // Either way it is gone once the instance is.
            EXPECT_TRUE (waitUntil ([&] { return env.ended (pid); })) << "the program still runs";

            if (! env.exited (pid))
                killedPrograms.push_back (pid);
        }

        processors.clear();
    }
}

// A worker program that cannot stay (another copy holds the single place)
// never reports back: it is started again a bounded number of times, from
// the message thread, and then the user is told once.
TEST_F (LinkStartup, AWorkerThatNeverReportsBackIsRetriedABoundedNumberOfTimes)
{
    // The copy that holds the place, kept alive by a connected client.
    programs.push_back (env.start());
    client = std::make_unique<PipeClient>();
    ASSERT_TRUE (client->connectTo (env.pipeName));
    ASSERT_TRUE (waitUntil ([&] { return env.startedPid() != 0; }));
    const auto holder = env.startedPid();

    setPreference ("pluginMIDIPort", "childProcess");
    // Each copy ends at once, and its launch fails as soon as it has gone,
    // not at the link's time-out. A copy still starting when the time-out
    // passes is killed before it can log its end, so the time-out is long
    // enough for a slow start of the sanitized program.
    PortHandlerLinkStartup::settings().workerLinkTimeoutMs = eventWaitMs;
    // The bound counts starts within a window; on a busy machine a copy's
    // start and end took over 10 s, so three never fell within the usual 30 s
    // and the count went on (ten copies). The window here spans the test.
    PortHandlerLinkStartup::settings().relaunchWindowMs = 30 * 60 * 1000;
    auto& p = makeProcessor();
    EXPECT_EQ (p.connectionMode, LinkMode::workerProcess);

    ASSERT_TRUE (waitUntil ([&] { return ! warnings.empty(); })) << "no warning after the retries; the log:\n" << env.logLines().joinIntoString ("\n");
    EXPECT_TRUE (waitUntil ([&] { return env.logLinesStartingWith ("exit ").size() >= 4; })) << env.logLines().joinIntoString ("\n");
    EXPECT_EQ (warnings.size(), 1u);

    // Every copy started for the link ended at once: only the holder began
    // to serve.
    EXPECT_EQ (env.logLinesStartingWith ("start ").size(), 1);
    EXPECT_EQ (env.logLinesStartingWith ("exit ").size(), 4u) << "the first launch and three more";

    processors.clear();
    client.reset();
    EXPECT_TRUE (waitUntil ([&] { return env.exited (holder); }));
}

// One copy of the program runs per user, so the copy a second instance
// starts for its worker link ends at once. The instance notices that at
// once: its creation ends once that copy has ended, not at the link's
// time-out; a request on its link that is not up fails at once and is
// counted; and the bound on restarts trips.
TEST_F (LinkStartup, ASecondWorkerInstanceNoticesAtOnceThatItsProgramLeft)
{
    setPreference ("pluginMIDIPort", "childProcess");
    setPreference ("DefaultMidiOutput", "Out");

    // A copy of the sanitized program takes seconds to start and be turned
    // away on a busy machine, longer than the product's time-out of 8 s: one
    // that has not ended by then counts as a worker that never came. The
    // time-out is long beside any start here, so that ending with the copy
    // and ending at the time-out are told apart. The bound counts starts
    // within its window; slow starts must not spread beyond it.
    auto& settings = PortHandlerLinkStartup::settings();
    settings.workerLinkTimeoutMs = eventWaitMs;
    settings.relaunchWindowMs = 10 * eventWaitMs;
    const int linksTimeout = settings.workerLinkTimeoutMs;

    auto timedCreation = [this]
    {
        const auto began = Time::getMillisecondCounter();
        makeProcessor();
        return (int) (Time::getMillisecondCounter() - began);
    };

    const int firstMs = timedCreation();
    auto& first = *processors[0];
    ASSERT_TRUE (first.portHandlerConnected);
    ASSERT_TRUE (waitUntil ([&] { return env.startedPid() != 0; }));

    const int secondMs = timedCreation();
    auto& second = *processors[1];
    EXPECT_EQ (env.logLinesStartingWith ("exit ").size(), 1) << "the creation did not end with the copy's end; the log:\n"
                                                              << env.logLines().joinIntoString ("\n");
    EXPECT_LT (secondMs, linksTimeout) << "the first instance took " << firstMs << " ms";
    EXPECT_FALSE (second.portHandlerConnected);

    const int unsentBefore = second.getNumUnsentPortHandlerMessages();
    const auto began = Time::getMillisecondCounter();
    EXPECT_FALSE (second.openMidiOut ("Out"));
    EXPECT_LT ((int) (Time::getMillisecondCounter() - began), linksTimeout);
    EXPECT_EQ (second.getNumUnsentPortHandlerMessages(), unsentBefore + 1);

    // The first start and three more, each turned away at once; then the
    // user is told once, and the first instance keeps its link.
    ASSERT_TRUE (waitUntil ([&] { return ! warnings.empty(); }))
        << "no warning; the log:\n" << env.logLines().joinIntoString ("\n");
    EXPECT_TRUE (waitUntil ([&] { return env.logLinesStartingWith ("exit ").size() >= 4; })) << env.logLines().joinIntoString ("\n");
    EXPECT_EQ (warnings.size(), 1u);
    EXPECT_EQ (env.logLinesStartingWith ("exit ").size(), 4) << env.logLines().joinIntoString ("\n");
    EXPECT_EQ (env.logLinesStartingWith ("start ").size(), 1);
    EXPECT_TRUE (first.portHandlerConnected);
}

//==============================================================================
// The instance that takes the active place takes the link with it: the holder
// before lets go of it and goes quiet, the new holder links and its restored
// sound reaches the port. The place changes hands several times, each time
// while the program is slow to let go: a worker copy told to end takes a
// while to do so (and holds the one-copy place until then), and in pipe mode
// the new holder takes half a keep-alive interval to reach the pipe.
namespace
{
    void takeTheActivePlace (LinkStartup& test, const char* mode)
    {
        test.env.set ("DULOX_PH_INPUTS", "In");
        // The new holder reaches the pipe half a keep-alive interval after
        // the holder's "quit"; the interval is long enough that a slow
        // start-up of the new holder under a sanitizer still comes inside.
        test.env.set ("DULOX_PH_KEEPALIVE_MS", "10000");
        test.env.set ("DULOX_PH_EXIT_DELAY_MS", "300");
        test.setPreference ("pluginMIDIPort", mode);
        test.setPreference ("DefaultMidiOutput", "Out");

        auto& first = test.makeProcessor();
        ASSERT_TRUE (first.portHandlerConnected);
        OrvoPluginAudioProcessor::setActiveInstanceId (first.instanceId);
        auto outLines = [&] { return test.env.logLinesStartingWith ("out "); };

        first.setParameter (16, 0.25f);   // two controller messages
        ASSERT_TRUE (waitUntil ([&] { return outLines().size() == 2; })) << test.env.logLines().joinIntoString ("\n");
        const auto beforeTakeover = outLines();

        // The restored sound: the 381-byte edit-buffer write.
        const auto soundsWritten = [&]
        {
            int count = 0;

            for (auto& line : outLines())
                if (line.startsWith ("out f0 04 18 04 05 ") && line.length() == 4 + 381 * 3 - 1)
                    ++count;

            return count;
        };

        // Copies of the program that ended without serving: in worker mode
        // each was started for a link and turned away by the copy before.
        const auto turnedAway = [&]
        {
            StringArray pids;

            for (auto& line : test.env.logLinesStartingWith ("exit "))
            {
                const auto pid = line.fromFirstOccurrenceOf (" ", false, false).upToFirstOccurrenceOf (" ", false, false);

                if (test.env.logLinesStartingWith ("start " + pid + " ").isEmpty())
                    pids.add (pid);
            }

            return pids;
        };

        auto& second = test.makeProcessor();
        const bool workerMode = String (mode) == "childProcess";

        // In worker mode the copy the second instance started for itself
        // was turned away by the first one's.
        if (workerMode)
            ASSERT_TRUE (waitUntil ([&] { return turnedAway().size() == 1; })) << test.env.logLines().joinIntoString ("\n");

        const auto turnedAwayBefore = turnedAway();
        PluginAudioProcessor* holder = &first;
        PluginAudioProcessor* taker = &second;

        for (int handover = 1; handover <= 4; ++handover)
        {
            SCOPED_TRACE ("handover " + String (handover));
            MemoryBlock state;
            holder->getStateInformation (state);
            nextLookUpDelayMs = workerMode ? 0 : 5000;
            taker->setStateInformation (state.getData(), (int) state.getSize());
            nextLookUpDelayMs = 0;

            EXPECT_EQ (OrvoPluginAudioProcessor::getActiveInstanceId(), taker->instanceId);
            EXPECT_FALSE (holder->portHandlerConnected);
            EXPECT_TRUE (taker->portHandlerConnected);
            ASSERT_TRUE (waitUntil ([&] { return soundsWritten() == handover; }))
                << "the restored sound did not reach the port; the log:\n" << test.env.logLines().joinIntoString ("\n");

            // What the new holder had pending from its own start, when the
            // pipe was held, leaves the link it has now alone.
            MessageManager::getInstance()->runDispatchLoopUntil (200);
            EXPECT_TRUE (taker->portHandlerConnected) << "the new holder lost its link";

            // The new holder's own copy served at once. (In pipe mode the
            // take-over starts a copy that ends at once beside the one that
            // serves the pipe.)
            if (workerMode)
                EXPECT_EQ (turnedAway(), turnedAwayBefore) << "copies that ended without serving: " << turnedAway().joinIntoString (" ");

            std::swap (holder, taker);
        }

        // The former holder sends nothing any more; a marker from the one
        // that holds the place now shows the wire is live.
        taker->setParameter (16, 0.9f);
        taker->sendMidiMessage (MidiMessage::controllerEvent (1, 3, 1));
        holder->sendMidiMessage (MidiMessage::controllerEvent (1, 3, 2));
        ASSERT_TRUE (waitUntil ([&] { return outLines().contains ("out b0 03 02"); }));
        MessageManager::getInstance()->runDispatchLoopUntil (300);

        for (auto& line : outLines())
            EXPECT_TRUE (line.startsWith ("out f0 ") || line == "out b0 03 02" || beforeTakeover.contains (line))
                << "the former holder still sends: " << line;
    }
}

TEST_F (LinkStartup, TheActivePlaceCarriesThePipeLink)
{
    takeTheActivePlace (*this, "pipeConnection");
}

TEST_F (LinkStartup, TheActivePlaceCarriesTheWorkerLink)
{
    takeTheActivePlace (*this, "childProcess");
}

// A worker copy that hangs as it ends holds up the thread that lets it go
// (the host's, when an instance is closed or gives up the active place) for
// about a second: then it is killed, and nothing of it is left.
TEST_F (LinkStartup, AWorkerThatHangsAsItEndsIsKilledAfterASecond)
{
    setPreference ("pluginMIDIPort", "childProcess");

    const struct { const char* how; bool closeTheInstance; } cases[] = {
        { "the instance is closed", true },
        { "the instance goes inactive", false },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.how);
        env.set ("DULOX_PH_EXIT_DELAY_MS", "60000");
        const auto startsBefore = env.logLinesStartingWith ("start ").size();
        auto& p = makeProcessor();
        ASSERT_TRUE (p.portHandlerConnected);
        ASSERT_TRUE (waitUntil ([&] { return env.logLinesStartingWith ("start ").size() > startsBefore; }));
        const auto pid = env.logLinesStartingWith ("start ")[startsBefore].fromFirstOccurrenceOf (" ", false, false).getIntValue();
        killedPrograms.push_back (pid);

        const auto began = Time::getMillisecondCounter();

        if (c.closeTheInstance)
            processors.clear();
        else
            p.deactivate();

        const auto heldUpMs = (int) (Time::getMillisecondCounter() - began);
        EXPECT_LT (heldUpMs, 3000);
        EXPECT_FALSE (File ("/proc/" + String (pid)).exists()) << "the hung copy was left behind";
        EXPECT_FALSE (env.exited (pid));
        processors.clear();
    }
}

//==============================================================================
// A DAW's plug-in scanner makes an instance and deletes it at once, while the
// program is still opening the ports the instance found by the instrument's
// name. The preferences then hold both names or neither, never one alone,
// and the next instance finds the instrument and reaches it; so does the
// next instance of a user whose preferences already hold one name alone.
TEST_F (LinkStartup, AnInstanceEndedMidStartLeavesNoHalfPairAndTheNextReachesTheInstrument)
{
    env.set ("DULOX_PH_INPUTS", "Orvo Dulox In");
    env.set ("DULOX_PH_OUTPUTS", "Orvo Dulox Out");
    ports.setPorts ({ "Orvo Dulox In" }, { "Orvo Dulox Out" });
    const auto hold = TestHome::getHome().getChildFile ("output-open-hold");

    const auto saved = [] (const char* key) { return DataPaths::openPreferences ("Dulox Editor", "Dulox")->getValue (key); };

    enum class Before { endsWhileTheOutputOpens, livesAMoment, oneNameSaved };

    const struct { const char* what; Before before; } cases[] = {
        { "the instance ends after the input opened, before the output did", Before::endsWhileTheOutputOpens },
        { "the instance is made and deleted at once",                         Before::livesAMoment },
        { "the preferences hold the input's name alone",                      Before::oneNameSaved },
    };

    int controller = 20;

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        {
            auto prefs = DataPaths::openPreferences ("Dulox Editor", "Dulox");
            prefs->removeValue ("DefaultMidiInput");
            prefs->removeValue ("DefaultMidiOutput");

            if (c.before == Before::oneNameSaved)
                prefs->setValue ("DefaultMidiInput", "Orvo Dulox In");

            ASSERT_TRUE (prefs->save());
        }

        if (c.before == Before::endsWhileTheOutputOpens)
        {
            hold.deleteFile();
            env.set ("DULOX_PH_OUTPUT_OPEN_HOLD", hold.getFullPathName());

            {
                PluginAudioProcessor scanner;
                ASSERT_TRUE (scanner.portHandlerConnected);
                ASSERT_TRUE (waitUntil ([&] { return scanner.getOpenedPortName (true) == "Orvo Dulox In"; }))
                    << "the program never reported the input open";
            }

            ASSERT_TRUE (hold.create());
            EXPECT_EQ (saved ("DefaultMidiInput"), "");
            EXPECT_EQ (saved ("DefaultMidiOutput"), "");
        }
        else if (c.before == Before::livesAMoment)
        {
            std::make_unique<PluginAudioProcessor>().reset();
            EXPECT_EQ (saved ("DefaultMidiInput").isEmpty(), saved ("DefaultMidiOutput").isEmpty())
                << "kept: \"" << saved ("DefaultMidiInput") << "\" and \"" << saved ("DefaultMidiOutput") << "\"";
        }

        // The next instance finds the instrument, keeps both names and
        // reaches it.
        auto& p = makeProcessor();
        ASSERT_TRUE (p.portHandlerConnected);
        EXPECT_TRUE (waitUntil ([&] { return saved ("DefaultMidiInput") == "Orvo Dulox In" && saved ("DefaultMidiOutput") == "Orvo Dulox Out"; }))
            << "kept: \"" << saved ("DefaultMidiInput") << "\" and \"" << saved ("DefaultMidiOutput") << "\"";

        ++controller;
        p.sendMidiMessage (MidiMessage::controllerEvent (1, controller, 1));
        const auto expected = "out b0 " + String::toHexString (controller) + " 01";
        EXPECT_TRUE (waitUntil ([&] { return env.logLines().contains (expected); })) << "nothing reached the instrument";

        // Every copy of the program ends before the next case.
        processors.clear();

        for (auto& line : env.logLinesStartingWith ("start "))
            ASSERT_TRUE (waitUntil ([&] { return env.exited (line.fromFirstOccurrenceOf (" ", false, false).getIntValue()); }));
    }
}
