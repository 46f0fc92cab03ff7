// Runs a program (often this very test binary, with a filter) as a child
// process and reports how it ended, signals included, with everything it
// wrote on standard output and standard error. The framework's ChildProcess
// reads a death by signal as exit code 0, which would hide a crash.
#pragma once

#include <juce_core/juce_core.h>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

struct ChildRun
{
    int status = -1;          // as waitpid gives it; -1 when it could not start
    bool timedOut = false;
    juce::String output;      // standard output and standard error, interleaved

    bool exitedWith (int code) const   { return ! timedOut && status >= 0 && WIFEXITED (status) && WEXITSTATUS (status) == code; }

    juce::String describe() const
    {
        if (status < 0)        return "did not start";
        if (timedOut)          return "timed out and was killed";
        if (WIFSIGNALED (status)) return "died of signal " + juce::String (WTERMSIG (status)) + " (" + juce::String (::strsignal (WTERMSIG (status))) + ")";
        return "exited with status " + juce::String (WEXITSTATUS (status));
    }

    // The environment is this process's, with the given variables set and
    // those in `unset` removed. The bound only catches a child that hangs: a
    // test process's whole run (a sanitized start, its test, the leak check
    // at its exit) took 45 s and more on a busy machine.
    static ChildRun run (const juce::StringArray& arguments,
                         const juce::StringPairArray& set = {},
                         const juce::StringArray& unset = {},
                         int timeoutMs = 300000)
    {
        ChildRun result;
        const auto outputFile = juce::File::createTempFile (".child-output");

        std::vector<std::string> environment;

        for (auto** e = environ; *e != nullptr; ++e)
        {
            const juce::String entry (*e);
            const auto name = entry.upToFirstOccurrenceOf ("=", false, false);

            if (! unset.contains (name) && ! set.containsKey (name))
                environment.push_back (*e);
        }

        for (auto& name : set.getAllKeys())
            environment.push_back ((name + "=" + set[name]).toStdString());

        std::vector<std::string> args;

        for (auto& a : arguments)
            args.push_back (a.toStdString());

        std::vector<char*> argv, envp;

        for (auto& a : args)         argv.push_back (a.data());
        for (auto& e : environment)  envp.push_back (e.data());

        argv.push_back (nullptr);
        envp.push_back (nullptr);

        const int fd = ::open (outputFile.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);

        if (fd < 0)
            return result;

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_adddup2 (&actions, fd, 1);
        posix_spawn_file_actions_adddup2 (&actions, fd, 2);
        posix_spawn_file_actions_addopen (&actions, 0, "/dev/null", O_RDONLY, 0);

        pid_t pid = 0;
        const auto spawned = ::posix_spawn (&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy (&actions);
        ::close (fd);

        if (spawned != 0)
        {
            outputFile.deleteFile();
            return result;
        }

        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

        for (;;)
        {
            int status = 0;

            if (::waitpid (pid, &status, WNOHANG) == pid)
            {
                result.status = status;
                break;
            }

            if (juce::Time::getMillisecondCounter() > deadline)
            {
                ::kill (pid, SIGKILL);
                ::waitpid (pid, &status, 0);
                result.status = status;
                result.timedOut = true;
                break;
            }

            juce::Thread::sleep (20);
        }

        result.output = outputFile.loadFileAsString();
        outputFile.deleteFile();
        return result;
    }

    // This test binary again, running only the named test.
    static juce::StringArray thisTestOnly (const char* testName)
    {
        return { juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName(),
                 juce::String ("--gtest_filter=") + testName };
    }
};
