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
#include "../KillTestProcess.h"
#include <dirent.h>
#include <spawn.h>
#include <sys/wait.h>
#include <sys/stat.h>

extern char** environ;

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

namespace
{
    // Shows a name's bytes, those that are not printable ASCII as \xNN.
    String shownBytes (const std::string& name)
    {
        String shown;

        for (unsigned char c : name)
            shown << (c >= 0x20 && c < 0x7f ? String::charToString ((juce_wchar) c) : "\\x" + String::toHexString ((int) c));

        return shown;
    }

    // A digest of the file's bytes; the file is read by its bytes' name.
    String digestOf (const std::string& path)
    {
        uint64 hash = 14695981039346656037ull;
        const int fd = ::open (path.c_str(), O_RDONLY | O_CLOEXEC);
        unsigned char buffer[4096];

        for (ssize_t n; fd >= 0 && (n = ::read (fd, buffer, sizeof (buffer))) > 0;)
            for (ssize_t i = 0; i < n; ++i)
                hash = (hash ^ buffer[i]) * 1099511628211ull;

        if (fd >= 0)
            ::close (fd);

        return String::toHexString ((int64) hash);
    }

    void describeInto (StringArray& lines, const std::string& folder, const std::string& relative)
    {
        DIR* dir = ::opendir (folder.c_str());
        ASSERT_NE (dir, nullptr) << folder;

        while (auto* item = ::readdir (dir))
        {
            const std::string name (item->d_name);

            if (name == "." || name == "..")
                continue;

            const auto path = folder + "/" + name, shown = relative + name;
            struct stat info {};
            ::lstat (path.c_str(), &info);

            if (S_ISLNK (info.st_mode))
            {
                char text[4096] {};
                const auto n = ::readlink (path.c_str(), text, sizeof (text) - 1);
                lines.add (shownBytes (shown) + " -> " + String::fromUTF8 (text, (int) jmax ((ssize_t) 0, n)));
            }
            else if (S_ISDIR (info.st_mode))
            {
                lines.add (shownBytes (shown) + "/");
                describeInto (lines, path, shown + "/");
            }
            else
            {
                lines.add (shownBytes (shown) + " (" + String ((int64) info.st_size) + " bytes, " + digestOf (path) + ")");
            }
        }

        ::closedir (dir);
    }

    // What a folder holds, hidden entries included and links not followed:
    // one line per entry, a file with its size and a digest of its bytes, a
    // link with its text. Names are taken as bytes, whether text or not.
    StringArray describeTree (const File& root)
    {
        StringArray lines;

        if (root.isDirectory())
            describeInto (lines, root.getFullPathName().toStdString(), {});

        lines.sort (false);
        return lines;
    }

    void put (const File& file, const String& text)
    {
        ASSERT_TRUE (file.getParentDirectory().createDirectory());
        ASSERT_TRUE (file.replaceWithText (text));
    }

    // A library folder as users keep them: presets in sub-folders, notes
    // and a version-control folder of their own, the bank's hidden marks.
    File makeLibraryFolder (const File& folder, int largeBytes = 0)
    {
        writePreset (folder.getChildFile ("Leads/Lead.syx"), "Lead");
        writePreset (folder.getChildFile ("Pad.syx"), "Pad");
        put (folder.getChildFile (".notes"), "warm pads for the live set\n");
        put (folder.getChildFile (".git/config"), "[core]\n\tbare = false\n");
        put (folder.getChildFile (".git/objects/ab/cdef"), "object");
        put (folder.getChildFile ("Leads/.unsent-slots.xml"), "<UNSENT><SLOT number=\"7\"/></UNSENT>");

        if (largeBytes > 0)
            writeBytes (folder.getChildFile (".git/objects/pack/large.pack"), largeBytes, 0x5a);

        return folder;
    }

    using MoveFolder = std::function<Result (const File& folder, const File& otherDisk)>;

    // Where each way of moving puts the folder on the other disk.
    struct FolderMove { const char* what; MoveFolder move; std::function<File (const File& otherDisk)> arrived; };

