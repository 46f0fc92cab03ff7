// The table of the instrument's slots against folders of slot files.
#include "LibraryFixture.h"
#include "DragDescription.h"

using namespace juce;

namespace
{
    struct BankTable : LibraryFixture
    {
        // Writes the dump from makeBankDump as slot files; the checks below expect each slot n to
        // be named "Bank n" afterwards.
        void fillBank() { writeSlotFiles (makeBankDump()); }

        // Reads the name straight from the slot file on disk (slot 3 is "003.syx"), so checks see
        // what was written rather than what the table holds.
        String slotName (int slot) { return SysexReader (bankFolder().getChildFile (BankImage::slotFileName (slot))).getPresetName(); }

        void drop (const String& description, int row)
        {
            // Passes the description with no source component, as a drag from outside would;
            // pumpFor then lets the copy, swap and any queued work run before the checks.
            bank().itemDropped (DragAndDropTarget::SourceDetails (description, nullptr, {}), row);
            pumpFor (20);
        }

        // Counts the messages the simulated instrument received that begin with the sysex prefix
        // used for writing a slot.
        int slotWrites()  { return countReceived ([] (auto& m) { return isSysex (m, { 0xF0, 0x04, 0x18, 0x05, 0x03 }); }); }
    };
}

TEST_F (BankTable, RowsAreTheSlotsNamedInTheFileNames)
{
    // Starting from an empty folder means only the files written below decide which slots have
    // files.
    bankFolder().deleteRecursively();
    bankFolder().createDirectory();
    // Every rejected name holds this valid preset, so the file name alone must keep it out.
    auto preset = SimulatedDulox::makePreset ("Ten");

    // Only "NNN.syx" names a slot; the other files are no rows.
    for (auto name : { "10.syx", "2.syx", "1.SYX", "B.syx", "128.syx", ".003_temp1a2b.syx", "003 copy.syx" })
        preset.writePresetToFile (bankFolder().getChildFile (name));

    SimulatedDulox::makePreset ("Three").writePresetToFile (bankFolder().getChildFile ("003.syx"));
    // Slot 10 gets a real slot name but contents too short to be a preset; it still counts as a
    // slot file.
    bankFolder().getChildFile ("010.syx").replaceWithText ("twelve bytes");
    bankFolder().getChildFile ("notes.txt").replaceWithText ("not a preset");

    bank().reloadFolder();

    // The table shows all 128 slots once the folder holds a slot file; only 003 and the short 010
    // count as files, not the wrong names or notes.txt.
    EXPECT_EQ (bank().getNumRows(), 128);
    EXPECT_EQ (bank().getNumSlotFiles(), 2);
    EXPECT_EQ (bank().getSlotFile (3), bankFolder().getChildFile ("003.syx"));
    EXPECT_EQ (bank().getPresetName (3), "Three");
    EXPECT_EQ (bank().getPresetName (10), "");   // the short file reads as a preset without a name
    // A slot with no file still maps to the path its file would have.
    EXPECT_EQ (bank().getSlotFile (127), bankFolder().getChildFile ("127.syx"));
    EXPECT_TRUE (page->refreshSelectors);
}

TEST_F (BankTable, AMalformedSlotFileIsARowButIsNeverSentNorRenamed)
{
    fillBank();
    const auto shortFile = bankFolder().getChildFile ("003.syx");
    shortFile.replaceWithText ("twelve bytes");
    bank().reloadFolder();
    // Auto-send is off so the rename alone is checked and nothing goes out before the bank is
    // sent.
    page->autoSend_k->setToggleState (false, dontSendNotification);

    bank().setPresetName (3, "New");
    EXPECT_EQ (shortFile.loadFileAsString(), "twelve bytes");

    bank().rowModified[3] = true;
    bank().rowModified[4] = true;
    page->sendBank_k->triggerClick();
    // Slot 4 being cleared and the status showing mean the send has finished with the good slot.
    ASSERT_TRUE (pumpUntil ([this] { return ! bank().rowModified[4] && status().isVisible(); }));
    ASSERT_TRUE (dulox.waitForReceived (1));
    // Extra time lets a late write of slot 3 arrive, so the count of one really excludes it.
    pumpFor (50);

    EXPECT_EQ (slotWrites(), 1);                 // slot 4 only
    EXPECT_TRUE (bank().rowModified[3]);         // still to be sent
    // One slot is still unsent, so the bank cannot be in sync.
    EXPECT_FALSE (bank().bankInSync);
    EXPECT_TRUE (status().isVisible());
    EXPECT_EQ (status().getText(), "COULDN'T SEND 1 SLOT");
}

