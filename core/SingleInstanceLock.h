// The one-copy rule of a program, kept by a lock file in the user's runtime
// folder (RuntimeFolder): "<folder>/<key>.lock". The lock belongs to the open
// file, so it goes with the process however it ends. A lock file that is not
// this user's own regular file is replaced, never opened; processes taking
// the lock at once never both hold it, whatever was at the path.
#pragma once

#include <juce_core/juce_core.h>

class SingleInstanceLock
{
public:
    explicit SingleInstanceLock (const juce::String& key);
    ~SingleInstanceLock();

    enum class Outcome
    {
        acquired,        // this object holds the lock
        heldElsewhere,   // another process (or another object) holds it
        refused          // no lock can be taken here: getProblem() says why
    };

    // Takes the lock when it is free. Only a lock that another holder
    // really has gives heldElsewhere; a refused runtime folder, a lock file
    // that cannot be made or locked, gives refused.
    Outcome acquire();

    // Why the last acquire() was refused, naming the folder or the file.
    juce::String getProblem() const  { return problem; }

    // True when this object now holds the lock; false when another process
    // (or another object) holds it, or the runtime folder is refused.
    bool tryAcquire()  { return acquire() == Outcome::acquired; }
    void release();
    bool isHeld() const  { return descriptor >= 0; }

    // Whether another object or process holds the lock now, without taking
    // it: a look takes a shared lock for a moment, so two lookers never
    // disturb each other (a holder's acquire() may be refused while a look
    // is under way). False when this object holds it, or when no lock can
    // be taken here.
    bool isHeldElsewhere() const;

    juce::String getPath() const;

private:
    const juce::String key;
    juce::String problem;
    int descriptor = -1;

    JUCE_DECLARE_NON_COPYABLE (SingleInstanceLock)
};
