// One copy of the updater per user: the first copy holds a lock file in the
// user's runtime folder (RuntimeFolder) and listens on a socket beside it; a second copy
// finds the lock taken, asks the first copy to bring its window to the front,
// waits for it to answer and ends.
#pragma once

#include <juce_events/juce_events.h>

class UpdaterInstanceLock : private juce::Thread
{
public:
    // bringToFront runs on the message thread when a second copy asks.
    UpdaterInstanceLock (const juce::String& name, std::function<void()> bringToFront);
    ~UpdaterInstanceLock() override;

    enum class Outcome { first, second, unavailable };

    // Takes the lock, or, when another copy of this user holds it, asks that
    // copy to come to the front (waiting up to timeoutMs for its answer).
    Outcome acquire (int timeoutMs = 3000);

    // Why the lock could not be used (Outcome::unavailable).
    const juce::String& getProblem() const  { return problem; }

private:
    void run() override;

    juce::String name, problem;
    std::function<void()> bringToFront;
    juce::File folder;
    int lockFd = -1, listenFd = -1;
};
