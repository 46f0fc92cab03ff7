// The ways a user's runtime folder can be refused, each prepared under a
// fresh folder of the test's own, and a run of a program in each of them:
// the program must say why (on standard error, naming the folder) and end
// with status 1. When another copy really holds the program's lock, it ends
// at once with status 0 and no complaint.
#pragma once

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>
#include "ChildRun.h"
#include "SingleInstanceLock.h"
#include "TestHome.h"
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace RefusedRuntimeFolders
{
    // The programs here must never open a window, nor reach a server on ":0".
    inline const char* unreachableDisplay()  { return TestHome::unreachableDisplay(); }

    struct Case
    {
        const char* what;
        // Prepares the folder under base; returns $XDG_RUNTIME_DIR, or an
        // empty string when this machine cannot model the case.
        std::function<juce::String (const juce::File& base)> prepare;
        bool readOnlyMount = false;   // the runtime folder is a read-only mount
    };

    inline std::vector<Case> cases()
    {
        return {
            { "$XDG_RUNTIME_DIR does not exist", [] (const juce::File& base)
                { return base.getChildFile ("missing").getFullPathName(); } },

            { "$XDG_RUNTIME_DIR is a regular file", [] (const juce::File& base)
                { auto f = base.getChildFile ("file"); f.create(); return f.getFullPathName(); } },

            { "the folder is a regular file", [] (const juce::File& base)
                { base.getChildFile ("Dulox").create(); return base.getFullPathName(); } },

            { "the folder belongs to another user", [] (const juce::File& base) -> juce::String
                {
                    // Stands for /tmp/dulox-<uid> made first by another user
                    // when $XDG_RUNTIME_DIR is unset: the same check refuses it.
                    if (::geteuid() != 0)
                        return {};

                    const auto folder = base.getChildFile ("Dulox").getFullPathName();
                    ::mkdir (folder.toRawUTF8(), 0700);
                    return ::chown (folder.toRawUTF8(), 65534, 65534) == 0 ? base.getFullPathName() : juce::String();
                } },

            { "the folder may be written by others", [] (const juce::File& base)
                {
                    const auto folder = base.getChildFile ("Dulox").getFullPathName();
                    ::mkdir (folder.toRawUTF8(), 0700);
                    ::chmod (folder.toRawUTF8(), 0777);
                    return base.getFullPathName();
                } },

            { "the folder is read-only", [] (const juce::File& base)
                { return base.getChildFile ("readonly").getFullPathName(); }, true },
        };
    }

    // Runs the program with $XDG_RUNTIME_DIR set as given. A read-only case
    // runs it in a private mount namespace on a small tmpfs made read-only
    // once the folder is in it; without the rights for that, nothing runs
    // and `skipped` says so.
    inline ChildRun runIn (const juce::String& program, const juce::String& runtimeDir, bool readOnlyMount, bool& skipped)
    {
        juce::StringPairArray set;
        set.set ("XDG_RUNTIME_DIR", runtimeDir);
        set.set ("DISPLAY", unreachableDisplay());
        skipped = false;

        if (! readOnlyMount)
            return ChildRun::run ({ program }, set);

        juce::File (runtimeDir).createDirectory();
        const char* script = "mount -t tmpfs -o size=1m,mode=0700 tmpfs \"$XDG_RUNTIME_DIR\" || exit 97\n"
                             "mkdir -m 0700 \"$XDG_RUNTIME_DIR/Dulox\" || exit 97\n"
                             "mount -o remount,ro \"$XDG_RUNTIME_DIR\" || exit 97\n"
                             "exec \"$0\"\n";
        auto run = ChildRun::run ({ "/usr/bin/unshare", "-m", "--propagation", "private", "/bin/sh", "-c", script, program }, set);

        if (run.exitedWith (97) || (WIFEXITED (run.status) && run.output.contains ("unshare")))
            skipped = true;

        return run;
    }

    inline void expectEachIsSaid (const juce::String& program)
    {
        for (auto& c : cases())
        {
            SCOPED_TRACE (c.what);
            const auto base = TestHome::getHome().getChildFile ("refused-" + juce::String (juce::Random::getSystemRandom().nextInt64()));
            ASSERT_TRUE (base.createDirectory());
            const auto runtimeDir = c.prepare (base);

            if (runtimeDir.isEmpty())
            {
                std::cout << "[ note ] left out, needs a second user: " << c.what << std::endl;
                continue;
            }

            bool skipped = false;
            const auto run = runIn (program, runtimeDir, c.readOnlyMount, skipped);

            if (skipped)
            {
                std::cout << "[ note ] left out, cannot mount here: " << c.what << "\n" << run.output << std::endl;
                continue;
            }

            EXPECT_TRUE (run.exitedWith (1)) << run.describe() << "; its output:\n" << run.output;
            EXPECT_TRUE (run.output.contains (runtimeDir)) << "the folder is not named:\n" << run.output;

            ::chmod (base.getChildFile ("Dulox").getFullPathName().toRawUTF8(), 0700);
            base.deleteRecursively();
        }
    }

    // Another copy holds the lock (this test, through the lock itself): the
    // program ends at once, quietly, with status 0. Where the system gives the
    // user a runtime folder of their own (/run/user/<uid>, here under a root
    // of the test's own), that holds when the program is started outside the
    // holder's session too: without $XDG_RUNTIME_DIR (cron, `env -i`) or with
    // another one.
    inline void expectQuietEndWhileHeld (const juce::String& program, const juce::String& lockKey)
    {
        const auto base = TestHome::getHome().getChildFile ("held-" + juce::String (juce::Random::getSystemRandom().nextInt64()));
        ASSERT_TRUE (base.createDirectory());

        const auto previous = juce::SystemStats::getEnvironmentVariable ("XDG_RUNTIME_DIR", {});
        const auto previousRoot = juce::SystemStats::getEnvironmentVariable ("DULOX_USER_RUNTIME_ROOT", {});
        ::setenv ("XDG_RUNTIME_DIR", base.getFullPathName().toRawUTF8(), 1);

        const auto expectQuietEnd = [&] (const ChildRun& run)
        {
            EXPECT_TRUE (run.exitedWith (0)) << run.describe() << "; its output:\n" << run.output;
            EXPECT_FALSE (run.output.contains (base.getFullPathName())) << "a running copy is no fault:\n" << run.output;
        };

        {
            SingleInstanceLock held (lockKey);
            ASSERT_TRUE (held.tryAcquire());

            bool skipped = false;
            expectQuietEnd (runIn (program, base.getFullPathName(), false, skipped));
        }

        const auto root = base.getChildFile ("run-user");
        const auto own = root.getChildFile (juce::String ((int) ::geteuid()));
        ASSERT_TRUE (own.createDirectory());
        ::chmod (own.getFullPathName().toRawUTF8(), 0700);
        const auto otherSession = base.getChildFile ("other-session");
        ASSERT_EQ (::mkdir (otherSession.getFullPathName().toRawUTF8(), 0700), 0);
        ::setenv ("DULOX_USER_RUNTIME_ROOT", root.getFullPathName().toRawUTF8(), 1);

        {
            SingleInstanceLock held (lockKey);
            ASSERT_TRUE (held.tryAcquire());

            juce::StringPairArray display;
            display.set ("DISPLAY", unreachableDisplay());
            {
                SCOPED_TRACE ("started without $XDG_RUNTIME_DIR");
                expectQuietEnd (ChildRun::run ({ program }, display, { "XDG_RUNTIME_DIR" }));
            }
            {
                SCOPED_TRACE ("started with another $XDG_RUNTIME_DIR");
                auto set = display;
                set.set ("XDG_RUNTIME_DIR", otherSession.getFullPathName());
                expectQuietEnd (ChildRun::run ({ program }, set));
            }
        }

        ::setenv ("DULOX_USER_RUNTIME_ROOT", previousRoot.toRawUTF8(), 1);
        ::setenv ("XDG_RUNTIME_DIR", previous.toRawUTF8(), 1);
        base.deleteRecursively();
    }
}
