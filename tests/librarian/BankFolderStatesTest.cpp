// Every bank action against bank folders that hold more, or less, than the
// 128 slot files: rows, files, modified flags and the instrument's slots must
// all stay keyed by the slot number in the file name.
#include "LibraryFixture.h"
#include "DragDescription.h"

using namespace juce;

namespace
{
    // The folder conditions each action is tried against. All but full differ from a clean bank at
    // slot 5 only.
    enum class State { full, gap, hiddenTempFile, foreignSyx, unwritableSlot };
    enum class Action { get, send, programChangeFromDulox, programChangeFromTable, drop, swap, rename, exportFromFiles, import };

    // Labels the state for SCOPED_TRACE. The empty string covers values outside the enumerators.
    const char* describe (State s)
    {
        switch (s)
        {
            case State::full:            return "full";
            case State::gap:             return "slot 5 missing";
            case State::hiddenTempFile:  return "a hidden temporary file";
            case State::foreignSyx:      return "a foreign .syx file";
            case State::unwritableSlot:  return "slot 5 cannot be written";
        }

        return "";
    }

    // Labels the action for SCOPED_TRACE, paired with describe (State) so a failing check names
    // both.
    const char* describe (Action a)
    {
        switch (a)
        {
            case Action::get:                     return "GET";
            case Action::send:                    return "SEND";
            case Action::programChangeFromDulox:  return "program change from the Dulox";
            case Action::programChangeFromTable:  return "program change from the table";
            case Action::drop:                    return "drop";
            case Action::swap:                    return "swap";
            case Action::rename:                  return "rename";
            case Action::exportFromFiles:         return "EXPORT without the Dulox";
            case Action::import:                  return "IMPORT";
        }

        return "";
    }

    // The slot every action works on: past slot 5, where the folder differs.
    constexpr int target = 7;

    struct BankFolderStates : LibraryFixture
    {
        File slotFile (int slot) { return bankFolder().getChildFile (BankImage::slotFileName (slot)); }

        // Scans the flags in slot order, so the result is ascending. The expected arrays, such as
        // { 7, 9 }, rely on that order.
        Array<int> modifiedSlots()
        {
            Array<int> slots;

            for (int slot = 0; slot < 128; ++slot)
                if (bank().rowModified[(size_t) slot])
                    slots.add (slot);

            return slots;
        }
        String fileName (int slot) { return SysexReader (slotFile (slot)).getPresetName(); }

        // The names of both stray files begin with 005, like slot 5's file. checkRows expects
        // neither to be taken for slot 5.
        File hiddenFile()  { return bankFolder().getChildFile (".005_temp3f2a.syx"); }
        File foreignFile() { return bankFolder().getChildFile ("005 copy.syx"); }

        // A fresh page over the folder in that state; the instrument and the
        // slot files agree ("Bank n"), no slot is modified.
        void prepare (State state)
        {
            // The page is closed before the folder is deleted and rebuilt. The new page then loads
            // the folder in exactly the prepared state.
            closePage();
            bankFolder().deleteRecursively();

            // The instrument and the files both start as "Bank n". Any change after act can
            // therefore be traced to that action.
            for (int slot = 0; slot < 128; ++slot)
                dulox.setSlot (slot, SimulatedDulox::makePreset ("Bank " + String (slot)));

            writeSlotFixtures (bankFolder(), makeBankDump ("Bank "));

            switch (state)
            {
                case State::full:
                    break;
                case State::gap:
                    slotFile (5).deleteFile();
                    break;
                case State::hiddenTempFile:
                    SimulatedDulox::makePreset ("Temp").writePresetToFile (hiddenFile());
                    break;
                case State::foreignSyx:
                    SimulatedDulox::makePreset ("Foreign").writePresetToFile (foreignFile());
                    break;
                // A non-empty folder takes the slot file's path. Deleting it as a file fails, and
                // writing a slot file there cannot succeed.
                case State::unwritableSlot:
                    // A folder in the slot file's place, with something in it.
                    slotFile (5).deleteFile();
                    slotFile (5).createDirectory();
                    slotFile (5).getChildFile ("keep").replaceWithText ("x");
                    break;
            }

            // The page is built only after the folder has been changed, so its rows come from that
            // folder.
            makePage();
            bank().rowModified.fill (false);
            // The auto-send toggle is turned off without notification, and the per-run dialog
            // answers, warnings and fault are reset.
            page->autoSend_k->setToggleState (false, dontSendNotification);
            dialogs.messages.clear();
            dialogs.fileAnswers.clear();
            syncWarnings = 0;
            dulox.setFault (SimulatedDulox::Fault::none);
            // Startup traffic is pumped out first and then cleared. dulox.received() then holds
            // only what the action causes.
            pumpFor (20);
            dulox.clearReceived();
        }

