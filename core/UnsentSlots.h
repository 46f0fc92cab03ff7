// The slots of the instrument's bank whose file was changed on the computer
// and not yet sent to the instrument (the "modified" rows of the bank table):
// one flag per slot, kept in the preferences under "modifiedRows" from the
// moment it changes, so neither a crash of the host nor a dump arriving while
// the editor is closed loses which slots hold unsent changes.
#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <array>
#include "DuloxSysex.h"

class UnsentSlots
{
public:
    static constexpr int numSlots = DuloxSysex::numSlots;
    static constexpr const char* preferenceKey = "modifiedRows";

    // One slot's flag: reads as a bool, and an assignment stores the change.
    class Flag
    {
    public:
        operator bool() const                  { return owner.get (slot); }
        Flag& operator= (bool modified)        { owner.set (slot, modified); return *this; }
        Flag& operator= (const Flag& other)    { return *this = (bool) other; }

    private:
        friend class UnsentSlots;
        Flag (UnsentSlots& o, int s) : owner (o), slot (s) {}
        UnsentSlots& owner;
        const int slot;
    };

    // Takes the flags stored in the preferences (a missing attribute reads as
    // not modified); from then on every change is written there at once.
    void attach (juce::PropertiesFile* preferences);

    Flag operator[] (size_t slot)              { return { *this, (int) slot }; }
    bool operator[] (size_t slot) const        { return get ((int) slot); }

    bool get (int slot) const;
    void set (int slot, bool modified);
    void fill (bool modified);

    int count() const;
    juce::Array<int> list() const;

    // Writes all 128 flags into the preferences and saves the file.
    void store();

    // Whether a preset dumped by the instrument may replace the slot's file:
    // never while the slot holds a change that has not been sent. It reads
    // the flags from the preferences, so it answers on any thread and also
    // while the editor is closed.
    static bool mayDumpOverwrite (juce::PropertiesFile* preferences, int slot);

private:
    std::array<bool, numSlots> flags {};
    juce::PropertiesFile* preferences = nullptr;
};
