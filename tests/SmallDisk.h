// Small, separate disks for tests of what happens when a disk is full or a
// folder lies on another file system. The test runs again in a child process
// inside a private mount namespace (as root: `unshare -m`), where each disk is
// a fresh tmpfs of the given size; nothing is mounted where the rest of the
// machine sees it, and the machine's own disk is never filled. Where
// mounting is not allowed the test is skipped with a message.
//
//     TEST (Suite, Name)
//     {
//         DULOX_ON_SMALL_DISKS ("256k", "256k");
//         auto disks = SmallDisk::getDisks();   // only the child gets here
//         ...
//     }
#pragma once

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>
#include "TestHome.h"
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include "SpawnedProcess.h"
#include "StickDisk.h"

namespace SmallDisk
{
    inline const char* environmentName = "DULOX_SMALL_DISKS";

    // The disks' folders inside the child; empty in the parent.
    inline juce::Array<juce::File> getDisks()
    {
        juce::Array<juce::File> disks;

        for (auto& path : juce::StringArray::fromTokens (juce::SystemStats::getEnvironmentVariable (environmentName, {}), ":", {}))
            if (path.isNotEmpty())
                disks.add (juce::File (path));

        return disks;
    }

    // Runs the current test in a child process with one tmpfs per size.
    // Returns "" when it passed, "skip: ..." when disks cannot be mounted
    // here, else the child's output.
    // With stick rules, the last disk follows them (tests/StickDisk.h).
    inline juce::String runCurrentTestOnDisks (const juce::StringArray& sizes, const juce::String& stickRules = {})
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        const auto filter = juce::String (info->test_suite_name()) + "." + info->name();
        const auto base = TestHome::getHome().getChildFile ("disks").getNonexistentChildFile ("run", {}, false);

        juce::StringArray args { "unshare", "-m", "--propagation", "private", "sh", "-c" };
        juce::String script, paths;

        for (int i = 0; i < sizes.size(); ++i)
        {
            const auto folder = base.getChildFile ("disk" + juce::String (i + 1));
            folder.createDirectory();
            script << "mount -t tmpfs -o size=" << sizes[i] << " tmpfs '" << folder.getFullPathName() << "' || exit 77; ";
            paths << (paths.isEmpty() ? "" : ":") << folder.getFullPathName();
        }

        script << "exec env " << environmentName << "='" << paths << "' ";

        if (stickRules.isNotEmpty())
        {
            if (juce::String (DULOX_STICK_RULES_LIBRARY).isEmpty())
                return "this test program was built without the stick's rules library";

            const auto stick = StickDisk::environmentFor (base.getChildFile ("disk" + juce::String (sizes.size())), stickRules);

            for (auto& name : stick.getAllKeys())
                script << name << "='" << stick[name] << "' ";
        }

        script << "\"$0\" --gtest_filter=\"$1\"";
        args.addArray ({ script, juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName(), filter });

        SpawnedProcess child;

        if (! child.start (args, SpawnedProcess::wantStdOut | SpawnedProcess::wantStdErr))
            return "skip: unshare could not be started";

        const auto output = child.readAllProcessOutput();
        child.waitForProcessToFinish (60000);
        const auto code = child.getExitCode();
        base.deleteRecursively();

        if (code == 77 || (code == 1 && output.contains ("unshare failed")))
            return "skip: a private tmpfs cannot be mounted here (needs root and mount namespaces): " + output.trim();

        if (code == 0 && output.contains ("[  PASSED  ] 1 test"))
            return {};

        return "the test failed on the small disks (exit code " + juce::String (code) + "):\n" + output;
    }

    // Fills the disk until no byte more fits, with one file of its own.
    inline void fill (const juce::File& disk)
    {
        const auto path = disk.getChildFile ("filler").getFullPathName();
        const int fd = ::open (path.toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE (fd, 0);
        char block[4096] {};

        while (::write (fd, block, sizeof (block)) > 0) {}

        // The last partial block.
        while (::write (fd, block, 1) > 0) {}

        EXPECT_EQ (errno, ENOSPC);
        ::close (fd);
    }
}

#define DULOX_ON_SMALL_DISKS(...) DULOX_ON_SMALL_DISKS_LAST_A_STICK ({}, __VA_ARGS__)

// The last disk answers as a stick with the given rules.
#define DULOX_ON_SMALL_DISKS_LAST_A_STICK(stickRules, ...)                                  \
    if (SmallDisk::getDisks().isEmpty())                                                   \
    {                                                                                      \
        const auto outcome = SmallDisk::runCurrentTestOnDisks ({ __VA_ARGS__ }, stickRules); \
        if (outcome.startsWith ("skip:"))                                                  \
            GTEST_SKIP() << outcome;                                                       \
        EXPECT_TRUE (outcome.isEmpty()) << outcome;                                        \
        return;                                                                            \
    }
