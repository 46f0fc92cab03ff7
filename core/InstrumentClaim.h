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
//
// The user reaches the instrument from the editor that shows: a module whose
// shown editor waits for the instrument holds a second lock, "<modelName>
// instrument wanted.lock", while it waits. A module that holds the
// instrument while none of its users shows an editor (its instances kept
// for undo, or with their editors hidden) yields to it, and a module with
// no editor shown does not take an instrument let go while it is wanted.
// A module that yields marks the hand-over with a third lock, "<modelName>
// instrument handed", which it holds from before it lets go until it sees
// the instrument taken (or takes it back): the module that takes it learns
// that its editor was handed the instrument by a holder still there, not
// left it by one that closed.
#pragma once

#include <juce_core/juce_core.h>
#include "SingleInstanceLock.h"
#include <map>

class InstrumentClaim
{
public:
    explicit InstrumentClaim (const juce::String& modelName);

    // This module's claim on the instrument of that model.
    static InstrumentClaim& forThisModule (const juce::String& modelName);

    // The claim an instance made now takes its share of: its module's,
    // unless a test stands in another module's (the other plug-in variant,
    // whose statics are its own) with setForNewInstances.
    static InstrumentClaim& forNewInstance (const juce::String& modelName);
    static void setForNewInstances (InstrumentClaim* claim);

    // Adds a user (an instance that talks to the instrument), whose editor
    // shows or not. True when this module holds the instrument now, also
    // when it did already; false when another module or process holds it,
    // or when it is free but wanted by an editor shown elsewhere or by
    // another user of this module, and this user's editor does not show.
    // Where no lock can be taken (the runtime folder is refused) nothing
    // can be shared and every module may talk: that is logged once. Any
    // thread; never waits.
    bool take (const void* user, bool editorShown = false);

    // Removes a user; the instrument is let go when no user is left.
    void giveUp (const void* user);

    // The users are about to yield the instrument to an editor shown
    // elsewhere (see shouldYield): the hand-over is marked until the
    // instrument is seen taken, or taken back.
    void markHandOver();

    // Whether this module's hold of the instrument began with a hand-over
    // from a module that yielded it (see markHandOver). True once per hold.
    bool takeHandOver();

    bool isHeld() const;
    bool hasUser (const void* user) const;

    // Whether a user's editor shows, as last seen.
    void setEditorShown (const void* user, bool shown);

    // A shown editor's instance waits for the instrument another module
    // holds (true), or no longer does (false). The module holds the wanted
    // lock while any of its instances waits so.
    void want (const void* user, bool wanted);

    // This module holds the instrument, none of its users' editors shows,
    // and an editor shown elsewhere waits for it: its users give it up.
    bool shouldYield() const;

    // Whether the user was told that another editor holds the instrument,
    // since this module last held it: the first caller gets true, later
    // ones false, until the module holds it again.
    bool shouldTellUser();

    // The warning's words.
    static juce::String warningText (const juce::String& modelName);

private:
    bool isWantedElsewhere() const;
    bool wantedByAnotherUser (const void* user) const;

    mutable juce::CriticalSection lock;
    SingleInstanceLock file, wanted, handed;
    std::map<const void*, bool> users;        // and whether each one's editor shows
    juce::Array<const void*> wanters;
    bool refusedLogged = false;
    bool told = false;
    bool handedOver = false;

    JUCE_DECLARE_NON_COPYABLE (InstrumentClaim)
};
