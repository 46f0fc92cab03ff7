/*
 * Tests where the data folder and the preferences files lie: under the XDG config home, or under
 * ~/.config when that variable is unset, empty or relative. It also checks the fixed layout of
 * library folders and files beneath a data folder. ScopedEnv sets or unsets one variable for a
 * scope and then restores its earlier value or absence.
 */
#include <gtest/gtest.h>
#include "DataPaths.h"
#include "TestHome.h"

using namespace juce;

namespace
{
    // Only the name pointer is stored, so the name must outlive the object; the callers here pass
    // string literals. A null value unsets the variable instead of setting it.
    struct ScopedEnv
    {
        ScopedEnv (const char* n, const char* value) : name (n)
        {
            if (auto* old = getenv (n)) { had = true; previous = old; }
            if (value != nullptr) setenv (n, value, 1); else unsetenv (n);
        }
        ~ScopedEnv() { if (had) setenv (name, previous.toRawUTF8(), 1); else unsetenv (name); }
        const char* name; bool had = false; String previous;
    };
}

TEST (DataPaths, FollowsXdgConfigHome)
{
    const auto data = DataPaths::getDataFolder ("Dulox");
    EXPECT_EQ (data, TestHome::getConfigHome().getChildFile ("Orvo Music Inc.").getChildFile ("Dulox"));
    // Both preferences files lie in the data folder.
    EXPECT_EQ (DataPaths::getPreferencesFile ("Dulox Editor", "Dulox"),
               TestHome::getConfigHome().getChildFile ("Orvo Music Inc./Dulox/Dulox Editor.prefs"));
    EXPECT_EQ (DataPaths::getPreferencesFile ("Dulox Editor Standalone", "Dulox"),
               data.getChildFile ("Dulox Editor Standalone.prefs"));
}

TEST (DataPaths, FallsBackToDotConfigWithoutAnAbsoluteXdgPath)
{
    // A null value, an empty string and a relative path each lead to the fallback. Each
    // iteration's ScopedEnv restores the variable before the next iteration begins.
    for (auto* value : { (const char*) nullptr, "", "relative/config" })
    {
        ScopedEnv env ("XDG_CONFIG_HOME", value);
        EXPECT_EQ (DataPaths::getConfigRoot(), TestHome::getHome().getChildFile (".config"));
    }
}

TEST (DataPaths, LibraryLayout)
{
    // The folder is a fixed absolute path that is never created; only the derived path names are
    // compared.
    const File data ("/x/Orvo Music Inc./Dulox");
    EXPECT_EQ (DataPaths::getHardwareBankFolder (data).getFullPathName(), "/x/Orvo Music Inc./Dulox/Hardware bank");
    EXPECT_EQ (DataPaths::getUserPresetsFolder (data).getFullPathName(), "/x/Orvo Music Inc./Dulox/Presets Library/User");
    EXPECT_EQ (DataPaths::getFactoryPresetsFolder (data).getFullPathName(), "/x/Orvo Music Inc./Dulox/Presets Library/Factory Presets");
    EXPECT_EQ (DataPaths::getPresetCategoriesFile (data).getFullPathName(), "/x/Orvo Music Inc./Dulox/PresetCategories.xml");
}