TEST_F (BankTable, MissingOrEmptyFolderHasNoRows)
{
    bankFolder().deleteRecursively();
    // Reopening the page after the folder is deleted shows that construction recreates it.
    closePage();
    makePage();
    EXPECT_TRUE (bankFolder().isDirectory());    // made at construction
    EXPECT_EQ (bank().getNumRows(), 0);
}

TEST_F (BankTable, RenameLegalisesTheNameAndMarksTheSlot)
{
    fillBank();
    // The slash becomes '#' and the dot becomes '_'; the file keeps the rest as given.
    bank().setPresetName (3, "Pad/Soft 1.2");
    EXPECT_EQ (slotName (3), "Pad#Soft 1_2");
    EXPECT_TRUE (bank().rowModified[3]);

    // Out of range, empty after legalising: nothing written, nothing marked.
    bank().setPresetName (128, "X");
    bank().setPresetName (-1, "X");
    bank().setPresetName (5, String (CharPointer_UTF8 ("\xc3\xa9\xc3\xa9")));
    // The rejected name leaves the slot's old name in its file.
    EXPECT_EQ (slotName (5), "Bank 5");
    EXPECT_FALSE (bank().rowModified[5]);
}

TEST_F (BankTable, RenamingTheLoadedSlotWritesTheEditBufferWithTheNewName)
{
    fillBank();
    const auto slotFile = bankFolder().getChildFile ("012.syx");
    // Loading the file makes it the page's current preset, the condition under which a rename
    // writes the edit buffer.
    processor->loadPreset (slotFile, false);
    ASSERT_EQ (page->currentPresetFile.get(), slotFile);

    const int cutoff = processor->parametersManager.getParameterIDFromName ("FilterCutoffFreq");
    processor->setParameter (cutoff, 0.25f);   // the edit buffer now differs from the file

    bank().setPresetName (12, "Edited");
    SysexReader written (slotFile);
    EXPECT_EQ (written.getPresetName(), "Edited");
    // The file now holds the edit buffer's sound, including the changed cutoff, not only the new
    // name.
    EXPECT_EQ (written.preset, processor->panelSound->preset);
}

TEST_F (BankTable, ReturnOnRow12LoadsItSendsTheProgramChangeAndAsksForThePreset)
{
    // Each case gives a host override, whether row 12 has unsent changes, and whether the sync
    // timer should then ask the instrument for the slot.
    struct Case { const char* what; std::optional<HostInfo::Host> host; bool modified; bool asks; };

    const Case cases[] =
    {
        { "plain",    std::nullopt,          false, true },
        { "modified", std::nullopt,          true,  false },
        { "logic",    HostInfo::Host::logic, false, false },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The host override changes for each case, so the Logic case is the only one run as that
        // host.
        HostInfo::setOverride (c.host, {});
        // Refilling gives every case fresh slot files, so an answer from the earlier case does not
        // carry over into the files.
        fillBank();
        bank().rowModified[12] = c.modified;
        // Clearing the received log makes the program change the first message.
        dulox.clearReceived();

        bank().returnKeyPressed (12);

        EXPECT_EQ (bank().activeRow, 12);
        EXPECT_EQ (processor->panelSound->getPresetName(), "Bank 12");
        EXPECT_EQ (page->currentPresetFile.get(), bankFolder().getChildFile ("012.syx"));
        ASSERT_TRUE (dulox.waitForReceived (1));
        const auto pc = dulox.received().front();
        EXPECT_TRUE (pc.isProgramChange());
        EXPECT_EQ (pc.getProgramChangeNumber(), 12);
        EXPECT_EQ (pc.getChannel(), 1);

        EXPECT_EQ (page->bankConversation->isTimerRunning (BankConversation::syncTimer), c.asks);

        if (c.asks)
        {
            // The request waits 250 ms after the program change; calling the callback directly
            // skips the wait.
            EXPECT_EQ (page->bankConversation->getTimerInterval (BankConversation::syncTimer), 250);
            page->bankConversation->timerCallback (BankConversation::syncTimer);
            ASSERT_TRUE (dulox.waitForReceived (2));
            EXPECT_TRUE (isSysex (dulox.received()[1], { 0xF0, 0x04, 0x18, 0x06, 0x04, 0x0C }));

            // The instrument's answer is its own sound of slot 12; it lands
            // before the next case begins.
            EXPECT_TRUE (pumpUntil ([this]
            {
                // The panel sound is read under its lock while the answer is applied.
                const juce::ScopedLock sl (processor->panelSoundLock);
                return processor->panelSound->getPresetName() == "Slot 012";
            }));
        }

        // Stopping the timer keeps it from firing during the next case.
        page->bankConversation->stopTimer (BankConversation::syncTimer);
    }
}

