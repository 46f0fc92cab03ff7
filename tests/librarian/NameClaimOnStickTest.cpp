// Paste, Rename and drags on a disk that can neither rename without
// replacing nor make hard links (FAT and exFAT through a FUSE driver,
// modelled by tests/StickDiskRules.cpp) claim the new name with an empty
// file, then rename onto it. A file another program puts under the name in
// between is never replaced unseen, and a kill at any step leaves nothing
// that the next reading of the folder does not put right.
#include <gtest/gtest.h>
#include "PresetFileRules.h"
#include "PresetsDisplay.h"
#include "SafeFile.h"
#include "LibraryTestFiles.h"
#include "../CaseInsensitiveDisk.h"
#include "../ChildRun.h"
#include "../ScriptedDialogs.h"
#include "../SmallDisk.h"
#include "../StickDisk.h"
#include <csignal>
#include <cstring>
#include <dlfcn.h>
#include <iterator>
#include <optional>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace juce;
using namespace LibraryTestFiles;

namespace
{
    using StepHook = void (*) (const char* call, const char* path, bool after, int result);

    // The stick's rules library lets the test act between the steps of a
    // call on the stick.
    bool setStepHook (StepHook hook)
    {
        auto* set = reinterpret_cast<void (*) (StepHook)> (::dlsym (RTLD_DEFAULT, "dulox_stick_set_step_hook"));

        if (set == nullptr)
            return false;

        set (hook);
        return true;
    }

    struct Step
    {
        const char* what;
        const char* source;      // within the library folder
        const char* target;
        const char* presetAfter; // the preset's name under the target
        bool sourceStays;
        bool isFolder;
    };

    const Step steps[] = {
        { "Paste",                            "Warm.syx", "Warm copy 1.syx", "Warm",      true,  false },
        { "Rename",                           "Warm.syx", "Warm Lead.syx",   "Warm Lead", false, false },
        { "a drag into a folder",             "Warm.syx", "Bass/Warm.syx",   "Warm",      false, false },
        { "a drag of a folder into a folder", "Live",     "Bass/Live",       nullptr,     false, true },
    };

    Result runStep (const Step& step, const File& folder)
    {
        const auto source = folder.getChildFile (step.source), target = folder.getChildFile (step.target);

        if (String (step.what) == "Paste")
            return PresetFileRules::copyToNewFile (source, target);

        if (String (step.what) == "Rename")
            return PresetFileRules::changePresetInto (source, target, [] (SysexReader& p) { p.setPresetName ("Warm Lead"); });

        return PresetFileRules::moveWithoutOverwrite (source, target);
    }

    void makeLibrary (const File& folder)
    {
        folder.deleteRecursively();
        ASSERT_TRUE (folder.getChildFile ("Bass").createDirectory());
        writePreset (folder.getChildFile ("Warm.syx"), "Warm");
        writePreset (folder.getChildFile ("Live/Pad.syx"), "Pad");
    }

    String presetNameIn (const File& file)
    {
        return PresetFileRules::isWellFormedPreset (file) ? SysexReader (file).getPresetName() : String();
    }

    // Every entry below the folder, hidden ones too, a file with its size
    // when not a whole preset.
    StringArray entriesOf (const File& folder)
    {
        StringArray names;

        for (auto& f : folder.findChildFiles (File::findFilesAndDirectories, true, "*", File::FollowSymlinks::no))
        {
            auto name = f.getRelativePathFrom (folder);

            if (f.isDirectory())
                name << "/";
            else if (! PresetFileRules::isWellFormedPreset (f))
                name << " (" << String (f.getSize()) << " bytes)";

            names.add (name);
        }

        names.sort (false);
        return names;
    }

    String describe (const File& folder)   { return entriesOf (folder).joinIntoString (", "); }

    //==========================================================================
    // The other program of the held race, acting as soon as the step has
    // claimed the name.
    struct OtherWriter
    {
        const char* what;
        void (*write) (const char* path);
    };

    constexpr const char* otherBytes = "another program's file";

    void writeAll (int fd)
    {
        const auto length = (ssize_t) std::strlen (otherBytes);
        ASSERT_EQ (::write (fd, otherBytes, (size_t) length), length);
        ::fsync (fd);
        ::close (fd);
    }

