#include "UpdaterInstanceLock.h"
#include "RuntimeFolder.h"
#include "UpdaterFixtures.h"
#include "TestHome.h"
#include "ChildRun.h"
#include <sys/stat.h>
#include <thread>

using namespace juce;
using namespace UpdaterTest;

namespace
{
    // The user has no system runtime folder: the updater's is
    // "<root standing for /tmp>/dulox-<uid>".
    struct UpdaterRuntimeFolder : ::testing::Test
    {
        File runtime = TestHome::getHome().getChildFile ("run");
        File folder = runtime.getChildFile ("dulox-" + String ((int) ::geteuid()));
        String previous = SystemStats::getEnvironmentVariable ("DULOX_TEMP_ROOT", {});

        void SetUp() override
        {
            runtime.deleteRecursively();
            ASSERT_EQ (mkdir (runtime.getFullPathName().toRawUTF8(), 0700), 0);
            setenv ("DULOX_TEMP_ROOT", runtime.getFullPathName().toRawUTF8(), 1);
        }

        void TearDown() override
        {
            setenv ("DULOX_TEMP_ROOT", previous.toRawUTF8(), 1);
            runtime.deleteRecursively();
        }

        static int modeOf (const File& f)
        {
            struct stat info {};
            lstat (f.getFullPathName().toRawUTF8(), &info);
            return (int) (info.st_mode & 0777);
        }
    };
}

TEST_F (UpdaterRuntimeFolder, IsTheUsersOwnAndRefusedWhenOthersMayWriteIt)
{
    String why;
    ASSERT_EQ (RuntimeFolder::get (&why), folder) << why;
    EXPECT_EQ (modeOf (folder), 0700);

    chmod (folder.getFullPathName().toRawUTF8(), 0770);
    EXPECT_EQ (RuntimeFolder::get (&why), File());
    EXPECT_TRUE (why.contains ("written by other users")) << why;

    folder.deleteRecursively();
    runtime.getChildFile ("elsewhere").createDirectory();
    ASSERT_TRUE (runtime.getChildFile ("elsewhere").createSymbolicLink (folder, true));
    EXPECT_EQ (RuntimeFolder::get (&why), File());
    EXPECT_TRUE (why.contains ("not a folder")) << why;
}

// A second copy finds the lock taken, asks the first to come to the front and
// waits for it; once the first copy ends, the next one takes the lock.
TEST_F (UpdaterRuntimeFolder, ASecondCopyBringsTheFirstToTheFront)
{
    int broughtToFront = 0;
    auto first = std::make_unique<UpdaterInstanceLock> ("LockTest", [&] { ++broughtToFront; });
    ASSERT_EQ (first->acquire(), UpdaterInstanceLock::Outcome::first) << first->getProblem();

    std::atomic<int> outcome { -1 };
    std::atomic<int> frontWhenAnswered { -1 };
    std::thread second ([&]
    {
        UpdaterInstanceLock lock ("LockTest", {});
        outcome = (int) lock.acquire();
        frontWhenAnswered = broughtToFront;
    });

    EXPECT_TRUE (pumpUntil ([&] { return outcome.load() >= 0; }, 5000));
    second.join();
    EXPECT_EQ (outcome.load(), (int) UpdaterInstanceLock::Outcome::second);
    EXPECT_EQ (frontWhenAnswered.load(), 1);

    // The copy that ends takes its socket with it.
    const auto socket = folder.getChildFile ("LockTest.socket");
    EXPECT_TRUE (socket.exists());
    first.reset();
    EXPECT_FALSE (socket.exists());

    UpdaterInstanceLock next ("LockTest", {});
    EXPECT_EQ (next.acquire(), UpdaterInstanceLock::Outcome::first);
}