TEST_F (BankTable, ProgramChangeOutsideTheSlotsSendsNothing)
{
    fillBank();
    // Row -1 sends no program change and leaves no active row, yet the timer is still started and
    // asks for the edit buffer instead of a slot.
    bank().sendProgramChange (-1);
    EXPECT_EQ (bank().activeRow, -1);
    EXPECT_TRUE (page->bankConversation->isTimerRunning (BankConversation::syncTimer));
    page->bankConversation->timerCallback (BankConversation::syncTimer);      // asks for the edit buffer
    ASSERT_TRUE (dulox.waitForReceived (1));
    EXPECT_TRUE (isSysex (dulox.received().front(), { 0xF0, 0x04, 0x18, 0x06, 0x03 }));
    EXPECT_EQ (countReceived ([] (auto& m) { return m.isProgramChange(); }), 0);
}

TEST_F (BankTable, DragOutDescribesTheSelectedSlots)
{
    fillBank();
    SparseSet<int> rows;
    // Ranges are half-open: {3, 5} adds 3 and 4, and {12, 13} adds only 12.
    rows.addRange ({ 3, 5 });
    rows.addRange ({ 12, 13 });
    EXPECT_EQ (bank().getDragSourceDescription (rows).toString(), "HardwareBank3 HardwareBank4 HardwareBank12");
}

TEST_F (BankTable, DropsAndSwapsStayInsideTheSlots)
{
    const auto presetFolder = TestHome::getHome().getChildFile ("dropped presets");
    presetFolder.createDirectory();
    StringArray presetItems;

    for (int i = 0; i < 3; ++i)
    {
        auto f = presetFolder.getChildFile ("Drop " + String (i) + ".syx");
        SimulatedDulox::makePreset ("Drop " + String (i)).writePresetToFile (f);
        presetItems.add (DragDescription::presetFileItem (f));
    }

    // The item names a file that was never written, so copying it fails.
    const auto missingItem = DragDescription::presetFileItem (presetFolder.getChildFile ("gone.syx"));

    struct Case
    {
        const char* what;
        String description;
        int row;
        std::map<int, String> names;   // slot -> name afterwards (the others keep "Bank n")
        std::vector<int> modified;
        // The number of error dialogs the drop should show.
        int messages;
    };

    // Items land one after another from the drop row: slot 3 onto 4 swaps them, then slot 4, now
    // holding "Bank 3", swaps with 5, giving 3 "Bank 4", 4 "Bank 5", 5 "Bank 3". An item that
    // would land past row 127 is dropped without a message.
    const Case cases[] =
    {
        { "slot 2 onto row 9 swaps them",   "HardwareBank2", 9, { { 2, "Bank 9" }, { 9, "Bank 2" } }, { 2, 9 }, 0 },
        { "3 and 4 onto 4, one after another", "HardwareBank3 HardwareBank4", 4,
          { { 3, "Bank 4" }, { 4, "Bank 5" }, { 5, "Bank 3" } }, { 3, 4, 5 }, 0 },
        { "the last slot onto itself",      "HardwareBank127", 127, {}, {}, 0 },
        { "a second item past the end",     "HardwareBank0 HardwareBank1", 127, { { 0, "Bank 127" }, { 127, "Bank 0" } }, { 0, 127 }, 0 },
        { "a slot number past the bank",    "HardwareBank200", 5, {}, {}, 0 },
        { "a negative slot number",         "HardwareBank-1", 0, {}, {}, 0 },
        { "slots dropped below the rows",   "HardwareBank1", -1, {}, {}, 0 },
        { "three presets onto row 126",     presetItems.joinIntoString (" "), 126,
          { { 126, "Drop 0" }, { 127, "Drop 1" } }, { 126, 127 }, 0 },
        { "a preset below the rows",        presetItems[0], -1, {}, {}, 1 },
        { "a preset that is gone",          missingItem, 7, {}, {}, 1 },
        { "categories name nothing",        "CategoriesEditor:3", 7, {}, {}, 0 },
        { "a foreign text names nothing",   "/etc/passwd", 7, {}, {}, 0 },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        fillBank();
        // Clearing the flags means only this drop's marks are compared.
        bank().rowModified.fill (false);
        dialogs.messages.clear();
        // With auto-send off, a drop only writes files and marks slots.
        page->autoSend_k->setToggleState (false, dontSendNotification);

        drop (c.description, c.row);

        for (int slot = 0; slot < 128; ++slot)
        {
            const auto expected = c.names.count (slot) ? c.names.at (slot) : "Bank " + String (slot);
            // ASSERT ends the case at the first wrong slot, and the slot number is printed with
            // it.
            ASSERT_EQ (slotName (slot), expected) << slot;
            const bool shouldBeModified = std::find (c.modified.begin(), c.modified.end(), slot) != c.modified.end();
            ASSERT_EQ (bank().rowModified[(size_t) slot], shouldBeModified) << slot;
        }

        EXPECT_EQ ((int) dialogs.messages.size(), c.messages);

        if (c.messages > 0)
            EXPECT_EQ (dialogs.messages.front(), "Error : Orvo Dulox / Couldn't copy file.\nPlease try again");

        EXPECT_EQ (bank().getNumRows(), 128);
        // A drop leaves no rows selected.
        EXPECT_EQ (bank().table.getNumSelectedRows(), 0);
    }
}

