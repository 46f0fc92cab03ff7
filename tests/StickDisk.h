// A folder that answers as a USB stick's FAT or exFAT disk does, for tests
// of steps that must work there as on the home disk. The test runs again in
// a child process with tests/StickDiskRules.cpp loaded before everything
// (LD_PRELOAD), which gives the folder the rules named (no hard links, chmod
// refused); that file says which real rule each one follows.
//
//     TEST (Suite, Name)
//     {
//         DULOX_ON_STICK ("no-links");
//         const auto stick = StickDisk::getFolder();   // only the child gets here
//         ...
//     }
//
// With small disks (tests/SmallDisk.h) the last disk can be the stick:
// SmallDisk::runCurrentTestOnDisks takes the rules.
#pragma once

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>
#include "ChildRun.h"
#include "TestHome.h"

// The test program's CMake target names the built rules library.
#ifndef DULOX_STICK_RULES_LIBRARY
 #define DULOX_STICK_RULES_LIBRARY ""
#endif

namespace StickDisk
{
    inline const char* folderVariable = "DULOX_STICK_FOLDER";
    inline const char* rulesVariable = "DULOX_STICK_RULES";

    // The stick's folder inside the child; none in the parent.
    inline juce::File getFolder()
    {
        const auto path = juce::SystemStats::getEnvironmentVariable (folderVariable, {});
        return path.isNotEmpty() ? juce::File (path) : juce::File();
    }

    // What the child's environment needs for the folder to follow the rules.
    // The sanitizer's runtime would refuse to run with another library
    // loaded before it; the rules library uses no sanitizer.
    inline juce::StringPairArray environmentFor (const juce::File& folder, const juce::String& rules)
    {
        juce::StringPairArray set;
        set.set ("LD_PRELOAD", DULOX_STICK_RULES_LIBRARY);
        set.set (folderVariable, folder.getFullPathName());
        set.set (rulesVariable, rules);

        const auto asan = juce::SystemStats::getEnvironmentVariable ("ASAN_OPTIONS", {});
        set.set ("ASAN_OPTIONS", (asan.isNotEmpty() ? asan + ":" : juce::String()) + "verify_asan_link_order=0");
        return set;
    }

    // Runs the current test in a child whose stick folder follows the rules.
    // Empty when it passed, else how it ended and what it wrote.
    inline juce::String runCurrentTest (const juce::String& rules)
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        const auto name = juce::String (info->test_suite_name()) + "." + info->name();
        const auto folder = TestHome::getHome().getChildFile ("stick").getNonexistentChildFile ("disk", {}, false);

        if (juce::String (DULOX_STICK_RULES_LIBRARY).isEmpty())
            return "this test program was built without the stick's rules library";

        if (! folder.createDirectory())
            return "the stick's folder could not be made";

        // A kill at every step starts a process per step: 122 s at load 45,
        // 315 s on a machine busier still. The bound only catches a hang,
        // within the test runner's own 900 s.
        const auto run = ChildRun::run (ChildRun::thisTestOnly (name.toRawUTF8()), environmentFor (folder, rules), {}, 840000);
        folder.deleteRecursively();

        if (run.exitedWith (0) && run.output.contains ("[  PASSED  ] 1 test"))
            return {};

        return "the test on a stick (" + rules + ") " + run.describe() + ":\n" + run.output.getLastCharacters (6000);
    }
}

#define DULOX_ON_STICK(rules)                                                              \
    if (StickDisk::getFolder() == juce::File())                                            \
    {                                                                                      \
        const auto outcome = StickDisk::runCurrentTest (rules);                            \
        EXPECT_TRUE (outcome.isEmpty()) << outcome;                                        \
        return;                                                                            \
    }
