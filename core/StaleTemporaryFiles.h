// A save cut short (the process killed, the power gone) leaves the temporary
// file it was writing beside its target, and nothing would ever remove it.
// The editor removes such files of its own, and only those: names made by
// its own writers for its own files, and only files older than a minute, so
// a save of another instance still under way keeps its file. A name that a
// preset can have (any name ending in ".syx") is never taken for one,
// however much it looks like a temporary name: it is the user's.
//
// The writers and their names, for a target "<stem><ext>":
// - SafeFile, which writes every preset, slot file and the category file:
//   ".<stem><ext>.<hex>.tmp", a long stem cut short (earlier versions kept
//   it whole). The ".tmp" at the end is what no preset name can hold;
// - the framework's writer of the preferences files:
//   "<stem>_temp<hex>[_<n>|<n>]<ext>", hidden (with a leading ".") where
//   earlier versions wrote the category file through the framework;
// - the unsent-slot marks: "<stem><ext>.tmp-<hex>".
// Earlier versions also wrote presets and slot files through the
// framework's hidden "<stem>_temp<hex>.syx": those names are presets' names
// too, so what they left stays, and is listed as any hidden preset.
#pragma once

#include <juce_core/juce_core.h>

class StaleTemporaryFiles
{
public:
    static constexpr int minimumAgeMinutes = 1;

    // Whether the name is that of a temporary file one of the writers makes
    // for the target name. Never for a name a preset can have.
    static bool isTemporaryFileOf (const juce::String& fileName, const juce::String& targetName);

    // Removes from the folder the files, older than a minute, whose names are
    // temporary names of one of the targets. Returns how many went.
    static int removeFrom (const juce::File& folder, const juce::StringArray& targetNames,
                           juce::Time now = juce::Time::getCurrentTime());

    // Whether the name is that of a temporary file one of the writers makes
    // for some preset file ("<name>.syx"), whatever its name: a listing of
    // presets never shows one.
    static bool isTemporaryPresetFileName (const juce::String& fileName);

    // Removes those of the files that are older than a minute. Returns how
    // many went.
    static int removeStale (const juce::Array<juce::File>& files, juce::Time now = juce::Time::getCurrentTime());

    // A write or a move on a disk without hard links and without a rename
    // that cannot replace (FAT and exFAT through a FUSE driver) first claims
    // the target's name with an empty file; one killed before its rename
    // leaves that empty file under the name. No preset is ever empty, so an
    // empty file named as a preset holds nothing of anybody's: those of the
    // files that are plain (not links), named "<name>.syx", empty and
    // unchanged for more than a minute go (a file another program has just
    // made and is about to fill is younger). Returns how many went.
    static int removeEmptyPresetFiles (const juce::Array<juce::File>& files, juce::Time now = juce::Time::getCurrentTime());

    // The editor's own files: the data folder's preferences files and
    // category file, the bank folder's slot files and marks file.
    static int removeFromDataFolders (const juce::File& dataFolder, const juce::File& bankFolder, const juce::String& modelName);
};
