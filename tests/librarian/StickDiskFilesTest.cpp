// The library's steps on a USB stick's disk (FAT, exFAT): no hard links, and
// chmod refused or not there. Each step works there as on the home disk,
// never overwrites a file that appeared meanwhile and leaves no temporary
// file behind. The stick is modelled by tests/StickDiskRules.cpp, which says
// which real rule each refusal follows.
#include <gtest/gtest.h>
#include "DesktopTrash.h"
#include "PreferencesFile.h"
#include "PresetFileRules.h"
#include "SafeFile.h"
#include "LibraryTestFiles.h"
#include "../SmallDisk.h"
#include "../StickDisk.h"
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace juce;
using namespace LibraryTestFiles;

namespace
{
    // Every name in the folder and below it, hidden ones too.
    String namesIn (const File& folder)
    {
        StringArray names;

        for (auto& f : folder.findChildFiles (File::findFilesAndDirectories, true, "*", File::FollowSymlinks::no))
            names.add (f.getRelativePathFrom (folder));

        names.sort (false);
        return names.joinIntoString (",");
    }

    String nameOf (const File& preset)   { return SysexReader (preset).getPresetName(); }

    // A file of that mode, made without chmod (which a stick may refuse).
    void makeWithMode (const File& file, const String& text, mode_t mode)
    {
        const auto old = ::umask (0);
        const int fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        ::umask (old);
        ASSERT_GE (fd, 0);
        ASSERT_EQ (::write (fd, text.toRawUTF8(), text.getNumBytesAsUTF8()), (ssize_t) text.getNumBytesAsUTF8());
        ::close (fd);
    }

    struct ScopedDataHome
    {
        explicit ScopedDataHome (const File& folder)   { setenv ("XDG_DATA_HOME", folder.getFullPathName().toRawUTF8(), 1); }
        ~ScopedDataHome()                              { unsetenv ("XDG_DATA_HOME"); }
    };
}

