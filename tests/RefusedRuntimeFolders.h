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

    // The name of the user's folder under the root that stands for /tmp.
    inline juce::String folderName()  { return "dulox-" + juce::String ((int) ::geteuid()); }

    struct Case
    {
        const char* what;
        // Prepares the folder under base; returns the root that stands for
        // /tmp, or an empty string when this machine cannot model the case.
        std::function<juce::String (const juce::File& base)> prepare;
        bool readOnlyMount = false;   // the root is a read-only mount
    };

    inline std::vector<Case> cases()
    {
        return {
            { "the root does not exist", [] (const juce::File& base)
                { return base.getChildFile ("missing").getFullPathName(); } },

            { "the root is a regular file", [] (const juce::File& base)
                { auto f = base.getChildFile ("file"); f.create(); return f.getFullPathName(); } },

            { "the folder is a regular file", [] (const juce::File& base)
                { base.getChildFile (folderName()).create(); return base.getFullPathName(); } },

            { "the folder belongs to another user", [] (const juce::File& base) -> juce::String
                {
                    // /tmp/dulox-<uid> made first by another user.
                    if (::geteuid() != 0)
                        return {};

                    const auto folder = base.getChildFile (folderName()).getFullPathName();
                    ::mkdir (folder.toRawUTF8(), 0700);
                    return ::chown (folder.toRawUTF8(), 65534, 65534) == 0 ? base.getFullPathName() : juce::String();
                } },

            { "the folder may be written by others", [] (const juce::File& base)
                {
                    const auto folder = base.getChildFile (folderName()).getFullPathName();
                    ::mkdir (folder.toRawUTF8(), 0700);
                    ::chmod (folder.toRawUTF8(), 0777);
                    return base.getFullPathName();
                } },

            { "the folder is read-only", [] (const juce::File& base)
                { return base.getChildFile ("readonly").getFullPathName(); }, true },
        };
    }

    // Runs the program with the root that stands for /tmp set as given (the
    // user has no system runtime folder). A read-only case runs it in a
    // private mount namespace on a small tmpfs made read-only once the
    // folder is in it; without the rights for that, nothing runs and
    // `skipped` says so.
    inline ChildRun runIn (const juce::String& program, const juce::String& tempRoot, bool readOnlyMount, bool& skipped)
    {
        juce::StringPairArray set;
        set.set ("DULOX_TEMP_ROOT", tempRoot);
        set.set ("DISPLAY", unreachableDisplay());
        skipped = false;

        if (! readOnlyMount)
            return ChildRun::run ({ program }, set);

        juce::File (tempRoot).createDirectory();
        const char* script = "mount -t tmpfs -o size=1m,mode=0700 tmpfs \"$DULOX_TEMP_ROOT\" || exit 97\n"
                             "mkdir -m 0700 \"$DULOX_TEMP_ROOT/dulox-$(id -u)\" || exit 97\n"
                             "mount -o remount,ro \"$DULOX_TEMP_ROOT\" || exit 97\n"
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
            const auto tempRoot = c.prepare (base);

            if (tempRoot.isEmpty())
            {
                std::cout << "[ note ] left out, needs a second user: " << c.what << std::endl;
                continue;
            }

            bool skipped = false;
            const auto run = runIn (program, tempRoot, c.readOnlyMount, skipped);

            if (skipped)
            {
                std::cout << "[ note ] left out, cannot mount here: " << c.what << "\n" << run.output << std::endl;
                continue;
            }

            EXPECT_TRUE (run.exitedWith (1)) << run.describe() << "; its output:\n" << run.output;
            EXPECT_TRUE (run.output.contains (tempRoot)) << "the folder is not named:\n" << run.output;

            ::chmod (base.getChildFile (folderName()).getFullPathName().toRawUTF8(), 0700);
            base.deleteRecursively();
        }
    }

    // Another copy holds the lock (this test, through the lock itself): the
    // program ends at once, quietly, with status 0. That holds however the
    // program is started: in the holder's session, outside it without
    // $XDG_RUNTIME_DIR (cron, `env -i`) or with another one (su, another
    // login), both where the system gives the user a runtime folder of their
    // own (/run/user/<uid>) and where it does not (here under roots of the
    // test's own).
    inline void expectQuietEndWhileHeld (const juce::String& program, const juce::String& lockKey)
    {
        const auto base = TestHome::getHome().getChildFile ("held-" + juce::String (juce::Random::getSystemRandom().nextInt64()));
        ASSERT_TRUE (base.createDirectory());

        const auto previousTemp = juce::SystemStats::getEnvironmentVariable ("DULOX_TEMP_ROOT", {});
        const auto previousRoot = juce::SystemStats::getEnvironmentVariable ("DULOX_USER_RUNTIME_ROOT", {});
        const auto temp = base.getChildFile ("tmp");
        ASSERT_TRUE (temp.createDirectory());
        ::setenv ("DULOX_TEMP_ROOT", temp.getFullPathName().toRawUTF8(), 1);

        const auto session = base.getChildFile ("session");
        const auto otherSession = base.getChildFile ("other-session");
        ASSERT_EQ (::mkdir (session.getFullPathName().toRawUTF8(), 0700), 0);
        ASSERT_EQ (::mkdir (otherSession.getFullPathName().toRawUTF8(), 0700), 0);

        const auto expectQuietEnds = [&]
        {
            SingleInstanceLock held (lockKey);
            ASSERT_TRUE (held.tryAcquire()) << held.getProblem();

            juce::StringPairArray display;
            display.set ("DISPLAY", unreachableDisplay());

            for (auto* variable : { "session", "none", "other" })
            {
                SCOPED_TRACE (juce::String ("$XDG_RUNTIME_DIR: ") + variable);
                auto set = display;
                juce::StringArray unset;

                if (juce::String (variable) == "none")
                    unset.add ("XDG_RUNTIME_DIR");
                else
                    set.set ("XDG_RUNTIME_DIR", (juce::String (variable) == "session" ? session : otherSession).getFullPathName());

                const auto run = ChildRun::run ({ program }, set, unset);
                EXPECT_TRUE (run.exitedWith (0)) << run.describe() << "; its output:\n" << run.output;
                EXPECT_FALSE (run.output.contains (base.getFullPathName())) << "a running copy is no fault:\n" << run.output;
            }
        };

        {
            SCOPED_TRACE ("no system runtime folder of the user");
            ::setenv ("DULOX_USER_RUNTIME_ROOT", base.getChildFile ("run-user-empty").getFullPathName().toRawUTF8(), 1);
            expectQuietEnds();
        }

        const auto root = base.getChildFile ("run-user");
        const auto own = root.getChildFile (juce::String ((int) ::geteuid()));
        ASSERT_TRUE (own.createDirectory());
        ::chmod (own.getFullPathName().toRawUTF8(), 0700);
        ::setenv ("DULOX_USER_RUNTIME_ROOT", root.getFullPathName().toRawUTF8(), 1);

        {
            SCOPED_TRACE ("the system runtime folder of the user");
            expectQuietEnds();
        }

        EXPECT_FALSE (session.getChildFile ("Dulox").exists());
        EXPECT_FALSE (otherSession.getChildFile ("Dulox").exists());

        ::setenv ("DULOX_USER_RUNTIME_ROOT", previousRoot.toRawUTF8(), 1);
        ::setenv ("DULOX_TEMP_ROOT", previousTemp.toRawUTF8(), 1);
        base.deleteRecursively();
    }
}
