// The port-handler link when its program misbehaves, with real processes:
// a program that leaves at the worst moment never holds the host's thread
// for long, a program file other than the one the build carries is never
// run, a lost program is noticed and started again a bounded number of
// times, and the editor of a linked instance talks to the instrument as one
// with its own ports does.

#include <gtest/gtest.h>
#include "PluginProcessor.h"
#include "PluginAudioProcessorEditor.h"
#include "PortHandlerLinkStartup.h"
#include "PortHandlerPipe.h"
#include "ProcessorListener.h"
#include "WarningWindow.h"
#include "DataPaths.h"
#include "FakeMidiPorts.h"
#include "MidiOutputSender.h"
#include "ProgramHarness.h"
#include "TestHome.h"
#include "KillTestProcess.h"
#include "ChildRun.h"
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include "SpawnedProcess.h"

using namespace juce;
using namespace ProgramHarness;

namespace
{
    // The program the tests' builds carry: a script, so that a test can say
    // how the program behaves.
    MemoryBlock& carried()
    {
        static MemoryBlock bytes;
        return bytes;
    }

    void carry (const String& script)
    {
        carried() = MemoryBlock (script.toRawUTF8(), script.getNumBytesAsUTF8());
    }

    const void* embeddedProgram (const char* name, int& size)
    {
        if (String (name) == "Dulox_MidiPortHandlerx64_exe" && carried().getSize() > 0)
        {
            size = (int) carried().getSize();
            return carried().getData();
        }

        size = 0;
        return nullptr;
    }

    // Runs the program under test with whatever arguments it was given.
    String runsTheProgram()
    {
        return "#!/bin/sh\nexec " + programUnderTest().getFullPathName().quoted ('\'') + " \"$@\"\n";
    }

    struct LinkRecovery : ::testing::Test
    {
        void SetUp() override
        {
            TestHome::wipeConfig();
            HostInfo::setOverride ({}, {});
            OrvoPluginAudioProcessor::setActiveInstanceId (-1);
            // A program ends at the first keep-alive that finds no plug-in: the
            // interval leaves room for a plug-in that is slow to connect on a
            // busy machine, and is short enough for tests that wait for the end.
            env.set ("DULOX_PH_KEEPALIVE_MS", "2000");
            env.set ("DULOX_PH_OUTPUTS", "Out");
            env.set ("DULOX_TEST_MARKER", marker.getFullPathName());
            carry (runsTheProgram());

            auto& s = PortHandlerLinkStartup::settings();
            s.enabled = true;
            s.pipeName = env.pipeName;
            s.programData = embeddedProgram;
            // The sanitized program under test takes far longer than the
            // product's budget to make its pipe or join its worker link,
            // many times longer under ThreadSanitizer on a busy machine. A
            // start-up that succeeds returns as soon as it has.
            s.workerLinkTimeoutMs = eventWaitMs;
            s.startupBudgetMs = eventWaitMs;
            s.showWarning = [this] (const String& title, const String& text) { warnings.push_back ({ title, text }); };
        }

        void TearDown() override
        {
            editor.reset();
            processors.clear();
            releaseWaitingReaders();

            for (auto& line : env.logLinesStartingWith ("start "))
            {
                const auto pid = line.fromFirstOccurrenceOf (" ", false, false).getIntValue();

                if (killed.contains (pid))
                    continue;

                EXPECT_TRUE (waitUntil ([&] { return env.ended (pid); })) << "program " << pid << " still runs";
            }

            marker.deleteFile();
            PortHandlerLinkStartup::settings() = {};
            HostInfo::setOverride ({}, {});
            env.expectCleanErrors();
        }

        File dataFolder() const     { return DataPaths::getDataFolder ("Dulox"); }
        File programFile() const    { return dataFolder().getChildFile ("Dulox MidiPortHandler(x64).exe"); }
        String fifo (const char* end) const  { return PortHandlerPipe::getBasePath (env.pipeName) + end; }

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