    std::vector<FolderMove> folderMoves()
    {
        return {
            { "dragged onto a folder of the other disk",
              [] (const File& folder, const File& otherDisk) { return PresetFileRules::moveWithoutOverwrite (folder, otherDisk.getChildFile ("Library/Live")); },
              [] (const File& otherDisk) { return otherDisk.getChildFile ("Library/Live"); } },
            { "deleted into a trash on the other disk",
              [] (const File& folder, const File& otherDisk)
              {
                  setenv ("XDG_DATA_HOME", otherDisk.getChildFile ("share").getFullPathName().toRawUTF8(), 1);
                  auto result = DesktopTrash::moveToTrash (folder);
                  unsetenv ("XDG_DATA_HOME");
                  return result;
              },
              [] (const File& otherDisk) { return otherDisk.getChildFile ("share/Trash/files/Live"); } },
        };
    }
}

TEST (FullDisk, AFolderMovedToAnotherDiskArrivesWithEveryFileBeforeTheSourceGoes)
{
    DULOX_ON_SMALL_DISKS ("1m", "1m");
    const auto disks = SmallDisk::getDisks();

    // Links inside the folder go across as links: one to a preset of the
    // folder keeps leading to it, one that leads out of the folder keeps
    // leading to the same file, and neither is followed.
    writeBytes (disks[0].getChildFile ("Samples/outside.bin"), 300 * 1024);
    const auto outside = disks[0].getChildFile ("Samples/outside.bin");

    struct Layout { const char* what; std::function<void (const File&)> make; };
    const Layout layouts[] = {
        { "hidden file, hidden folder, nested presets", [] (const File& f) { makeLibraryFolder (f); } },
        { "links within and out of the folder", [] (const File& f)
          {
              makeLibraryFolder (f);
              ASSERT_EQ (::symlink ("Leads/Lead.syx", f.getChildFile ("Favourite.syx").getFullPathName().toRawUTF8()), 0);
              ASSERT_EQ (::symlink ("../../Samples/outside.bin", f.getChildFile ("Leads/outside.bin").getFullPathName().toRawUTF8()), 0);
              ASSERT_EQ (::symlink (f.getChildFile ("Pad.syx").getFullPathName().toRawUTF8(), f.getChildFile ("Leads/Pad.syx").getFullPathName().toRawUTF8()), 0);
          } },
        { "a name that is not text", [] (const File& f)
          {
              makeLibraryFolder (f);
              const auto path = f.getChildFile ("Leads").getFullPathName().toStdString() + "/Caf\xe9.syx";
              const int fd = ::open (path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
              ASSERT_GE (fd, 0);
              ASSERT_EQ (::write (fd, "latin-1 name", 12), 12);
              ::close (fd);
          } },
        { "only hidden entries", [] (const File& f) { put (f.getChildFile (".notes"), "x"); put (f.getChildFile (".a/.b/.c"), "deep"); } },
    };

    for (auto& way : folderMoves())
    {
        for (auto& layout : layouts)
        {
            SCOPED_TRACE (String (way.what) + ", " + layout.what);
            const auto folder = disks[0].getChildFile ("Live");
            layout.make (folder);
            const auto before = describeTree (folder);
            disks[1].getChildFile ("Library").createDirectory();

            const auto result = way.move (folder, disks[1]);

            ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
            EXPECT_FALSE (folder.exists());
            const auto arrived = way.arrived (disks[1]);
            auto expected = before;

            // The link out of the folder now says where it leads from the
            // new place.
            if (const int link = expected.indexOf ("Leads/outside.bin -> ../../Samples/outside.bin"); link >= 0)
                expected.set (link, "Leads/outside.bin -> " + outside.getFullPathName());

            // A link that named a file of the folder by its full path names
            // the moved file.
            if (const int link = expected.indexOf ("Leads/Pad.syx -> " + folder.getChildFile ("Pad.syx").getFullPathName()); link >= 0)
                expected.set (link, "Leads/Pad.syx -> " + arrived.getChildFile ("Pad.syx").getFullPathName());

            expected.sort (false);
            EXPECT_EQ (describeTree (arrived).joinIntoString ("\n"), expected.joinIntoString ("\n"));

            if (arrived.getChildFile ("Favourite.syx").isSymbolicLink())
            {
                EXPECT_EQ (SysexReader (arrived.getChildFile ("Favourite.syx")).getPresetName(), "Lead");
                EXPECT_EQ (arrived.getChildFile ("Leads/outside.bin").getSize(), 300 * 1024);
                EXPECT_EQ (SysexReader (arrived.getChildFile ("Leads/Pad.syx")).getPresetName(), "Pad");
            }

            disks[1].getChildFile ("Library").deleteRecursively();
            disks[1].getChildFile ("share").deleteRecursively();
        }
    }
}

TEST (FullDisk, AFolderThatDoesNotFitOnTheOtherDiskStaysWholeAndNothingIsLeftThere)
{
    DULOX_ON_SMALL_DISKS ("1m", "128k");
    const auto disks = SmallDisk::getDisks();

    // The copy runs out of room on a hidden file, and on plain files after
    // some have gone across.
    struct Layout { const char* what; std::function<void (const File&)> make; };
    const Layout layouts[] = {
        { "a large hidden file", [] (const File& f) { makeLibraryFolder (f, 200 * 1024); } },
        { "more audio and presets than the disk holds", [] (const File& f)
          {
              for (int i = 0; i < 6; ++i)
                  writeBytes (f.getChildFile ("Audio/take" + String (i) + ".wav"), 30 * 1024, (uint8) i);

              makeLibraryFolder (f);
          } },
    };

    for (auto& way : folderMoves())
    {
        for (auto& layout : layouts)
        {
            SCOPED_TRACE (String (way.what) + ", " + layout.what);
            const auto folder = disks[0].getChildFile ("Live");
            folder.deleteRecursively();
            layout.make (folder);
            const auto before = describeTree (folder);
            disks[1].getChildFile ("Library").createDirectory();

            const auto result = way.move (folder, disks[1]);

            EXPECT_TRUE (result.failed());
            EXPECT_TRUE (result.getErrorMessage().contains ("the disk is full")) << result.getErrorMessage();
            EXPECT_EQ (describeTree (folder).joinIntoString ("\n"), before.joinIntoString ("\n"));
            EXPECT_EQ (filesUnder (disks[1]).joinIntoString (", "), "");
            EXPECT_FALSE (way.arrived (disks[1]).exists());

            disks[1].getChildFile ("Library").deleteRecursively();
            disks[1].getChildFile ("share").deleteRecursively();
        }
    }
}

namespace
{
    constexpr const char* trashChildSourceVariable = "DULOX_TRASH_CHILD_SOURCE";

    // A library folder of many presets and a hidden entry, slow enough to
    // copy that a kill lands in the middle.
    void makeManyPresets (const File& folder)
    {
        writePreset (folder.getChildFile ("First.syx"), "First");

        for (int i = 0; i < 600; ++i)
            writeBytes (folder.getChildFile ("Part " + String (i / 100)).getChildFile ("P" + String (i) + ".syx"), 4000, (uint8) i);

        put (folder.getChildFile (".notes"), "keep");
    }
}

// Runs only as the process the test below kills.
TEST (FullDiskChild, MovesAFolderToTheTrash)
{
    const auto* source = std::getenv (trashChildSourceVariable);

    if (source == nullptr)
        GTEST_SKIP() << "runs only as the killed process of FullDisk.AMoveToTheTrashKilledMidwayLeavesNoPartialFolderThere";

    const auto result = DesktopTrash::moveToTrash (File (source));
    EXPECT_TRUE (result.wasOk()) << result.getErrorMessage();
}

TEST (FullDisk, AMoveToTheTrashKilledMidwayLeavesNoPartialFolderThere)
{
    DULOX_ON_SMALL_DISKS ("16m", "16m");
    const auto disks = SmallDisk::getDisks();
    const auto folder = disks[0].getChildFile ("Live");
    const auto share = disks[1].getChildFile ("share");
    const auto trash = share.getChildFile ("Trash"), files = trash.getChildFile ("files"), info = trash.getChildFile ("info");
    makeManyPresets (folder);
    const auto before = describeTree (folder);
    ASSERT_TRUE (files.createDirectory() && info.createDirectory());

    // The child is stopped as soon as anything of the move shows in the
    // trash (its copy is made in a hidden folder beside files and info),
    // then killed; a child that was done by then (a very busy machine) is
    // tried again.
    bool killedMidway = false;
    const auto moveShows = [&]
    {
        return trash.getNumberOfChildFiles (File::findFilesAndDirectories) > 2
                || ! files.findChildFiles (File::findFilesAndDirectories, false, "*").isEmpty();
    };

    for (int attempt = 0; attempt < 5 && ! killedMidway; ++attempt)
    {
        const auto program = File::getSpecialLocation (File::currentExecutableFile).getFullPathName().toStdString();
        std::string filter = "--gtest_filter=FullDiskChild.MovesAFolderToTheTrash";
        char* argv[] = { const_cast<char*> (program.c_str()), filter.data(), nullptr };
        setenv (trashChildSourceVariable, folder.getFullPathName().toRawUTF8(), 1);
        setenv ("XDG_DATA_HOME", share.getFullPathName().toRawUTF8(), 1);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_addopen (&actions, 1, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        const bool spawned = ::posix_spawn (&pid, argv[0], &actions, nullptr, argv, environ) == 0;
        posix_spawn_file_actions_destroy (&actions);
        unsetenv (trashChildSourceVariable);
        unsetenv ("XDG_DATA_HOME");
        ASSERT_TRUE (spawned);

        int status = 0;

        for (;;)
        {
            if (moveShows())
            {
                ::kill (pid, SIGSTOP);
                killedMidway = folder.getChildFile ("First.syx").existsAsFile();
                ASSERT_TRUE (killTestProcess (pid));
                ::waitpid (pid, &status, 0);
                break;
            }

            if (::waitpid (pid, &status, WNOHANG) == pid)
                break;
        }

        // A move that was done is undone for the next try.
        if (! killedMidway)
        {
            files.getChildFile ("Live").moveFileTo (folder);
            info.getChildFile ("Live.trashinfo").deleteFile();
        }
    }

    ASSERT_TRUE (killedMidway) << "the move was always done before the test could stop it";
    EXPECT_EQ (describeTree (folder).joinIntoString ("\n"), before.joinIntoString ("\n"));

    // What the trash shows under the folder's name is whole, or nothing.
    if (files.getChildFile ("Live").exists())
        EXPECT_EQ (describeTree (files.getChildFile ("Live")).joinIntoString ("\n"), before.joinIntoString ("\n"));

    // The next use of the trash removes what the kill left.
    const auto other = writePreset (disks[0].getChildFile ("Other.syx"), "Other");
    setenv ("XDG_DATA_HOME", share.getFullPathName().toRawUTF8(), 1);
    const auto next = DesktopTrash::moveToTrash (other);
    EXPECT_TRUE (next.wasOk()) << next.getErrorMessage();

    const bool folderArrived = files.getChildFile ("Live").exists();
    StringArray expectedFiles { "Other.syx" }, expectedRecords { "Other.syx.trashinfo" };

    if (folderArrived)
    {
        expectedFiles.add ("Live");
        expectedRecords.add ("Live.trashinfo");
    }

    const auto namesIn = [] (const File& f)
    {
        StringArray names;

        for (auto& entry : f.findChildFiles (File::findFilesAndDirectories, false, "*", File::FollowSymlinks::no))
            names.add (entry.getFileName());

        names.sort (false);
        return names.joinIntoString (", ");
    };

    expectedFiles.sort (false);
    expectedRecords.sort (false);
    EXPECT_EQ (namesIn (files), expectedFiles.joinIntoString (", "));
    EXPECT_EQ (namesIn (info), expectedRecords.joinIntoString (", "));
    EXPECT_EQ (namesIn (trash), "files, info");

    // And the folder can go to the trash whole now.
    if (! folderArrived)
    {
        const auto again = DesktopTrash::moveToTrash (folder);
        EXPECT_TRUE (again.wasOk()) << again.getErrorMessage();
        EXPECT_EQ (describeTree (files.getChildFile ("Live")).joinIntoString ("\n"), before.joinIntoString ("\n"));
        EXPECT_TRUE (info.getChildFile ("Live.trashinfo").existsAsFile());
    }

    unsetenv ("XDG_DATA_HOME");
}

#ifndef DULOX_STEP_STOPS_LIBRARY
 #define DULOX_STEP_STOPS_LIBRARY ""
#endif

// Two DELETEs from a stick at once. DELETE A is held (tests/StepStops.cpp)
// right after it made its copy folder in the trash, before it locked it,
// and DELETE B runs meanwhile: B's clean-up finds A's folder empty and
// unlocked, as a move killed there would have left it, and may remove the
// folder (A copies in another), but not A's record, which A still holds.
// Both items must end in the trash with their records.
TEST (FullDisk, ATrashRecordIsKeptWhileItsMoveIsHeldBeforeItLocksItsCopyFolder)
{
    DULOX_ON_SMALL_DISKS ("4m", "4m");
    const auto disks = SmallDisk::getDisks();
    const auto share = disks[1].getChildFile ("share");
    const auto trash = share.getChildFile ("Trash"), files = trash.getChildFile ("files"), info = trash.getChildFile ("info");
    ASSERT_TRUE (files.createDirectory() && info.createDirectory());
    const auto first = writePreset (disks[0].getChildFile ("Cold.syx"), "Cold");
    const auto second = writePreset (disks[0].getChildFile ("Warm.syx"), "Warm");

    // A: the child, stopped once its first step in the trash folder (making
    // its copy folder) is made.
    const auto program = File::getSpecialLocation (File::currentExecutableFile).getFullPathName().toStdString();
    const auto output = disks[0].getChildFile ("a-output.txt");
    std::vector<std::string> environment;

    for (auto** e = environ; *e != nullptr; ++e)
        if (! String (*e).startsWith ("LD_PRELOAD=") && ! String (*e).startsWith ("ASAN_OPTIONS="))
            environment.push_back (*e);

    const auto asan = SystemStats::getEnvironmentVariable ("ASAN_OPTIONS", {});
    environment.push_back ("ASAN_OPTIONS=" + ((asan.isNotEmpty() ? asan + ":" : String()) + "verify_asan_link_order=0").toStdString());
    environment.push_back (std::string ("LD_PRELOAD=") + DULOX_STEP_STOPS_LIBRARY);
    environment.push_back ("DULOX_STEP_FOLDER=" + trash.getFullPathName().toStdString());
    environment.push_back ("DULOX_STEP_AT=1");
    environment.push_back ("DULOX_STEP_ACTION=stop");
    environment.push_back (std::string (trashChildSourceVariable) + "=" + first.getFullPathName().toStdString());
    environment.push_back ("XDG_DATA_HOME=" + share.getFullPathName().toStdString());
    std::vector<char*> envp;

    for (auto& e : environment)
        envp.push_back (e.data());

    envp.push_back (nullptr);
    std::string filter = "--gtest_filter=FullDiskChild.MovesAFolderToTheTrash";
    char* argv[] = { const_cast<char*> (program.c_str()), filter.data(), nullptr };
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, 1, output.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2 (&actions, 1, 2);
    pid_t pid = 0;
    const bool spawned = ::posix_spawn (&pid, argv[0], &actions, nullptr, argv, envp.data()) == 0;
    posix_spawn_file_actions_destroy (&actions);
    ASSERT_TRUE (spawned);

    int status = 0;
    ASSERT_EQ (::waitpid (pid, &status, WUNTRACED), pid);

    if (! WIFSTOPPED (status))
    {
        ADD_FAILURE() << "A ended before it made its copy folder:\n" << output.loadFileAsString();
        return;
    }

    const auto copyFolders = trash.findChildFiles (File::findDirectories, false, ".moving-*");
    EXPECT_EQ (copyFolders.size(), 1);
    EXPECT_TRUE (info.getChildFile ("Cold.syx.trashinfo").existsAsFile());

    // B, while A is held.
    setenv ("XDG_DATA_HOME", share.getFullPathName().toRawUTF8(), 1);
    const auto b = DesktopTrash::moveToTrash (second);
    unsetenv ("XDG_DATA_HOME");
    EXPECT_TRUE (b.wasOk()) << b.getErrorMessage();

    ::kill (pid, SIGCONT);
    ASSERT_EQ (::waitpid (pid, &status, 0), pid);
    const auto told = output.loadFileAsString();
    EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0 && told.contains ("[  PASSED  ] 1 test")) << told;

    // Each item in the trash with the record that puts it back.
    for (auto* name : { "Cold.syx", "Warm.syx" })
    {
        EXPECT_TRUE (files.getChildFile (name).existsAsFile()) << name;
        const auto record = info.getChildFile (String (name) + ".trashinfo").loadFileAsString();
        EXPECT_TRUE (record.contains ("Path=" + disks[0].getChildFile (name).getFullPathName())) << name << ": " << record;
    }

    EXPECT_TRUE (trash.findChildFiles (File::findDirectories, false, ".moving-*").isEmpty());
}

namespace
{
    String realPathOf (const File& file)
    {
        char resolved[PATH_MAX];
        return ::realpath (file.getFullPathName().toRawUTF8(), resolved) != nullptr ? String::fromUTF8 (resolved) : String ("(none)");
    }
}

// The library's favourites folder is a link to a folder on another disk; a
// relative link in it leads on from where that folder really is. Moved or
// copied to the library's own disk, alone or in a folder, it keeps leading
// to that very file, not to the library's preset of the same name.
TEST (FullDisk, ALinkMovedOrCopiedToAnotherDiskKeepsLeadingWhereItLed)
{
    DULOX_ON_SMALL_DISKS ("1m", "1m");
    const auto disks = SmallDisk::getDisks();
    const auto library = disks[0].getChildFile ("Presets Library");
    const auto favourites = library.getChildFile ("Favourites");
    const auto libraryPreset = library.getChildFile ("Pads/Warm.syx");
    const auto otherPreset = disks[1].getChildFile ("Pads/Warm.syx");

    // A move takes a link across as a link; a copy takes the preset it leads to.
    struct Case { const char* what; String linkPath, linkText; String moved; bool isMove; };
    const Case cases[] = {
        { "the link moved",                                   "Warm.syx",     "../Pads/Warm.syx",    "Warm.syx", true },
        { "a folder holding the link moved",                  "Sub/Warm.syx", "../../Pads/Warm.syx", "Sub",      true },
        { "a folder holding a link to a relative link moved", "Sub/Warm.syx", "../Warm.syx",         "Sub",      true },
        { "the link copied",                                  "Warm.syx",     "../Pads/Warm.syx",    "Warm.syx", false },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        library.deleteRecursively();
        disks[1].getChildFile ("Favourites").deleteRecursively();
        writePreset (libraryPreset, "Bold Horns");
        writePreset (otherPreset, "Warm");
        const auto libraryBefore = bytesOf (libraryPreset), otherBefore = bytesOf (otherPreset);
        ASSERT_TRUE (disks[1].getChildFile ("Favourites").getChildFile (c.linkPath).getParentDirectory().createDirectory());
        ASSERT_EQ (::symlink (disks[1].getChildFile ("Favourites").getFullPathName().toRawUTF8(), favourites.getFullPathName().toRawUTF8()), 0);
        ASSERT_EQ (::symlink (c.linkText.toRawUTF8(), favourites.getChildFile (c.linkPath).getFullPathName().toRawUTF8()), 0);

        // The link to a relative link: the first leads to the second.
        if (c.linkText == "../Warm.syx")
            ASSERT_EQ (::symlink ("../Pads/Warm.syx", favourites.getChildFile ("Warm.syx").getFullPathName().toRawUTF8()), 0);

        ASSERT_EQ (SysexReader (favourites.getChildFile (c.linkPath)).getPresetName(), "Warm");
        const auto arrived = library.getChildFile ("Moved").getChildFile (c.moved);
        ASSERT_TRUE (arrived.getParentDirectory().createDirectory());

        const auto result = c.isMove ? PresetFileRules::moveWithoutOverwrite (favourites.getChildFile (c.moved), arrived)
                                     : PresetFileRules::copyToNewFile (favourites.getChildFile (c.moved), arrived);

        ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
        const auto moved = library.getChildFile ("Moved").getChildFile (c.linkPath);
        EXPECT_EQ (SysexReader (moved).getPresetName(), "Warm") << moved.getNativeLinkedTarget();

        if (c.isMove)
            EXPECT_EQ (realPathOf (moved), realPathOf (otherPreset)) << moved.getNativeLinkedTarget();
        EXPECT_EQ (bytesOf (libraryPreset), libraryBefore);
        EXPECT_EQ (bytesOf (otherPreset), otherBefore);
    }
}

namespace
{
    // A name of exactly that many bytes ending in ".syx", of the character
    // given as far as it goes, filled up with ASCII.
    String nameOfBytes (int bytes, const String& character)
    {
        String stem;

        while (stem.getNumBytesAsUTF8() + character.getNumBytesAsUTF8() <= (size_t) bytes - 4)
            stem += character;

        while (stem.getNumBytesAsUTF8() < (size_t) bytes - 4)
            stem += "x";

        return stem + ".syx";
    }

    // Writes the preset's bytes under the name directly, as another program
    // would, whatever the editor's own writes can do.
    File writePresetDirectly (const File& file, const String& presetName)
    {
        SysexReader preset;
        preset.setPresetName (presetName);
        preset.fillMemoryFromPreset();
        file.getParentDirectory().createDirectory();
        const int fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        EXPECT_GE (fd, 0) << file.getFullPathName();

        if (fd >= 0)
        {
            EXPECT_EQ (::write (fd, preset.getImage().getData(), preset.getImage().getSize()), (ssize_t) preset.getImage().getSize());
            ::close (fd);
        }

        return file;
    }

    // The original paths the trash's records name, each with its item's
    // preset name.
    StringArray trashedItems (const File& trash)
    {
        StringArray items;

        for (auto& record : trash.getChildFile ("info").findChildFiles (File::findFiles, false, "*.trashinfo"))
        {
            const auto path = URL::removeEscapeChars (record.loadFileAsString().fromFirstOccurrenceOf ("\nPath=", false, false)
                                                            .upToFirstOccurrenceOf ("\n", false, false));
            const auto item = trash.getChildFile ("files").getChildFile (record.getFileNameWithoutExtension());
            items.add (path + " (" + SysexReader (item).getPresetName() + ")");
        }

        items.sort (false);
        return items;
    }
}

// Every name the disk holds (up to 255 bytes, whatever its characters) can
// be saved over, imported, moved to another disk and moved to the trash,
// from another disk and from the trash's own; a second item of the same name
// goes to the trash beside the first. Each item in the trash has its record,
// which names the path it came from.
TEST (FullDisk, EveryNameTheDiskHoldsCanBeSavedOverImportedMovedAndTrashed)
{
    DULOX_ON_SMALL_DISKS ("4m", "4m");
    const auto disks = SmallDisk::getDisks();
    const auto library = disks[0].getChildFile ("Library"), outside = disks[1].getChildFile ("Outside");
    const auto share = disks[0].getChildFile ("share");
    setenv ("XDG_DATA_HOME", share.getFullPathName().toRawUTF8(), 1);

    for (const int bytes : { 200, 223, 234, 255 })
    {
        for (const String character : { String ("a"), String (CharPointer_UTF8 ("\xe2\x82\xac")) })
        {
            const auto name = nameOfBytes (bytes, character);
            SCOPED_TRACE (String (bytes) + " bytes of \"" + character + "\"");
            ASSERT_EQ ((int) name.getNumBytesAsUTF8(), bytes);
            library.deleteRecursively();
            outside.deleteRecursively();
            share.deleteRecursively();

            // Saved over.
            const auto preset = writePresetDirectly (library.getChildFile (name), "Old");
            SysexReader edited (preset);
            edited.setPresetName ("Saved");
            EXPECT_TRUE (edited.writePresetToFile (preset));
            EXPECT_EQ (SysexReader (preset).getPresetName(), "Saved");
            EXPECT_EQ (filesUnder (library).joinIntoString (", "), name + " (381 bytes)");

            // Imported from the other disk.
            const auto imported = library.getChildFile ("Imported").getChildFile (name);
            ASSERT_TRUE (imported.getParentDirectory().createDirectory());
            const auto copied = PresetFileRules::copyToNewFile (writePresetDirectly (outside.getChildFile (name), "Imported"), imported);
            EXPECT_TRUE (copied.wasOk()) << copied.getErrorMessage();
            EXPECT_EQ (SysexReader (imported).getPresetName(), "Imported");

            // Moved to the other disk.
            const auto moved = outside.getChildFile ("Moved").getChildFile (name);
            ASSERT_TRUE (moved.getParentDirectory().createDirectory());
            const auto movedResult = PresetFileRules::moveWithoutOverwrite (preset, moved);
            EXPECT_TRUE (movedResult.wasOk()) << movedResult.getErrorMessage();
            EXPECT_FALSE (preset.exists());
            EXPECT_EQ (SysexReader (moved).getPresetName(), "Saved");

            // To the trash from the other disk, then one of the same name from
            // the trash's own disk.
            for (auto& item : { moved, imported })
            {
                const auto trashed = DesktopTrash::moveToTrash (item);
                EXPECT_TRUE (trashed.wasOk()) << trashed.getErrorMessage();
                EXPECT_FALSE (item.exists());
            }

            EXPECT_EQ (trashedItems (share.getChildFile ("Trash")).joinIntoString ("\n"),
                       (StringArray { imported.getFullPathName() + " (Imported)", moved.getFullPathName() + " (Saved)" }).joinIntoString ("\n"));
            EXPECT_EQ (share.getChildFile ("Trash/files").getNumberOfChildFiles (File::findFilesAndDirectories), 2);
            EXPECT_EQ (filesUnder (library).joinIntoString (", "), "");
            EXPECT_EQ (filesUnder (outside).joinIntoString (", "), name + " (381 bytes)");
        }
    }

    unsetenv ("XDG_DATA_HOME");
}
