#include "UnsentSlots.h"

using namespace juce;

namespace
{
    String attributeName (int slot) { return "row" + String (slot); }
}

void UnsentSlots::attach (PropertiesFile* prefs)
{
    preferences = prefs;
    flags.fill (false);

    if (auto stored = preferences != nullptr ? preferences->getXmlValue (preferenceKey) : nullptr)
        for (int slot = 0; slot < numSlots; ++slot)
            flags[(size_t) slot] = stored->getBoolAttribute (attributeName (slot), false);
}

bool UnsentSlots::get (int slot) const
{
    return isPositiveAndBelow (slot, numSlots) && flags[(size_t) slot];
}

void UnsentSlots::set (int slot, bool modified)
{
    if (! isPositiveAndBelow (slot, numSlots) || flags[(size_t) slot] == modified)
        return;

    flags[(size_t) slot] = modified;
    store();
}

void UnsentSlots::fill (bool modified)
{
    if (std::all_of (flags.begin(), flags.end(), [modified] (bool f) { return f == modified; }))
        return;

    flags.fill (modified);
    store();
}

int UnsentSlots::count() const
{
    return (int) std::count (flags.begin(), flags.end(), true);
}

Array<int> UnsentSlots::list() const
{
    Array<int> slots;

    for (int slot = 0; slot < numSlots; ++slot)
        if (flags[(size_t) slot])
            slots.add (slot);

    return slots;
}

void UnsentSlots::store()
{
    if (preferences == nullptr)
        return;

    XmlElement stored (preferenceKey);

    for (int slot = 0; slot < numSlots; ++slot)
        stored.setAttribute (attributeName (slot), flags[(size_t) slot] ? "1" : "0");

    preferences->setValue (preferenceKey, &stored);
    preferences->saveIfNeeded();
}

bool UnsentSlots::mayDumpOverwrite (PropertiesFile* prefs, int slot)
{
    if (prefs == nullptr)
        return true;

    const auto stored = prefs->getXmlValue (preferenceKey);
    return stored == nullptr || ! stored->getBoolAttribute (attributeName (slot), false);
}
