#include <gtest/gtest.h>
#include "CopyNaming.h"
#include "DesktopTrash.h"
#include "PathNormaliser.h"
#include "PresetFileRules.h"
#include "LibraryTestFiles.h"

using namespace juce;
using namespace LibraryTestFiles;

TEST (CopyNaming, TakesTheFirstFreeNumberAfterTheBaseName)
{
    struct Case { StringArray existing; String first; String expected; };
    const Case cases[] = {
        { {},                                             "Lead.syx",        "Lead.syx" },
        { { "Lead.syx" },                                 "Lead.syx",        "Lead copy 1.syx" },
        { { "Lead.syx", "Lead copy 1.syx" },              "Lead.syx",        "Lead copy 2.syx" },
        { { "Lead copy 1.syx" },                          "Lead copy 1.syx", "Lead copy 2.syx" },
        { { "Lead copy 1.syx", "Lead copy 2.syx" },       "Lead copy 1.syx", "Lead copy 3.syx" },
        { { "Pad COPY 4.syx" },                           "Pad COPY 4.syx",  "Pad copy 1.syx" },
        { { "Copy.syx" },                                 "Copy.syx",        "Copy copy 1.syx" },
        { { "Untitled.syx", "Untitled copy 1.syx" },      "Untitled.syx",    "Untitled copy 2.syx" },
    };

    for (auto& c : cases)
    {
        auto folder = freshFolder ("naming");

        for (auto& name : c.existing)
            folder.getChildFile (name).replaceWithText ("x");

        EXPECT_EQ (CopyNaming::findFreeName (folder, c.first, ".syx").getFileName(), c.expected)
            << c.existing.joinIntoString (", ").toStdString();
    }
}

TEST (CopyNaming, AFolderOfThatNameBlocksTheName)
{
    auto folder = freshFolder ("blocked");
    folder.getChildFile ("Bass.syx").createDirectory();
    EXPECT_EQ (CopyNaming::findFreeName (folder, "Bass.syx", ".syx").getFileName(), "Bass copy 1.syx");
}

TEST (PathNormaliser, ComparesPathsWithAndWithoutTheMakersDot)
{
    EXPECT_TRUE (PathNormaliser::samePath (String ("/a/Orvo Music Inc./Dulox/x.syx"), String ("/a/Orvo Music Inc/Dulox/x.syx")));
    EXPECT_TRUE (PathNormaliser::samePath (String ("/a/Orvo Music Inc/Dulox/x.syx"), String ("/a/Orvo Music Inc./Dulox/x.syx")));
    EXPECT_FALSE (PathNormaliser::samePath (String ("/a/Orvo Music Inc./Dulox/x.syx"), String ("/a/Orvo Music Inc./Dulox/y.syx")));
    EXPECT_FALSE (PathNormaliser::samePath (String(), String()));
}

TEST (PresetFileRules, ListsOnlyPresetSizedSyxFilesWithARealName)
{
    auto folder = freshFolder ("accept");
    struct Case { const char* name; int size; bool listed; };
    const Case cases[] = {
        { "Lead.syx", 381, true },  { "a.syx", 381, true },   { "A.SYX", 381, true },
        { ".syx", 381, false },     { "Lead.syx", 380, false }, { "Lead.syx", 382, false },
        { "Lead.mid", 381, false }, { "Lead", 381, false },
    };

    for (auto& c : cases)
    {
        auto file = writeBytes (folder.getChildFile (c.name), c.size);
        EXPECT_EQ (PresetFileRules::isListedPreset (file), c.listed) << c.name << " " << c.size;
        file.deleteFile();
    }
}

TEST (PresetFileRules, AWellFormedPresetNeedsThePresetBytes)
{
    auto folder = freshFolder ("wellformed");
    EXPECT_TRUE (PresetFileRules::isWellFormedPreset (writePreset (folder.getChildFile ("Good.syx"), "Good")));
    EXPECT_FALSE (PresetFileRules::isWellFormedPreset (writeBytes (folder.getChildFile ("Noise.syx"), 381)));
    EXPECT_FALSE (PresetFileRules::isWellFormedPreset (folder.getChildFile ("Missing.syx")));
}

