// Kills one process a test started. A pid of 0 or less (a log line not yet
// written, an empty list) would signal the whole process group or every
// process of the user, the test runner among them; 1 is init and the test's
// own pid is the runner's child: any of these fails the test and nothing is
// signalled.
#pragma once

#include <gtest/gtest.h>
#include <csignal>
#include <unistd.h>

inline bool killTestProcess (int pid)
{
    if (pid <= 1 || pid == (int) ::getpid())
    {
        ADD_FAILURE() << "refused to kill pid " << pid << ": not a process the test started";
        return false;
    }

    return ::kill (pid, SIGKILL) == 0;
}