// Paste, Rename, drags within the stick and DELETE with the trash on it:
// each makes its new file as on the home disk, and each refuses a name that
// is taken, with that reason, keeping the file that holds it.
TEST (StickDisk, EveryStepThatMakesAFileWorksOnADiskWithoutHardLinks)
{
    DULOX_ON_STICK ("no-links");
    const auto stick = StickDisk::getFolder();

    struct Case
    {
        const char* what;
        std::function<Result (const File& folder)> step;
        const char* namesAfter;      // what the folder holds after it, hidden files too
        const char* taken;           // a name that, when taken first, makes the step refuse
    };

    const auto dataHome = [] (const File& folder) { return folder.getChildFile ("data"); };

    const Case cases[] = {
        { "Paste",
          [] (const File& f) { return PresetFileRules::copyToNewFile (f.getChildFile ("Acid Creek.syx"), f.getChildFile ("Acid Creek 2.syx")); },
          "Acid Creek 2.syx,Acid Creek.syx,Bass,Live", "Acid Creek 2.syx" },
        { "Rename",
          [] (const File& f)
          {
              return PresetFileRules::changePresetInto (f.getChildFile ("Acid Creek.syx"), f.getChildFile ("Acid Lead.syx"),
                                                        [] (SysexReader& p) { p.setPresetName ("Acid Lead"); });
          },
          "Acid Lead.syx,Bass,Live", "Acid Lead.syx" },
        { "a drag into a folder",
          [] (const File& f) { return PresetFileRules::moveWithoutOverwrite (f.getChildFile ("Acid Creek.syx"), f.getChildFile ("Bass/Acid Creek.syx")); },
          "Bass,Bass/Acid Creek.syx,Live", "Bass/Acid Creek.syx" },
        { "a drag of a folder into a folder",
          [] (const File& f) { return PresetFileRules::moveWithoutOverwrite (f.getChildFile ("Bass"), f.getChildFile ("Live/Bass")); },
          "Acid Creek.syx,Live,Live/Bass", "Live/Bass" },
        { "DELETE with the trash on the stick",
          [&] (const File& f)
          {
              ScopedDataHome home (dataHome (f));
              return DesktopTrash::moveToTrash (f.getChildFile ("Acid Creek.syx"));
          },
          "Bass,Live,data,data/Trash,data/Trash/files,data/Trash/files/Acid Creek.syx,data/Trash/info,data/Trash/info/Acid Creek.syx.trashinfo",
          "data/Trash/info/Acid Creek.syx.trashinfo" },
    };

    for (auto& c : cases)
    {
        for (const bool nameTaken : { false, true })
        {
            SCOPED_TRACE (String (c.what) + (nameTaken ? ", the name taken" : ""));
            const auto folder = stick.getChildFile ("library");
            folder.deleteRecursively();
            ASSERT_TRUE (folder.getChildFile ("Bass").createDirectory());
            ASSERT_TRUE (folder.getChildFile ("Live").createDirectory());
            writePreset (folder.getChildFile ("Acid Creek.syx"), "Acid Creek");
            const auto taken = folder.getChildFile (c.taken);

            if (nameTaken)
            {
                // A record already there takes the item's name in the trash:
                // the item goes in under the next one.
                ASSERT_TRUE (taken.getParentDirectory().createDirectory());
                ASSERT_TRUE (taken.replaceWithText ("someone else's"));
            }

            const auto result = c.step (folder);

            if (! nameTaken)
            {
                EXPECT_TRUE (result.wasOk()) << result.getErrorMessage();
                EXPECT_EQ (namesIn (folder), c.namesAfter);
                continue;
            }

            EXPECT_EQ (taken.loadFileAsString(), "someone else's");

            if (String (c.what).startsWith ("DELETE"))
            {
                EXPECT_TRUE (result.wasOk()) << result.getErrorMessage();
                EXPECT_TRUE (dataHome (folder).getChildFile ("Trash/files/Acid Creek.2.syx").existsAsFile());
                EXPECT_TRUE (dataHome (folder).getChildFile ("Trash/info/Acid Creek.2.syx.trashinfo").loadFileAsString().contains ("Path="));
                continue;
            }

            EXPECT_TRUE (result.failed());
            EXPECT_TRUE (result.getErrorMessage().contains ("already exists")) << result.getErrorMessage();
            EXPECT_FALSE (result.getErrorMessage().contains ("permission")) << result.getErrorMessage();
            EXPECT_EQ (nameOf (folder.getChildFile ("Acid Creek.syx")), "Acid Creek");
        }
    }
}

// Two writers make a file of the same name at once on the stick, again and
// again: each time exactly one has it, whole, and the other is told the name
// is taken; neither leaves a temporary file.
TEST (StickDisk, OfTwoWritersOfOneNewNameOnADiskWithoutHardLinksOneHasItWhole)
{
    DULOX_ON_STICK ("no-links");
    const auto folder = StickDisk::getFolder().getChildFile ("race");
    ASSERT_TRUE (folder.createDirectory());
    const auto target = folder.getChildFile ("Lead.syx");

    for (int round = 0; round < 200; ++round)
    {
        SCOPED_TRACE ("round " + String (round));
        Result results[2] { Result::ok(), Result::ok() };
        const String texts[2] { String::repeatedString ("first ", 500), String::repeatedString ("second ", 500) };
        {
            std::thread other ([&] { results[1] = SafeFile::writeText (target, texts[1], SafeFile::Existing::keep); });
            results[0] = SafeFile::writeText (target, texts[0], SafeFile::Existing::keep);
            other.join();
        }

        ASSERT_NE (results[0].wasOk(), results[1].wasOk()) << results[0].getErrorMessage() << " / " << results[1].getErrorMessage();
        const int winner = results[0].wasOk() ? 0 : 1;
        EXPECT_EQ (results[1 - winner].getErrorMessage(), "a file of that name already exists");
        EXPECT_EQ (target.loadFileAsString(), texts[winner]);
        EXPECT_EQ (namesIn (folder), "Lead.syx");
        ASSERT_TRUE (target.deleteFile());
    }
}

