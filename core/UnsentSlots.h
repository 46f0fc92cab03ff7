// The slots of the instrument's bank whose file was changed on the computer
// and not yet sent to the instrument (the "modified" rows of the bank table).
//
// The marks belong to the bank folder, not to one process: they live in a
// small file of the bank folder (markFileName) that every plug-in instance
// and the standalone app share. Each read takes the file as it is on disk,
// and each change reads it afresh, changes one mark and writes the whole
// file again through a temporary file that is then renamed over it, under a
// lock file of the folder, so two processes changing marks at once lose
// neither change and no reader ever meets half a file.
//
// A marks file that cannot be read (cut, emptied, damaged, nested or grown
// beyond what it ever holds) is kept aside beside it, and its marks count as
// lost: any slot may then hold a change that was never sent. That state is
// written into the new marks file, so every process sees it and it outlives
// the run, until the user settles it (every slot marked unsent, the lost
// marks forgotten, or the instrument's whole bank received). Marks set
// meanwhile are kept as usual.
#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include "PreferencesFile.h"
#include <array>
#include "DuloxSysex.h"
#include <functional>
#include <mutex>

class UnsentSlots
{
public:
    static constexpr int numSlots = DuloxSysex::numSlots;

    // The file of the bank folder holding the marks (not a ".syx" file, so
    // never a slot of the bank table).
    static constexpr const char* markFileName = ".unsent-slots.xml";

    // Where earlier versions kept the marks: in each program's preferences.
    static constexpr const char* preferenceKey = "modifiedRows";

    using Marks = std::array<bool, numSlots>;

    // The marks of a bank folder, and whether earlier marks were lost.
    struct State
    {
        Marks marks {};
        bool lost = false;

        // When lost: why the file could not be read, and where it was kept
        // (none when it could not be kept aside).
        juce::String damage;
        juce::File keptAs;

        bool operator== (const State& other) const
        {
            return marks == other.marks && lost == other.lost && damage == other.damage && keptAs == other.keptAs;
        }

        bool operator!= (const State& other) const { return ! operator== (other); }
    };

    // What the marks file may hold: 128 marks and the note of a loss.
    static constexpr juce::int64 maxFileSize = 16 * 1024;
    static constexpr int maxFileDepth = 4;

    // One slot's mark: reads as a bool, and an assignment stores the change.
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

    // The marks of this bank folder's file from now on.
    void attach (const juce::File& bankFolder);
    juce::File getMarkFile() const;

    Flag operator[] (size_t slot)              { return { *this, (int) slot }; }
    bool operator[] (size_t slot) const        { return get ((int) slot); }

    bool get (int slot) const;

    // Stores one mark, or all of them, in the file at once. A mark that could
    // not be written returns false and goes to onWriteFailed.
    bool set (int slot, bool modified);
    bool fill (bool modified);

    int count() const;
    juce::Array<int> list() const;

    // Whether earlier marks were lost and not yet settled, and the whole
    // state as the file holds it now.
    bool marksLost() const;
    State getState() const;

    // The user settles lost marks: every slot then counts as holding an
    // unsent change, or the lost marks are forgotten (the marks set since
    // stay). Returns false, and tells onWriteFailed, when it cannot be saved.
    bool settleLostMarks (bool markEverySlot);

    // Told, on the thread that made the change, why the marks could not be
    // written; the marks on disk stay as they were.
    std::function<void (const juce::String& reason)> onWriteFailed;

    //==============================================================================
    // The marks of a bank folder as they are on disk now: none for a missing
    // file. A file that cannot be read is kept aside first. Any thread.
    static Marks read (const juce::File& bankFolder);
    static State readState (const juce::File& bankFolder);

    // Changes the marks of a bank folder: change gets the marks on disk and
    // alters them, and the result is written whole. Returns an empty string,
    // or why the file could not be written (nothing changed then). A file
    // that cannot be read and could not be kept aside is never written over.
    static juce::String update (const juce::File& bankFolder, const std::function<void (Marks&)>& change);
    static juce::String updateState (const juce::File& bankFolder, const std::function<void (State&)>& change);

    // Whether a preset dumped by the instrument may replace the slot's file:
    // never while the slot holds a change that has not been sent, nor while
    // the marks are lost. Any thread, also while no editor is open.
    static bool mayDumpOverwrite (const juce::File& bankFolder, int slot);

    // Moves marks that an earlier version kept in the preferences into the
    // bank folder's file (added to the marks there), then removes the old
    // key. A failed write leaves the key for the next try. Returns an empty
    // string or why the marks could not be moved.
    static juce::String takeOverFromPreferences (const juce::File& bankFolder, PreferencesFile& preferences);

private:
    State current() const;
    bool report (const juce::String& error);

    juce::File folder;

    // The marks of the file as last read, and what the file was then, so
    // that a table repaint reads the file only when it has changed.
    mutable std::mutex cacheLock;
    mutable State cachedState;
    mutable juce::String cachedIdentity;
};
