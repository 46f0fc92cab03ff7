// The one-copy rule of a program, kept by a lock file in the user's runtime
// folder (RuntimeFolder): "<folder>/<key>.lock". The lock belongs to the open
// file, so it goes with the process however it ends. A lock file that is not
// this user's own regular file is replaced, never opened.
#pragma once

#include <juce_core/juce_core.h>

class SingleInstanceLock
{
public:
    explicit SingleInstanceLock (const juce::String& key);
    ~SingleInstanceLock();

    // True when this object now holds the lock; false when another process
    // (or another object) holds it, or the runtime folder is refused.
    bool tryAcquire();
    void release();
    bool isHeld() const  { return descriptor >= 0; }

    juce::String getPath() const;

private:
    const juce::String key;
    int descriptor = -1;

    JUCE_DECLARE_NON_COPYABLE (SingleInstanceLock)
};