// Drags from the home disk onto the stick and DELETE into a trash on the
// stick copy through a hidden folder there, whose entry then takes its name.
TEST (StickDisk, DragsOntoAStickWithoutHardLinksAndDeleteIntoATrashThereArrive)
{
    DULOX_ON_SMALL_DISKS_LAST_A_STICK ("no-links", "4m", "4m");
    const auto home = SmallDisk::getDisks()[0], stick = SmallDisk::getDisks()[1];

    writePreset (home.getChildFile ("Acid Creek.syx"), "Acid Creek");
    writePreset (home.getChildFile ("Live/Pad.syx"), "Pad");
    writePreset (home.getChildFile ("Old.syx"), "Old");
    ASSERT_TRUE (stick.getChildFile ("library").createDirectory());

    auto moved = PresetFileRules::moveWithoutOverwrite (home.getChildFile ("Acid Creek.syx"), stick.getChildFile ("library/Acid Creek.syx"));
    ASSERT_TRUE (moved.wasOk()) << moved.getErrorMessage();
    moved = PresetFileRules::moveWithoutOverwrite (home.getChildFile ("Live"), stick.getChildFile ("library/Live"));
    ASSERT_TRUE (moved.wasOk()) << moved.getErrorMessage();

    EXPECT_EQ (nameOf (stick.getChildFile ("library/Acid Creek.syx")), "Acid Creek");
    EXPECT_EQ (nameOf (stick.getChildFile ("library/Live/Pad.syx")), "Pad");

    {
        ScopedDataHome dataHome (stick.getChildFile ("data"));
        const auto trashed = DesktopTrash::moveToTrash (home.getChildFile ("Old.syx"));
        ASSERT_TRUE (trashed.wasOk()) << trashed.getErrorMessage();
    }

    EXPECT_EQ (nameOf (stick.getChildFile ("data/Trash/files/Old.syx")), "Old");
    EXPECT_EQ (namesIn (stick), "data,data/Trash,data/Trash/files,data/Trash/files/Old.syx,data/Trash/info,"
                                "data/Trash/info/Old.syx.trashinfo,library,library/Acid Creek.syx,library/Live,library/Live/Pad.syx");
    EXPECT_EQ (namesIn (home), "");
}

