#include "UpdaterInstanceLock.h"
#include "UserRuntimeFolder.h"
#include "UpdaterFixtures.h"
#include "TestHome.h"
#include <sys/stat.h>
#include <thread>

using namespace juce;
using namespace UpdaterTest;

namespace
{
    struct RuntimeFolder : ::testing::Test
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

TEST_F (RuntimeFolder, IsTheUsersOwnAndRefusedWhenOthersMayWriteIt)
{
    String why;
    const auto folder = UserRuntimeFolder::get (&why);
    ASSERT_EQ (folder, runtime.getChildFile ("Dulox")) << why;
    EXPECT_EQ (modeOf (folder), 0700);

    chmod (folder.getFullPathName().toRawUTF8(), 0770);
    EXPECT_EQ (UserRuntimeFolder::get (&why), File());
    EXPECT_TRUE (why.contains ("written by other users")) << why;

    folder.deleteRecursively();
    runtime.getChildFile ("elsewhere").createDirectory();
    ASSERT_TRUE (runtime.getChildFile ("elsewhere").createSymbolicLink (folder, true));
    EXPECT_EQ (UserRuntimeFolder::get (&why), File());
    EXPECT_TRUE (why.contains ("not a folder")) << why;
}

// A second copy finds the lock taken, asks the first to come to the front and
// waits for it; once the first copy ends, the next one takes the lock.
TEST_F (RuntimeFolder, ASecondCopyBringsTheFirstToTheFront)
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
