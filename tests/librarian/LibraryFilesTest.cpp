#include <gtest/gtest.h>
#include "CopyNaming.h"
#include "DesktopTrash.h"
#include "PathNormaliser.h"
#include "PresetFileRules.h"
#include "SafeFile.h"
#include "LibraryTestFiles.h"
#include "../ChildRun.h"
#include <atomic>
#include <map>
#include <mutex>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>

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

// What a move into the trash from another disk leaves when it is killed
// after its record was written: its hidden copy folder in the trash folder
// (beside files and info), empty when the kill came before the first entry
// was made in it. The next move into the trash
// removes both the folder and the record of the item that never arrived, so
// the item can go to the trash under its own name; a record whose item is
// there, and one with no copy left by a killed move (its move may still be
// under way), stay.
TEST_F (TrashTest, AMoveKilledBeforeItsCopyBeganLeavesNoRecordBehind)
{
    auto folder = freshFolder ("trash-killed");
    auto live = folder.getChildFile ("Live");
    writePreset (live.getChildFile ("First.syx"), "First");
    const auto trash = dataHome.getChildFile ("Trash"), files = trash.getChildFile ("files"), info = trash.getChildFile ("info");
    ASSERT_TRUE (files.createDirectory() && info.createDirectory());

    ASSERT_TRUE (info.getChildFile ("Live.trashinfo").replaceWithText ("[Trash Info]\nPath=" + live.getFullPathName() + "\n"));
    ASSERT_TRUE (trash.getChildFile (SafeFile::getUnfinishedMoveName ("Live")).createDirectory());
    ASSERT_TRUE (files.getChildFile ("Kept.syx").replaceWithText ("kept"));
    ASSERT_TRUE (info.getChildFile ("Kept.syx.trashinfo").replaceWithText ("[Trash Info]\nPath=/x/Kept.syx\n"));
    ASSERT_TRUE (info.getChildFile ("Elsewhere.trashinfo").replaceWithText ("[Trash Info]\nPath=/x/Elsewhere\n"));

    ASSERT_TRUE (DesktopTrash::moveToTrash (writePreset (folder.getChildFile ("Other.syx"), "Other")).wasOk());
    EXPECT_FALSE (trash.getChildFile (SafeFile::getUnfinishedMoveName ("Live")).exists());
    EXPECT_FALSE (info.getChildFile ("Live.trashinfo").exists());
    EXPECT_TRUE (info.getChildFile ("Kept.syx.trashinfo").existsAsFile());
    EXPECT_TRUE (info.getChildFile ("Elsewhere.trashinfo").existsAsFile());

    ASSERT_TRUE (DesktopTrash::moveToTrash (live).wasOk());
    EXPECT_TRUE (files.getChildFile ("Live/First.syx").existsAsFile());
    EXPECT_TRUE (info.getChildFile ("Live.trashinfo").loadFileAsString().contains ("DeletionDate="));
}