        // A script that stands for a program someone else put there: it
        // leaves a mark when it runs.
        static String foreignProgram()  { return "#!/bin/sh\necho ran >> \"$DULOX_TEST_MARKER\"\n"; }

        // Written byte for byte: the framework's text writer would end the
        // lines with CR LF, and "#!/bin/sh\r" runs nowhere.
        void replaceProgramFile (const String& script)
        {
            ASSERT_TRUE (programFile().replaceWithData (script.toRawUTF8(), script.getNumBytesAsUTF8()));
            ::chmod (programFile().getFullPathName().toRawUTF8(), 0700);
        }

        // The file left in the data folder runs when started by hand, so a
        // test that finds no mark of it shows that nothing started it.
        void expectTheForeignFileRuns()
        {
            marker.deleteFile();
            SpawnedProcess direct;
            ASSERT_TRUE (direct.start (StringArray { programFile().getFullPathName() }, 0));
            ASSERT_TRUE (direct.waitForProcessToFinish (eventWaitMs));
            EXPECT_TRUE (marker.exists()) << "the stand-in for a foreign program does not run";
            marker.deleteFile();
        }

        int pidOfStart (int index) const
        {
            return env.logLinesStartingWith ("start ")[index].fromFirstOccurrenceOf (" ", false, false).getIntValue();
        }

