/*
 * Builds every path from the user's configuration root: the maker folder, one data folder per
 * model with its fixed sub-folders and files, and the preferences file and its options inside that
 * data folder.
 */
#include "DataPaths.h"
#include "PreferencesFile.h"

using namespace juce;

File DataPaths::getConfigRoot()
{
    auto xdg = SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {});

    // A relative value is ignored: XDG_CONFIG_HOME set to "cfg" gives ~/.config.
    if (xdg.isNotEmpty() && File::isAbsolutePath (xdg))
        return File (xdg);

    return File::getSpecialLocation (File::userHomeDirectory).getChildFile (".config");
}

File DataPaths::getMakerFolder()
{
    return getConfigRoot().getChildFile (makerFolderName);
}

File DataPaths::getDataFolder (const String& modelName)
{
    return getMakerFolder().getChildFile (modelName);
}

File DataPaths::getHardwareBankFolder (const File& dataFolder)
{
    return File (dataFolder.getFullPathName() + File::getSeparatorString() + "Hardware bank");
}

File DataPaths::getPresetsLibraryFolder (const File& dataFolder)
{
    return File (dataFolder.getFullPathName() + File::getSeparatorString() + "Presets Library");
}

File DataPaths::getUserPresetsFolder (const File& dataFolder)
{
    // User and Factory Presets both lie inside Presets Library, so moving that folder moves both.
    return File (getPresetsLibraryFolder (dataFolder).getFullPathName() + File::getSeparatorString() + "User");
}

File DataPaths::getFactoryPresetsFolder (const File& dataFolder)
{
    return File (getPresetsLibraryFolder (dataFolder).getFullPathName() + File::getSeparatorString() + "Factory Presets");
}

File DataPaths::getPresetCategoriesFile (const File& dataFolder)
{
    return File (dataFolder.getFullPathName() + File::getSeparatorString() + "PresetCategories.xml");
}

PropertiesFile::Options DataPaths::getPreferencesOptions (const String& applicationName, const String& modelName)
{
    PropertiesFile::Options options;
    options.applicationName = applicationName;
    // The folder names the same maker and model pair that getDataFolder uses, with a trailing
    // slash.
    options.folderName = String (makerFolderName) + "/" + modelName + "/";
    options.filenameSuffix = "prefs";
    options.osxLibrarySubFolder = "Application Support";
    options.commonToAllUsers = false;
    return options;
}

File DataPaths::getPreferencesFile (const String& applicationName, const String& modelName)
{
    return getDataFolder (modelName).getChildFile (applicationName + ".prefs");
}

std::unique_ptr<PreferencesFile> DataPaths::openPreferences (const String& applicationName, const String& modelName)
{
    // The file and the options are built from the same application and model names, so both refer
    // to one application and one model.
    return std::make_unique<PreferencesFile> (getPreferencesFile (applicationName, modelName),
                                              getPreferencesOptions (applicationName, modelName), nullptr);
}