namespace
{
    // SAVE over a preset, a change in place, Rename, the settings, and a
    // folder dragged onto the stick, where chmod is refused: the old files
    // have a mode that a new file does not get, so each step asks for it.
    void everyWriteWorksWhereChmodIsRefused()
    {
        const auto home = SmallDisk::getDisks()[0], stick = SmallDisk::getDisks()[1];
        const auto folder = stick.getChildFile ("library");
        ASSERT_TRUE (folder.createDirectory());

        SysexReader preset;
        preset.setPresetName ("Acid Creek");
        preset.fillMemoryFromPreset();
        makeWithMode (folder.getChildFile ("Acid Creek.syx"), preset.getImage().toString(), 0600);

        // A saved preset.
        preset.setPresetName ("Saved");
        auto written = preset.writePresetFile (folder.getChildFile ("Acid Creek.syx"));
        ASSERT_TRUE (written.wasOk()) << written.getErrorMessage();
        EXPECT_EQ (nameOf (folder.getChildFile ("Acid Creek.syx")), "Saved");

        // A change in place (a category set), then Rename.
        written = PresetFileRules::changePreset (folder.getChildFile ("Acid Creek.syx"), [] (SysexReader& p) { p.setPresetCategory (3); });
        ASSERT_TRUE (written.wasOk()) << written.getErrorMessage();
        written = PresetFileRules::changePresetInto (folder.getChildFile ("Acid Creek.syx"), folder.getChildFile ("Acid Lead.syx"),
                                                     [] (SysexReader& p) { p.setPresetName ("Acid Lead"); });
        ASSERT_TRUE (written.wasOk()) << written.getErrorMessage();
        EXPECT_EQ (nameOf (folder.getChildFile ("Acid Lead.syx")), "Acid Lead");

        // The settings, in a file the stick holds.
        const auto prefsFile = stick.getChildFile ("Dulox Editor.prefs");
        makeWithMode (prefsFile, "<PROPERTIES><VALUE name=\"KnobBehavior\" val=\"Circular\"/></PROPERTIES>", 0600);
        {
            PreferencesFile prefs (prefsFile, {}, {});
            ASSERT_EQ (prefs.getValue ("KnobBehavior"), "Circular");
            prefs.setValue ("KnobBehavior", "Vertical");
            EXPECT_TRUE (prefs.save());
            EXPECT_TRUE (prefs.takeProblems().isEmpty());
        }
        EXPECT_TRUE (prefsFile.loadFileAsString().contains ("val=\"Vertical\"")) << prefsFile.loadFileAsString();

        // A folder from the home disk, whose mode the copy asks for.
        writePreset (home.getChildFile ("Live/Pad.syx"), "Pad");
        ASSERT_EQ (::chmod (home.getChildFile ("Live").getFullPathName().toRawUTF8(), 0750), 0);
        written = PresetFileRules::moveWithoutOverwrite (home.getChildFile ("Live"), folder.getChildFile ("Live"));
        ASSERT_TRUE (written.wasOk()) << written.getErrorMessage();
        EXPECT_EQ (nameOf (folder.getChildFile ("Live/Pad.syx")), "Pad");

        EXPECT_EQ (namesIn (stick), "Dulox Editor.prefs,library,library/Acid Lead.syx,library/Live,library/Live/Pad.syx");
    }
}

TEST (StickDisk, EveryWriteWorksWhereChmodIsRefusedToAnyoneButTheOwner)
{
    DULOX_ON_SMALL_DISKS_LAST_A_STICK ("chmod-eperm", "4m", "4m");
    everyWriteWorksWhereChmodIsRefused();
}

TEST (StickDisk, EveryWriteWorksWhereTheDriverHasNoChmod)
{
    DULOX_ON_SMALL_DISKS_LAST_A_STICK ("chmod-enosys", "4m", "4m");
    everyWriteWorksWhereChmodIsRefused();
}

// Where the disk keeps modes, every new file of a step takes the mode of the
// file it stands for, and a replaced file keeps its own.
TEST (StickDisk, WhereTheDiskKeepsModesEachStepKeepsThem)
{
    const auto folder = freshFolder ("modes");
    writePreset (folder.getChildFile ("Acid Creek.syx"), "Acid Creek");
    ASSERT_EQ (::chmod (folder.getChildFile ("Acid Creek.syx").getFullPathName().toRawUTF8(), 0604), 0);

    const auto modeOf = [] (const File& f)
    {
        struct stat info {};
        return ::stat (f.getFullPathName().toRawUTF8(), &info) == 0 ? (int) (info.st_mode & 07777) : -1;
    };

    SysexReader preset (folder.getChildFile ("Acid Creek.syx"));
    ASSERT_TRUE (preset.writePresetFile (folder.getChildFile ("Acid Creek.syx")).wasOk());
    EXPECT_EQ (modeOf (folder.getChildFile ("Acid Creek.syx")), 0604);

    ASSERT_TRUE (PresetFileRules::changePresetInto (folder.getChildFile ("Acid Creek.syx"), folder.getChildFile ("Acid Lead.syx"),
                                                    [] (SysexReader& p) { p.setPresetName ("Acid Lead"); }).wasOk());
    EXPECT_EQ (modeOf (folder.getChildFile ("Acid Lead.syx")), 0604);
}