TEST_F (BankTable, ASwapWithAutoSendOnSendsBothSlots)
{
    fillBank();
    page->autoSend_k->setToggleState (true, dontSendNotification);
    drop ("HardwareBank2", 9);
    // Both swapped slots must be written and the bank back in sync before the instrument's slots
    // are compared.
    ASSERT_TRUE (pumpUntil ([this] { return slotWrites() == 2 && bank().bankInSync.load(); }));
    EXPECT_EQ (slotWrites(), 2);
    EXPECT_EQ (dulox.slot (2).getPresetName(), "Bank 9");
    EXPECT_EQ (dulox.slot (9).getPresetName(), "Bank 2");
    EXPECT_FALSE (bank().rowModified[2]);
    EXPECT_TRUE (bank().bankInSync);
}

TEST_F (BankTable, ModifiedFlagsSurviveClosingAndReopeningTheEditor)
{
    fillBank();
    // Setting the array directly stores nothing yet; closing the page must store these two.
    bank().rowModified[5] = true;
    bank().rowModified[127] = true;

    // Unlike setting the array directly, setRowModified stores the flags as soon as it is called.
    bank().setRowModified (7, true);   // stored at once, in the bank folder
    EXPECT_TRUE (UnsentSlots::read (bankFolder())[7]);

    closePage();
    const auto stored = UnsentSlots::read (bankFolder());

    for (int slot = 0; slot < 128; ++slot)
        EXPECT_EQ (stored[(size_t) slot], slot == 5 || slot == 7 || slot == 127) << slot;

    // The new page reads the stored flags back into rowModified.
    makePage();

    for (int slot = 0; slot < 128; ++slot)
        EXPECT_EQ (bank().rowModified[(size_t) slot], slot == 5 || slot == 7 || slot == 127) << slot;
}

// A modified slot's name keeps the rows' face and size and leans like an
// italic; an unmodified one stands upright.
TEST_F (BankTable, AModifiedSlotLeansInTheSameFaceAndSize)
{
    fillBank();
    bank().rowModified[2] = true;

    auto cellFor = [&] (int row)
    {
        // The first call, with no cell, makes one; resizing and refreshing it again lays the label
        // out at its final size.
        std::unique_ptr<Component> cell (bank().refreshComponentForCell (row, 2, false, nullptr));
        cell->setSize (163, 27);
        bank().refreshComponentForCell (row, 2, false, cell.get());
        // The cell is the table's value component, handed over to a pointer of that type that owns
        // it.
        return std::unique_ptr<HardwareBank::ValueCustomComponent> (static_cast<HardwareBank::ValueCustomComponent*> (cell.release()));
    };

    auto modified = cellFor (2), plain = cellFor (1);
    EXPECT_EQ (modified->label.getFont().getTypefaceName(), plain->label.getFont().getTypefaceName());
    EXPECT_FLOAT_EQ (modified->label.getFont().getHeight(), plain->label.getFont().getHeight());
    // The font has no italic flag, so any lean must come from how the text is drawn.
    EXPECT_FALSE (modified->label.getFont().isItalic());

    // The same text drawn by both: the modified one's ink leans to the right,
    // so its top rows start further right than its bottom rows.
    plain->label.setText ("IIIIIIII", dontSendNotification);
    modified->label.setText ("IIIIIIII", dontSendNotification);

    // Returns the first column in row y whose alpha is over 128, or -1 when the row has no ink.
    auto firstInkColumn = [] (const Image& image, int y)
    {
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() > 128)
                return x;
        return -1;
    };

    auto lean = [&] (Component& label)
    {
        const auto image = label.createComponentSnapshot (label.getLocalBounds()).convertedToFormat (Image::ARGB);
        const auto inked = [&] (int y) { return firstInkColumn (image, y) >= 0; };
        // Trims blank rows from the top and bottom until both edges of the ink are found.
        int top = 0, bottom = image.getHeight() - 1;
        while (top < bottom && ! inked (top)) ++top;
        while (bottom > top && ! inked (bottom)) --bottom;
        // Rows just inside the ink's top and bottom are compared; a positive result means the top
        // starts further right, as leaning text does.
        return firstInkColumn (image, top + 1) - firstInkColumn (image, bottom - 1);
    };

    // Upright "I"s start in the same column at top and bottom, so the plain label gives exactly 0.
    EXPECT_EQ (lean (plain->label), 0);
    EXPECT_GE (lean (modified->label), 1);
}
