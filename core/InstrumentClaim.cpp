#include "InstrumentClaim.h"
#include <atomic>
#include <map>
#include <utility>

using namespace juce;

InstrumentClaim::InstrumentClaim (const String& modelName)
    : file (modelName + " instrument"), wanted (modelName + " instrument wanted"), handed (modelName + " instrument handed") {}

InstrumentClaim& InstrumentClaim::forThisModule (const String& modelName)
{
    // Statics of this module: the other variant's module has its own.
    static CriticalSection mapLock;
    static std::map<String, std::unique_ptr<InstrumentClaim>> claims;

    const ScopedLock sl (mapLock);
    auto& claim = claims[modelName];

    if (claim == nullptr)
        claim = std::make_unique<InstrumentClaim> (modelName);

    return *claim;
}

static std::atomic<InstrumentClaim*> claimForNewInstances { nullptr };

InstrumentClaim& InstrumentClaim::forNewInstance (const String& modelName)
{
    if (auto* claim = claimForNewInstances.load())
        return *claim;

    return forThisModule (modelName);
}

void InstrumentClaim::setForNewInstances (InstrumentClaim* claim)
{
    claimForNewInstances = claim;
}

bool InstrumentClaim::take (const void* user, bool editorShown)
{
    const ScopedLock sl (lock);

    if (! file.isHeld())
    {
        // Let go for an editor that shows, elsewhere or in this module: it
        // is that editor's. A user of this module whose editor does not
        // show would take the port-handler program's pipe with it, and
        // leave the shown editor none.
        if (! editorShown && (isWantedElsewhere() || wantedByAnotherUser (user)))
            return false;

        // The mark of a hand-over is looked at before taking: the module
        // that yielded keeps it until it sees the instrument taken.
        const bool markedHandedOver = handed.isHeldElsewhere();
        const auto outcome = file.acquire();

        // Taken elsewhere, or back here: a mark of this module's own has
        // done its work.
        handed.release();

        if (outcome == SingleInstanceLock::Outcome::heldElsewhere)
            return false;

        handedOver = markedHandedOver;

        if (outcome == SingleInstanceLock::Outcome::refused && ! refusedLogged)
        {
            refusedLogged = true;
            Logger::writeToLog ("The instrument cannot be shared with other editors (" + file.getProblem()
                                + "): this one talks to it whatever the others do.");
        }

        told = false;
    }
    else
    {
        // Still held here: nothing was handed over.
        handed.release();
    }

    users[user] = editorShown;
    want (user, false);
    return true;
}

void InstrumentClaim::giveUp (const void* user)
{
    const ScopedLock sl (lock);
    users.erase (user);

    if (users.empty())
        file.release();
}

void InstrumentClaim::markHandOver()
{
    const ScopedLock sl (lock);

    // Taking the mark may be refused for a moment while another module
    // looks at it: then the instrument goes unmarked, as if let go.
    if (file.isHeld() && ! handed.isHeld())
        handed.tryAcquire();
}

bool InstrumentClaim::takeHandOver()
{
    const ScopedLock sl (lock);
    return std::exchange (handedOver, false);
}

void InstrumentClaim::setEditorShown (const void* user, bool shown)
{
    const ScopedLock sl (lock);

    if (auto found = users.find (user); found != users.end())
        found->second = shown;
}

void InstrumentClaim::want (const void* user, bool wantsIt)
{
    const ScopedLock sl (lock);

    if (wantsIt)
        wanters.addIfNotAlreadyThere (user);
    else
        wanters.removeFirstMatchingValue (user);

    // Taking it may be refused for a moment while another module looks:
    // the waiting instance asks again at its next look.
    if (wanters.isEmpty())
        wanted.release();
    else if (! wanted.isHeld())
        wanted.tryAcquire();
}

bool InstrumentClaim::wantedByAnotherUser (const void* user) const
{
    return ! wanters.isEmpty() && ! wanters.contains (user);
}

bool InstrumentClaim::isWantedElsewhere() const
{
    return ! wanted.isHeld() && wanted.isHeldElsewhere();
}

bool InstrumentClaim::shouldYield() const
{
    const ScopedLock sl (lock);

    if (! file.isHeld())
        return false;

    for (auto& user : users)
        if (user.second)
            return false;

    return isWantedElsewhere();
}

bool InstrumentClaim::isHeld() const
{
    const ScopedLock sl (lock);
    return file.isHeld();
}

bool InstrumentClaim::hasUser (const void* user) const
{
    const ScopedLock sl (lock);
    return users.count (user) > 0;
}

bool InstrumentClaim::shouldTellUser()
{
    const ScopedLock sl (lock);

    if (told)
        return false;

    told = true;
    return true;
}

String InstrumentClaim::warningText (const String& modelName)
{
    return "Another " + modelName + " Editor (in another program, or the other kind of " + modelName
           + " Editor plug-in) is using the " + modelName + ".\nThis one takes over as soon as the other lets go of it."
           "\n\nThis warning can be disabled in preferences, by clicking on the Orvo logo.";
}
