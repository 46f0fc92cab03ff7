// A test's capture of its own standard error, for what a framework reports
// there (its assertions) while the test runs.
#pragma once

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>
#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// What the process writes to its standard error meanwhile (the framework,
// a loaded plug-in's too, reports its assertions there). A program of its
// own (tee) passes it on to the real standard error as it comes and keeps a
// copy: should the process die, what it wrote last (a sanitizer's report of
// the crash, its stack) still reaches the log.
class StandardErrorCapture
{
public:
    StandardErrorCapture()
    {
        int ends[2];

        if (::pipe2 (ends, O_CLOEXEC) != 0)
        {
            ADD_FAILURE() << "no pipe for standard error";
            return;
        }

        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init (&actions);
        ::posix_spawn_file_actions_adddup2 (&actions, ends[0], STDIN_FILENO);
        ::posix_spawn_file_actions_adddup2 (&actions, STDERR_FILENO, STDOUT_FILENO);
        const auto path = copy.getFullPathName().toStdString();
        char* const arguments[] = { const_cast<char*> ("tee"), const_cast<char*> (path.c_str()), nullptr };
        const auto spawned = ::posix_spawnp (&tee, "tee", &actions, nullptr, arguments, environ);
        ::posix_spawn_file_actions_destroy (&actions);
        ::close (ends[0]);

        if (spawned != 0)
        {
            ::close (ends[1]);
            ADD_FAILURE() << "tee did not start";
            return;
        }

        std::fflush (stderr);
        saved = ::fcntl (STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
        ::dup2 (ends[1], STDERR_FILENO);
        ::close (ends[1]);
    }

    ~StandardErrorCapture() { finish(); }

    // Standard error is the process's own again; what was written to it
    // meanwhile. A program the plug-in started may still hold the pipe,
    // so the copy is read once tee has passed on a mark written last.
    juce::String finish()
    {
        if (saved < 0)
            return text;

        const auto mark = "stderr capture ends " + juce::Uuid().toString();
        std::fprintf (stderr, "%s\n", mark.toRawUTF8());
        std::fflush (stderr);
        ::dup2 (saved, STDERR_FILENO);
        ::close (saved);
        saved = -1;

        for (const auto end = juce::Time::getMillisecondCounter() + 30000; juce::Time::getMillisecondCounter() < end;)
        {
            text = copy.loadFileAsString();

            if (text.contains (mark))
                break;

            juce::Thread::sleep (20);
        }

        int status = 0;
        ::waitpid (tee, &status, WNOHANG);
        copy.deleteFile();
        return text = text.upToFirstOccurrenceOf (mark, false, false);
    }

private:
    juce::File copy = juce::File::createTempFile ("stderr");
    pid_t tee = -1;
    int saved = -1;
    juce::String text;
};
