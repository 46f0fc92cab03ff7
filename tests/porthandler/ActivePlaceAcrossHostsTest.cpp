// Two hosts of one user, each with an instance linked through the
// port-handler program: the instrument belongs to one at a time. The second
// is told once that another editor has it (its editor's notice, or the
// warning when it has no editor), sends nothing meanwhile, and takes over
// within a few seconds once the first has gone, whether the first quit or
// was killed.

#include <gtest/gtest.h>
#include "DataPaths.h"
#include "ProgramHarness.h"
#include "TestHome.h"
#include "SpawnedProcess.h"

using namespace juce;
using namespace ProgramHarness;

namespace
{
    // How long a host may take from its start to its first report or its
    // first controller at the port. A sanitized host with an editor on a
    // busy machine takes far longer to start than a program: under
    // ThreadSanitizer at load 30, one was still setting up the sanitizer's
    // own memory 40 s after it was started, and went on to pass.
    constexpr int hostStartWaitMs = 3 * eventWaitMs;

    // One host process (tests/porthandler/ActivePlaceHost.cpp).
    struct Host
    {
        Host (const String& label, int controllerNumber, bool withEditor, const Environment& env, const String& mode = {})
            : status (TestHome::getHome().getChildFile ("host-" + label + "-" + String (Random::getSystemRandom().nextInt64()))),
              controller (controllerNumber)
        {
            StringArray args { DULOX_ACTIVE_PLACE_HOST, status.getFullPathName(), String (controller),
                               withEditor ? "1" : "0", env.pipeName, programUnderTest().getFullPathName() };

            if (mode.isNotEmpty())
                args.add (mode);

            process = std::make_unique<SpawnedProcess>();
            started = process->start (args, 0);
        }

        ~Host()
        {
            if (process != nullptr && process->isRunning())
                process->kill();
        }

        // "active notice overlay", or empty before the first report.
        StringArray state() const         { return StringArray::fromTokens (status.loadFileAsString(), " ", ""); }
        bool reported() const             { return state().size() == 3; }
        bool showsNotice() const          { return state()[1] == "1"; }

        int numWarnings() const
        {
            StringArray lines;
            lines.addLines (status.getSiblingFile (status.getFileName() + ".warnings").loadFileAsString());
            lines.removeEmptyStrings();
            return lines.size();
        }

        // What of this host's reached the instrument's output port.
        int numWritten (const Environment& env) const
        {
            const auto prefix = "out b0 " + String::toHexString (controller).paddedLeft ('0', 2) + " ";
            return env.logLinesStartingWith (prefix).size();
        }

        // For a failure: the host's warnings and what the programs logged,
        // apart from what reached the port.
        String report (const Environment& env) const
        {
            StringArray lines;

            for (auto& line : env.logLines())
                if (! line.startsWith ("out ") && ! line.startsWith ("keep-alive "))
                    lines.add (line);

            return "\nthe host " + String (process->isRunning() ? "runs" : "has ended") + ", its status \"" + state().joinIntoString (" ") + "\""
                 + "; its warnings:\n" + status.getSiblingFile (status.getFileName() + ".warnings").loadFileAsString()
                 + "the programs' log:\n" + lines.joinIntoString ("\n");
        }

        bool quit()
        {
            status.getSiblingFile (status.getFileName() + ".quit").create();
            return process->waitForProcessToFinish (eventWaitMs);
        }

        const File status;
        const int controller;
        std::unique_ptr<SpawnedProcess> process;
        bool started = false;
    };

    struct ActivePlaceAcrossHosts : ::testing::Test
    {
        void SetUp() override
        {
            TestHome::wipeConfig();
            env.set ("DULOX_PH_OUTPUTS", "Orvo Dulox Out");
            env.set ("DULOX_PH_INPUTS", "Orvo Dulox In");
            env.set ("DULOX_PH_KEEPALIVE_MS", "2000");

            // Both hosts open the instrument's output through the program.
            auto prefs = DataPaths::openPreferences ("Dulox Editor", "Dulox");
            prefs->setValue ("pluginMIDIPort", "pipeConnection");
            prefs->setValue ("DefaultMidiOutput", "Orvo Dulox Out");
            ASSERT_TRUE (prefs->save());
        }

        void TearDown() override
        {
            for (auto& line : env.logLinesStartingWith ("start "))
            {
                const auto pid = line.fromFirstOccurrenceOf (" ", false, false).getIntValue();
                EXPECT_TRUE (waitUntil ([&] { return env.ended (pid); })) << "program " << pid << " still runs";
            }

            env.expectCleanErrors();
        }

        Environment env;
    };
}

