// Which editor talks to the instrument when several are loaded by one user
// at once: the two plug-in variants in one host (two modules, each with its
// own statics, so each keeps its own active instance), or instances in
// several hosts. The instrument has one edit buffer and the port-handler
// program serves one client, so one module at a time holds it.
//
// The claim is a lock on "<modelName> instrument.lock" in the user's runtime
// folder (SingleInstanceLock). Each module has its own claim object and so
// its own open file: two modules in one process exclude each other as two
// processes do, and the kernel lets go of the lock however the process ends.
// A module holds the lock while at least one of its instances talks to the
// instrument; among its own instances the active-place rules decide.
//
// Taking never waits: a lock held elsewhere is refused at once, and those
// refused look again from time to time (a processor timer).
#pragma once

#include <juce_core/juce_core.h>
#include "SingleInstanceLock.h"

class InstrumentClaim
{
public:
    explicit InstrumentClaim (const juce::String& modelName);

    // This module's claim on the instrument of that model.
    static InstrumentClaim& forThisModule (const juce::String& modelName);

    // Adds a user (an instance that talks to the instrument). True when this
    // module holds the instrument now, also when it did already; false when
    // another module or process holds it. Where no lock can be taken (the
    // runtime folder is refused) nothing can be shared and every module may
    // talk: that is logged once. Any thread; never waits.
    bool take (const void* user);

    // Removes a user; the instrument is let go when no user is left.
    void giveUp (const void* user);

    bool isHeld() const;
    bool hasUser (const void* user) const;

    // Whether the user was told that another editor holds the instrument,
    // since this module last held it: the first caller gets true, later
    // ones false, until the module holds it again.
    bool shouldTellUser();

    // The warning's words.
    static juce::String warningText (const juce::String& modelName);

private:
    mutable juce::CriticalSection lock;
    SingleInstanceLock file;
    juce::Array<const void*> users;
    bool refusedLogged = false;
    bool told = false;

    JUCE_DECLARE_NON_COPYABLE (InstrumentClaim)
};
