#include "UnsentSlots.h"

using namespace juce;

namespace
{
    String attributeName (int slot) { return "row" + String (slot); }

    // The flags stored in the preferences. The instrument's slot dumps ask on
    // the MIDI thread at each dump, so each thread keeps the flags of the text
    // it read last and parses the XML again only when that text changed.
    std::array<bool, UnsentSlots::numSlots> storedFlags (PropertiesFile& prefs)
    {
        thread_local String lastText;
        thread_local std::array<bool, UnsentSlots::numSlots> lastFlags {};

        const auto text = prefs.getValue (UnsentSlots::preferenceKey);

        if (text != lastText)
        {
            lastFlags.fill (false);

            if (auto stored = parseXML (text))
                for (int slot = 0; slot < UnsentSlots::numSlots; ++slot)
                    lastFlags[(size_t) slot] = stored->getBoolAttribute (attributeName (slot), false);

            lastText = text;
        }

        return lastFlags;
    }
}

void UnsentSlots::attach (PropertiesFile* prefs)
{
    preferences = prefs;
    flags.fill (false);

    if (preferences != nullptr)
        flags = storedFlags (*preferences);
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

    return ! isPositiveAndBelow (slot, numSlots) || ! storedFlags (*prefs)[(size_t) slot];
}