// The program started again by the same user outside the session of the
// running copy (without $XDG_RUNTIME_DIR, as from cron, `env -i` or su, or
// with another one) finds that copy: it asks it to the front and ends,
// without a window. That holds where the system gives the user a runtime
// folder of their own (/run/user/<uid>) and where it does not (a login
// without a session manager, root), each under a root of the test's own.
TEST (UpdaterSecondStart, FindsTheRunningCopyWhateverItsRuntimeVariable)
{
    const auto previousRoot = SystemStats::getEnvironmentVariable ("DULOX_USER_RUNTIME_ROOT", {});
    const auto uid = String ((int) ::geteuid());

    for (const bool systemFolder : { true, false })
    {
        SCOPED_TRACE (systemFolder ? "the user has a system runtime folder" : "the user has no system runtime folder");
        const auto root = TestHome::getHome().getChildFile ("second-start-run-user");
        root.deleteRecursively();
        ASSERT_TRUE (root.createDirectory());

        if (systemFolder)
        {
            ASSERT_TRUE (root.getChildFile (uid).createDirectory());
            ::chmod (root.getChildFile (uid).getFullPathName().toRawUTF8(), 0700);
        }

        ::setenv ("DULOX_USER_RUNTIME_ROOT", root.getFullPathName().toRawUTF8(), 1);
        const auto expectedFolder = systemFolder ? root.getChildFile (uid + "/Dulox")
                                                 : TestHome::getTempRoot().getChildFile ("dulox-" + uid);

        const auto session = TestHome::getHome().getChildFile ("session");
        const auto otherSession = TestHome::getHome().getChildFile ("other-session");

        for (auto& f : { session, otherSession })
        {
            f.deleteRecursively();
            ASSERT_EQ (::mkdir (f.getFullPathName().toRawUTF8(), 0700), 0);
        }

        // The running copy, started in a session.
        std::atomic<int> broughtToFront { 0 };
        const auto previous = SystemStats::getEnvironmentVariable ("XDG_RUNTIME_DIR", {});
        ::setenv ("XDG_RUNTIME_DIR", session.getFullPathName().toRawUTF8(), 1);
        UpdaterInstanceLock first ("DuloxFirmwareUpdater", [&] { ++broughtToFront; });
        ASSERT_EQ (first.acquire(), UpdaterInstanceLock::Outcome::first) << first.getProblem();
        ::setenv ("XDG_RUNTIME_DIR", previous.toRawUTF8(), 1);
        EXPECT_TRUE (expectedFolder.getChildFile ("DuloxFirmwareUpdater.lock").existsAsFile());

        StringPairArray display;
        display.set ("DISPLAY", TestHome::unreachableDisplay());
        StringPairArray inSession (display), elsewhere (display);
        inSession.set ("XDG_RUNTIME_DIR", session.getFullPathName());
        elsewhere.set ("XDG_RUNTIME_DIR", otherSession.getFullPathName());

        const struct { const char* what; StringPairArray set; StringArray unset; } starts[] = {
            { "with the same $XDG_RUNTIME_DIR",  inSession, {} },
            { "without $XDG_RUNTIME_DIR",        display,   { "XDG_RUNTIME_DIR" } },
            { "with another $XDG_RUNTIME_DIR",   elsewhere, {} },
        };

        int asked = 0;

        for (auto& start : starts)
        {
            SCOPED_TRACE (start.what);
            ChildRun run;
            std::atomic<bool> ended { false };

            // The running copy answers on the message thread: this one pumps it.
            std::thread second ([&] { run = ChildRun::run ({ DULOX_UPDATER_PROGRAM }, start.set, start.unset, 60000); ended = true; });
            EXPECT_TRUE (pumpUntil ([&] { return ended.load(); }, 90000));
            second.join();

            EXPECT_TRUE (run.exitedWith (0)) << run.describe() << "; its output:\n" << run.output;
            EXPECT_EQ (broughtToFront.load(), ++asked) << "the running copy was not asked to the front";
        }

        // Nothing of the program's is made in a session's folder.
        EXPECT_FALSE (session.getChildFile ("Dulox").exists());
        EXPECT_FALSE (otherSession.getChildFile ("Dulox").exists());
    }

    ::setenv ("DULOX_USER_RUNTIME_ROOT", previousRoot.toRawUTF8(), 1);
}

// Root runs the updater with a user's $XDG_RUNTIME_DIR (as su and sudo -E
// leave it): the folder is that user's, so it is not used and nothing is
// made in it; root's copy keeps its lock in root's own place, where a
// running copy of root's is found.
TEST (UpdaterSecondStart, AnotherUsersRuntimeVariableIsNotUsed)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs a second user: run as root to make one's runtime folder";

    const auto usersFolder = TestHome::getHome().getChildFile ("run-user-1001");
    ASSERT_EQ (::mkdir (usersFolder.getFullPathName().toRawUTF8(), 0700), 0);
    ASSERT_EQ (::chown (usersFolder.getFullPathName().toRawUTF8(), 65534, 65534), 0);

    UpdaterInstanceLock held ("DuloxFirmwareUpdater", {});
    ASSERT_EQ (held.acquire(), UpdaterInstanceLock::Outcome::first) << held.getProblem();

    StringPairArray set;
    set.set ("DISPLAY", TestHome::unreachableDisplay());
    set.set ("XDG_RUNTIME_DIR", usersFolder.getFullPathName());
    ChildRun run;
    std::atomic<bool> ended { false };
    std::thread second ([&] { run = ChildRun::run ({ DULOX_UPDATER_PROGRAM }, set, {}, 60000); ended = true; });
    EXPECT_TRUE (pumpUntil ([&] { return ended.load(); }, 90000));
    second.join();

    EXPECT_TRUE (run.exitedWith (0)) << run.describe() << "; its output:\n" << run.output;
    EXPECT_FALSE (run.output.contains (usersFolder.getFullPathName())) << run.output;
    EXPECT_EQ (usersFolder.getNumberOfChildFiles (File::findFilesAndDirectories), 0) << "something was made in the user's folder";
    EXPECT_FALSE (usersFolder.getChildFile ("Dulox").exists());
}
