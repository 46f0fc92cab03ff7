// Saving from the header: into the instrument's bank folder when it lacks
// some slots, a Save As that cannot write, and a save with nowhere to go.
#include "EditorFixture.h"
#include "BankImage.h"
#include "UnsentSlots.h"
#include "SmallDisk.h"
#include "PostedMessages.h"
#include <cerrno>
#include <cstring>
#include <sys/mount.h>

using namespace juce;

namespace
{
    // Names the preset, then fills memory from it, so anything written or loaded from it carries
    // the new name.
    SysexReader named (const String& name)
    {
        SysexReader preset;
        preset.setPresetName (name);
        preset.fillMemoryFromPreset();
        return preset;
    }

    // Reads a preset file back and returns only its name, which is how the tests tell which write
    // reached a file.
    String nameIn (const File& file) { return SysexReader (file).getPresetName(); }
}

struct Saving : EditorFixture
{
    // A bank folder holding only slots 1, 3 and 17, shown in the header's
    // selector, with slot `slot` active and loaded.
    void setUpBankWithGaps (int slot)
    {
        // Empties the bank folder on every call, so no file from an earlier case remains.
        bankFolder = processor->hardwareBankFolder;
        bankFolder.deleteRecursively();

        for (int s : { 1, 3, 17 })
            ASSERT_TRUE (named ("Slot " + String (s)).writePresetToFile (slotFile (s)));

        // Points the header's selector at the bank folder before the editor opens, so it lists the
        // gapped slots.
        processor->preferences->setValue ("PresetSelectorFolder", bankFolder.getFullPathName());
        openEditor();
        GuiTestHelpers::pump (50);

        auto& library = *editor->getLibrarianPage();
        // The library page gets the same folder and reloads it, then the selectors are refreshed,
        // so the header and the page list the same files.
        library.hardwareBank->bankFolder = bankFolder;
        library.hardwareBank->reloadFolder();
        editor->updateCategoryAndPresetSelectors();

        // A negative slot leaves no slot active and nothing loaded from the bank, which is what
        // the select case needs.
        if (slot >= 0)
        {
            processor->loadPreset (slotFile (slot), false);
            library.hardwareBank->activeRow = slot;
        }

        GuiTestHelpers::pump (50);
        // Drains what opening and loading sent, so each action's check sees only that action's
        // messages.
        ports.takeSent();
    }

    // slotFileName maps a slot number to its file name, so slot 17's file is found by its number,
    // not by its third place in the folder.
    File slotFile (int slot) const { return bankFolder.getChildFile (BankImage::slotFileName (slot)); }

    // The two other slots must still hold the names they were written with.
    void untouchedExcept (int slot)
    {
        for (int s : { 1, 3, 17 })
            if (s != slot)
                EXPECT_EQ (nameIn (slotFile (s)), "Slot " + String (s)) << "slot " << s << " was written";
    }

    File bankFolder;
};

