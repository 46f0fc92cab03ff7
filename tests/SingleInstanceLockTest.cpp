// The one-copy lock taken by two real processes at once: whatever was at the
// lock's path before (nothing, a FIFO, a link), never do both hold it.
#include <gtest/gtest.h>
#include "SingleInstanceLock.h"
#include "TestHome.h"
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

using namespace juce;

namespace
{
    constexpr const char* racerStartVariable = "DULOX_LOCK_RACER_START";
    constexpr const char* racerTempVariable = "DULOX_LOCK_RACER_TEMP";
    constexpr const char* racerRootVariable = "DULOX_LOCK_RACER_ROOT";
    constexpr const char* lockKey = "Dulox lock race";

    // A round's start, shared by the test and its racers through a mapped
    // file: both racers wait for the same number, so they take the lock at
    // the same moment, each after a short delay of its own.
    struct StartLine
    {
        std::atomic<int>* round = nullptr;

        bool map (const File& file, bool create)
        {
            const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDWR | O_CLOEXEC | (create ? O_CREAT | O_TRUNC : 0), 0600);

            if (fd < 0 || (create && ::ftruncate (fd, 4096) != 0))
                return false;

            void* memory = ::mmap (nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
            ::close (fd);

            if (memory == MAP_FAILED)
                return false;

            round = static_cast<std::atomic<int>*> (memory);
            return true;
        }

        // False when the test did not start the round within a minute.
        bool waitFor (int number) const
        {
            const auto deadline = Time::getMillisecondCounter() + 60000;

            while (round->load() != number)
                if (Time::getMillisecondCounter() > deadline)
                    return false;

            return true;
        }
    };

    // The commands a racer takes on its standard input, one byte each, and
    // answers on descriptor 3: 'g' takes the lock once the next round starts
    // (answer 'A' acquired, 'H' held elsewhere, 'R' refused), 'r' lets it go
    // (answer 'k').
    File startFile()   { return TestHome::getHome().getChildFile ("lock-race-start"); }

    struct LockRacer
    {
        pid_t pid = -1;
        int commands = -1, answers = -1;

        bool start()
        {
            int in[2], out[2];

            if (::pipe2 (in, O_CLOEXEC) != 0 || ::pipe2 (out, O_CLOEXEC) != 0)
                return false;

            setenv (racerStartVariable, startFile().getFullPathName().toRawUTF8(), 1);
            setenv (racerTempVariable, getenv ("DULOX_TEMP_ROOT"), 1);
            setenv (racerRootVariable, getenv ("DULOX_USER_RUNTIME_ROOT"), 1);

            const auto program = File::getSpecialLocation (File::currentExecutableFile).getFullPathName().toStdString();
            std::string filter = "--gtest_filter=SingleInstanceLockRacer.AnswersCommands";
            char* argv[] = { const_cast<char*> (program.c_str()), filter.data(), nullptr };

            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init (&actions);
            posix_spawn_file_actions_adddup2 (&actions, in[0], 0);
            posix_spawn_file_actions_adddup2 (&actions, out[1], 3);
            posix_spawn_file_actions_addopen (&actions, 1, "/dev/null", O_WRONLY, 0);
            const bool spawned = ::posix_spawn (&pid, argv[0], &actions, nullptr, argv, environ) == 0;
            posix_spawn_file_actions_destroy (&actions);
            unsetenv (racerStartVariable);
            unsetenv (racerTempVariable);
            unsetenv (racerRootVariable);

            ::close (in[0]);
            ::close (out[1]);
            commands = in[1];
            answers = out[0];
            return spawned;
        }

        bool send (char command)   { return ::write (commands, &command, 1) == 1; }

        // The answer, or 0 when the racer ended (a racer that hangs is ended
        // by the test's own time limit, as any hanging test).
        char answer()
        {
            char c = 0;

            while (::read (answers, &c, 1) < 0 && errno == EINTR) {}

            return c;
        }

        ~LockRacer()
        {
            if (commands >= 0)
                ::close (commands);   // end of input: the racer ends

            if (pid > 0)
            {
                int status = 0;
                ::waitpid (pid, &status, 0);
            }

            if (answers >= 0)
                ::close (answers);
        }
    };
}

