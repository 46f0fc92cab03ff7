// A program run as a child of this process that holds nothing of this
// process's own: every descriptor above standard input, output and error is
// closed in the child before the program runs (a host's sockets and files
// would otherwise stay open in it, and outlive the host). Its standard
// output and error go to /dev/null.
#pragma once

#include <juce_core/juce_core.h>
#include <sys/types.h>

class ChildProgram
{
public:
    ChildProgram() = default;
    ~ChildProgram();

    // arguments[0] is the program's path; no shell is involved.
    bool start (const juce::StringArray& arguments);

    bool isRunning();
    bool waitForProcessToFinish (int timeoutMs);
    void kill();

    // In a child between fork and exec (only calls that are safe there):
    // closes every descriptor from `first` up but `keep` (-1: none).
    static void closeDescriptorsFrom (int first, int keep, int maxDescriptors) noexcept;

    // What closeDescriptorsFrom needs, taken before the fork.
    static int maxDescriptors() noexcept;

private:
    pid_t pid = -1;
    bool finished = false;

    JUCE_DECLARE_NON_COPYABLE (ChildProgram)
};
