// The tests' way of starting a program: a child started while the test
// program's other threads allocate and free all the time runs and ends, and
// how a child ended is told as it happened.
#include "SpawnedProcess.h"
#include "InChildProcess.h"
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace juce;

namespace
{
    // Allocations from many different call paths (a new path makes the
    // sanitizer record a new stack) handed to another thread to free (which
    // moves memory between the threads' caches and the shared allocator),
    // so the allocator's shared locks are taken all the time.
    template <int side>
    __attribute__ ((noinline)) void* allocateAlong (int depth, uint32 path)
    {
        if (depth == 0)
            return std::malloc ((size_t) (16 + 16 * side) + (path % 4000));

        auto* p = (path & 1) != 0 ? allocateAlong<side> (depth - 1, path >> 1)
                                  : allocateAlong<1 - side> (depth - 1, path >> 1);
        asm volatile ("" ::: "memory");
        return p;
    }

    struct AllocatingThreads
    {
        explicit AllocatingThreads (int pairs)
        {
            for (int i = 0; i < pairs; ++i)
            {
                auto queue = std::make_shared<Hand>();
                threads.emplace_back ([this, queue, i]
                {
                    Random random (i + 1);

                    while (! stop)
                    {
                        std::vector<void*> batch;

                        for (int n = 0; n < 256; ++n)
                            batch.push_back (allocateAlong<0> (random.nextInt ({ 4, 22 }), (uint32) random.nextInt()));

                        queue->put (std::move (batch));
                    }

                    queue->put ({});
                });
                threads.emplace_back ([queue]
                {
                    for (;;)
                    {
                        auto batch = queue->take();

                        if (batch.empty())
                            return;

                        for (auto* p : batch)
                            std::free (p);
                    }
                });
            }
        }

        ~AllocatingThreads()
        {
            stop = true;

            for (auto& t : threads)
                t.join();
        }

        struct Hand
        {
            void put (std::vector<void*> batch)
            {
                std::unique_lock<std::mutex> lock (mutex);
                room.wait (lock, [this] { return batches.size() < 8; });
                batches.push_back (std::move (batch));
                ready.notify_one();
            }

            std::vector<void*> take()
            {
                std::unique_lock<std::mutex> lock (mutex);
                ready.wait (lock, [this] { return ! batches.empty(); });
                auto batch = std::move (batches.front());
                batches.erase (batches.begin());
                room.notify_one();
                return batch;
            }

            std::mutex mutex;
            std::condition_variable ready, room;
            std::vector<std::vector<void*>> batches;
        };

        std::atomic<bool> stop { false };
        std::vector<std::thread> threads;
    };
}

TEST (SpawnedProcess, AChildStartedWhileOtherThreadsAllocateRunsAndEnds)
{
    // A child that never ends would keep this test for good: it runs in a
    // process of its own, which is killed if it takes too long.
    DULOX_IN_CHILD_PROCESS (240000);

    AllocatingThreads busy (3);

    for (int i = 0; i < 150; ++i)
    {
        SpawnedProcess child;
        ASSERT_TRUE (child.start (StringArray { "/bin/echo", "run " + String (i) }));
        const auto output = child.readAllProcessOutput();
        ASSERT_TRUE (child.waitForProcessToFinish (30000));
        ASSERT_EQ (output.trim(), "run " + String (i));
        ASSERT_EQ (child.getExitCode(), 0u);
    }
}

TEST (SpawnedProcess, TellsWhatTheChildWroteAndHowItEnded)
{
    struct Case { const char* script; int flags; const char* output; uint32 exitCode; };
    const Case cases[] = {
        { "echo out; echo err >&2; exit 3", SpawnedProcess::wantStdOut | SpawnedProcess::wantStdErr, "out\nerr", 3 },
        { "echo out; echo err >&2",         SpawnedProcess::wantStdOut,                              "out",      0 },
        { "echo out; echo err >&2",         SpawnedProcess::wantStdErr,                              "err",      0 },
        { "echo out; exit 1",               0,                                                        "",         1 },
        // A crash is not an ordinary end.
        { "echo out; kill -SEGV $$",        SpawnedProcess::wantStdOut,                              "out",      128 + SIGSEGV },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.script);
        SpawnedProcess child;
        ASSERT_TRUE (child.start (StringArray { "sh", "-c", c.script }, c.flags));
        EXPECT_EQ (child.readAllProcessOutput().trim(), c.output);
        ASSERT_TRUE (child.waitForProcessToFinish (30000));
        EXPECT_FALSE (child.isRunning());
        EXPECT_EQ (child.getExitCode(), c.exitCode);
    }

    SpawnedProcess sleeper;
    ASSERT_TRUE (sleeper.start (StringArray { "sleep", "60" }, 0));
    EXPECT_FALSE (sleeper.waitForProcessToFinish (50));
    EXPECT_TRUE (sleeper.isRunning());
    EXPECT_TRUE (sleeper.kill());
    ASSERT_TRUE (sleeper.waitForProcessToFinish (30000));
    EXPECT_EQ (sleeper.getExitCode(), 128u + SIGKILL);

    SpawnedProcess missing;
    EXPECT_FALSE (missing.start (StringArray { "/nonexistent/program" }));
}