// A name that leaves no room for its record's name (the name and
// ".trashinfo") goes into the trash under its start, extension kept; the
// record names the whole path. A move of it killed before its copy began is
// still known by that shorter name, and cleared like any other.
TEST_F (TrashTest, ALongNameGoesInUnderItsStartAndItsKilledMoveIsStillCleared)
{
    auto folder = freshFolder ("trash-long");
    const auto name = String::repeatedString (CharPointer_UTF8 ("\xe2\x82\xac"), 83) + "ab.syx";
    ASSERT_EQ (name.getNumBytesAsUTF8(), 255u);
    const auto trash = dataHome.getChildFile ("Trash"), files = trash.getChildFile ("files"), info = trash.getChildFile ("info");

    auto item = writePreset (folder.getChildFile (name), "Long");
    const auto trashed = DesktopTrash::moveToTrash (item);
    ASSERT_TRUE (trashed.wasOk()) << trashed.getErrorMessage();

    const auto inTrash = files.findChildFiles (File::findFilesAndDirectories, false, "*");
    ASSERT_EQ (inTrash.size(), 1);
    const auto shortName = inTrash[0].getFileName();
    EXPECT_TRUE (name.startsWith (shortName.dropLastCharacters (4)) && shortName.endsWith (".syx")) << shortName;
    EXPECT_LE (shortName.getNumBytesAsUTF8() + 10, 255u);
    EXPECT_TRUE (URL::removeEscapeChars (info.getChildFile (shortName + ".trashinfo").loadFileAsString())
                     .contains ("\nPath=" + item.getFullPathName() + "\n"));

    // What a move of it leaves when killed before its copy began.
    ASSERT_TRUE (inTrash[0].deleteFile());
    ASSERT_TRUE (trash.getChildFile (SafeFile::getUnfinishedMoveName (shortName)).createDirectory());

    ASSERT_TRUE (DesktopTrash::moveToTrash (writePreset (folder.getChildFile ("Other.syx"), "Other")).wasOk());
    EXPECT_FALSE (trash.getChildFile (SafeFile::getUnfinishedMoveName (shortName)).exists());
    EXPECT_FALSE (info.getChildFile (shortName + ".trashinfo").exists());

    ASSERT_TRUE (DesktopTrash::moveToTrash (writePreset (item, "Long again")).wasOk());
    EXPECT_EQ (SysexReader (files.getChildFile (shortName)).getPresetName(), "Long again");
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

namespace
{
    // Items of one name, "Lead.syx", each in a folder of its own under the
    // given one, each holding a preset named after it so that it can be
    // told from the others in the trash. Maps each item's path to its
    // preset's name.
    std::map<String, String> makeItemsOfOneName (const File& under, const String& prefix, int count)
    {
        std::map<String, String> items;

        for (int i = 0; i < count; ++i)
        {
            const auto name = prefix + String (i);
            items[writePreset (under.getChildFile (name).getChildFile ("Lead.syx"), name).getFullPathName()] = name;
        }

        return items;
    }

    // Trashes the items from several threads that all start at once. Returns
    // the failures.
    StringArray trashAtOnce (const std::map<String, String>& items, int numThreads)
    {
        std::vector<File> files;

        for (auto& item : items)
            files.emplace_back (item.first);

        std::atomic<int> ready { 0 };
        std::mutex lock;
        StringArray failures;
        std::vector<std::thread> threads;

        for (int t = 0; t < numThreads; ++t)
        {
            threads.emplace_back ([&, t]
            {
                ++ready;

                while (ready.load() < numThreads)
                    std::this_thread::yield();

                for (size_t i = (size_t) t; i < files.size(); i += (size_t) numThreads)
                {
                    if (auto trashed = DesktopTrash::moveToTrash (files[i]); trashed.failed())
                    {
                        const std::lock_guard<std::mutex> guard (lock);
                        failures.add (trashed.getErrorMessage());
                    }
                }
            });
        }

        for (auto& thread : threads)
            thread.join();

        return failures;
    }

    // Every item is in the trash once, under a name of its own, with the
    // record that puts it back where it was; nothing else is there.
    void expectEachInTheTrashWithItsRecord (const File& trash, const std::map<String, String>& items)
    {
        const auto files = trash.getChildFile ("files"), info = trash.getChildFile ("info");
        std::map<String, int> found;

        for (auto& record : info.findChildFiles (File::findFiles, false, "*.trashinfo", File::FollowSymlinks::no))
        {
            const auto text = record.loadFileAsString();
            const auto path = URL::removeEscapeChars (text.fromFirstOccurrenceOf ("\nPath=", false, false).upToFirstOccurrenceOf ("\n", false, false));
            const auto item = files.getChildFile (record.getFileNameWithoutExtension());
            ++found[path];

            ASSERT_TRUE (items.count (path) == 1) << record.getFileName() << ": " << text;
            EXPECT_TRUE (item.existsAsFile()) << record.getFileName();
            EXPECT_EQ (SysexReader (item).getPresetName(), items.at (path)) << record.getFileName();
        }

        StringArray notOnceInTheTrash, stillInPlace;

        for (auto& item : items)
        {
            if (found[item.first] != 1)
                notOnceInTheTrash.add (item.first + " (" + String (found[item.first]) + " records)");

            if (File (item.first).exists())
                stillInPlace.add (item.first);
        }

        EXPECT_TRUE (notOnceInTheTrash.isEmpty()) << notOnceInTheTrash.size() << " of " << items.size() << " items, the first: "
                                                  << notOnceInTheTrash[0];
        EXPECT_TRUE (stillInPlace.isEmpty()) << stillInPlace.size() << " of " << items.size() << " items, the first: " << stillInPlace[0];

        EXPECT_EQ (files.getNumberOfChildFiles (File::findFilesAndDirectories), (int) items.size());
        EXPECT_EQ (info.getNumberOfChildFiles (File::findFilesAndDirectories), (int) items.size());
    }

    const char* const racerItemsVariable = "DULOX_TRASH_RACER_ITEMS";
    const char* const racerDataHomeVariable = "DULOX_TRASH_RACER_DATA_HOME";
    const char* const racerReadyVariable = "DULOX_TRASH_RACER_READY";
    const char* const racerStartVariable = "DULOX_TRASH_RACER_START";
}

// Two windows, or the app and a plug-in, trashing items of one name at the
// same moment: each item goes into the trash under a name of its own, with
// its record. The name is claimed by creating the record, which only one
// can do; whoever finds it taken tries the next name.
TEST_F (TrashTest, ItemsOfOneNameTrashedAtOnceFromManyThreadsEachGoInWithTheirRecord)
{
    const auto items = makeItemsOfOneName (freshFolder ("trash-at-once"), "P", 64);

    const auto failures = trashAtOnce (items, 8);
    EXPECT_TRUE (failures.isEmpty()) << failures.size() << " failed, the first: " << failures[0];
    expectEachInTheTrashWithItsRecord (dataHome.getChildFile ("Trash"), items);
}

// Runs only as one of the two processes of the race below.
TEST (TrashRacer, TrashesTheItemsItIsGiven)
{
    const auto* itemsFolder = getenv (racerItemsVariable);
    const auto* dataHome = getenv (racerDataHomeVariable);
    const auto* ready = getenv (racerReadyVariable);
    const auto* start = getenv (racerStartVariable);

    if (itemsFolder == nullptr || dataHome == nullptr || ready == nullptr || start == nullptr)
        GTEST_SKIP() << "runs only as a racer of TrashTest.ItemsOfOneNameTrashedAtOnceByTwoProcessesEachGoInWithTheirRecord";

    // This process's own test home would give it a trash of its own.
    setenv ("XDG_DATA_HOME", dataHome, 1);

    std::map<String, String> items;

    for (auto& item : File (itemsFolder).findChildFiles (File::findFiles, true, "Lead.syx"))
        items[item.getFullPathName()] = SysexReader (item).getPresetName();

    ASSERT_FALSE (items.empty());
    ASSERT_TRUE (File (ready).create());

    // The other process is ready too when the start appears; a racer left
    // alone is ended by the test's own time limit.
    while (! File (start).exists())
        Thread::sleep (1);

    const auto failures = trashAtOnce (items, 4);
    EXPECT_TRUE (failures.isEmpty()) << failures.size() << " failed, the first: " << failures[0];
}

TEST_F (TrashTest, ItemsOfOneNameTrashedAtOnceByTwoProcessesEachGoInWithTheirRecord)
{
    const auto work = freshFolder ("trash-two-processes");
    const auto start = work.getChildFile ("start");
    std::map<String, String> all;
    std::vector<ChildRun> runs (2);
    std::vector<std::thread> racers;
    const auto deadline = Time::getMillisecondCounter() + 120000;
    const auto isReady = [&work] (const String& prefix) { return work.getChildFile ("ready " + prefix).exists(); };

    for (int r = 0; r < 2; ++r)
    {
        const auto prefix = String::charToString ((juce_wchar) ('A' + r));
        const auto items = makeItemsOfOneName (work.getChildFile ("items " + prefix), prefix, 40);
        all.insert (items.begin(), items.end());

        StringPairArray set;
        set.set (racerItemsVariable, work.getChildFile ("items " + prefix).getFullPathName());
        set.set (racerDataHomeVariable, dataHome.getFullPathName());
        set.set (racerReadyVariable, work.getChildFile ("ready " + prefix).getFullPathName());
        set.set (racerStartVariable, start.getFullPathName());

        racers.emplace_back ([set, r, &runs]
        {
            runs[(size_t) r] = ChildRun::run (ChildRun::thisTestOnly ("TrashRacer.TrashesTheItemsItIsGiven"), set, {}, 120000);
        });

        // Each racer is up (and its run has made its output file, which two
        // runs must not do at once) before the next is started; neither
        // begins before both are up.
        while (! isReady (prefix) && Time::getMillisecondCounter() < deadline)
            Thread::sleep (5);

        EXPECT_TRUE (isReady (prefix)) << prefix;
    }

    start.create();

    for (auto& racer : racers)
        racer.join();

    for (auto& run : runs)
        EXPECT_TRUE (run.exitedWith (0) && run.output.contains ("[  PASSED  ] 1 test"))
            << "the racer " << run.describe() << ":\n" << run.output.getLastCharacters (3000);

    expectEachInTheTrashWithItsRecord (dataHome.getChildFile ("Trash"), all);
}

namespace
{
    mode_t modeOf (const File& f)
    {
        struct stat info {};
        return ::stat (f.getFullPathName().toRawUTF8(), &info) == 0 ? (info.st_mode & 07777) : (mode_t) 0;
    }

    String octal (mode_t mode)
    {
        char text[16];
        std::snprintf (text, sizeof (text), "%o", (unsigned) mode);
        return text;
    }

    // The names in a folder, hidden ones too: a replace leaves no temporary file.
    String namesIn (const File& folder)
    {
        StringArray names;

        for (auto& f : folder.findChildFiles (File::findFilesAndDirectories, false, "*", File::FollowSymlinks::no))
            names.add (f.getFileName());

        names.sort (false);
        return names.joinIntoString (", ");
    }
}

TEST (SafeFile, AReplacedFileKeepsItsPermissionsAndANewOneTakesTheUsualOnes)
{
    const auto folder = freshFolder ("modes");
    const auto oldMask = ::umask (022);

    for (const mode_t mode : { 0600, 0640, 0400, 0664, 0755 })
    {
        SCOPED_TRACE (octal (mode));
        const auto file = folder.getChildFile ("PresetCategories.xml");
        file.deleteFile();
        ASSERT_TRUE (file.replaceWithText ("<old/>"));
        ASSERT_EQ (::chmod (file.getFullPathName().toRawUTF8(), mode), 0);

        const auto result = SafeFile::writeText (file, "<new/>", SafeFile::Existing::replace);

        ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
        EXPECT_EQ (file.loadFileAsString(), "<new/>");
        EXPECT_EQ (octal (modeOf (file)), octal (mode));
        EXPECT_EQ (namesIn (folder), "PresetCategories.xml");
    }

    const auto fresh = folder.getChildFile ("Bank.syx");
    ASSERT_TRUE (SafeFile::write (fresh, MemoryBlock (46625, true), SafeFile::Existing::replace).wasOk());
    EXPECT_EQ (octal (modeOf (fresh)), "644");
    ::umask (oldMask);
}

TEST (SafeFile, AReplaceThroughALinkWritesWhereTheLinkLeadsAndKeepsTheLink)
{
    const auto folder = freshFolder ("linked");
    const auto real = folder.getChildFile ("synced/PresetCategories.xml");
    const auto other = folder.getChildFile ("synced/second.xml");

    struct Case { const char* what; String linkText; File written; std::function<void()> extra; };
    const Case cases[] = {
        { "a relative link",  "synced/PresetCategories.xml", real, {} },
        { "an absolute link", real.getFullPathName(),         real, {} },
        { "a link to a link", "synced/second.xml",            real,
          [&] { ASSERT_EQ (::symlink ("PresetCategories.xml", other.getFullPathName().toRawUTF8()), 0); } },
        { "a link to a file not made yet", "synced/later.xml", folder.getChildFile ("synced/later.xml"), {} },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        folder.getChildFile ("synced").deleteRecursively();
        ASSERT_TRUE (folder.getChildFile ("synced").createDirectory());
        ASSERT_TRUE (real.replaceWithText ("<old/>"));
        ASSERT_EQ (::chmod (real.getFullPathName().toRawUTF8(), 0600), 0);

        if (c.extra)
            c.extra();

        const auto link = folder.getChildFile ("PresetCategories.xml");
        link.deleteFile();
        ASSERT_EQ (::symlink (c.linkText.toRawUTF8(), link.getFullPathName().toRawUTF8()), 0);
        const auto namesBefore = namesIn (folder.getChildFile ("synced"));

        const auto result = SafeFile::writeText (link, "<new/>", SafeFile::Existing::replace);

        ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
        EXPECT_TRUE (link.isSymbolicLink());
        EXPECT_EQ (link.getNativeLinkedTarget(), c.linkText);
        EXPECT_EQ (c.written.loadFileAsString(), "<new/>");
        EXPECT_EQ (link.loadFileAsString(), "<new/>");

        if (c.written == real)
        {
            EXPECT_EQ (octal (modeOf (real)), "600");
            EXPECT_EQ (namesIn (folder.getChildFile ("synced")), namesBefore);
        }

        EXPECT_EQ (namesIn (folder), "PresetCategories.xml, synced");
    }
}

// A favourites folder of the library that is a link to a folder elsewhere
// (another disk): a link in it leads on from where that folder really is, as
// the system resolves it, not from the path the library shows. A save
// through such a link writes the file the link leads to, and the library's
// own preset of the same name stays as it was.
TEST (SafeFile, AReplaceThroughALinkInALinkedFolderWritesTheFileTheLinkLeadsTo)
{
    const auto root = freshFolder ("linked-folder");
    const auto library = root.getChildFile ("Presets Library"), elsewhere = root.getChildFile ("Other disk");
    const auto libraryPreset = library.getChildFile ("Pads/Warm.syx"), otherPreset = elsewhere.getChildFile ("Pads/Warm.syx");
    const auto favourites = library.getChildFile ("Favourites");
    const auto favourite = favourites.getChildFile ("Warm.syx");

    struct Case { const char* what; String linkText; std::function<void()> extra; };
    const Case cases[] = {
        { "a relative link",                        "../Pads/Warm.syx", {} },
        { "an absolute link through the linked folder", favourites.getFullPathName() + "/../Pads/Warm.syx", {} },
        { "a link to a relative link beside it",    "Second.syx",
          [&] { ASSERT_EQ (::symlink ("../Pads/Warm.syx", elsewhere.getChildFile ("Favourites/Second.syx").getFullPathName().toRawUTF8()), 0); } },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        library.deleteRecursively();
        elsewhere.deleteRecursively();
        ASSERT_TRUE (libraryPreset.getParentDirectory().createDirectory() && libraryPreset.replaceWithText ("Bold Horns"));
        ASSERT_TRUE (otherPreset.getParentDirectory().createDirectory() && otherPreset.replaceWithText ("Warm"));
        ASSERT_TRUE (elsewhere.getChildFile ("Favourites").createDirectory());
        ASSERT_EQ (::symlink (elsewhere.getChildFile ("Favourites").getFullPathName().toRawUTF8(), favourites.getFullPathName().toRawUTF8()), 0);
        ASSERT_EQ (::symlink (c.linkText.toRawUTF8(), favourite.getFullPathName().toRawUTF8()), 0);

        if (c.extra)
            c.extra();

        const auto libraryNames = namesIn (library), favouriteNames = namesIn (favourites);

        const auto result = SafeFile::writeText (favourite, "Warm, edited", SafeFile::Existing::replace);

        ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
        EXPECT_EQ (otherPreset.loadFileAsString(), "Warm, edited");
        EXPECT_EQ (favourite.loadFileAsString(), "Warm, edited");
        EXPECT_EQ (libraryPreset.loadFileAsString(), "Bold Horns");
        EXPECT_EQ (favourite.getNativeLinkedTarget(), c.linkText);
        EXPECT_EQ (namesIn (library), libraryNames);
        EXPECT_EQ (namesIn (library.getChildFile ("Pads")), "Warm.syx");
        EXPECT_EQ (namesIn (favourites), favouriteNames);
        EXPECT_EQ (namesIn (elsewhere.getChildFile ("Pads")), "Warm.syx");
    }
}