        // Waits for a receive to finish: the overlay gone and the table filled.
        void waitForReceive()
        {
            ASSERT_TRUE (pumpUntil ([this] { return ! page->bankConversation->isTimerRunning (BankConversation::receiveTimer)
                                                     && ! overlayShown() && bank().getNumRows() > 0; }));
            pumpFor (150);   // the globals reply that follows
        }

        // Whatever the action, the foreign, hidden and blocking entries of the prepared state must
        // still be there untouched.
        void checkFolderLeftAlone (State state)
        {
            if (state == State::hiddenTempFile)
                EXPECT_EQ (SysexReader (hiddenFile()).getPresetName(), "Temp");

            if (state == State::foreignSyx)
                EXPECT_EQ (SysexReader (foreignFile()).getPresetName(), "Foreign");

            if (state == State::unwritableSlot)
                EXPECT_TRUE (slotFile (5).isDirectory());
        }

        // Rows are the slots: row n shows slot n's file, a missing one as such.
        void checkRows()
        {
            // There are always 128 rows, one per slot number, even with a slot file missing. Names
            // are compared only where the file exists.
            ASSERT_EQ (bank().getNumRows(), 128);

            for (int slot = 0; slot < 128; ++slot)
            {
                ASSERT_EQ (bank().getSlotFile (slot), slotFile (slot)) << slot;

                if (slotFile (slot).existsAsFile())
                    ASSERT_EQ (bank().getPresetName (slot), fileName (slot)) << slot;
            }
        }