        // A script blocked in opening the pipe for reading is let go.
        void releaseWaitingReaders()
        {
            for (int i = 0; i < 20; ++i)
            {
                const int fd = ::open (fifo ("_in").toRawUTF8(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);

                if (fd >= 0)
                    ::close (fd);

                Thread::sleep (10);
            }
        }

        struct Warning { String title, text; };

        FakeMidiPorts ports;
        Environment env;
        File marker { TestHome::getHome().getChildFile ("foreign-program-ran") };
        std::vector<Warning> warnings;
        std::vector<std::unique_ptr<PluginAudioProcessor>> processors;
        std::unique_ptr<AudioProcessorEditor> editor;
        Array<int> killed;

        void killProgram (int pid)
        {
            killed.add (pid);
            killTestProcess (pid);
        }

        // The serving copy's pid, once it has written its start line: the
        // processor may see the pipe served a moment before that.
        int servingProgram()
        {
            EXPECT_TRUE (waitUntil ([&] { return env.startedPid() != 0; })) << "no copy logged its start";
            return env.startedPid();
        }
    };
}

//==============================================================================
// The program leaves just after the processor saw it serving (it reads the
// pipe only until the processor's first look), or never serves at all: the
// host's thread is back within about a second either way.
TEST_F (LinkRecovery, TheConstructorIsBackWithinASecondWhenTheProgramLeaves)
{
    PortHandlerLinkStartup::settings().relaunchLimit = 0;
    PortHandlerLinkStartup::settings().startupBudgetMs = 1000;
    env.set ("DULOX_TEST_FIFO", fifo ("_in"));

    const struct { const char* what; const char* script; } cases[] = {
        { "reads until the first look, then exits", "#!/bin/sh\nexec 3<\"$DULOX_TEST_FIFO\"\n" },
        { "reads for 200 ms, then exits",           "#!/bin/sh\nexec 3<>\"$DULOX_TEST_FIFO\"\nsleep 0.2\n" },
        { "exits at once without serving",          "#!/bin/sh\nexit 0\n" },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        TestHome::wipeConfig();
        warnings.clear();

        for (auto* end : { "_in", "_out" })
        {
            ::unlink (fifo (end).toRawUTF8());
            ASSERT_EQ (::mkfifo (fifo (end).toRawUTF8(), 0600), 0);
        }

        carry (c.script);
        const auto started = Time::getMillisecondCounter();
        auto& p = makeProcessor();
        const auto elapsed = (int) (Time::getMillisecondCounter() - started);

        // The link's step takes about the budget of 1 s, with room for a
        // loaded machine and the sanitizers (it used to take 4 s, or never
        // end). The whole constructor adds what building a processor costs,
        // which on a loaded machine is seconds of its own.
        EXPECT_LT (p.portHandlerStartupMs, 2500) << "stage " << p.portHandlerStage;
        EXPECT_LT (elapsed, 20000) << "stage " << p.portHandlerStage;
        EXPECT_EQ (p.connectionMode, LinkMode::pipe);
        EXPECT_GE (p.portHandlerStage, PortHandlerLinkStartup::programStarted);
        EXPECT_TRUE (warnings.empty());

        // Whatever it got through, the link is known to be down soon after.
        EXPECT_TRUE (waitUntil ([&] { return ! p.portHandlerConnected; }));

        processors.clear();
        releaseWaitingReaders();
    }
}

//==============================================================================
// The file in the data folder is not the program the build carries (the
// build's own could not be written over it): it is not run in either mode,
// and the user is told with the usual warning.
TEST_F (LinkRecovery, AProgramFileThatIsNotTheCarriedOneIsNeverRun)
{
    for (auto* mode : { "pipeConnection", "childProcess" })
    {
        SCOPED_TRACE (mode);
        TestHome::wipeConfig();
        warnings.clear();

        // Built in direct access, so the file is written; then replaced.
        setPreference ("pluginMIDIPort", "directAccess");
        auto& p = makeProcessor();
        replaceProgramFile (foreignProgram());
        p.preferences->setValue ("pluginMIDIPort", mode);

        p.startPortHandlerLink();
        EXPECT_TRUE (waitUntil ([&] { return ! warnings.empty(); })) << "the user is not told";

        EXPECT_FALSE (marker.exists()) << "the foreign program ran";
        EXPECT_FALSE (p.portHandlerConnected);
        ASSERT_EQ (warnings.size(), 1u);
        EXPECT_EQ (warnings[0].title, "Warning : Orvo Dulox");
        EXPECT_TRUE (warnings[0].text.contains (programFile().getFullPathName()));
        expectTheForeignFileRuns();

        processors.clear();
        marker.deleteFile();
    }
}

// The program file is replaced while the link runs; the program then dies:
// the replaced file is not started in its place.
TEST_F (LinkRecovery, AFileReplacedAfterStartUpIsNotRunWhenTheLinkIsLost)
{
    for (auto* mode : { "pipeConnection", "childProcess" })
    {
        SCOPED_TRACE (mode);
        TestHome::wipeConfig();
        warnings.clear();
        setPreference ("pluginMIDIPort", mode);

        // The worker link's own time-out is the framework's 8 s: a slow
        // start of the sanitized program is no loss.
        PortHandlerLinkStartup::settings().workerLinkTimeoutMs = 0;
        auto& p = makeProcessor();
        ASSERT_TRUE (waitUntil ([&] { return env.startedPid() != 0; }));
        ASSERT_TRUE (p.portHandlerConnected);
        const auto pid = env.startedPid();

        replaceProgramFile (foreignProgram());
        killProgram (pid);

        EXPECT_TRUE (waitUntil ([&] { return ! p.portHandlerConnected; }));
        EXPECT_TRUE (waitUntil ([&] { return ! warnings.empty(); }));
        MessageManager::getInstance()->runDispatchLoopUntil (500);

        EXPECT_FALSE (marker.exists()) << "the replaced file ran";
        EXPECT_FALSE (p.portHandlerConnected);
        EXPECT_EQ (warnings.size(), 1u);
        expectTheForeignFileRuns();

        processors.clear();
        marker.deleteFile();
        env.log.replaceWithText ({});
    }
}

// A worker that reports back and dies soon after is started again only a
// few times within the window, then the user is told once.
TEST_F (LinkRecovery, AWorkerThatKeepsDyingIsStartedABoundedNumberOfTimes)
{
    // Each copy is killed once it has begun to serve (or after a minute),
    // however long the start took.
    carry ("#!/bin/sh\n" + programUnderTest().getFullPathName().quoted ('\'') + " \"$@\" &\n"
           "i=0\nuntil grep -q \"^start $! \" \"$DULOX_PH_LOG\" 2>/dev/null || [ $i -ge 600 ]; do sleep 0.1; i=$((i+1)); done\n"
           "kill $!\nwait\n");
    setPreference ("pluginMIDIPort", "childProcess");
    // The bound counts starts within its window; a slow start must not let
    // the starts spread beyond it.
    PortHandlerLinkStartup::settings().relaunchWindowMs = 10 * eventWaitMs;

    auto& p = makeProcessor();
    EXPECT_EQ (p.connectionMode, LinkMode::workerProcess);

    ASSERT_TRUE (waitUntil ([&] { return ! warnings.empty(); }))
        << "no warning; the log:\n" << env.logLines().joinIntoString ("\n");
    MessageManager::getInstance()->runDispatchLoopUntil (4000);

    // The first start and at most three more (a copy killed before it got
    // going leaves no line).
    EXPECT_GE (env.logLinesStartingWith ("start ").size(), 2u);
    EXPECT_LE (env.logLinesStartingWith ("start ").size(), 4u);
    EXPECT_EQ (warnings.size(), 1u);

    // The script ended each copy without its exit line.
    for (auto& line : env.logLinesStartingWith ("start "))
        killed.add (line.fromFirstOccurrenceOf (" ", false, false).getIntValue());
}

//==============================================================================
// The program is killed: the processor notices, says so through its flag,
// starts the program again and asks it for the ports it had; what it could
// not send in the meantime is counted.
TEST_F (LinkRecovery, PipeModeNoticesTheLossStartsTheProgramAgainAndReopensThePorts)
{
    auto& p = makeProcessor();
    ASSERT_EQ (p.portHandlerStage, PortHandlerLinkStartup::initDelivered);
    ASSERT_TRUE (p.openMidiOut ("Out"));
    ASSERT_TRUE (waitUntil ([&] { return p.preferences->getValue ("DefaultMidiOutput") == "Out"; }));

    const auto first = servingProgram();
    ASSERT_NE (first, 0);
    killProgram (first);

    ASSERT_TRUE (waitUntil ([&] { return ! p.portHandlerConnected; })) << "the loss went unnoticed";

    // Back with a new program that has the output open again.
    ASSERT_TRUE (waitUntil ([&] { return p.portHandlerConnected && env.logLinesStartingWith ("start ").size() == 2; }));
    EXPECT_NE (pidOfStart (1), first);
    EXPECT_TRUE (waitUntil ([&] { return env.logLinesStartingWith ("open-out ").size() == 2; }));

    p.sendMidiMessage (MidiMessage::controllerEvent (1, 7, 100));
    EXPECT_TRUE (waitUntil ([&] { return env.logLines().contains ("out b0 07 64"); }));
    EXPECT_TRUE (warnings.empty());
}

// The outgoing MIDI lamp says what the link does: it flashes for a change
// sent over the link, and stays dark once the program is lost.
TEST_F (LinkRecovery, TheLampStaysDarkWhileTheLinkIsLost)
{
    struct LampWatch final : ProcessorListener
    {
        void midiSentToInstrument() override  { ++flashes; }
        std::atomic<int> flashes { 0 };
    };

    PortHandlerLinkStartup::settings().relaunchLimit = 0;

    auto& p = makeProcessor();
    ASSERT_TRUE (p.portHandlerConnected);
    LampWatch lamp;
    p.addProcessorListener (&lamp);

    p.setParameter (0, 0.25f);
    EXPECT_TRUE (waitUntil ([&] { return lamp.flashes.load() > 0; })) << "no flash while linked";

    const auto pid = servingProgram();
    ASSERT_NE (pid, 0);
    killProgram (pid);
    ASSERT_TRUE (waitUntil ([&] { return ! p.portHandlerConnected; }));

    // The change is done with once the output's sender thread has taken it
    // (its controllers wait there for the link) and has nothing left.
    const auto before = lamp.flashes.load();
    p.setParameter (0, 0.75f);
    ASSERT_TRUE (MidiOutputSender::waitUntilAllSent (30000));
    EXPECT_EQ (lamp.flashes.load(), before) << "the lamp flashed for a change that could not go out";
    p.removeProcessorListener (&lamp);
}

TEST_F (LinkRecovery, WithoutARelaunchTheLinkStaysDownAndSendsAreCounted)
{
    PortHandlerLinkStartup::settings().relaunchLimit = 0;

    auto& p = makeProcessor();
    ASSERT_TRUE (p.portHandlerConnected);
    const auto pid = servingProgram();
    ASSERT_NE (pid, 0);
    killProgram (pid);
    ASSERT_TRUE (waitUntil ([&] { return ! p.portHandlerConnected; }));

    // A program change: a controller's value would wait for the link.
    const auto before = p.getNumUnsentPortHandlerMessages();
    p.sendMidiMessage (MidiMessage::programChange (1, 7));
    // The message reaches the link on the output's sender thread.
    EXPECT_TRUE (waitUntil ([&] { return p.getNumUnsentPortHandlerMessages() == before + 1; }))
        << p.getNumUnsentPortHandlerMessages() << " unsent, expected " << before + 1;
    EXPECT_FALSE (p.isMidiOutputOpen());
    EXPECT_TRUE (waitUntil ([&] { return ! warnings.empty(); })) << "the user is told that the program could not be kept";
    EXPECT_EQ (warnings.size(), 1u);
}

//==============================================================================
// Opening the editor of a linked instance sends the instrument what an
// instance with its own ports sends: All Notes Off, the globals request and
// the CV-mapping request.
TEST_F (LinkRecovery, TheEditorOfALinkedInstanceSendsTheConnectStep)
{
    setPreference ("DefaultMidiOutput", "Out");
    auto& p = makeProcessor();
    ASSERT_TRUE (p.portHandlerConnected);
    ASSERT_TRUE (waitUntil ([&] { return env.logLinesStartingWith ("open-out ").size() == 1; }));

    editor.reset (p.createEditor());
    ASSERT_NE (editor, nullptr);

    const auto sent = [&] { return env.logLinesStartingWith ("out "); };
    ASSERT_TRUE (waitUntil ([&] { return sent().size() >= 3; })) << sent().joinIntoString ("\n");
    EXPECT_EQ (sent()[0], "out b0 7b 00");
    EXPECT_TRUE (sent()[1].startsWith ("out f0 04 18")) << sent()[1];
    EXPECT_TRUE (sent()[2].startsWith ("out f0 04 18")) << sent()[2];
    EXPECT_NE (sent()[1], sent()[2]);
}

// A second instance finds the pipe held by the first: its editor tells the
// user that it cannot reach the instrument, the first one's does not.
TEST_F (LinkRecovery, AnInstanceWithoutTheLinkShowsTheCannotConnectNotice)
{
    auto& first = makeProcessor();
    auto& second = makeProcessor();
    ASSERT_TRUE (first.portHandlerConnected);
    ASSERT_FALSE (second.portHandlerConnected);

    for (auto* p : { &first, &second })
    {
        SCOPED_TRACE (p == &first ? "first" : "second");
        OrvoPluginAudioProcessor::setActiveInstanceId (p->instanceId);
        editor.reset (p->createEditor());
        auto& e = dynamic_cast<PluginAudioProcessorEditor&> (*editor);

        for (int tick = 0; tick < 30; ++tick)
            e.timerCallback (PluginAudioProcessorEditor::pollTimer);

        auto* notice = e.getWarningWindow();
        const bool cannotConnect = notice != nullptr && notice->isVisible() && notice->warningType == 0;
        EXPECT_EQ (cannotConnect, p == &second);
        editor.reset();
    }
}

// Two instances in pipe mode; the one that holds the active place and the
// link is deleted. The other one takes the place, by opening its editor or
// by a restored state: it gets the link within a few seconds, starting the
// program when the last copy has ended, and what it sends reaches the port.
TEST_F (LinkRecovery, TheInstanceThatTakesTheActivePlaceGetsTheLink)
{
    setPreference ("DefaultMidiOutput", "Out");

    // The second instance's own start finds the pipe held and does not keep
    // looking for it: it stays without a link until it takes the place, and
    // once the holder has gone nobody keeps the program from ending.
    const struct { const char* how; bool programEnds; bool byEditor; } cases[] = {
        { "by its editor, the program still runs",       false, true },
        { "by a restored state, the program still runs", false, false },
        { "by its editor, the program has ended",        true,  true },
        { "by a restored state, the program has ended",  true,  false },
    };

    int value = 0;

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.how);
        env.set ("DULOX_PH_KEEPALIVE_MS", c.programEnds ? "2000" : "10000");
        OrvoPluginAudioProcessor::setActiveInstanceId (-1);
        const auto startsBefore = env.logLinesStartingWith ("start ").size();