    const OtherWriter otherWriters[] = {
        // Writes a file of its own beside it and renames it over the name.
        { "a plug-in's SAVE AS", [] (const char* path)
          {
              const auto temporary = std::string (path) + ".saving";
              const int fd = ::open (temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
              ASSERT_GE (fd, 0);
              writeAll (fd);
              ASSERT_EQ (::rename (temporary.c_str(), path), 0);
          } },
        // Opens the name as it finds it and writes into it.
        { "a file manager's copy", [] (const char* path)
          {
              const int fd = ::open (path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
              ASSERT_GE (fd, 0);
              writeAll (fd);
          } },
    };

    std::string heldTarget;
    const OtherWriter* heldWriter = nullptr;
    int othersWritten = 0;

    void actOnClaim (const char* call, const char* path, bool after, int result)
    {
        const String name (call);

        if (after && result >= 0 && (name == "open" || name == "openat") && heldTarget == path && heldWriter != nullptr)
        {
            heldWriter->write (path);
            ++othersWritten;
            heldWriter = nullptr;
        }
    }
}

// Each step held between its claim of the name and its rename while another
// program puts a file under that name: the step is refused and says why,
// and the other program's file, and the preset, stay as they were.
TEST (NameClaimOnStick, AFileThatAppearsUnderTheClaimedNameIsNeverReplaced)
{
    DULOX_ON_STICK ("no-links");
    const auto folder = StickDisk::getFolder().getChildFile ("library");

    for (auto& step : steps)
    {
        if (step.isFolder)
            continue;   // a folder's claim is replaced only while empty

        for (auto& writer : otherWriters)
        {
            SCOPED_TRACE (String (step.what) + ", " + writer.what);
            makeLibrary (folder);
            const auto target = folder.getChildFile (step.target);

            heldTarget = target.getFullPathName().toStdString();
            heldWriter = &writer;
            othersWritten = 0;
            ASSERT_TRUE (setStepHook (actOnClaim));
            const auto result = runStep (step, folder);
            setStepHook (nullptr);

            ASSERT_EQ (othersWritten, 1) << "the step never claimed the name";
            EXPECT_EQ (target.loadFileAsString(), String (otherBytes)) << "the other program's file was replaced";
            EXPECT_TRUE (result.failed()) << "the step was told it worked";
            EXPECT_TRUE (result.getErrorMessage().endsWith (": a file of that name appeared meanwhile.")) << result.getErrorMessage();
            EXPECT_EQ (presetNameIn (folder.getChildFile (step.source)), String ("Warm"));
            StringArray expected { "Bass/", "Live/", "Live/Pad.syx", "Warm.syx",
                                   String (step.target) + " (" + String ((int) std::strlen (otherBytes)) + " bytes)" };
            expected.sort (false);
            EXPECT_EQ (describe (folder), expected.joinIntoString (", "));
        }
    }
}

// The same for a drag from another disk onto the stick, whose copy takes the
// name last.
TEST (NameClaimOnStick, AFileThatAppearsUnderTheNameOfADragOntoTheStickIsNeverReplaced)
{
    DULOX_ON_SMALL_DISKS_LAST_A_STICK ("no-links", "1m", "1m");
    const auto home = SmallDisk::getDisks()[0], stick = SmallDisk::getDisks()[1];
    const auto source = home.getChildFile ("Warm.syx"), target = stick.getChildFile ("library/Warm.syx");

    for (auto& writer : otherWriters)
    {
        SCOPED_TRACE (writer.what);
        writePreset (source, "Warm");
        ASSERT_TRUE (target.getParentDirectory().createDirectory());

        heldTarget = target.getFullPathName().toStdString();
        heldWriter = &writer;
        othersWritten = 0;
        ASSERT_TRUE (setStepHook (actOnClaim));
        const auto result = PresetFileRules::moveWithoutOverwrite (source, target);
        setStepHook (nullptr);

        ASSERT_EQ (othersWritten, 1) << "the drag never claimed the name";
        EXPECT_EQ (target.loadFileAsString(), String (otherBytes)) << "the other program's file was replaced";
        EXPECT_TRUE (result.failed()) << "the drag was told it worked";
        EXPECT_TRUE (result.getErrorMessage().endsWith (": a file of that name appeared meanwhile.")) << result.getErrorMessage();
        EXPECT_EQ (presetNameIn (source), String ("Warm"));
        EXPECT_EQ (describe (stick), "library/, library/Warm.syx (" + String ((int) std::strlen (otherBytes)) + " bytes)");

        stick.getChildFile ("library").deleteRecursively();
    }
}

//==========================================================================
namespace
{
    constexpr const char* killStepVariable = "DULOX_CLAIM_KILL_STEP";
    constexpr const char* killAtVariable = "DULOX_CLAIM_KILL_AT";
    constexpr const char* killFolderVariable = "DULOX_CLAIM_KILL_FOLDER";
    constexpr const char* caselessVariable = "DULOX_CLAIM_CASELESS";

    int stepsToKill = 0;

    void killAtStep (const char*, const char*, bool after, int)
    {
        if (! after && --stepsToKill == 0)
            ::kill (::getpid(), SIGKILL);
    }

    // Reads the folder as the library page does, all subfolders included.
    void readAsTheLibraryDoes (const File& folder)
    {
        ScriptedDialogs dialogs;
        PresetsDisplay table (nullptr);
        table.dialogs = &dialogs;
        table.searchSubfolders = true;
        table.loadData (folder);
    }

    // What is left after the step killed at each step in turn, its
    // leftovers having aged, is put right by the next reading of the
    // folder: each preset is whole under its old name or the new one, and
    // nothing else is left but the folders; the step can then be done (or
    // is refused only because it was).
    void killAtEveryStep (bool caseless, bool claims)
    {
        const auto folder = StickDisk::getFolder().getChildFile ("library");
        std::optional<CaseInsensitiveDisk::Scope> caselessFolder;

        if (caseless)
            caselessFolder.emplace (folder);

        for (int s = 0; s < (int) std::size (steps); ++s)
        {
            const auto& step = steps[s];
            const auto source = folder.getChildFile (step.source), target = folder.getChildFile (step.target);
            int kills = 0, emptyClaims = 0;
            bool done = false;

            for (int at = 1; at < 60 && ! done; ++at)
            {
                SCOPED_TRACE (String (step.what) + ", killed before its step " + String (at));
                makeLibrary (folder);

                StringPairArray set;
                set.set (killStepVariable, String (s));
                set.set (killAtVariable, String (at));
                set.set (killFolderVariable, folder.getFullPathName());
                set.set (caselessVariable, caseless ? "1" : "0");
                const auto run = ChildRun::run (ChildRun::thisTestOnly ("NameClaimKilledChild.DoesOneStep"), set, {}, 120000);

                if (run.exitedWith (0))
                {
                    ASSERT_TRUE (run.output.contains ("[  PASSED  ] 1 test")) << run.output.getLastCharacters (3000);
                    done = true;
                }
                else
                {
                    ASSERT_TRUE (! run.timedOut && WIFSIGNALED (run.status) && WTERMSIG (run.status) == SIGKILL)
                        << run.describe() << "\n" << run.output.getLastCharacters (3000);
                    ++kills;
                }

                const auto before = describe (folder);

                // Under the new name: nothing, the whole preset, or the empty
                // claim; the preset is whole under one name or the other.
                if (! step.isFolder)
                {
                    const bool whole = presetNameIn (target) == step.presetAfter;
                    EXPECT_TRUE (! target.exists() || whole || (! done && target.getSize() == 0)) << before;
                    EXPECT_TRUE (whole || presetNameIn (source) == "Warm") << before;
                    emptyClaims += target.existsAsFile() && target.getSize() == 0;
                }
                else
                {
                    EXPECT_TRUE (presetNameIn (target.getChildFile ("Pad.syx")) == "Pad" || presetNameIn (source.getChildFile ("Pad.syx")) == "Pad")
                        << before;
                }

                for (auto& f : folder.findChildFiles (File::findFilesAndDirectories, true, "*", File::FollowSymlinks::no))
                    ASSERT_TRUE (f.setLastModificationTime (Time::getCurrentTime() - RelativeTime::minutes (2))) << f.getFullPathName();

                readAsTheLibraryDoes (folder);
                const auto after = describe (folder);

                for (auto& entry : entriesOf (folder))
                {
                    // A folder's claim is an empty folder, which may be the
                    // user's: it stays.
                    EXPECT_TRUE (entry.endsWithChar ('/') || entry.endsWith (".syx")) << "before the reading: " << before << "\nafter: " << after;
                }

                if (step.isFolder)
                    continue;

                // The step again, as the user would do it.
                const bool arrived = presetNameIn (target) == step.presetAfter;
                const bool sourceLeft = presetNameIn (source) == "Warm";

                if (sourceLeft && ! arrived)
                {
                    const auto again = runStep (step, folder);
                    EXPECT_TRUE (again.wasOk()) << again.getErrorMessage() << "\nbefore the reading: " << before << "\nafter: " << after;
                    EXPECT_EQ (presetNameIn (target), String (step.presetAfter));
                }
            }

            EXPECT_TRUE (done) << step.what << " was still killed at its 60th step";
            EXPECT_GE (kills, 1) << step.what;

            // Where the name is claimed first, one of the kills
            // fell between the claim and the rename.
            if (! step.isFolder && claims)
            {
                EXPECT_GE (emptyClaims, 1) << step.what;
            }
        }
    }
}

// Runs only as the process that the tests below kill.
TEST (NameClaimKilledChild, DoesOneStep)
{
    const auto* stepIndex = std::getenv (killStepVariable);

    if (stepIndex == nullptr)
        GTEST_SKIP() << "runs only as the killed process of the NameClaimOnStick tests";

    const File folder (String (std::getenv (killFolderVariable)));
    std::optional<CaseInsensitiveDisk::Scope> caselessFolder;

    if (String (std::getenv (caselessVariable)) == "1")
        caselessFolder.emplace (folder);

    stepsToKill = String (std::getenv (killAtVariable)).getIntValue();
    ASSERT_TRUE (setStepHook (killAtStep));
    const auto result = runStep (steps[String (stepIndex).getIntValue()], folder);
    setStepHook (nullptr);
    EXPECT_TRUE (result.wasOk()) << result.getErrorMessage();
}

TEST (NameClaimOnStick, AKillAtEveryStepOnTheHomeDiskLeavesNothingTheNextReadingDoesNotPutRight)
{
    DULOX_ON_STICK ("");
    killAtEveryStep (false, false);
}

TEST (NameClaimOnStick, AKillAtEveryStepOnAStickLeavesNothingTheNextReadingDoesNotPutRight)
{
    DULOX_ON_STICK ("no-links");
    killAtEveryStep (false, true);
}

TEST (NameClaimOnStick, AKillAtEveryStepOnAStickThatIgnoresCaseLeavesNothingTheNextReadingDoesNotPutRight)
{
    DULOX_ON_STICK ("no-links");
    killAtEveryStep (true, true);
}