        void act (State state, Action action)
        {
            switch (action)
            {
                case Action::get:
                {
                    // The instrument's names differ from the files' names, so a successful GET
                    // must rewrite every slot file.
                    for (int slot = 0; slot < 128; ++slot)
                        dulox.setSlot (slot, SimulatedDulox::makePreset ("Inst " + String (slot)));

                    connectAndRequestBank();
                    waitForReceive();

                    // Slot 5 is skipped when it cannot be written. The folder stays in its place,
                    // so no file holds the received preset.
                    for (int slot = 0; slot < 128; ++slot)
                        if (! (state == State::unwritableSlot && slot == 5))
                            ASSERT_EQ (fileName (slot), "Inst " + String (slot)) << slot;

                    if (state == State::unwritableSlot)
                    {
                        // Reported, and still reported after the globals reply.
                        EXPECT_TRUE (status().isVisible());
                        // One failed slot is reported in the status text. bankInSync stays false
                        // because that slot still holds the old bank.
                        EXPECT_EQ (status().getText(), "COULDN'T WRITE 1 SLOT FILE: THE FILE COULD NOT BE WRITTEN\n1 SLOT STILL HOLDS THE OLD BANK");
                        EXPECT_FALSE (bank().bankInSync);
                    }
                    break;
                }

                case Action::send:
                {
                    // The file is changed behind the page's back, then the folder is reloaded and
                    // the row flagged. SEND must clear the flag once slot 7 reaches the
                    // instrument.
                    SimulatedDulox::makePreset ("Mine").writePresetToFile (slotFile (target));
                    bank().reloadFolder();
                    bank().rowModified[target] = true;
                    page->sendBank_k->triggerClick();
                    ASSERT_TRUE (pumpUntil ([this] { return ! bank().rowModified[target]; }));
                    ASSERT_TRUE (pumpUntil ([this] { return dulox.slot (target).getPresetName() == "Mine"; }));
                    break;
                }

                case Action::programChangeFromDulox:
                {
                    // A program change from the instrument must select slot 7's own file and row.
                    // A missing slot 5 must not shift it to slot 6 or 8.
                    dulox.sendProgramChange (target);
                    ASSERT_TRUE (pumpUntil ([this] { return page->currentPresetFile.get() == slotFile (target)
                                                             && bank().activeRow == target; }));
                    pumpFor (50);
                    EXPECT_EQ (fileName (target), "Bank 7");
                    EXPECT_EQ (processor->panelSound->getPresetName(), "Bank 7");
                    EXPECT_TRUE (bank().rowMatchLoadedFile (target));
                    EXPECT_EQ (syncWarnings, 0);   // the table's slot 7 is the instrument's slot 7
                    break;
                }

                case Action::programChangeFromTable:
                {
                    // Pressing return on row 7 sends that file into the instrument's edit buffer
                    // and loads it into the panel. The sync timer is then stopped before the next
                    // pair runs.
                    bank().returnKeyPressed (target);
                    ASSERT_TRUE (pumpUntil ([this] { return dulox.editBuffer().getPresetName() == "Bank 7"; }));
                    EXPECT_EQ (processor->panelSound->getPresetName(), "Bank 7");
                    EXPECT_EQ (page->currentPresetFile.get(), slotFile (target));
                    page->bankConversation->stopTimer (BankConversation::syncTimer);
                    break;
                }

                case Action::drop:
                {
                    const auto preset = TestHome::getHome().getChildFile ("presets").getChildFile ("Dropped.syx");
                    preset.getParentDirectory().createDirectory();
                    SimulatedDulox::makePreset ("Dropped").writePresetToFile (preset);
                    // Dropping a preset file onto row 7 replaces that slot's file and flags only
                    // slot 7.
                    bank().itemDropped (DragAndDropTarget::SourceDetails (DragDescription::presetFileItem (preset), nullptr, {}), target);
                    EXPECT_EQ (fileName (target), "Dropped");
                    EXPECT_EQ (modifiedSlots(), Array<int> ({ target }));
                    break;
                }

                case Action::swap:
                {
                    // Dragging row 7's description onto row 9 exchanges the two files, and both
                    // slots are flagged.
                    bank().itemDropped (DragAndDropTarget::SourceDetails ("HardwareBank7", nullptr, {}), 9);
                    EXPECT_EQ (fileName (7), "Bank 9");
                    EXPECT_EQ (fileName (9), "Bank 7");
                    EXPECT_EQ (modifiedSlots(), Array<int> ({ 7, 9 }));
                    break;
                }

                case Action::rename:
                {
                    bank().setPresetName (target, "Renamed");
                    EXPECT_EQ (fileName (target), "Renamed");
                    EXPECT_EQ (modifiedSlots(), Array<int> ({ target }));
                    break;
                }

                case Action::exportFromFiles:
                {
                    const auto saved = TestHome::getHome().getChildFile ("exports").getChildFile ("Built.syx");
                    // Emptying the exports folder first means existsAsFile reports only this run's
                    // save.
                    saved.getParentDirectory().deleteRecursively();
                    saved.getParentDirectory().createDirectory();
                    dialogs.fileAnswers.push_back (saved);
                    // With no instrument reply, the export must be built from the slot files.
                    page->hardwareAnswered = false;
                    page->exportBank_k->triggerClick();
                    ASSERT_TRUE (pumpUntil ([&] { return saved.existsAsFile() || ! dialogs.messages.empty(); }));
                    pumpFor (50);

                    // A gap, or a slot that is a folder, leaves a bank that cannot be restored.
                    // The export is refused and the message names slot 005.
                    if (state == State::gap || state == State::unwritableSlot)
                    {
                        // Refused, naming the slot: a bank with an empty slot cannot be restored.
                        EXPECT_FALSE (saved.existsAsFile());
                        ASSERT_EQ (dialogs.messages.size(), 1u);
                        EXPECT_TRUE (dialogs.messages.front().contains ("slot 005")) << dialogs.messages.front();
                    }
                    else
                    {
                        MemoryBlock bytes;
                        ASSERT_TRUE (saved.loadFileAsData (bytes));
                        EXPECT_TRUE (BankImage::isSendable (bytes.getData(), bytes.getSize()));
                        EXPECT_EQ (SysexReader (saved).getPresetName(), "Bank 0");
                        MemoryBlock file;
                        slotFile (target).loadFileAsData (file);
                        // Slot 7's 348 bytes in the saved bank must equal its file's bytes from
                        // offset 32. This shows the file was placed by its slot number, not by its
                        // position in the folder.
                        EXPECT_EQ (memcmp (static_cast<const uint8*> (bytes.getData()) + BankImage::slotOffset (target),
                                           static_cast<const uint8*> (file.getData()) + 32, 348), 0);
                    }
                    break;
                }

                case Action::import:
                {
                    const auto bankFile = TestHome::getHome().getChildFile ("imports").getChildFile ("Imported.syx");
                    bankFile.getParentDirectory().createDirectory();
                    const auto image = makeBankDump ("Imported ");
                    bankFile.replaceWithData (image.getData(), image.getSize());
                    dialogs.fileAnswers.push_back (bankFile);
                    page->hardwareAnswered = true;
                    page->importBank_k->triggerClick();
                    ASSERT_TRUE (pumpUntil ([this] { return page->bankConversation->isTimerRunning (BankConversation::restoreTimer); }));

                    // The 101 restore ticks are given by hand, as in the import test. The connect
                    // tick below then starts the read-back without waiting for the real timer.
                    for (int tick = 1; tick <= 101; ++tick)
                        page->bankConversation->timerCallback (BankConversation::restoreTimer);

                    ASSERT_TRUE (pumpUntil ([this] { return dulox.slot (127).getPresetName() == "Imported 127"; }));
                    ASSERT_TRUE (pumpUntil ([this] { return page->hardwareAnswered.load(); }));
                    page->bankConversation->timerCallback (BankConversation::connectTimer);
                    waitForReceive();

                    // After the read-back, every writable slot file must carry the imported name.
                    for (int slot = 0; slot < 128; ++slot)
                        if (! (state == State::unwritableSlot && slot == 5))
                            ASSERT_EQ (fileName (slot), "Imported " + String (slot)) << slot;
                    break;
                }
            }
        }
    };
}