        processors.push_back (std::make_unique<PluginAudioProcessor>());
        processors.push_back (std::make_unique<PluginAudioProcessor>());
        auto& first = *processors[0];
        auto& second = *processors[1];
        ASSERT_TRUE (first.portHandlerConnected);
        ASSERT_FALSE (second.portHandlerConnected) << "the first instance holds the pipe";
        ASSERT_TRUE (waitUntil ([&] { return env.logLinesStartingWith ("start ").size() > startsBefore; }));
        const auto program = pidOfStart (startsBefore);

        // The first one's editor takes the place; the second one's shows
        // the notice.
        editor.reset (first.createEditor());
        editor->setVisible (true);
        std::unique_ptr<AudioProcessorEditor> (second.createEditor()).reset();
        ASSERT_FALSE (second.instanceIsActive);

        // The holder's state, with a sound of its own.
        first.setParameter (1, 0.5f);
        MemoryBlock state;
        first.getStateInformation (state);

        editor.reset();
        processors.erase (processors.begin());

        // Nobody is linked, so the copy ends at its next keep-alive and the
        // next holder must start one; unless the second one, with no editor
        // shown anywhere, has taken the free place by itself first.
        if (c.programEnds)
        {
            ASSERT_TRUE (waitUntil ([&] { return env.exited (program) || second.portHandlerConnected.load(); }))
                << "the program did not end and nobody took the place";
            env.set ("DULOX_PH_KEEPALIVE_MS", "10000");   // the copy the next holder starts
        }

