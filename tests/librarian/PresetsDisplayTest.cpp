/*
 * Tests the preset table, which lists the preset files of a folder, shows one row per accepted
 * preset with its name and category, and carries out searches, sorts, copies, renames, category
 * changes, deletes and drops on those files. Each test fills a fresh folder with presets, calls
 * loadData or reload, then checks the rows, the files left on disk and the messages the table
 * showed through the scripted dialogs. The messages are answered in the test, so no window is
 * needed. A last group runs a rename of "Cold" to "COLD" in a child process that is stopped at
 * each of its steps, then lets the table read what is left, as the editor started again would.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <filesystem>
#include "PresetsDisplay.h"
#include "SafeFile.h"
#include "DataPaths.h"
#include "LibraryTestFiles.h"
#include "../CaseInsensitiveDisk.h"
#include <optional>
#include "../ScriptedDialogs.h"
#include "../ChildRun.h"
#include "../StickDisk.h"
#include "PresetFileRules.h"
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include "BinaryData.h"

using namespace juce;
using namespace LibraryTestFiles;

namespace
{
    // Fixture shared by every table test: a wiped configuration, the default category list on
    // disk, a fresh "table" folder and a table whose message boxes go to the scripted dialogs.
    struct PresetsDisplayTest : ::testing::Test
    {
        // The default category file is written before the table is created, so every category
        // number shown in these tests resolves against the same list of 32 names, where 0 is
        // "Keys" and 4 is "Soft Lead".
        void SetUp() override
        {
            TestHome::wipeConfig();
            dataFolder = DataPaths::getDataFolder ("Dulox");
            dataFolder.createDirectory();
            DataPaths::getPresetCategoriesFile (dataFolder)
                .replaceWithData (BinaryData::PresetCategories_xml, (size_t) BinaryData::PresetCategories_xmlSize);
            folder = freshFolder ("table");
            // The table is made without a parent and given a size, so its rows can be laid out
            // although it is never shown.
            table = std::make_unique<PresetsDisplay> (nullptr);
            table->dialogs = &dialogs;
            table->setBounds (0, 0, 320, 444);
        }

        // Writes a preset into the fixture folder, or into `in` when one is given; an empty File
        // compares equal to File() and picks the fixture folder.
        File preset (const String& fileName, const String& name, int category = 0, File in = {})
        {
            return writePreset ((in == File() ? folder : in).getChildFile (fileName), name, category);
        }

        // Reads one attribute from every row in display order, so it reflects sorting and
        // searching rather than the order on disk.
        StringArray column (const char* attribute) const
        {
            StringArray values;
            for (int row = 0; row < table->getNumRows(); ++row)
                values.add (table->getRow (row)->getStringAttribute (attribute));
            return values;
        }

        // Lists only the folder's top level and sorts the names naturally, so the comparison does
        // not depend on the order in which the file system returns entries.
        StringArray fileNames() const
        {
            StringArray names;
            for (auto& f : folder.findChildFiles (File::findFiles, false))
                names.add (f.getFileName());
            names.sortNatural();
            return names;
        }

        // The texts of the message boxes shown so far, each answered with OK.
        StringArray takeMessages()
        {
            StringArray texts;

            // The loop ends only because answering a box takes it off the queue; texts keep the
            // order in which the boxes were shown.
            while (! dialogs.messages.empty())
            {
                const auto& options = dialogs.messages.front().options;
                texts.add (options.getTitle() + ": " + options.getMessage());
                dialogs.pressMessageButton (0);
            }

            return texts;
        }

        File dataFolder, folder;
        ScriptedDialogs dialogs;
        std::unique_ptr<PresetsDisplay> table;
    };
}

// Of the eight entries written here, four are accepted: "B.SYX" passes despite its capital
// extension, while a 380-byte file, a ".mid" file, a file named only ".syx" and a folder named
// "Sub.syx" are left out.
TEST_F (PresetsDisplayTest, ListsOnlyAcceptedFilesInNaturalOrderWithCategoryNames)
{
    preset ("Preset 10.syx", "Ten", 4);
    preset ("preset 2.syx", "Two", 8);
    // Category 40 has no entry in the list of 32, so the row shows the first category, "Keys"; the
    // empty name is shown as "(empty)".
    preset ("a.syx", "", 40);
    preset ("B.SYX", "Bee");
    writeBytes (folder.getChildFile ("Short.syx"), 380);
    writeBytes (folder.getChildFile ("Other.mid"), 381);
    writeBytes (folder.getChildFile (".syx"), 381);
    folder.getChildFile ("Sub.syx").createDirectory();

    // The listing order is natural and ignores case: "a.syx", "B.SYX", "preset 2.syx", then
    // "Preset 10.syx", because 2 sorts before 10.
    table->loadData (folder);

    EXPECT_EQ (table->presetFiles.size(), 4);
    EXPECT_EQ (table->getNumRows(), 4);
    // Without the page's sort buttons the rows keep the listing order.
    EXPECT_EQ (column ("name"), (StringArray { "(empty)", "Bee", "Two", "Ten" }));
    // The file ids are positions in presetFiles, so here, with no search, they run 0 to 3 in step
    // with the rows.
    EXPECT_EQ (column ("fileId"), (StringArray { "0", "1", "2", "3" }));
    EXPECT_EQ (column ("category"), (StringArray { "Keys", "Keys", "Soft Bass", "Soft Lead" }));
    EXPECT_EQ (column ("path")[3], folder.getChildFile ("Preset 10.syx").getFullPathName());
}

// A save cut short leaves its temporary file beside the preset: it is never
// listed, and one older than a minute (no save still under way) goes when the
// folder is listed. Every name a preset can have is the user's, however much
// it looks like a temporary file: it stays and is listed. Earlier versions
// saved presets through "<name>_temp<hex>.syx", a name a user's preset may
// equally have, so what they left stays too.
TEST_F (PresetsDisplayTest, OnlyTheEditorsOwnStaleTemporaryFilesGoAndNoPresetEver)
{
    // A nested folder, so the same rules are checked on a path with blanks and several levels.
    const auto week = freshFolder ("Presets Library/User/Week 000");
    // Ten minutes is well past the one minute after which a temporary file is no longer taken for
    // a save under way.
    const auto old = Time::getCurrentTime() - RelativeTime::minutes (10);
    preset ("W0000 Pad.syx", "Pad", 0, week);

    // A long name's temporary files take its start only; earlier versions
    // took the whole of it.
    const auto longName = String::repeatedString (CharPointer_UTF8 ("W\xe2\x82\xac"), 48) + ".syx";
    // removed: gone from disk after listing; keptUnlisted: on disk but not shown; listed: on disk
    // and shown under its preset name.
    enum Outcome { removed, keptUnlisted, listed };
    // The temporary files hold a preset named "Edit Buffer", which is never added to the expected
    // names, so listing any of them makes the comparison fail.
    struct Entry { String name; bool stale; Outcome outcome; String presetName = "Edit Buffer"; };
    // Only the first three entries are both stale and shaped like the editor's own temporary names
    // with a sixteen-digit tag. The eight-digit one is fresh, so it stays; the rest are users'
    // names, however close they look.
    const Entry entries[] = {
        { ".W0000 Pad.syx.7df070a01b2c3d4e.tmp",                                 true,  removed },
        { SafeFile::getTemporaryNameStart (longName) + "7df070a01b2c3d4e.tmp",   true,  removed },
        { "." + longName + ".7df070a01b2c3d4e.tmp",                              true,  removed },
        { ".W0000 Pad.syx.0a1b2c3d.tmp",                                         false, keptUnlisted },  // a save under way in another copy
        // Users' presets.
        { ".Organ_tempfade.syx",                                                 true,  listed, "Organ" },
        { ".Lead_temp2024.syx",                                                  true,  listed, "Lead" },
        { ".Keys_temp0a1b2c3d_2.SYX",                                            true,  listed, "Keys" },
        { ".W0000 Pad_temp7df070a0.syx",                                         true,  listed, "Old Pad" },
        { "Bass_temp1234.syx",                                                   true,  listed, "Bass" },
        { ".Hidden.syx",                                                         false, listed, "Hidden" },
    };

    // "W0000 Pad.syx" is the only plain preset in the folder, so its name starts the list.
    StringArray expected { "Pad" };

    for (auto& entry : entries)
    {
        // Every entry holds a valid preset, so only the file's name and age decide what happens to
        // it.
        const auto file = preset (entry.name, entry.presetName, 0, week);

        if (entry.stale)
            ASSERT_TRUE (file.setLastModificationTime (old));

        if (entry.outcome == listed)
            expected.add (entry.presetName);
    }

    // A move into the folder from another disk that is not whole yet.
    preset ("Half.syx", "Half", 0, week.getChildFile (".moving-1a2b3c").getChildFile ("Incoming"));

    // Subfolders are searched, so "Half.syx" inside ".moving-1a2b3c" is reached and must still
    // stay out of the list.
    table->searchSubfolders = true;
    table->loadData (week);

    // Both lists are sorted the same way before comparing, because here only which names appear is
    // tested, not their order.
    auto shown = column ("name");
    shown.sort (false);
    expected.sort (false);
    EXPECT_EQ (shown.joinIntoString (", "), expected.joinIntoString (", "));

    // A removed file must be gone; each kept or listed one must still be there.
    for (auto& entry : entries)
        EXPECT_EQ (week.getChildFile (entry.name).existsAsFile(), entry.outcome != removed) << entry.name;
}

// A write killed between its claim of a name and its rename leaves an empty
// file under the name. No preset is empty: an empty file named as a preset,
// unchanged for more than a minute, goes when the folder is listed. Anything
// else stays: a younger one (another program may be about to fill it), one
// with any byte in it, one of another name, a link.
TEST_F (PresetsDisplayTest, AnEmptyPresetFileLeftByAWriteGoesAndNothingElse)
{
    // The subfolder shows that the removal of empty files reaches below the top level when
    // subfolders are searched.
    const auto sub = folder.getChildFile ("Sub");
    ASSERT_TRUE (sub.createDirectory());
    // Two minutes old is past the one-minute bound; "Fresh.syx" keeps its current time and stays.
    const auto old = Time::getCurrentTime() - RelativeTime::minutes (2);

    struct Entry { const char* name; const char* bytes; bool stale; bool removed; };
    const Entry entries[] = {
        { "Warm copy 1.syx",  "",  true,  true },
        { "Sub/Bass.SYX",     "",  true,  true },
        { "Fresh.syx",        "",  false, false },
        { "One byte.syx",     "x", true,  false },
        { "Notes.txt",        "",  true,  false },
        { "Empty",            "",  true,  false },
    };

    // replaceWithText with "" leaves a file of zero bytes; "One byte.syx" gets one byte and so is
    // not empty.
    for (auto& entry : entries)
    {
        const auto file = folder.getChildFile (entry.name);
        ASSERT_TRUE (file.replaceWithText (entry.bytes));

        if (entry.stale)
            ASSERT_TRUE (file.setLastModificationTime (old));
    }

    // A link to an empty file, both old: the link is never taken for one.
    const auto linked = TestHome::getHome().getChildFile ("outside.syx");
    // The link's target lies outside the listed folder and is itself an empty, old ".syx" file, so
    // a table that followed the link could remove it.
    ASSERT_TRUE (linked.replaceWithText ({}));
    ASSERT_TRUE (linked.setLastModificationTime (old));
    // The link is made inside the folder as "Link.syx"; the true argument lets it replace an
    // existing file of that name.
    ASSERT_TRUE (linked.createSymbolicLink (folder.getChildFile ("Link.syx"), true));

    preset ("Pad.syx", "Pad");
    table->searchSubfolders = true;
    table->loadData (folder);

    // Only "Pad" is a preset; the one-byte file is too short to be listed but is not removed
    // either.
    EXPECT_EQ (column ("name"), StringArray { "Pad" });

    for (auto& entry : entries)
        EXPECT_EQ (folder.getChildFile (entry.name).existsAsFile(), ! entry.removed) << entry.name;

    // Both the link and the file it points to must survive the listing.
    EXPECT_TRUE (folder.getChildFile ("Link.syx").isSymbolicLink());
    EXPECT_TRUE (linked.existsAsFile());
}

TEST_F (PresetsDisplayTest, SearchIsByNameIgnoringCaseAndLeavesGapsInFileIds)
{
    // Names are chosen so that case matters ("Warm PAD"), a match sits inside a word ("padlock"),
    // and one name is empty.
    preset ("1.syx", "Warm PAD", 0);
    preset ("2.syx", "Bass", 2);        // category "Strings" holds no "pad"
    preset ("3.syx", "padlock", 0);
    preset ("4.syx", "", 0);

    // The search text is set before loading, so the first listing is already filtered.
    table->searchText = "pad";
    table->loadData (folder);
    EXPECT_EQ (column ("name"), (StringArray { "Warm PAD", "padlock" }));
    // Ids 0 and 2 are the two matches' positions in the whole listing, not row numbers, so the gap
    // at 1 shows where the filtered-out "Bass" sits.
    EXPECT_EQ (column ("fileId"), (StringArray { "0", "2" }));

    // "str" appears only in the category name "Strings", so no row shows: the search looks at
    // preset names alone.
    table->applySearch ("str");
    EXPECT_EQ (table->getNumRows(), 0);

    // An empty search shows every preset again, the one with an empty name included.
    table->applySearch ({});
    EXPECT_EQ (table->getNumRows(), 4);
}

TEST_F (PresetsDisplayTest, SubfoldersAreListedOnlyWhenAsked)
{
    preset ("Top.syx", "Top");
    auto sub = folder.getChildFile ("Deep");
    sub.createDirectory();
    preset ("Inner.syx", "Inner", 0, sub);

    // By default the table lists only the top level, so "Inner.syx" is not counted.
    table->loadData (folder);
    EXPECT_EQ (table->getNumRows(), 1);

    table->searchSubfolders = true;
    // reload lists the last loaded folder again, now with the subfolder setting applied.
    table->reload();
    EXPECT_EQ (table->getNumRows(), 2);
    EXPECT_TRUE (column ("path").contains (sub.getChildFile ("Inner.syx").getFullPathName()));
}

TEST_F (PresetsDisplayTest, NaturalSortKeepsTheSelectionByPath)
{
    preset ("x1.syx", "Bass 10", 1);
    preset ("x2.syx", "bass 3", 0);
    preset ("x3.syx", "Bass 2", 2);
    table->loadData (folder);

    // The names come from different categories, so a sort by name and a sort by category give
    // different orders. In natural order "Bass 2" comes before "Bass 10", and case is ignored.
    table->sortOrderChanged (2, true);
    EXPECT_EQ (column ("name"), (StringArray { "Bass 2", "bass 3", "Bass 10" }));

    // The selection is made after the first sort, so it is row 0 in that order, "Bass 2".
    table->table.selectRow (0);   // "Bass 2"
    const auto selectedPath = table->getRow (0)->getStringAttribute ("path");

    // After the descending sort "Bass 2" moves to the last row, and the selection must move with
    // it.
    table->sortOrderChanged (2, false);
    EXPECT_EQ (column ("name"), (StringArray { "Bass 10", "bass 3", "Bass 2" }));
    ASSERT_EQ (table->table.getNumSelectedRows(), 1);
    EXPECT_EQ (table->getRow (table->table.getSelectedRow())->getStringAttribute ("path"), selectedPath);

    // Sorting by category gives categories 0, 1 and 2 in order, and the selection still follows
    // the same path.
    table->sortOrderChanged (1, true);
    EXPECT_EQ (column ("category"), (StringArray { "Keys", "Organs", "Strings" }));
    EXPECT_EQ (table->getRow (table->table.getSelectedRow())->getStringAttribute ("path"), selectedPath);
}

TEST_F (PresetsDisplayTest, PasteNamesCopiesWithTheNextFreeNumber)
{
    const auto lead = preset ("Lead.syx", "Lead");
    table->loadData (folder);
    // The clipboard also holds an empty entry and a path that does not exist; neither may produce
    // a file or a message.
    table->clipboard = { lead.getFullPathName(), "", folder.getChildFile ("Gone.syx").getFullPathName() };

    // Each paste finds the lowest free "copy" number: 1, then 2, then 3.
    for (int i = 0; i < 3; ++i)
        table->pastePresets();

    // The original "Lead.syx" is unchanged beside its three copies, and the table lists all four.
    EXPECT_EQ (fileNames(), (StringArray { "Lead copy 1.syx", "Lead copy 2.syx", "Lead copy 3.syx", "Lead.syx" }));
    EXPECT_EQ (table->getNumRows(), 4);
    EXPECT_TRUE (takeMessages().isEmpty());
}

TEST_F (PresetsDisplayTest, RenameWritesTheNameThenMovesWithoutOverwriting)
{
    preset ("Old.syx", "Old");
    preset ("Taken.syx", "Taken");
    table->loadData (folder);
    // The id is looked up by file, not assumed to be 0, because the listing also holds
    // "Taken.syx".
    const int oldId = table->presetFiles.indexOf (folder.getChildFile ("Old.syx"));

    struct Case { const char* typed; const char* expectedFile; bool warned; };
    // The cases run in order on the same file, and only the last one renames it, so every earlier
    // case still finds "Old.syx". The dot in "New.Name" becomes an underscore in both the file
    // name and the stored preset name.
    const Case cases[] = {
        { "Taken",     nullptr,        true },    // in use
        { "Old",       nullptr,        true },    // its own name is in use too
        { "\xc3\xa9",  nullptr,        false },   // nothing legal left: nothing happens
        { "New.Name",  "New_Name.syx", false },
    };

    for (auto& c : cases)
    {
        // The typed bytes are read as UTF-8, so the third case is one accented letter.
        table->setPresetName (oldId, String::fromUTF8 (c.typed));
        EXPECT_EQ (! takeMessages().isEmpty(), c.warned) << c.typed;

        if (c.expectedFile != nullptr)
        {
            EXPECT_FALSE (folder.getChildFile ("Old.syx").exists());
            EXPECT_EQ (SysexReader (folder.getChildFile (c.expectedFile)).getPresetName(), "New_Name");
            // renameTargetPath holds the renamed file's path, so the row can be found again after
            // the reload.
            EXPECT_EQ (table->renameTargetPath, folder.getChildFile (c.expectedFile).getFullPathName());
        }
        else
        {
            EXPECT_TRUE (folder.getChildFile ("Old.syx").existsAsFile()) << c.typed;
        }
    }

    // None of the refused renames may have written into the file whose name they asked for.
    EXPECT_EQ (SysexReader (folder.getChildFile ("Taken.syx")).getPresetName(), "Taken");
}

// On a disk that ignores letter case (exFAT, FAT) "COLD.syx" finds the
// preset "Cold.syx" itself: a rename that changes only the case is taken and
// the file shows the new case. A name that another file holds is refused in
// any case, and so is the preset's own name as it is; on a disk that keeps
// case a file that differs only in case is another file.
TEST_F (PresetsDisplayTest, ARenameOfOnlyTheLetterCaseIsTakenWhereTheDiskIgnoresCase)
{
    // On the disk that keeps case, "WARM.syx" is another file beside "Warm.syx".
    struct Case { const char* what; bool ignoresCase; const char* typed; StringArray expectedFiles; const char* coldNowNamed; };
    // Each case names the file list expected afterwards and the name Cold ends up with, or nullptr
    // when the rename must be refused with exactly one message.
    const Case cases[] = {
        { "capitals",           true,  "COLD",  { "COLD.syx", "Warm.syx" },             "COLD" },
        { "small letters",      true,  "cold",  { "cold.syx", "Warm.syx" },             "cold" },
        { "its own name",       true,  "Cold",  { "Cold.syx", "Warm.syx" },             nullptr },
        { "another file's",     true,  "WARM",  { "Cold.syx", "Warm.syx" },             nullptr },
        { "a free name",        true,  "Frost", { "Frost.syx", "Warm.syx" },            "Frost" },
        { "case kept, taken",   false, "WARM",  { "Cold.syx", "Warm.syx", "WARM.syx" }, nullptr },
        { "case kept, free",    false, "COLD",  { "COLD.syx", "Warm.syx", "WARM.syx" }, "COLD" },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Every case starts from an empty folder, so no case sees what an earlier one left.
        folder.deleteRecursively();
        folder.createDirectory();
        preset ("Cold.syx", "Cold");
        preset ("Warm.syx", "Warm");

        // Only on the disk that keeps case can "WARM.syx" stand beside "Warm.syx" as a third file.
        if (! c.ignoresCase)
            preset ("WARM.syx", "Other warm");

        // The optional scope lives until the end of the iteration, so the listing, the rename and
        // the checks all happen on the same kind of disk.
        std::optional<CaseInsensitiveDisk::Scope> disk;

        if (c.ignoresCase)
            disk.emplace (folder);

        table->loadData (folder);
        // Cold's file id is looked up by its file, because natural order and the extra WARM file
        // change its position.
        table->setPresetName (table->presetFiles.indexOf (folder.getChildFile ("Cold.syx")), c.typed);

        const auto told = takeMessages();
        // One message exactly when the rename is refused, none when it is done.
        EXPECT_EQ (told.size(), c.coldNowNamed == nullptr ? 1 : 0) << told.joinIntoString ("\n");
        auto expected = c.expectedFiles;
        expected.sortNatural();
        EXPECT_EQ (fileNames().joinIntoString (", "), expected.joinIntoString (", "));
        // "Warm.syx" must keep its own preset whichever name was typed.
        EXPECT_EQ (SysexReader (folder.getChildFile ("Warm.syx")).getPresetName(), "Warm");

        if (c.coldNowNamed != nullptr)
        {
            const auto renamed = folder.getChildFile (String (c.coldNowNamed) + ".syx");
            EXPECT_EQ (SysexReader (renamed).getPresetName(), String (c.coldNowNamed));
            EXPECT_EQ (table->renameTargetPath, renamed.getFullPathName());
        }
        else
        {
            EXPECT_EQ (SysexReader (folder.getChildFile ("Cold.syx")).getPresetName(), "Cold");
        }
    }
}

TEST_F (PresetsDisplayTest, CategoryChangeIsWrittenAndTheRowFollows)
{
    preset ("A.syx", "Alpha", 0);
    table->loadData (folder);
    // Row 0 is the only preset, and category 4 is "Soft Lead" in the default list.
    table->setCategoryId (0, 4);

    EXPECT_EQ (SysexReader (folder.getChildFile ("A.syx")).getPresetCategory(), 4);
    EXPECT_EQ (table->getRow (0)->getStringAttribute ("category"), "Soft Lead");
    // One file afterwards means the change left nothing beside the preset.
    EXPECT_EQ (folder.getNumberOfChildFiles (File::findFiles), 1);
}

TEST_F (PresetsDisplayTest, DeleteMovesToTheTrashOnlyWhenConfirmed)
{
    const auto dataHome = TestHome::getHome().getChildFile ("trash-home");
    // XDG_DATA_HOME moves the trash into the test home, so the deleted file can be found under
    // "Trash/files".
    setenv ("XDG_DATA_HOME", dataHome.getFullPathName().toRawUTF8(), 1);
    preset ("A.syx", "Alpha");
    preset ("B.syx", "Beta");
    table->loadData (folder);

    table->table.selectRow (0);
    table->deleteKeyPressed (0);
    ASSERT_EQ (dialogs.messages.size(), 1u);
    EXPECT_EQ (dialogs.messages.front().options.getMessage(), "The preset \"Alpha\" will be deleted.\n\nAre you sure ?");
    EXPECT_EQ (fileNames().size(), 2);
    // Button 0 cancels: both files stay, and the selection is cleared.
    dialogs.pressMessageButton (0);   // Cancel
    EXPECT_EQ (fileNames().size(), 2);
    EXPECT_EQ (table->table.getNumSelectedRows(), 0);

    table->table.selectRow (0);
    table->deleteKeyPressed (0);
    // Button 1 confirms; the file goes to the trash rather than being erased, and the table drops
    // its row.
    dialogs.pressMessageButton (1);   // OK
    EXPECT_EQ (fileNames(), (StringArray { "B.syx" }));
    EXPECT_TRUE (dataHome.getChildFile ("Trash/files/A.syx").existsAsFile());
    EXPECT_EQ (table->getNumRows(), 1);
    unsetenv ("XDG_DATA_HOME");
}

TEST_F (PresetsDisplayTest, DropsOfRowsCopyOnlyFromOtherFoldersAndOutsideFilesMustBePresets)
{
    // A second folder acts as the source of the drops from elsewhere.
    auto other = freshFolder ("other");
    const auto here = preset ("Here.syx", "Here");
    const auto there = preset ("My Lead.syx", "My Lead", 0, other);
    preset ("My Lead.syx", "Existing");
    table->loadData (folder);

    // Two rows are dropped: one from this very folder, which copies nothing, and one from the
    // other folder, whose name is already taken here and so arrives as "My Lead copy 1.syx".
    DragAndDropTarget::SourceDetails details (var ("\"PresetsDisplay:" + here.getFullPathName() + "\" \"PresetsDisplay:"
                                                   + there.getFullPathName() + "\""), nullptr, {});
    table->itemDropped (details, 0);
    EXPECT_EQ (fileNames(), (StringArray { "Here.syx", "My Lead copy 1.syx", "My Lead.syx" }));
    // The existing "My Lead.syx" keeps its own preset; the drop never overwrites it.
    EXPECT_EQ (SysexReader (folder.getChildFile ("My Lead.syx")).getPresetName(), "Existing");

    // Foreign items copy nothing.
    table->itemDropped (DragAndDropTarget::SourceDetails (var ("CategoriesEditor:1 CategoriesEditor:3"), nullptr, {}), 0);
    // A drop described as CategoriesEditor rows is ignored, so the folder still holds three files.
    EXPECT_EQ (fileNames().size(), 3);

    // Outside files: a preset comes in, anything else is refused with a message.
    const auto outsidePreset = preset ("Outside.syx", "Outside", 0, other);
    // 381 bytes of noise under a preset's extension is not a preset, and neither is the text file.
    const auto noise = writeBytes (other.getChildFile ("Noise.syx"), 381);
    const auto text = other.getChildFile ("notes.txt");
    text.replaceWithText ("hello");
    // Both refused files are named in one message, not one message each.
    table->filesDropped ({ outsidePreset.getFullPathName(), noise.getFullPathName(), text.getFullPathName() }, 0, 0);

    EXPECT_EQ (fileNames(), (StringArray { "Here.syx", "My Lead copy 1.syx", "My Lead.syx", "Outside.syx" }));
    const auto messages = takeMessages();
    ASSERT_EQ (messages.size(), 1);
    EXPECT_TRUE (messages[0].contains ("Noise.syx") && messages[0].contains ("notes.txt")) << messages[0];
}

TEST_F (PresetsDisplayTest, DragDescriptionQuotesEachPathAndSeparatesWithOneBlank)
{
    preset ("A b.syx", "A");
    preset ("C.syx", "C");
    table->loadData (folder);
    SparseSet<int> rows;
    // addRange takes a half-open range, so { 0, 2 } selects rows 0 and 1, the two presets.
    rows.addRange ({ 0, 2 });

    EXPECT_EQ (table->getDragSourceDescription (rows).toString(),
               "\"PresetsDisplay:" + folder.getChildFile ("A b.syx").getFullPathName() + "\" \"PresetsDisplay:"
                   + folder.getChildFile ("C.syx").getFullPathName() + "\"");
}

namespace
{
    // Another program (another plug-in window) saves the preset after the
    // table read it: a new sound, name and category.
    void saveElsewhere (const File& file, int category)
    {
        // The file is changed on disk after the table has listed it.
        SysexReader changed (file);
        changed.setPresetName ("Saved Elsewhere");
        changed.setPresetCategory (category);
        // Setting byte 40 to 1234 marks the sound, so a later check can tell whether a change
        // wrote over what was saved elsewhere.
        changed.preset[40] = 1234;
        changed.writePresetToFile (file);
    }

    // Keeps only the permission bits, so 0444 and 0640 compare directly.
    int modeOf (const File& file)
    {
        struct stat info {};
        ::stat (file.getFullPathName().toRawUTF8(), &info);
        return (int) (info.st_mode & 0777);
    }
}

TEST_F (PresetsDisplayTest, ChangesApplyToTheFileAsItIsNowNotToTheListedCopy)
{
    // Each case gives the file the change should end in, and the name and category expected there:
    // a category change keeps the name saved elsewhere, and a rename keeps the category 7 saved
    // elsewhere.
    struct Case { const char* what; std::function<void (PresetsDisplay&)> change; const char* file; const char* name; int category; };
    const Case cases[] = {
        { "category change", [] (PresetsDisplay& t) { t.setCategoryId (0, 5); }, "A.syx", "Saved Elsewhere", 5 },
        { "rename",          [] (PresetsDisplay& t) { t.setPresetName (0, "Renamed"); }, "Renamed.syx", "Renamed", 7 },
    };

    for (auto& c : cases)
    {
        folder.deleteRecursively();
        folder.createDirectory();
        const auto file = preset ("A.syx", "Alpha", 1);
        table->loadData (folder);
        // The file changes after loadData, so the table's listed copy still holds "Alpha" and
        // category 1.
        saveElsewhere (file, 7);

        c.change (*table);

        const SysexReader now (folder.getChildFile (c.file));
        EXPECT_EQ (now.getPresetName(), c.name) << c.what;
        EXPECT_EQ (now.getPresetCategory(), c.category) << c.what;
        // Marker byte 40 shows that the new sound survived the change.
        EXPECT_EQ (now.preset[40], 1234) << c.what << ": the sound saved elsewhere was lost";
        EXPECT_EQ (folder.getNumberOfChildFiles (File::findFiles), 1) << c.what;
        EXPECT_TRUE (takeMessages().isEmpty()) << c.what;
    }
}

TEST_F (PresetsDisplayTest, AReadOnlyPresetIsLeftAsItIsAndReported)
{
    struct Case { const char* what; std::function<void (PresetsDisplay&)> change; };
    const Case cases[] = {
        { "category change", [] (PresetsDisplay& t) { t.setCategoryId (0, 5); } },
        { "rename",          [] (PresetsDisplay& t) { t.setPresetName (0, "Renamed"); } },
    };

    for (auto& c : cases)
    {
        folder.deleteRecursively();
        folder.createDirectory();
        // Each case starts from a fresh folder holding one preset, which is made read-only before
        // the table lists it.
        const auto file = preset ("Locked.syx", "Locked", 1);
        MemoryBlock before;
        file.loadFileAsData (before);
        ::chmod (file.getFullPathName().toRawUTF8(), 0444);
        table->loadData (folder);

        c.change (*table);

        MemoryBlock after;
        EXPECT_TRUE (file.loadFileAsData (after)) << c.what;
        // The bytes, the mode and the count of files must all be as before: no copy, no temporary
        // file and no change of permissions.
        EXPECT_EQ (after, before) << c.what;
        EXPECT_EQ (modeOf (file), 0444) << c.what;
        EXPECT_EQ (folder.getNumberOfChildFiles (File::findFiles), 1) << c.what;
        const auto messages = takeMessages();
        ASSERT_EQ (messages.size(), 1) << c.what;
        // The message must name the file and say why.
        EXPECT_TRUE (messages[0].contains ("Locked.syx") && messages[0].contains ("read-only")) << messages[0];
        ::chmod (file.getFullPathName().toRawUTF8(), 0644);
    }
}

TEST_F (PresetsDisplayTest, ARenameThatCannotBeDoneChangesNothing)
{
    const auto file = preset ("Old.syx", "Old", 3);
    ::chmod (file.getFullPathName().toRawUTF8(), 0640);
    MemoryBlock before;
    file.loadFileAsData (before);
    table->loadData (folder);

    // Too long for a file name on any system the editor runs on.
    table->setPresetName (0, String::repeatedString ("n", 300));

    MemoryBlock after;
    ASSERT_TRUE (file.loadFileAsData (after));
    EXPECT_EQ (after, before);
    EXPECT_EQ (fileNames(), (StringArray { "Old.syx" }));
    // The failed rename shows exactly one message and leaves the file's bytes unchanged.
    EXPECT_EQ (takeMessages().size(), 1);

    // A rename that works keeps the file's permissions.
    table->setPresetName (0, "New");
    EXPECT_EQ (fileNames(), (StringArray { "New.syx" }));
    EXPECT_EQ (modeOf (folder.getChildFile ("New.syx")), 0640);
}

TEST_F (PresetsDisplayTest, ANameThatIsNotTextIsRefusedWithAClearMessageAndNeverMangled)
{
    // The name's bytes as the file system holds them: not UTF-8.
    const std::string badName = "bad\xff\xfe name.syx";
    const auto good = preset ("Good.syx", "Good");
    {
        MemoryBlock bytes;
        good.loadFileAsData (bytes);
        const auto path = folder.getFullPathName().toStdString() + "/" + badName;
        // The copy is written with the C library and a byte path, so the name reaches the disk
        // exactly as given.
        auto* out = std::fopen (path.c_str(), "wb");
        ASSERT_NE (out, nullptr);
        std::fwrite (bytes.getData(), 1, bytes.getSize(), out);
        std::fclose (out);
    }

    // std::filesystem lists the raw bytes of each name, so a mangled or renamed file would show.
    auto rawNames = [this]
    {
        std::vector<std::string> names;

        for (auto& entry : std::filesystem::directory_iterator (folder.getFullPathName().toStdString()))
            names.push_back (entry.path().filename().string());

        std::sort (names.begin(), names.end());
        return names;
    };

    // "Good.syx" sorts first because capital 'G' comes before small 'b' in byte order, the order
    // std::sort gives.
    const std::vector<std::string> before { "Good.syx", badName };
    ASSERT_EQ (rawNames(), before);

    table->loadData (folder);
    int badRow = -1;

    // The bad file's row is found by "bad" in its path, since the rest of that path cannot be
    // spelled as text.
    for (int row = 0; row < table->getNumRows(); ++row)
        if (table->getRow (row)->getStringAttribute ("path").toStdString().find ("bad") != std::string::npos)
            badRow = row;

    // Counts the files of a folder made by freshFolder under the test home's "work" folder.
    auto freshFolderFileCount = [] (const char* name)
    {
        return TestHome::getHome().getChildFile ("work").getChildFile (name).getNumberOfChildFiles (File::findFiles);
    };

    struct Case { const char* what; std::function<void()> act; };
    // Each act reaches the bad file by a different way: its path on the clipboard, its row for a
    // category change, a rename or a delete, or as a file dropped into another folder. The path
    // built from the UTF-8 conversion is not the file's own byte name.
    const Case cases[] = {
        { "copy and paste",  [&] { table->clipboard = { folder.getFullPathName() + "/" + String::fromUTF8 (badName.c_str()) }; table->pastePresets(); } },
        { "category change", [&] { table->setCategoryId (table->getFileId (badRow), 5); } },
        { "rename",          [&] { table->setPresetName (table->getFileId (badRow), "Fine"); } },
        { "delete",          [&] { table->table.selectRow (badRow); table->deleteKeyPressed (badRow); dialogs.pressMessageButton (1); } },
        { "drop from elsewhere", [&] { table->loadData (freshFolder ("drop-target"));
                                       table->filesDropped ({ folder.getFullPathName() + "/" + String::fromUTF8 (badName.c_str()) }, 0, 0);
                                       // Nothing may arrive in the drop target.
                                       EXPECT_EQ (freshFolderFileCount ("drop-target"), 0); } },
    };

    for (auto& c : cases)
    {
        // The folder is listed again, so every case starts from the table's view of both files.
        table->loadData (folder);
        c.act();

        EXPECT_EQ (rawNames(), before) << c.what;
        EXPECT_NE (badRow, -1) << "the file is not listed";

        // Anything an act left is removed, so the next case starts from the same two files.
        for (auto& name : rawNames())
            if (std::find (before.begin(), before.end(), name) == before.end())
                std::filesystem::remove (folder.getFullPathName().toStdString() + "/" + name);

        const auto messages = takeMessages();
        EXPECT_EQ (messages.size(), 1) << c.what;

        if (messages.size() == 1)
            EXPECT_TRUE (messages[0].contains ("bad?? name.syx") && messages[0].contains ("not valid text")) << c.what << ": " << messages[0];
        // The good preset must not have taken the category change meant for the bad one.
        EXPECT_EQ (SysexReader (good).getPresetCategory(), 0);
    }
}

//==============================================================================
// A rename of "Cold" to "COLD" stopped at each of its steps, on each kind of
// disk: the process killed there (a crash, a pulled stick, a cut power), or
// another program writing "cold.syx" there. The rename runs in a child
// process that tests/StepStops.cpp stops; the table then reads the folder,
// as the editor started again does.
#ifndef DULOX_STEP_STOPS_LIBRARY
 #define DULOX_STEP_STOPS_LIBRARY ""
#endif

namespace
{
    // One kind of disk the rename runs on, and what the rename may meet there.
    struct RenameDisk
    {
        const char* what;
        // ignoresCase makes the folder behave as a disk that ignores case; takesNewName, on such a
        // disk, lets one rename change only the case.
        bool ignoresCase, takesNewName;
        const char* stickRules;   // tests/StickDiskRules.cpp, none when empty
    };

    // The first disk keeps case; the other three ignore it and differ in how a case-only rename
    // works and which links they allow.
    const RenameDisk renameDisks[] = {
        { "a disk that keeps case",                                      false, false, "" },
        { "a disk that ignores case, as the kernel's FAT and exFAT",    true,  false, "no-hard-links" },
        { "a disk that ignores case and changes it in one rename",      true,  true,  "" },
        { "a disk that ignores case, without links or no-replace",      true,  false, "no-links" },
    };

    // Set only for the child, and its value is the folder it renames in.
    constexpr const char* renameFolderVariable = "DULOX_RENAME_FOLDER";

    // Builds the child's environment. The step-stops library is always preloaded, and the
    // stick-rules library is added only when the disk names rules. The step to stop after and what
    // to do there are passed in the DULOX_STEP variables.
    ChildRun renameInChild (const RenameDisk& disk, const File& folder, int step, const String& action)
    {
        StringPairArray set;
        const String preload (DULOX_STEP_STOPS_LIBRARY);
        set.set ("LD_PRELOAD", String (disk.stickRules).isEmpty() ? preload : preload + ":" + DULOX_STICK_RULES_LIBRARY);
        set.set (StickDisk::folderVariable, folder.getFullPathName());
        set.set (StickDisk::rulesVariable, disk.stickRules);
        set.set ("DULOX_STEP_FOLDER", folder.getFullPathName());
        set.set ("DULOX_STEP_AT", String (step));
        set.set ("DULOX_STEP_ACTION", action);
        set.set ("DULOX_STEP_IGNORE_CASE", disk.ignoresCase ? "1" : "0");
        set.set (renameFolderVariable, folder.getFullPathName());
        set.set ("DULOX_RENAME_IGNORES_CASE", disk.ignoresCase ? "1" : "0");
        set.set ("DULOX_RENAME_TAKES_NEW_NAME", disk.takesNewName ? "1" : "0");
        const auto asan = SystemStats::getEnvironmentVariable ("ASAN_OPTIONS", {});
        // Keeps any ASAN_OPTIONS already set and adds verify_asan_link_order=0, which
        // AddressSanitizer needs when another library is preloaded ahead of its runtime.
        set.set ("ASAN_OPTIONS", (asan.isNotEmpty() ? asan + ":" : String()) + "verify_asan_link_order=0");
        // Runs only the child test below, with a limit of 120000 on its run.
        return ChildRun::run (ChildRun::thisTestOnly ("RenameStepChild.RenamesColdToCOLD"), set, {}, 120000);
    }

    // Returns the text after "RENAME-RESULT: " up to the end of its line; a child killed before
    // printing it gives an empty result.
    String resultOf (const ChildRun& run)
    {
        return run.output.fromFirstOccurrenceOf ("RENAME-RESULT: ", false, false).upToFirstOccurrenceOf ("\n", false, false);
    }
}

// Run only as the child of the tests below.
TEST (RenameStepChild, RenamesColdToCOLD)
{
    const auto path = SystemStats::getEnvironmentVariable (renameFolderVariable, {});

    // Run as part of the normal suite the folder variable is unset, so the test skips itself.
    if (path.isEmpty())
        GTEST_SKIP() << "runs only as the child of the rename step tests";

    const File folder (path);
    std::optional<CaseInsensitiveDisk::Scope> disk;

    // The child uses the same kind of disk as the parent described, including how a case-only
    // rename behaves.
    if (SystemStats::getEnvironmentVariable ("DULOX_RENAME_IGNORES_CASE", {}) == "1")
        disk.emplace (folder, SystemStats::getEnvironmentVariable ("DULOX_RENAME_TAKES_NEW_NAME", {}) == "1"
                                  ? CaseInsensitiveDisk::Rename::takesNewName : CaseInsensitiveDisk::Rename::keepsEntry);

    // The rename that is stopped: it moves "Cold.syx" to "COLD.syx" and writes "COLD" as the
    // preset's name on the way.
    const auto result = PresetFileRules::changePresetInto (folder.getChildFile ("Cold.syx"), folder.getChildFile ("COLD.syx"),
                                                           [] (SysexReader& p) { p.setPresetName ("COLD"); });
    std::printf ("RENAME-RESULT: %s\n", result.wasOk() ? "ok" : result.getErrorMessage().toRawUTF8());
    // Stdout to a pipe is fully buffered, so the result line is flushed before anything can stop
    // the process.
    std::fflush (stdout);
}

// Adds to the table fixture what the rename-step tests need to read the folder back.
struct RenameStepsTest : PresetsDisplayTest
{
    // The table's reading of the folder, on the same disk.
    void readFolder (const RenameDisk& disk)
    {
        // The folder is read under the same case rules the child renamed under, so the table sees
        // what that disk would show.
        std::optional<CaseInsensitiveDisk::Scope> scope;

        if (disk.ignoresCase)
            scope.emplace (folder, disk.takesNewName ? CaseInsensitiveDisk::Rename::takesNewName : CaseInsensitiveDisk::Rename::keepsEntry);

        table->loadData (folder);
    }

    // The listed rows whose preset is the user's (category 5, named "Cold"
    // or "COLD"), by file name.
    StringArray listedUserPresets() const
    {
        StringArray names;

        // Each listed file is opened, and only category 5 presets named "Cold" or "COLD" count,
        // given as "file (name)".
        for (int i = 0; i < table->presetFiles.size(); ++i)
        {
            const SysexReader read (table->presetFiles[i]);

            if (read.getPresetCategory() == 5 && (read.getPresetName() == "Cold" || read.getPresetName() == "COLD"))
                names.add (table->presetFiles[i].getFileName() + " (" + read.getPresetName() + ")");
        }

        return names;
    }

    StringArray leftHidden() const
    {
        StringArray names;

        // Files ending in ".renaming" at the top level, which a finished read must not leave
        // behind.
        for (auto& f : folder.findChildFiles (File::findFiles, false, "*.renaming"))
            names.add (f.getFileName());

        return names;
    }
};

TEST_F (RenameStepsTest, ARenameKilledAtAnyStepLeavesThePresetListed)
{
    for (auto& disk : renameDisks)
    {
        // Steps are tried from 1 up; the first run whose step is never reached is the rename that
        // ran to its end.
        bool finished = false;

        for (int step = 1; step < 40 && ! finished; ++step)
        {
            const auto trace = String (disk.what) + ", killed after step " + String (step);
            SCOPED_TRACE (trace.toStdString());
            folder.deleteRecursively();
            folder.createDirectory();
            preset ("Cold.syx", "Cold", 5);

            const auto run = renameInChild (disk, folder, step, "kill");
            // The child prints this line when it reaches the chosen step, and only then is it
            // killed.
            const bool killed = run.output.contains ("dulox-step-stops: step " + String (step) + " reached");
            finished = ! killed;

            // A killed child must have died of SIGKILL; one that ran to the end must have printed
            // "ok".
            if (killed)
                ASSERT_TRUE (WIFSIGNALED (run.status) && WTERMSIG (run.status) == SIGKILL) << run.describe() << "\n" << run.output;
            else
                ASSERT_EQ (resultOf (run), "ok") << run.describe() << "\n" << run.output;

            readFolder (disk);
            const auto listed = listedUserPresets();
            EXPECT_TRUE (leftHidden().isEmpty()) << leftHidden().joinIntoString (", ");
            // Every listed file must be one of the user's presets; any other listed file shows up
            // as a size difference.
            EXPECT_EQ (table->presetFiles.size(), listed.size()) << fileNames().joinIntoString (", ");

            if (finished)
            {
                EXPECT_EQ (listed.joinIntoString (", "), "COLD.syx (COLD)");
            }
            // On a disk that keeps case the new name is another file: killed
            // once it was written and before the old file went, both stay.
            else if (! disk.ignoresCase && listed.size() == 2)
            {
                EXPECT_EQ (listed.joinIntoString (", "), "COLD.syx (COLD), Cold.syx (Cold)");
            }
            // Killed midway, the preset is there once, under its old name or
            // the new one (on a disk without links or no-replace, a kill
            // while the new name is claimed leaves the claim in its way).
            else
            {
                ASSERT_EQ (listed.size(), 1) << listed.joinIntoString (", ") << "; in the folder: " << fileNames().joinIntoString (", ");
                EXPECT_TRUE (listed[0] == "Cold.syx (Cold)" || listed[0] == "COLD.syx (COLD)" || listed[0] == "COLD.syx (Cold)"
                             || (String (disk.stickRules) == "no-links" && listed[0] == "Cold copy 1.syx (Cold)")) << listed[0];
            }
        }

        EXPECT_TRUE (finished) << disk.what << ": the rename never ended";
    }
}

TEST_F (RenameStepsTest, AnotherProgramWritingTheOtherCaseNameMidwayNeverHidesThePreset)
{
    // Another program's preset, category 9 named "Other", which the child copies in as "cold.syx"
    // at the chosen step.
    const auto others = freshFolder ("other-program");
    const auto otherPreset = writePreset (others.getChildFile ("cold.syx"), "Other", 9);

    for (auto& disk : renameDisks)
    {
        // On a disk that keeps case "cold.syx" is simply another file, so only case-ignoring disks
        // are tried.
        if (! disk.ignoresCase)
            continue;

        bool finished = false;

        for (int step = 1; step < 40 && ! finished; ++step)
        {
            const auto trace = String (disk.what) + ", \"cold.syx\" written after step " + String (step);
            SCOPED_TRACE (trace.toStdString());
            folder.deleteRecursively();
            folder.createDirectory();
            preset ("Cold.syx", "Cold", 5);

            // The action "write:cold.syx:<path>" writes that file at the chosen step instead of
            // killing, so the child must end normally.
            const auto run = renameInChild (disk, folder, step, "write:cold.syx:" + otherPreset.getFullPathName());
            finished = ! run.output.contains ("dulox-step-stops: step " + String (step) + " reached");
            ASSERT_TRUE (run.exitedWith (0)) << run.describe() << "\n" << run.output;
            const auto told = resultOf (run);

            readFolder (disk);
            const auto listed = listedUserPresets();
            // Exactly one copy of the user's preset must remain listed, whatever the rename was
            // told.
            ASSERT_EQ (listed.size(), 1) << "told: " << told << "; listed: " << listed.joinIntoString (", ")
                                         << "; in the folder: " << fileNames().joinIntoString (", ");
            EXPECT_TRUE (leftHidden().isEmpty()) << leftHidden().joinIntoString (", ");

            // The other program's file, when it got its name, is kept.
            for (auto& f : folder.findChildFiles (File::findFiles, false, "*.syx"))
                if (SysexReader (f).getPresetCategory() == 9)
                    EXPECT_EQ (SysexReader (f).getPresetName(), "Other");

            // Done, or told why not and where the preset is.
            if (told == "ok")
                EXPECT_EQ (listed[0], "COLD.syx (COLD)");
            else if (! listed[0].startsWith ("Cold.syx "))
                EXPECT_TRUE (told.contains ("\"" + listed[0].upToFirstOccurrenceOf (" (", false, false) + "\"")) << told;
        }

        EXPECT_TRUE (finished) << disk.what << ": the rename never ended";
    }
}

// What a rename cut short left, as the table finds it when it reads the
// folder: a preset hidden by an earlier version (its tag drawn at random),
// one whose name another program took meanwhile, one whose rename was done
// but for the removal of the old file, and one whose rename is still under
// way in another instance (its lock held).
TEST_F (RenameStepsTest, WhatARenameLeftIsPutRightWhenTheFolderIsRead)
{
    // One state a rename cut short may leave, and the files the folder should hold after the table
    // reads it.
    struct Case
    {
        const char* what;
        const char* otherFile;     // another file in the folder, or none
        bool taggedWithTheOther;   // the hidden file's tag drawn from the other file's bytes
        bool held;                 // the rename still under way
        StringArray expectedFiles;
    };

    // Each case puts a hidden ".renaming" copy of "Acid Creek" in the folder, then adds the other
    // file or the held lock its case names.
    const Case cases[] = {
        { "hidden by an earlier version",             nullptr,            false, false, { "Acid Creek.syx" } },
        { "its name taken by another program",        "acid creek.syx",   false, false, { "Acid Creek copy 1.syx", "acid creek.syx" } },
        { "done but for the removal of the old file", "ACID CREEK.syx",   true,  false, { "ACID CREEK.syx" } },
        { "still under way in another instance",      nullptr,            false, true,  { ".Acid Creek.syx.1f0a9c.renaming" } },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        folder.deleteRecursively();
        folder.createDirectory();
        const auto hidden = preset (".Acid Creek.syx.1f0a9c.renaming", "Acid Creek", 5);

        if (c.otherFile != nullptr)
        {
            const auto other = preset (c.otherFile, c.taggedWithTheOther ? "ACID CREEK" : "Other", 5);

            if (c.taggedWithTheOther)
            {
                MemoryBlock bytes;
                ASSERT_TRUE (other.loadFileAsData (bytes));
                // FNV-1a over the other file's bytes, the offset basis xored with each byte and
                // multiplied by the prime, gives the tag that marks a rename done but for the
                // removal of the old file.
                uint64_t hash = 14695981039346656037ull;

                for (size_t i = 0; i < bytes.getSize(); ++i)
                    hash = (hash ^ static_cast<const uint8*> (bytes.getData())[i]) * 1099511628211ull;

                // The tag is the hash as sixteen hex digits, padded with zeros on the left.
                ASSERT_TRUE (hidden.moveFileTo (folder.getChildFile (".Acid Creek.syx." + String::toHexString ((int64) hash).paddedLeft ('0', 16) + ".renaming")));
            }
        }

        // The lock is taken on the hidden file for the whole listing, so the table finds that
        // file's rename still under way and must leave it alone.
        const int holder = c.held ? ::open (hidden.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC) : -1;

        if (c.held)
            ASSERT_EQ (::flock (holder, LOCK_EX | LOCK_NB), 0);

        {
            // The case-ignoring scope covers only the listing, where the table puts things right.
            CaseInsensitiveDisk::Scope disk (folder);
            table->loadData (folder);
        }

        if (holder >= 0)
            ::close (holder);

        // Expected names are sorted naturally to match fileNames.
        auto expected = c.expectedFiles;
        expected.sortNatural();
        EXPECT_EQ (fileNames().joinIntoString (", "), expected.joinIntoString (", "));

        StringArray listed;

        for (auto& f : table->presetFiles)
            listed.add (f.getFileName());

        listed.sortNatural();
        StringArray expectedListed;

        // Names starting with a dot are never listed, so the held ".renaming" file counts only
        // among the files on disk.
        for (auto& name : expected)
            if (! name.startsWithChar ('.'))
                expectedListed.add (name);

        EXPECT_EQ (listed.joinIntoString (", "), expectedListed.joinIntoString (", "));
    }
}