TEST_F (BankFolderStates, EveryActionKeepsRowsFilesFlagsAndTheInstrumentKeyedBySlot)
{
    // Every state is paired with every action, 45 runs in all. Each run starts from a fresh page
    // through prepare.
    const State states[] = { State::full, State::gap, State::hiddenTempFile, State::foreignSyx, State::unwritableSlot };
    const Action actions[] = { Action::get, Action::send, Action::programChangeFromDulox, Action::programChangeFromTable,
                               Action::drop, Action::swap, Action::rename, Action::exportFromFiles, Action::import };

    for (auto state : states)
    {
        for (auto action : actions)
        {
            SCOPED_TRACE (String (describe (action)) + " with " + describe (state));
            prepare (state);

            // The rows are the slots before anything happens, too.
            checkRows();

            act (state, action);

            // The folder is reloaded from disk, so checkRows compares the rows with the files as
            // they now stand, not with the page's cached copy.
            bank().reloadFolder();
            checkRows();
            checkFolderLeftAlone (state);

            // The instrument holds what the action sent, and nothing else.
            const bool sent = action == Action::send;
            const bool replaced = action == Action::get || action == Action::import;

            StringArray wrongSlots;

            for (int slot = 0; slot < 128; ++slot)
            {
                // Only SEND changes one slot ("Mine" at slot 7). GET and IMPORT replace all 128
                // slots, and every other action must leave the instrument as "Bank n".
                const auto expected = sent && slot == target ? String ("Mine")
                                    : action == Action::get ? "Inst " + String (slot)
                                    : action == Action::import ? "Imported " + String (slot)
                                    : "Bank " + String (slot);

                if (dulox.slot (slot).getPresetName() != expected)
                    wrongSlots.add (String (slot) + " holds " + dulox.slot (slot).getPresetName());
            }

            // Every wrong slot is collected first, so a failure lists them all at once instead of
            // stopping at the first.
            EXPECT_TRUE (wrongSlots.isEmpty()) << wrongSlots.joinIntoString (", ");

            // Actions that sync the table with the instrument must leave no slot flagged. Drop,
            // swap and rename check their own flags inside act.
            if (sent || replaced || action == Action::programChangeFromDulox || action == Action::programChangeFromTable)
                EXPECT_TRUE (modifiedSlots().isEmpty());
        }
    }
}

TEST_F (BankFolderStates, AMissingSlotIsARowShownAsMissing)
{
    prepare (State::gap);
    EXPECT_EQ (bank().getNumRows(), 128);
    EXPECT_EQ (bank().getNumSlotFiles(), 127);

    // No table owns these cells, since nullptr is passed as the existing component, so the test
    // deletes them itself. Column 2 shows the name and column 1 the slot number.
    auto* cell = bank().refreshComponentForCell (5, 2, false, nullptr);
    ASSERT_NE (cell, nullptr);
    EXPECT_EQ (dynamic_cast<HardwareBank::ValueCustomComponent*> (cell)->label.getText(), "(missing)");
    auto* idCell = bank().refreshComponentForCell (5, 1, false, nullptr);
    EXPECT_EQ (dynamic_cast<HardwareBank::ValueCustomComponent*> (idCell)->label.getText(), "005");
    delete cell;
    delete idCell;

    // Loading it changes nothing but the active slot; SEND reports it.
    bank().loadHardwarePreset (5);
    EXPECT_EQ (bank().activeRow, 5);
    bank().rowModified[5] = true;
    status().setVisible (false);
    page->sendBank_k->triggerClick();
    ASSERT_TRUE (pumpUntil ([this] { return status().isVisible(); }));
    EXPECT_EQ (status().getText(), "COULDN'T SEND 1 SLOT");
    EXPECT_TRUE (bank().rowModified[5]);
}

TEST_F (BankFolderStates, AFolderWithoutSlotFilesHasNoRows)
{
    closePage();
    bankFolder().deleteRecursively();
    // Only the two stray files are written. Unlike a gap, a folder without a single slot file
    // gives no rows at all.
    SimulatedDulox::makePreset ("Foreign").writePresetToFile (foreignFile());
    SimulatedDulox::makePreset ("Temp").writePresetToFile (hiddenFile());
    makePage();
    EXPECT_EQ (bank().getNumRows(), 0);
    EXPECT_EQ (bank().getNumSlotFiles(), 0);
}