        if (c.byEditor)
            editor.reset (second.createEditor());
        else
            second.setStateInformation (state.getData(), (int) state.getSize());

        EXPECT_TRUE (second.instanceIsActive);
        EXPECT_EQ (OrvoPluginAudioProcessor::getActiveInstanceId(), second.instanceId);
        ASSERT_TRUE (waitUntil ([&] { return second.portHandlerConnected.load(); }, 5000)) << "no link within 5 s";

        ++value;
        const int unsentBefore = second.getNumUnsentPortHandlerMessages();
        const auto expected = "out b0 03 " + String::toHexString (value).paddedLeft ('0', 2);
        second.sendMidiMessage (MidiMessage::controllerEvent (1, 3, value));
        EXPECT_TRUE (waitUntil ([&] { return env.logLines().contains (expected); }))
            << "nothing reached the port; the log:\n" << env.logLines().joinIntoString ("\n");
        EXPECT_EQ (second.getNumUnsentPortHandlerMessages(), unsentBefore);

        editor.reset();
        processors.clear();

        for (auto& line : env.logLinesStartingWith ("start "))
            ASSERT_TRUE (waitUntil ([&] { return env.exited (line.fromFirstOccurrenceOf (" ", false, false).getIntValue()); }));
    }
}

//==============================================================================
// Where no display exists (a render server, a plug-in scanner, a host started
// without one), the warning about the port-handler program is written to the
// log and to standard error, and no window is attempted: the framework's
// message box reads the monitor area of a display that is not there, which
// ends the host. Each trigger runs in a child process without DISPLAY, so a
// crash is seen as such.
namespace
{
    const char* const headlessCaseVariable = "DULOX_HEADLESS_WARNING_CASE";

