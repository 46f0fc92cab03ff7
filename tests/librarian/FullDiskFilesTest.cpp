// File operations of the library onto a full disk or across disks: whatever
// cannot be completed leaves every existing file as it was, leaves no empty
// or partial file under a name the library shows, and says why.
#include <gtest/gtest.h>
#include "BinaryData.h"
#include "DesktopTrash.h"
#include "PresetCategories.h"
#include "PresetFileRules.h"
#include "SafeFile.h"
#include "LibraryTestFiles.h"
#include "../SmallDisk.h"

using namespace juce;
using namespace LibraryTestFiles;

namespace
{
    MemoryBlock bytesOf (const File& f)
    {
        MemoryBlock data;
        f.loadFileAsData (data);
        return data;
    }

    // Every file under the folder (hidden ones too) but the filler.
    StringArray filesUnder (const File& folder)
    {
        StringArray names;

        for (auto& f : folder.findChildFiles (File::findFiles, true, "*"))
            if (f.getFileName() != "filler")
                names.add (f.getRelativePathFrom (folder) + " (" + String (f.getSize()) + " bytes)");

        return names;
    }
}

TEST (FullDisk, AMoveOntoAFullDiskKeepsTheSource)
{
    DULOX_ON_SMALL_DISKS ("1m", "64k");
    const auto disks = SmallDisk::getDisks();
    const auto source = writePreset (disks[0].getChildFile ("Lead.syx"), "Lead");
    const auto before = bytesOf (source);
    const auto folder = disks[1].getChildFile ("Other");
    ASSERT_TRUE (folder.createDirectory());
    SmallDisk::fill (disks[1]);

    const auto result = PresetFileRules::moveWithoutOverwrite (source, folder.getChildFile ("Lead.syx"));

    EXPECT_TRUE (result.failed());
    EXPECT_TRUE (result.getErrorMessage().contains ("the disk is full")) << result.getErrorMessage();
    EXPECT_EQ (bytesOf (source), before);
    EXPECT_EQ (filesUnder (disks[1]).joinIntoString (", "), "");
}

TEST (FullDisk, AMoveOntoAnotherDiskWithRoomCopiesThenRemoves)
{
    DULOX_ON_SMALL_DISKS ("1m", "1m");
    const auto disks = SmallDisk::getDisks();
    const auto source = writePreset (disks[0].getChildFile ("Lead.syx"), "Lead");
    const auto before = bytesOf (source);
    const auto target = disks[1].getChildFile ("Lead.syx");

    ASSERT_TRUE (PresetFileRules::moveWithoutOverwrite (source, target).wasOk());
    EXPECT_FALSE (source.exists());
    EXPECT_EQ (bytesOf (target), before);
    EXPECT_EQ (filesUnder (disks[1]).joinIntoString (", "), "Lead.syx (381 bytes)");

    // A folder goes across whole.
    const auto folder = disks[0].getChildFile ("Pads");
    writePreset (folder.getChildFile ("Soft.syx"), "Soft");
    ASSERT_TRUE (PresetFileRules::moveWithoutOverwrite (folder, disks[1].getChildFile ("Pads")).wasOk());
    EXPECT_FALSE (folder.exists());
    EXPECT_EQ (SysexReader (disks[1].getChildFile ("Pads/Soft.syx")).getPresetName(), "Soft");
}

TEST (FullDisk, ACopyOntoAFullDiskLeavesNoFileUnderTheName)
{
    DULOX_ON_SMALL_DISKS ("64k");
    const auto disk = SmallDisk::getDisks()[0];
    const auto source = writePreset (freshFolder ("copy-source").getChildFile ("Bass.syx"), "Bass");
    SmallDisk::fill (disk);

    const auto result = PresetFileRules::copyToNewFile (source, disk.getChildFile ("Bass.syx"));

    EXPECT_TRUE (result.failed());
    EXPECT_TRUE (result.getErrorMessage().contains ("the disk is full")) << result.getErrorMessage();
    EXPECT_EQ (filesUnder (disk).joinIntoString (", "), "");
    EXPECT_EQ (SysexReader (source).getPresetName(), "Bass");
}

TEST (FullDisk, ATrashThatCannotTakeThePresetLeavesItWhereItWas)
{
    DULOX_ON_SMALL_DISKS ("64k", "1m");
    const auto disks = SmallDisk::getDisks();

    // The trash on a full disk of its own, then on the same full disk as the
    // preset (where the item itself would be renamed, but its record cannot
    // be written).
    struct Case { const char* what; File presetFolder; };
    const Case cases[] = {
        { "trash on another, full disk", disks[1].getChildFile ("Library") },
        { "trash on the same full disk", disks[0].getChildFile ("Library") },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto trashHome = disks[0].getChildFile ("share");
        trashHome.deleteRecursively();
        disks[0].getChildFile ("filler").deleteFile();
        setenv ("XDG_DATA_HOME", trashHome.getFullPathName().toRawUTF8(), 1);

        const auto preset = writePreset (c.presetFolder.getChildFile ("Keep.syx"), "Keep");
        const auto before = bytesOf (preset);
        ASSERT_EQ (before.getSize(), 381u);
        SmallDisk::fill (disks[0]);

        const auto result = DesktopTrash::moveToTrash (preset);

        EXPECT_TRUE (result.failed());
        EXPECT_TRUE (result.getErrorMessage().contains ("the disk is full")) << result.getErrorMessage();
        EXPECT_EQ (bytesOf (preset), before);
        EXPECT_EQ (filesUnder (trashHome).joinIntoString (", "), "");
        preset.deleteFile();
    }

    unsetenv ("XDG_DATA_HOME");
}

TEST (FullDisk, TheDefaultCategoryListOnAFullDiskKeepsTheDamagedFile)
{
    DULOX_ON_SMALL_DISKS ("64k");
    const auto disk = SmallDisk::getDisks()[0];
    const auto file = disk.getChildFile ("PresetCategories.xml");
    file.replaceWithText ("<CATEGORIES><CATEGORY1 Name=");
    PresetCategories categories;
    categories.load (file);
    ASSERT_TRUE (categories.isDamaged());
    SmallDisk::fill (disk);

    const auto result = categories.replaceDamagedWithDefault (BinaryData::PresetCategories_xml,
                                                              (size_t) BinaryData::PresetCategories_xmlSize);

    EXPECT_TRUE (result.failed());
    EXPECT_TRUE (result.getErrorMessage().contains ("the disk is full")) << result.getErrorMessage();
    EXPECT_EQ (file.loadFileAsString(), "<CATEGORIES><CATEGORY1 Name=");
    EXPECT_EQ (filesUnder (disk).joinIntoString (", "), "PresetCategories.xml (28 bytes)");
}

TEST (FullDisk, AWriteThatFailsLeavesTheOldFileAndNoTemporary)
{
    DULOX_ON_SMALL_DISKS ("64k");
    const auto disk = SmallDisk::getDisks()[0];
    const auto file = disk.getChildFile ("settings.xml");
    ASSERT_TRUE (SafeFile::writeText (file, "old", SafeFile::Existing::replace).wasOk());
    SmallDisk::fill (disk);

    const auto result = SafeFile::writeText (file, String::repeatedString ("new ", 4096), SafeFile::Existing::replace);

    EXPECT_EQ (result.getErrorMessage(), "the disk is full");
    EXPECT_EQ (file.loadFileAsString(), "old");
    EXPECT_EQ (filesUnder (disk).joinIntoString (", "), "settings.xml (3 bytes)");
}