TEST_F (Saving, TheBankFolderIsAddressedBySlotNumber)
{
    // Each action tries slot 17, which is third in the gapped folder, so mixing up position and
    // number would hit the wrong file.
    const struct { const char* action; int slot; } cases[] = {
        { "save",   1 },  { "save",   17 },
        { "select", 3 },  { "select", 17 },
        { "rename", 3 },  { "rename", 17 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (String (c.action) + " slot " + String (c.slot));
        const String action (c.action);
        setUpBankWithGaps (action == "select" ? -1 : c.slot);
        // A failed ASSERT inside setUpBankWithGaps returns only from that helper; this stops the
        // test instead of running the case on a half-built bank.
        ASSERT_FALSE (HasFatalFailure());

        if (action == "save")
        {
            // The sound on the instrument, edited and stored in its slot.
            processor->loadPreset (named ("Edited"), false);
            editor->getSaveButton()->triggerClick();
            // Waits for the write to reach the slot's file and then for the save timer to stop, so
            // no late write lands after the checks.
            ASSERT_TRUE (GuiTestHelpers::pumpUntil ([&] { return nameIn (slotFile (c.slot)) == "Edited"; }));
            ASSERT_TRUE (GuiTestHelpers::pumpUntil ([&] { return ! editor->isTimerRunning (PluginAudioProcessorEditor::saveTimer); }));

            EXPECT_EQ (nameIn (slotFile (c.slot)), "Edited");
            untouchedExcept (c.slot);
        }
        else if (action == "select")
        {
            auto* selector = editor->getPresetSelector();
            int id = -1;

            // Selector ids are 1-based: the preset at index i gets id i + 1, so index 2 gives id
            // 3.
            for (int i = 0; i < processor->selectorPresets.size(); ++i)
                if (processor->selectorPresets[i]->getFile() == slotFile (c.slot))
                    id = i + 1;

            ASSERT_GT (id, 0);
            // The notification is posted, so the test pumps until it has been handled.
            selector->setId (id, sendNotification);
            ASSERT_TRUE (PostedMessages::pumpUntilHandled());

            std::vector<int> programs;

            // Keeps only program changes: selecting slot 17 must send a single change carrying 17,
            // not 3, its place in the folder.
            for (const auto& m : ports.takeSent())
                if (m.isProgramChange())
                    programs.push_back (m.getProgramChangeNumber());

            EXPECT_EQ (programs, std::vector<int> { c.slot });
            EXPECT_EQ (processor->panelSound->getPresetName(), "Slot " + String (c.slot));
        }
        else
        {
            // Renaming through the label, with a synchronous notification, writes the new name
            // into the active slot's file.
            editor->getPresetSelector()->label->setText ("Renamed", sendNotificationSync);
            GuiTestHelpers::pump (50);

            EXPECT_EQ (nameIn (slotFile (c.slot)), "Renamed");
            untouchedExcept (c.slot);
        }

        // Closing the editor and clearing the scripted dialogs leaves the next case with no editor
        // and no queued answers.
        editor.reset();
        dialogs.messages.clear();
        dialogs.files.clear();
    }
}

TEST_F (Saving, AFailedSaveAsIsReportedAndChangesNothing)
{
    openEditor();
    GuiTestHelpers::pump (50);

    // The stored working folder must be unchanged after the failed save.
    const auto workingFolder = processor->userPresetsFolder;
    processor->preferences->setValue ("CurrentWorkingDirectory", workingFolder.getFullPathName());
    processor->loadPreset (named ("Kept"), false);

    // A folder that cannot be made: its parent is a file.
    const auto blocker = processor->dataFolder.getChildFile ("not a folder");
    ASSERT_TRUE (blocker.replaceWithText ("x"));
    // Writing here would need a folder created inside a file.
    const auto target = blocker.getChildFile ("sub").getChildFile ("New.syx");

    editor->getSaveAsButton()->triggerClick();
    // The chooser is scripted: the test waits until it has been asked, then drains the messages
    // sent so far.
    ASSERT_TRUE (GuiTestHelpers::pumpUntil ([&] { return ! dialogs.files.empty(); }));
    ports.takeSent();

    // Answers the chooser with the unwritable target.
    dialogs.chooseFiles ({ target });
    ASSERT_TRUE (PostedMessages::pumpUntilHandled());

    // Exactly one report naming the path; the preference, the instrument, the loaded sound and the
    // target all stay as they were.
    ASSERT_EQ (dialogs.messages.size(), 1u) << "the failure is reported";
    EXPECT_EQ (dialogs.messages.front().options.getTitle(), "Error : Orvo Dulox");
    EXPECT_TRUE (dialogs.messages.front().options.getMessage().contains (target.getFullPathName()));
    EXPECT_EQ (processor->preferences->getValue ("CurrentWorkingDirectory"), workingFolder.getFullPathName());
    EXPECT_TRUE (ports.takeSent().empty()) << "nothing goes to the instrument";
    EXPECT_EQ (processor->panelSound->getPresetName(), "Kept");
    EXPECT_FALSE (target.exists());
}

TEST_F (Saving, SaveWithNoSlotAndNoFileAsksForAFile)
{
    openEditor();
    GuiTestHelpers::pump (50);

    auto& library = *editor->getLibrarianPage();
    // With no active slot and no current file, the save has nowhere to go.
    library.hardwareBank->activeRow = -1;
    library.currentPresetFile = File();
    ports.takeSent();

    editor->getSaveButton()->triggerClick();
    ASSERT_TRUE (PostedMessages::pumpUntilHandled());

    EXPECT_EQ (dialogs.files.size(), 1u) << "Save As opens instead";
    // A missing window and a hidden one both count as no notice.
    EXPECT_TRUE (editor->getWarningWindow() == nullptr || ! editor->getWarningWindow()->isVisible())
        << "no \"Saving...\" notice for a save that saves nothing";
}

// SAVE whose file cannot be written (a full disk, a folder in the file's
// place): the file keeps what it held, the user is told why, and a slot
// whose file now differs from the instrument is marked so. With room, the
// slot's mark goes once its file holds the saved sound.
TEST_F (Saving, ASaveWhoseFileIsNotWrittenIsReportedAndTheSlotMarked)
{
    DULOX_ON_SMALL_DISKS ("1m");
    // Every case below uses the first small disk.
    const auto disk = SmallDisk::getDisks()[0];
    enum class Failure { none, diskFull, folderInPlace, readOnly };

    // markedBefore sets slot 3's mark before saving: the full-disk slot case starts marked, so a
    // failed write must keep the mark, while the folder case starts unmarked, so the mark must be
    // set.
    const struct { const char* name; bool slot; Failure failure; bool markedBefore; } cases[] = {
        { "a slot, the disk full",               true,  Failure::diskFull,      true  },
        { "a slot whose file a folder replaced", true,  Failure::folderInPlace, false },
        { "a library preset, the disk full",     false, Failure::diskFull,      false },
        { "a library preset, the disk read-only", false, Failure::readOnly,     false },
        { "a slot, with room",                   true,  Failure::none,          true  },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The previous case's editor is closed first; then the remount without MS_RDONLY and the
        // deleted filler undo the read-only and full-disk setups of that case.
        editor.reset();
        dialogs.messages.clear();
        ASSERT_EQ (::mount (nullptr, disk.getFullPathName().toRawUTF8(), nullptr, MS_REMOUNT, nullptr), 0) << std::strerror (errno);
        disk.getChildFile ("filler").deleteFile();

        // The bank folder and the library preset lie on the small disk.
        bankFolder = processor->hardwareBankFolder;
        bankFolder.deleteRecursively();
        const auto onDisk = disk.getChildFile ("Hardware bank");
        onDisk.deleteRecursively();
        ASSERT_TRUE (onDisk.createDirectory());
        // Makes the bank folder's path a link to the folder on the small disk, so slot files are
        // written there.
        ASSERT_TRUE (onDisk.createSymbolicLink (bankFolder, true));
        ASSERT_TRUE (named ("Slot 3").writePresetToFile (slotFile (3)));
        const auto libraryPreset = disk.getChildFile ("Pad.syx");
        ASSERT_TRUE (named ("Pad").writePresetToFile (libraryPreset));
        // All marks are cleared, then slot 3 gets the case's starting mark.
        UnsentSlots::update (bankFolder, [&c] (UnsentSlots::Marks& m) { m.fill (false); m[3] = c.markedBefore; });

        openEditor();
        GuiTestHelpers::pump (50);
        auto& library = *editor->getLibrarianPage();
        library.hardwareBank->reloadFolder();

        if (c.slot)
        {
            // A slot case loads slot 3 and makes it active; a library case loads the preset file
            // with no slot active.
            processor->loadPreset (slotFile (3), false);
            library.hardwareBank->activeRow = 3;
        }
        else
        {
            processor->loadPreset (libraryPreset, false);
            library.hardwareBank->activeRow = -1;
        }

        // A knob turned: the sound is no longer the file's.
        processor->loadPreset (named ("Edited"), false);
        // For a slot the current file is empty, so the save goes to the active slot; for a library
        // preset it goes to that file.
        library.currentPresetFile = c.slot ? File() : libraryPreset;

        // The failures are set up after loading, so the loads succeed and only the save's write
        // meets them.
        if (c.failure == Failure::diskFull)
            SmallDisk::fill (disk);

        if (c.failure == Failure::folderInPlace)
        {
            // A folder holding a file takes the slot file's name.
            ASSERT_TRUE (slotFile (3).deleteFile());
            ASSERT_TRUE (slotFile (3).createDirectory());
            ASSERT_TRUE (slotFile (3).getChildFile ("keep").replaceWithText ("x"));
        }

        if (c.failure == Failure::readOnly)
            ASSERT_EQ (::mount (nullptr, disk.getFullPathName().toRawUTF8(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0) << std::strerror (errno);

        editor->getSaveButton()->triggerClick();
        // The "Saving..." notice must appear and then go, so the write attempt is over before
        // anything is checked.
        ASSERT_TRUE (GuiTestHelpers::pumpUntil ([&] { return editor->getWarningWindow() != nullptr; })) << "\"Saving...\"";
        ASSERT_TRUE (GuiTestHelpers::pumpUntil ([&] { return editor->getWarningWindow() == nullptr; }));

        const auto saved = c.slot ? slotFile (3) : libraryPreset;
        // The mark must equal failed: the full-disk slot stays marked, the folder case goes from
        // unmarked to marked, and the slot with room goes from marked to unmarked.
        const bool failed = c.failure != Failure::none;

        // The folder case is skipped because there is no file to read a name from; a failed write
        // leaves "Slot 3" or "Pad", and a successful one gives "Edited".
        if (c.failure != Failure::folderInPlace)
            EXPECT_EQ (nameIn (saved), failed ? (c.slot ? "Slot 3" : "Pad") : "Edited");

        // The mark cannot be stored on a full disk (it lives in the bank
        // folder): there it keeps what it was, and it is never cleared.
        if (c.slot)
            EXPECT_EQ (UnsentSlots::read (bankFolder)[3], failed) << "the slot is marked as differing only while its file does";

        if (! failed)
        {
            EXPECT_TRUE (dialogs.messages.empty());
            continue;
        }

        EXPECT_EQ (dialogs.messages.size(), 1u) << "the failure is reported";

        // Stops before front() on an empty list when the check above has failed.
        if (dialogs.messages.empty())
            continue;

        const auto text = dialogs.messages.front().options.getMessage();
        EXPECT_EQ (dialogs.messages.front().options.getTitle(), "Error : Orvo Dulox");
        EXPECT_TRUE (text.contains (saved.getFullPathName())) << text;

        // The reason is the write's own, and so is the advice.
        if (c.failure == Failure::diskFull)
            EXPECT_TRUE (text.contains ("the disk is full")) << text;

        if (c.failure == Failure::readOnly)
            EXPECT_TRUE (text.contains ("the disk is read-only")) << text;

        // The advice to free space appears only when a full disk stops a library preset's save;
        // the full-disk slot case must not show it.
        EXPECT_EQ (text.contains ("free some disk space"), c.failure == Failure::diskFull && ! c.slot) << text;

        // Slot numbers are shown padded to three digits, so slot 3 reads "003".
        if (c.slot)
            EXPECT_TRUE (text.contains ("slot 003")) << text;
    }
}