    struct RecordingLogger final : Logger
    {
        void logMessage (const String& message) override
        {
            const ScopedLock sl (lock);
            lines.add (message);
        }

        bool contains (const String& text) const
        {
            const ScopedLock sl (lock);
            return lines.joinIntoString ("\n").contains (text);
        }

        CriticalSection lock;
        StringArray lines;
    };
}

TEST (LinkWarningWithoutADisplay, GoesToTheLogAndStandardErrorAndTheProcessLivesOn)
{
    const struct { const char* trigger; const char* what; } cases[] = {
        { "unwritable", "the program cannot be written into the data folder at load" },
        { "pipe",       "the program is lost once more than the restart bound allows, pipe mode" },
        { "worker",     "the same in worker mode" },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        StringPairArray set;
        set.set (headlessCaseVariable, c.trigger);

        const auto run = ChildRun::run (ChildRun::thisTestOnly ("LinkRecovery.WarningWithoutADisplayInThisProcess"),
                                        set, { "DISPLAY" }, 120000);

        EXPECT_TRUE (run.exitedWith (0)) << run.describe() << "; its output:\n" << run.output;
        EXPECT_TRUE (run.output.contains ("[       OK ] LinkRecovery.WarningWithoutADisplayInThisProcess")) << run.output;
        EXPECT_TRUE (run.output.contains ("Could not connect to Dulox MidiPortHandler !")) << "nothing on standard error:\n" << run.output;
    }
}

