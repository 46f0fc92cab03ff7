// The environment every test process runs in: no display that any server
// could answer, whether or not the run was given a DISPLAY.

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include "ChildRun.h"
#include "DisplayPresence.h"
#include "TestHome.h"

using namespace juce;

// Run without DISPLAY, as a plain clean-clone run is: the framework would
// fall back to ":0" and attach to whatever answers there, and a test then
// dies when that server goes. The child must find the unreachable name.
TEST (TestEnvironment, AProcessGivenNoDisplayReachesNone)
{
    const auto run = ChildRun::run (ChildRun::thisTestOnly ("TestEnvironment.TheDisplayIsUnreachable"), {}, { "DISPLAY" });
    EXPECT_TRUE (run.exitedWith (0)) << run.describe() << "; its output:\n" << run.output;
    EXPECT_TRUE (run.output.contains ("[       OK ] TestEnvironment.TheDisplayIsUnreachable")) << run.output;
}

TEST (TestEnvironment, TheDisplayIsUnreachable)
{
    EXPECT_EQ (SystemStats::getEnvironmentVariable ("DISPLAY", {}), String (TestHome::unreachableDisplay()));
    EXPECT_TRUE (Desktop::getInstance().getDisplays().displays.isEmpty());
    EXPECT_FALSE (DisplayPresence::exists());
}

// What a plug-in's framework is told DISPLAY holds: the display the host
// was given, or, when it was given none, a name that connects nowhere
// (never the framework's own fallback, ":0.0").
TEST (DisplayPresence, TheFrameworkIsGivenOnlyANamedDisplay)
{
    const auto* unreachable = DisplayPresence::unreachableName();
    const std::pair<const char*, const char*> cases[] {
        { nullptr,           unreachable },
        { "",                unreachable },
        { "  ",              unreachable },
        { ":1",              ":1" },
        { "localhost:10.0",  "localhost:10.0" },
    };

    for (const auto& [environment, given] : cases)
        EXPECT_STREQ (DisplayPresence::nameForFramework (environment), given) << (environment == nullptr ? "(unset)" : environment);
}