// Runs only as a second process of the race below.
TEST (SingleInstanceLockRacer, AnswersCommands)
{
    const auto* start = getenv (racerStartVariable);
    const auto* temp = getenv (racerTempVariable);
    const auto* root = getenv (racerRootVariable);

    if (start == nullptr || temp == nullptr || root == nullptr)
        GTEST_SKIP() << "runs only as a racer of SingleInstanceLock.TwoProcessesNeverBothHoldTheLock";

    // The racing process's own test home would give it a folder of its own.
    setenv ("DULOX_TEMP_ROOT", temp, 1);
    setenv ("DULOX_USER_RUNTIME_ROOT", root, 1);

    StartLine line;
    ASSERT_TRUE (line.map (File (start), false));
    SingleInstanceLock lock (lockKey);
    char command = 0;
    int round = 0;

    while (::read (0, &command, 1) == 1)
    {
        char reply = 'k';

        if (command == 'g')
        {
            ASSERT_TRUE (line.waitFor (++round));

            // Up to some microseconds apart: over the rounds every overlap
            // of the two processes' steps comes up.
            for (volatile int spin = Random::getSystemRandom().nextInt (400); spin > 0; spin = spin - 1) {}

            const auto outcome = lock.acquire();
            reply = outcome == SingleInstanceLock::Outcome::acquired ? 'A' : outcome == SingleInstanceLock::Outcome::heldElsewhere ? 'H' : 'R';
        }
        else
        {
            lock.release();
        }

        ASSERT_EQ (::write (3, &reply, 1), 1);
    }
}

TEST (SingleInstanceLock, TwoProcessesNeverBothHoldTheLock)
{
    const auto path = SingleInstanceLock (lockKey).getPath().toStdString();
    ASSERT_FALSE (path.empty());
    const auto elsewhere = TestHome::getHome().getChildFile ("lock-race-target");
    ASSERT_TRUE (elsewhere.replaceWithText ("keep"));

    struct Case { const char* what; std::function<void()> prepare; };
    const Case cases[] = {
        { "a clean path", [] {} },
        { "a FIFO at the path", [&] { ASSERT_EQ (::mkfifo (path.c_str(), 0600), 0); } },
        { "a link at the path", [&] { ASSERT_EQ (::symlink (elsewhere.getFullPathName().toRawUTF8(), path.c_str()), 0); } },
    };

    StartLine line;
    ASSERT_TRUE (line.map (startFile(), true));
    LockRacer first, second;
    ASSERT_TRUE (first.start());
    ASSERT_TRUE (second.start());
    int started = 0;

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        int bothHeld = 0, noneHeld = 0;

        for (int round = 0; round < 500; ++round)
        {
            ::unlink (path.c_str());
            c.prepare();

            ASSERT_TRUE (first.send ('g') && second.send ('g'));
            line.round->store (++started);
            const char a = first.answer(), b = second.answer();
            ASSERT_TRUE ((a == 'A' || a == 'H') && (b == 'A' || b == 'H')) << "answers " << (int) a << ", " << (int) b;

            bothHeld += a == 'A' && b == 'A';
            noneHeld += a != 'A' && b != 'A';

            ASSERT_TRUE (first.send ('r') && second.send ('r'));
            ASSERT_EQ (first.answer(), 'k');
            ASSERT_EQ (second.answer(), 'k');
        }

        EXPECT_EQ (bothHeld, 0) << "rounds in which both processes held the lock, of 500";
        EXPECT_EQ (noneHeld, 0) << "rounds in which neither held the lock, of 500";
        EXPECT_EQ (elsewhere.loadFileAsString(), "keep");
    }
}

// A look at the lock tells whether another object holds it, without taking
// it or leaving anything behind.
TEST (SingleInstanceLock, ALookSeesAnotherHolderAndNeverTakesTheLock)
{
    SingleInstanceLock holder ("Dulox looked at"), looker ("Dulox looked at");
    EXPECT_FALSE (looker.isHeldElsewhere());

    ASSERT_TRUE (holder.tryAcquire());
    EXPECT_TRUE (looker.isHeldElsewhere());
    EXPECT_FALSE (holder.isHeldElsewhere()) << "its own lock is not held elsewhere";
    EXPECT_TRUE (holder.isHeld());

    holder.release();
    EXPECT_FALSE (looker.isHeldElsewhere());
    EXPECT_TRUE (looker.tryAcquire()) << "a look left the lock taken";
}
