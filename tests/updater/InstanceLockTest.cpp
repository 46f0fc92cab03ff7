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
    struct UpdaterRuntimeFolder : ::testing::Test
    {
        File runtime = TestHome::getHome().getChildFile ("run");
        String previous = SystemStats::getEnvironmentVariable ("XDG_RUNTIME_DIR", {});

        void SetUp() override
        {
            runtime.deleteRecursively();
            ASSERT_EQ (mkdir (runtime.getFullPathName().toRawUTF8(), 0700), 0);
            setenv ("XDG_RUNTIME_DIR", runtime.getFullPathName().toRawUTF8(), 1);
        }

        void TearDown() override
        {
            setenv ("XDG_RUNTIME_DIR", previous.toRawUTF8(), 1);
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
    const auto folder = RuntimeFolder::get (&why);
    ASSERT_EQ (folder, runtime.getChildFile ("Dulox")) << why;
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
    const auto socket = runtime.getChildFile ("Dulox/LockTest.socket");
    EXPECT_TRUE (socket.exists());
    first.reset();
    EXPECT_FALSE (socket.exists());

    UpdaterInstanceLock next ("LockTest", {});
    EXPECT_EQ (next.acquire(), UpdaterInstanceLock::Outcome::first);
}

// The program started again by the same user outside the session of the
// running copy (without $XDG_RUNTIME_DIR, as from cron, `env -i` or another
// shell, or with another one) finds that copy: it asks it to the front and
// ends, without a window. Where the system gives the user a runtime folder
// of their own (/run/user/<uid>, here under a root of the test's own), both
// keep their lock there.
TEST (UpdaterSecondStart, FindsTheRunningCopyWhateverItsRuntimeVariable)
{
    const auto root = TestHome::getHome().getChildFile ("second-start-run-user");
    const auto own = root.getChildFile (String ((int) ::geteuid()));
    ASSERT_TRUE (own.createDirectory());
    ::chmod (own.getFullPathName().toRawUTF8(), 0700);
    const auto previousRoot = SystemStats::getEnvironmentVariable ("DULOX_USER_RUNTIME_ROOT", {});
    ::setenv ("DULOX_USER_RUNTIME_ROOT", root.getFullPathName().toRawUTF8(), 1);

    const auto otherSession = TestHome::getHome().getChildFile ("other-session");
    ASSERT_EQ (::mkdir (otherSession.getFullPathName().toRawUTF8(), 0700), 0);

    // The running copy, in the session ($XDG_RUNTIME_DIR is the test's own).
    std::atomic<int> broughtToFront { 0 };
    UpdaterInstanceLock first ("DuloxFirmwareUpdater", [&] { ++broughtToFront; });
    ASSERT_EQ (first.acquire(), UpdaterInstanceLock::Outcome::first) << first.getProblem();
    EXPECT_TRUE (own.getChildFile ("Dulox/DuloxFirmwareUpdater.lock").existsAsFile());

    StringPairArray display;
    display.set ("DISPLAY", TestHome::unreachableDisplay());
    StringPairArray elsewhere (display);
    elsewhere.set ("XDG_RUNTIME_DIR", otherSession.getFullPathName());

    const struct { const char* what; StringPairArray set; StringArray unset; } starts[] = {
        { "without $XDG_RUNTIME_DIR",      display,   { "XDG_RUNTIME_DIR" } },
        { "with another $XDG_RUNTIME_DIR", elsewhere, {} },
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

    ::setenv ("DULOX_USER_RUNTIME_ROOT", previousRoot.toRawUTF8(), 1);
    root.deleteRecursively();
}
