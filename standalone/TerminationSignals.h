// SIGTERM (what a desktop sends at logout) and SIGINT (Ctrl-C) end the app
// the way closing its window does: the handler only writes a byte into a
// pipe of its own, and the message thread, woken by that pipe, asks the app
// to quit. Its shutdown then runs whole: a bank being written is finished and
// the preferences are saved. A second signal of the same kind, while that
// shutdown runs, ends the process at once.
#pragma once

#include <juce_events/juce_events.h>
#include <csignal>
#include <functional>

class TerminationSignals
{
public:
    // Installs the handlers; onSignal runs on the message thread. Made on
    // the message thread, while the message loop exists.
    explicit TerminationSignals (std::function<void()> onSignal);

    // Puts the previous handlers back.
    ~TerminationSignals();

private:
    static void handle (int signalNumber);
    void readPipe();

    std::function<void()> onSignal;
    int readEnd = -1, writeEnd = -1;
    struct sigaction previousTerm {}, previousInt {};

    JUCE_DECLARE_NON_COPYABLE (TerminationSignals)
};
