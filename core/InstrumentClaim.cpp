#include "InstrumentClaim.h"
#include <map>

using namespace juce;

InstrumentClaim::InstrumentClaim (const String& modelName) : file (modelName + " instrument") {}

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

bool InstrumentClaim::take (const void* user)
{
    const ScopedLock sl (lock);

    if (! file.isHeld())
    {
        const auto outcome = file.acquire();

        if (outcome == SingleInstanceLock::Outcome::heldElsewhere)
            return false;

        if (outcome == SingleInstanceLock::Outcome::refused && ! refusedLogged)
        {
            refusedLogged = true;
            Logger::writeToLog ("The instrument cannot be shared with other editors (" + file.getProblem()
                                + "): this one talks to it whatever the others do.");
        }

        told = false;
    }

    users.addIfNotAlreadyThere (user);
    return true;
}

void InstrumentClaim::giveUp (const void* user)
{
    const ScopedLock sl (lock);
    users.removeFirstMatchingValue (user);

    if (users.isEmpty())
        file.release();
}

bool InstrumentClaim::isHeld() const
{
    const ScopedLock sl (lock);
    return file.isHeld();
}

bool InstrumentClaim::hasUser (const void* user) const
{
    const ScopedLock sl (lock);
    return users.contains (user);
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