// The child's part of the test above; without its variable it is skipped.
TEST_F (LinkRecovery, WarningWithoutADisplayInThisProcess)
{
    const auto trigger = SystemStats::getEnvironmentVariable (headlessCaseVariable, {});

    if (trigger.isEmpty())
        GTEST_SKIP() << "runs as the child of LinkWarningWithoutADisplay.GoesToTheLogAndStandardErrorAndTheProcessLivesOn";

    ::unsetenv ("DISPLAY");

    RecordingLogger log;
    Logger::setCurrentLogger (&log);

    auto& s = PortHandlerLinkStartup::settings();
    s.showWarning = nullptr;

    if (trigger == "unwritable")
    {
        // A folder under the program's name: the program cannot be written
        // (the tests may run as root, for whom permissions change nothing).
        ASSERT_TRUE (programFile().getChildFile ("in the way").create());
    }
    else
    {
        // The bound is a setting: with none left, the first loss is the one
        // that goes beyond it, as the fourth does with the default bound.
        s.relaunchLimit = 0;

        if (trigger == "worker")
            setPreference ("pluginMIDIPort", "childProcess");
    }

    auto& p = makeProcessor();

    if (trigger != "unwritable")
    {
        ASSERT_TRUE (waitUntil ([&] { return p.portHandlerConnected.load(); }));
        killProgram (servingProgram());
    }

    EXPECT_TRUE (waitUntil ([&] { return log.contains ("Could not connect to Dulox MidiPortHandler !"); }))
        << "not in the log:\n" << log.lines.joinIntoString ("\n");

    // Whatever a dialog would have done happens on the message loop.
    MessageManager::getInstance()->runDispatchLoopUntil (300);

    processors.clear();
    Logger::setCurrentLogger (nullptr);
}
