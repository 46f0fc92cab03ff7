/*
 * Runs an external program with fork and execv and follows it by its process id. isRunning polls
 * with a non-blocking waitpid, which also reaps the ended child, and waitForProcessToFinish and
 * kill both act through that poll.
 */
#include "ChildProgram.h"
#include <csignal>
#include <fcntl.h>
#include <limits>
#include <sys/wait.h>
#include <unistd.h>

using namespace juce;

ChildProgram::~ChildProgram()
{
    isRunning();   // a program that has ended leaves no zombie
}

int ChildProgram::maxDescriptors() noexcept
{
    // sysconf gives -1 when it has no limit to report; the floor of 1024 then bounds the fallback
    // close loop.
    return (int) jmax (1024L, ::sysconf (_SC_OPEN_MAX));
}

void ChildProgram::closeDescriptorsFrom (int first, int keep, int maxDescriptors) noexcept
{
    const auto closeRange = [maxDescriptors] (int from, int to)
    {
        if (from > to)
            return;

        if (::close_range ((unsigned int) from, (unsigned int) to, 0) == 0)
            return;

        // Kernels before 5.9 have no close_range.
        for (int fd = from; fd <= to && fd < maxDescriptors; ++fd)
            ::close (fd);
    };

    // With first 3 and keep 5, descriptors 3 to 4 and 6 upward are closed; keep -1, being below
    // first, closes everything from first.
    if (keep >= first)
    {
        closeRange (first, keep - 1);
        closeRange (keep + 1, std::numeric_limits<int>::max());
    }
    else
    {
        closeRange (first, std::numeric_limits<int>::max());
    }
}

bool ChildProgram::start (const StringArray& arguments)
{
    // pid is set only here and never cleared, so each object starts at most one program.
    if (arguments.isEmpty() || pid > 0)
        return false;

    // Everything the child needs is made before the fork.
    std::vector<std::string> strings;

    for (auto& a : arguments)
        strings.push_back (a.toStdString());

    std::vector<char*> argv;

    for (auto& a : strings)
        argv.push_back (const_cast<char*> (a.c_str()));

    argv.push_back (nullptr);
    const int limit = maxDescriptors();

    const auto child = ::fork();

    if (child < 0)
        return false;

    if (child == 0)
    {
        const int devNull = ::open ("/dev/null", O_WRONLY);

        // If /dev/null cannot be opened, the child keeps the parent's output and error; the
        // /dev/null descriptor itself is 3 or more, so it is closed with the rest.
        if (devNull >= 0)
        {
            ::dup2 (devNull, STDOUT_FILENO);
            ::dup2 (devNull, STDERR_FILENO);
        }

        // When exec fails, _exit with 127 ends the child without running exit handlers or flushing
        // stdio buffers copied from the parent.
        closeDescriptorsFrom (3, -1, limit);
        ::execv (argv[0], argv.data());
        ::_exit (127);
    }

    pid = child;
    finished = false;
    return true;
}

bool ChildProgram::isRunning()
{
    if (pid <= 0 || finished)
        return false;

    int status = 0;
    // Any nonzero result, the reaped pid or -1 for an error, counts as ended, and finished stops
    // any further waitpid.
    const auto result = ::waitpid (pid, &status, WNOHANG);

    if (result == 0)
        return true;

    finished = true;
    return false;
}

bool ChildProgram::waitForProcessToFinish (int timeoutMs)
{
    const auto end = Time::getMillisecondCounter() + (uint32) jmax (0, timeoutMs);

    while (isRunning())
    {
        if (Time::getMillisecondCounter() >= end)
            return false;

        Thread::sleep (2);
    }

    return true;
}

void ChildProgram::kill()
{
    // The killed child is not reaped here; the next isRunning, or the destructor, collects it.
    if (isRunning())
        ::kill (pid, SIGKILL);
}
