// Where the editor keeps its files on this machine: the data folder, its
// sub-folders and the preferences files (which lie in the data folder). Every place that needs one of these
// paths asks here, so the plug-ins, the standalone app, the librarian and the
// tests always agree.
#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include "PreferencesFile.h"

class DataPaths
{
public:
    static constexpr const char* makerFolderName = "Orvo Music Inc.";

    // The user's configuration root: $XDG_CONFIG_HOME when it is set to an
    // absolute path, else ~/.config.
    static juce::File getConfigRoot();

    // <config root>/Orvo Music Inc.
    static juce::File getMakerFolder();

    // <config root>/Orvo Music Inc./<model>, e.g. ".../Orvo Music Inc./Dulox"
    static juce::File getDataFolder (const juce::String& modelName);

    static juce::File getHardwareBankFolder (const juce::File& dataFolder);
    static juce::File getPresetsLibraryFolder (const juce::File& dataFolder);
    static juce::File getUserPresetsFolder (const juce::File& dataFolder);
    static juce::File getFactoryPresetsFolder (const juce::File& dataFolder);
    static juce::File getPresetCategoriesFile (const juce::File& dataFolder);

    // The file of one of the instrument's slots in a bank folder: "005.syx".
    static juce::File getSlotFile (const juce::File& bankFolder, int slot)
    {
        return bankFolder.getChildFile (juce::String (slot).paddedLeft ('0', 3) + ".syx");
    }

    // The properties options of a preferences file for the given application
    // name ("Dulox Editor" for the plug-ins, "Dulox Editor Standalone" for the
    // standalone app).
    static juce::PropertiesFile::Options getPreferencesOptions (const juce::String& applicationName,
                                                                const juce::String& modelName);

    // The data folder's <application name>.prefs, e.g.
    // ".../Orvo Music Inc./Dulox/Dulox Editor.prefs"
    static juce::File getPreferencesFile (const juce::String& applicationName, const juce::String& modelName);

    // Opens the preferences file for the given application name, read as
    // the editor reads it (a file that cannot be read is put aside).
    static std::unique_ptr<PreferencesFile> openPreferences (const juce::String& applicationName,
                                                                  const juce::String& modelName);
};