TEST (PresetFileRules, AMoveNeverReplacesAnExistingFile)
{
    auto folder = freshFolder ("move");
    auto source = writePreset (folder.getChildFile ("A.syx"), "Alpha");
    auto target = writePreset (folder.getChildFile ("B.syx"), "Beta");

    EXPECT_TRUE (PresetFileRules::moveWithoutOverwrite (source, target).failed());
    EXPECT_EQ (SysexReader (target).getPresetName(), "Beta");
    EXPECT_TRUE (source.existsAsFile());

    EXPECT_TRUE (PresetFileRules::moveWithoutOverwrite (source, source).wasOk());
    EXPECT_TRUE (PresetFileRules::moveWithoutOverwrite (source, folder.getChildFile ("C.syx")).wasOk());
    EXPECT_FALSE (source.exists());
    EXPECT_EQ (SysexReader (folder.getChildFile ("C.syx")).getPresetName(), "Alpha");
}

TEST (PresetFileRules, ACopyNeverReplacesAnExistingFileAndLeavesNoTemporaryFile)
{
    auto folder = freshFolder ("copy");
    auto source = writePreset (folder.getChildFile ("A.syx"), "Alpha");
    auto target = writePreset (folder.getChildFile ("B.syx"), "Beta");

    EXPECT_TRUE (PresetFileRules::copyToNewFile (source, target).failed());
    EXPECT_EQ (SysexReader (target).getPresetName(), "Beta");
    EXPECT_TRUE (PresetFileRules::copyToNewFile (source, folder.getChildFile ("C.syx")).wasOk());
    EXPECT_EQ (folder.getNumberOfChildFiles (File::findFilesAndDirectories | File::ignoreHiddenFiles), 3);
    EXPECT_EQ (folder.getNumberOfChildFiles (File::findFilesAndDirectories), 3);
}

struct TrashTest : ::testing::Test
{
    void SetUp() override
    {
        dataHome = TestHome::getHome().getChildFile ("data-home");
        dataHome.deleteRecursively();
        setenv ("XDG_DATA_HOME", dataHome.getFullPathName().toRawUTF8(), 1);
    }

    void TearDown() override { unsetenv ("XDG_DATA_HOME"); }

    File dataHome;
};

TEST_F (TrashTest, MovesIntoTheDesktopTrashCreatingItWithARestoreRecord)
{
    auto folder = freshFolder ("trash");
    auto first = writePreset (folder.getChildFile ("Lead.syx"), "Lead");

    ASSERT_TRUE (DesktopTrash::moveToTrash (first).wasOk());
    EXPECT_FALSE (first.exists());
    EXPECT_TRUE (dataHome.getChildFile ("Trash/files/Lead.syx").existsAsFile());
    const auto record = dataHome.getChildFile ("Trash/info/Lead.syx.trashinfo").loadFileAsString();
    EXPECT_TRUE (record.contains ("Path=" + first.getFullPathName())) << record;
    EXPECT_TRUE (record.contains ("DeletionDate="));

    // A second item of the same name keeps the first.
    auto second = writePreset (folder.getChildFile ("Lead.syx"), "Lead two");
    ASSERT_TRUE (DesktopTrash::moveToTrash (second).wasOk());
    EXPECT_EQ (dataHome.getChildFile ("Trash/files").getNumberOfChildFiles (File::findFiles), 2);
}

TEST_F (TrashTest, AFailureIsReportedAndTheFileStays)
{
    auto folder = freshFolder ("trash-fail");
    auto file = writePreset (folder.getChildFile ("Keep.syx"), "Keep");

    // The trash cannot be made where a plain file stands.
    dataHome.getParentDirectory().createDirectory();
    dataHome.replaceWithText ("not a folder");

    EXPECT_TRUE (DesktopTrash::moveToTrash (file).failed());
    EXPECT_TRUE (file.existsAsFile());
    dataHome.deleteFile();
}
