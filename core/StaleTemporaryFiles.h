// A save cut short (the process killed, the power gone) leaves the temporary
// file it was writing beside its target, and nothing would ever remove it.
// At start the editor removes such files of its own: only in the folders it
// writes (the data folder and the bank folder, not their subfolders), only
// names made by its own writers for its own files, and only files older
// than a minute, so a save of another instance still under way keeps its
// file.
//
// The writers and their names, for a target "<stem><ext>":
// - the framework's TemporaryFile: "<stem>_temp<hex>[_<n>|<n>]<ext>", for
//   the preferences files as it is, for the slot files hidden (with a
//   leading ".");
// - SafeFile: ".<stem><ext>.<hex>.tmp", a long stem cut short (earlier
//   versions kept it whole);
// - the unsent-slot marks: "<stem><ext>.tmp-<hex>".
#pragma once

#include <juce_core/juce_core.h>

class StaleTemporaryFiles
{
public:
    static constexpr int minimumAgeMinutes = 1;

    // Whether the name is that of a temporary file one of the writers makes
    // for the target name; hiddenFrameworkName: the framework's temporary
    // files of this target are made hidden.
    static bool isTemporaryFileOf (const juce::String& fileName, const juce::String& targetName, bool hiddenFrameworkName);

    // Removes from the folder the files, older than a minute, whose names are
    // temporary names of one of the targets. Returns how many went.
    static int removeFrom (const juce::File& folder, const juce::StringArray& targetNames, bool hiddenFrameworkNames,
                           juce::Time now = juce::Time::getCurrentTime());

    // Whether the name is that of a temporary file one of the writers makes
    // for some preset file ("<name>.syx"), whatever its name: a listing of
    // presets never shows one.
    static bool isTemporaryPresetFileName (const juce::String& fileName);

    // Removes those of the files that are older than a minute. Returns how
    // many went.
    static int removeStale (const juce::Array<juce::File>& files, juce::Time now = juce::Time::getCurrentTime());

    // The editor's own files: the data folder's preferences files and
    // category file, the bank folder's slot files and marks file.
    static int removeFromDataFolders (const juce::File& dataFolder, const juce::File& bankFolder, const juce::String& modelName);
};
