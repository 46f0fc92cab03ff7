// Runs the current test again in a child process (this test binary, with the
// test as its only filter) and judges it by how the child ended: for tests
// whose fault is a hang or a crash, which would otherwise stop the whole test
// program. A child that does not end within the time given is killed and the
// test fails, saying so.
//
//     TEST (Suite, Name)
//     {
//         DULOX_IN_CHILD_PROCESS (120000);
//         ...   // only the child gets here
//     }
#pragma once

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>
#include "ChildRun.h"

namespace InChildProcess
{
    inline const char* environmentName = "DULOX_IN_CHILD_PROCESS";

    inline bool isChild()
    {
        return juce::SystemStats::getEnvironmentVariable (environmentName, {}).isNotEmpty();
    }

    // Empty when the child passed its test, else how it ended and what it wrote.
    inline juce::String runCurrentTest (int timeoutMs)
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        const auto name = juce::String (info->test_suite_name()) + "." + info->name();
        juce::StringPairArray set;
        set.set (environmentName, "1");

        const auto run = ChildRun::run (ChildRun::thisTestOnly (name.toRawUTF8()), set, {}, timeoutMs);

        if (run.exitedWith (0) && run.output.contains ("[  PASSED  ] 1 test"))
            return {};

        return "the test in its own process " + run.describe() + ":\n" + run.output.getLastCharacters (6000);
    }
}

#define DULOX_IN_CHILD_PROCESS(timeoutMs)                                                  \
    if (! InChildProcess::isChild())                                                       \
    {                                                                                      \
        const auto outcome = InChildProcess::runCurrentTest (timeoutMs);                   \
        EXPECT_TRUE (outcome.isEmpty()) << outcome;                                        \
        return;                                                                            \
    }