TEST_F (ActivePlaceAcrossHosts, TheSecondHostIsToldOnceAndTakesOverWhenTheFirstHasGone)
{
    struct Case
    {
        const char* label;
        bool firstIsKilled;      // else it quits
        bool secondHasEditor;    // told by the editor's notice, else by the warning
        int controller;          // the first host's; the second sends the next one
    };

    for (auto c : { Case { "the first quits; the second has an editor", false, true, 20 },
                    Case { "the first is killed; the second has no editor", true, false, 22 } })
    {
        SCOPED_TRACE (c.label);
        Host first ("first", c.controller, true, env);
        ASSERT_TRUE (first.started);
        ASSERT_TRUE (waitUntil ([&] { return first.numWritten (env) > 0; }, hostStartWaitMs)) << "the first host never reached the instrument" << first.report (env);

        Host second ("second", c.controller + 1, c.secondHasEditor, env);
        ASSERT_TRUE (second.started);
        ASSERT_TRUE (waitUntil ([&] { return second.reported(); }, hostStartWaitMs)) << "the second host never reported" << second.report (env);

        // While the first runs, the second is told once and sends nothing.
        const auto toldOnce = [&]
        {
            return c.secondHasEditor ? second.showsNotice() && second.numWarnings() == 0
                                     : second.numWarnings() == 1;
        };

        EXPECT_TRUE (waitUntil (toldOnce, 20000)) << "the second host was not told that another one has the instrument";
        const auto firstCount = first.numWritten (env);
        EXPECT_TRUE (waitUntil ([&] { return first.numWritten (env) >= firstCount + 10; }));
        EXPECT_EQ (second.numWritten (env), 0);
        EXPECT_TRUE (toldOnce()) << "told more than once";

        // The first goes; the second takes over within a few seconds.
        const auto gone = Time::getMillisecondCounter();

        if (c.firstIsKilled)
        {
            first.process->kill();   // SIGKILL: nothing of it runs on
            EXPECT_TRUE (first.process->waitForProcessToFinish (eventWaitMs));
        }
        else
        {
            EXPECT_TRUE (first.quit());
        }

        EXPECT_TRUE (waitUntil ([&] { return second.numWritten (env) > 0; }))
            << "the second host never reached the instrument after the first had gone" << second.report (env);
        RecordProperty (c.firstIsKilled ? "TakeOverAfterKillMs" : "TakeOverAfterQuitMs", (int) (Time::getMillisecondCounter() - gone));

        if (c.secondHasEditor)
            EXPECT_TRUE (waitUntil ([&] { return second.reported() && ! second.showsNotice(); })) << "the notice stays" << second.report (env);

        EXPECT_EQ (second.numWarnings(), c.secondHasEditor ? 0 : 1);
        EXPECT_TRUE (second.quit());

        // The program ends after its last client before the next case starts one.
        for (auto& line : env.logLinesStartingWith ("start "))
            EXPECT_TRUE (waitUntil ([&] { return env.exited (line.fromFirstOccurrenceOf (" ", false, false).getIntValue()); }));
    }
}

// The first host quits; the second's knobs are turned while it takes the
// instrument over, after the instrument became its own and before its port
// is open (its link to the program not made yet). Once the port is open
// the last value of each controller reaches the instrument, a 14-bit pair
// together, and no earlier value follows it.
TEST_F (ActivePlaceAcrossHosts, KnobsTurnedWhileTheSecondHostTakesOverEndOnTheirLastValue)
{
    for (const bool secondHasEditor : { true, false })
    {
        SCOPED_TRACE (secondHasEditor ? "the second has an editor" : "the second has no editor");
        Host first ("first", 20, true, env);
        ASSERT_TRUE (first.started);
        ASSERT_TRUE (waitUntil ([&] { return first.numWritten (env) > 0; }, hostStartWaitMs)) << "the first host never reached the instrument" << first.report (env);

        Host second ("second", 24, secondHasEditor, env, "turn-while-taking");
        ASSERT_TRUE (second.started);
        ASSERT_TRUE (waitUntil ([&] { return second.reported() && ! second.state()[0].getIntValue(); }, hostStartWaitMs))
            << "the second host did not wait for the instrument";

        EXPECT_TRUE (first.quit());

        // What the instrument got of the turned controllers, in order.
        const auto turned = [&]
        {
            StringArray lines;

            for (auto& line : env.logLinesStartingWith ("out b0 "))
                if (line.startsWith ("out b0 18 ") || line.startsWith ("out b0 38 ") || line.startsWith ("out b0 4b "))
                    lines.add (line);

            return lines;
        };

        const auto lastOf = [&] (const String& prefix)
        {
            const auto lines = turned();

            for (int i = lines.size(); --i >= 0;)
                if (lines[i].startsWith (prefix))
                    return lines[i];

            return String();
        };

        EXPECT_TRUE (waitUntil ([&] { return lastOf ("out b0 4b ") == "out b0 4b 3f" && lastOf ("out b0 38 ") == "out b0 38 40"; }))
            << "the last values never reached the instrument; it got " << turned().joinIntoString (", ");

        // The pair's last MSB is followed by its own LSB.
        const auto lines = turned();
        int lastMsb = -1;

        for (int i = 0; i < lines.size(); ++i)
            if (lines[i] == "out b0 18 3f")
                lastMsb = i;

        EXPECT_GE (lastMsb, 0) << lines.joinIntoString (", ");
        EXPECT_EQ (lines[lastMsb + 1], String ("out b0 38 40")) << lines.joinIntoString (", ");
        EXPECT_EQ (lastOf ("out b0 18 "), String ("out b0 18 3f"));

        EXPECT_TRUE (waitUntil ([&] { return second.reported() && second.state()[0].getIntValue() == 1; }));
        EXPECT_TRUE (second.quit());

        for (auto& line : env.logLinesStartingWith ("start "))
            EXPECT_TRUE (waitUntil ([&] { return env.exited (line.fromFirstOccurrenceOf (" ", false, false).getIntValue()); }));
    }
}
