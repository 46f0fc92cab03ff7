// Starts a program as juce::ChildProcess does, with the same calls and the
// same meaning, but through posix_spawn.
//
// The framework's ChildProcess forks and then, in the child, builds the
// argument list on the heap before it calls exec. A fork copies only the
// thread that called it: a lock another thread held at that moment stays
// held in the child for good. glibc's own allocator mends its locks at a
// fork, the sanitizers' allocators (gcc 12) do not, so a test program,
// whose message, timer and port threads allocate all the time, now and then
// got a child that spun for ever on the allocator's lock before it ran
// anything, and the test waited for that child's output without end.
// posix_spawn runs nothing in the child but the exec.
//
// One difference: a child killed by a signal gives 128 plus the signal's
// number as its exit code, where the framework gives 0 and hides a crash.
#pragma once

#include <juce_core/juce_core.h>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

class SpawnedProcess
{
public:
    enum StreamFlags { wantStdOut = 1, wantStdErr = 2 };

    SpawnedProcess() = default;
    ~SpawnedProcess() { closeOutput(); }

    bool start (const juce::String& command, int streamFlags = wantStdOut | wantStdErr)
    {
        return start (juce::StringArray::fromTokens (command, true), streamFlags);
    }

    bool start (const juce::StringArray& arguments, int streamFlags = wantStdOut | wantStdErr)
    {
        closeOutput();
        pid = 0;
        status = -1;

        if (arguments.isEmpty())
            return false;

        // Everything the child needs is made here, before it exists.
        const auto program = arguments[0].unquoted().toStdString();
        std::vector<std::string> args;

        for (auto& a : arguments)
            if (a.isNotEmpty())
                args.push_back (a.toStdString());

        std::vector<char*> argv;

        for (auto& a : args)
            argv.push_back (a.data());

        argv.push_back (nullptr);

        int pipeEnds[2] = { -1, -1 };

        if (::pipe2 (pipeEnds, O_CLOEXEC) != 0)
            return false;

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);

        if ((streamFlags & wantStdOut) != 0)
            posix_spawn_file_actions_adddup2 (&actions, pipeEnds[1], STDOUT_FILENO);
        else
            posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);

        if ((streamFlags & wantStdErr) != 0)
            posix_spawn_file_actions_adddup2 (&actions, pipeEnds[1], STDERR_FILENO);
        else
            posix_spawn_file_actions_addopen (&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

        pid_t child = 0;
        const auto spawned = ::posix_spawnp (&child, program.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy (&actions);
        ::close (pipeEnds[1]);

        if (spawned != 0)
        {
            ::close (pipeEnds[0]);
            return false;
        }

        pid = child;
        outputFd = pipeEnds[0];
        return true;
    }

    bool isRunning() const
    {
        if (pid == 0)
            return false;

        if (status >= 0)
            return false;

        int state = 0;
        const auto reaped = ::waitpid (pid, &state, WNOHANG);

        if (reaped == 0)
            return true;

        if (reaped == pid)
            status = state;

        return false;
    }

    // Blocks until some output arrives or the child's end of the pipe is
    // closed (0 then).
    int readProcessOutput (void* destination, int numBytes)
    {
        if (outputFd < 0 || numBytes <= 0)
            return 0;

        for (;;)
        {
            const auto got = ::read (outputFd, destination, (size_t) numBytes);

            if (got >= 0)
                return (int) got;

            if (errno != EINTR)
                return 0;
        }
    }

    juce::String readAllProcessOutput()
    {
        juce::MemoryOutputStream result;

        for (;;)
        {
            char buffer[4096];
            const auto got = readProcessOutput (buffer, (int) sizeof (buffer));

            if (got <= 0)
                break;

            result.write (buffer, (size_t) got);
        }

        return result.toString();
    }

    bool waitForProcessToFinish (int timeoutMs) const
    {
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

        do
        {
            if (! isRunning())
                return true;

            juce::Thread::sleep (2);
        }
        while (timeoutMs < 0 || juce::Time::getMillisecondCounter() < deadline);

        return false;
    }

    juce::uint32 getExitCode() const
    {
        isRunning();

        if (status < 0)
            return 0;

        if (WIFEXITED (status))
            return (juce::uint32) WEXITSTATUS (status);

        if (WIFSIGNALED (status))
            return (juce::uint32) (128 + WTERMSIG (status));

        return 0;
    }

    bool kill()
    {
        if (pid == 0 || ! isRunning())
            return true;

        return ::kill (pid, SIGKILL) == 0;
    }

    pid_t getPid() const noexcept { return pid; }

private:
    void closeOutput()
    {
        if (outputFd >= 0)
            ::close (outputFd);

        outputFd = -1;
    }

    pid_t pid = 0;
    mutable int status = -1;   // as waitpid gave it, once the child has been reaped
    int outputFd = -1;

    JUCE_DECLARE_NON_COPYABLE (SpawnedProcess)
};
