// Damaged banks are neither written nor sent, unsent changes are never
// replaced by what the instrument dumps, and failures stay shown.
#include "LibraryFixture.h"
#include "DragDescription.h"
#include "EditorLibraryAccess.h"

using namespace juce;

namespace
{
    // Fixture for bank integrity tests: it reads slot files back by preset name and builds dumps
    // damaged in one known way.
    struct BankIntegrity : LibraryFixture
    {
        File slotFile (int slot) { return bankFolder().getChildFile (BankImage::slotFileName (slot)); }
        // Tests tell which source wrote a slot by the preset name its file now holds, such as "Old
        // 7" or "Dump 7".
        String fileName (int slot) { return SysexReader (slotFile (slot)).getPresetName(); }

        // The mark as the bank folder's file holds it now.
        bool storedAsModified (int slot) { return UnsentSlots::read (bankFolder())[(size_t) slot]; }

        // Drops a freshly written preset file onto a bank row, as a user drag would. With
        // auto-send off, this leaves the row marked as changed and unsent.
        void dropPreset (const String& name, int slot)
        {
            const auto preset = TestHome::getHome().getChildFile ("presets").getChildFile (name + ".syx");
            preset.getParentDirectory().createDirectory();
            SimulatedDulox::makePreset (name).writePresetToFile (preset);
            bank().itemDropped (DragAndDropTarget::SourceDetails (DragDescription::presetFileItem (preset), nullptr, {}), slot);
        }

        // Counts the messages the simulated instrument has received that begin with these bytes;
        // the tests use it as the number of bank requests.
        int bankRequests() { return countReceived ([] (auto& m) { return isSysex (m, { 0xF0, 0x04, 0x18, 0x06, 0x00 }); }); }
        // Counts received messages that start like a bank image (byte 3 0x01, as in the dump
        // header), i.e. restores sent to the instrument.
        int bankRestores() { return countReceived ([] (auto& m) { return isSysex (m, { 0xF0, 0x04, 0x18, 0x01 }); }); }

        void waitForReceive()
        {
            // The receive is over when its timer has stopped, the overlay is gone and the bank
            // list has rows. The extra 150 ms lets the globals reply be handled before any
            // assertion.
            ASSERT_TRUE (pumpUntil ([this] { return ! page->bankConversation->isTimerRunning (BankConversation::receiveTimer)
                                                     && ! overlayShown() && bank().getNumRows() > 0; }));
            pumpFor (150);   // the globals reply that follows
        }

        // A bank image as the instrument sends it, with one change.
        static MemoryBlock damaged (std::function<void (MemoryBlock&)> change)
        {
            auto bank = makeBankDump ("Dump ");
            change (bank);
            return bank;
        }

        // Slot 7 with one byte taken out of its data; its gap gives the byte
        // back, so the dump keeps its size.
        static void removeByteInSlot7 (MemoryBlock& bank)
        {
            auto* d = static_cast<uint8*> (bank.getData());
            // The cut is at byte 100 of slot 7's data; every later data byte moves down one place.
            const int start = BankImage::slotOffset (7) + 100;
            memmove (d + start, d + start + 1, (size_t) (BankImage::slotOffset (7) + BankImage::slotDataSize - start));
            // The slot's last data byte has taken the first gap byte; that gap byte is then
            // cleared, so the dump keeps its total length.
            d[BankImage::slotOffset (7) + BankImage::slotDataSize] = 0;
        }

        static void wrongChecksumInSlot12 (MemoryBlock& bank)
        {
            // Adding one and masking to six bits changes this byte while keeping it a valid data
            // byte, so slot 12 is rejected by its checksum.
            auto* d = static_cast<uint8*> (bank.getData()) + BankImage::slotOffset (12) + 3 * SysexReader::checksumWord + 2;
            *d = (uint8) ((*d + 1) & 0x3F);
        }

        static void zeroSlots (MemoryBlock& bank)
        {
            // Header, gaps and the closing 0xF7 stay as they were, so the frame still looks like a
            // bank while all 128 slots are empty.
            for (int slot = 0; slot < BankImage::numSlots; ++slot)
                memset (static_cast<uint8*> (bank.getData()) + BankImage::slotOffset (slot), 0, (size_t) BankImage::slotDataSize);
        }
    };

    // The editor under the overlay, so that its Cancel button reaches the page.
    struct EditorUnderTheOverlay : Component, EditorLibraryAccess
    {
        explicit EditorUnderTheOverlay (PanelLibrarian& p) : page (p)
        {
            // The overlay is added hidden and given the editor's full bounds.
            setSize (880, 620);
            addChildComponent (*page.progressWindow);
            page.progressWindow->setBounds (getLocalBounds());
        }

        // The progress window belongs to the page, so it is detached before this component is
        // destroyed.
        ~EditorUnderTheOverlay() override { removeChildComponent (page.progressWindow.get()); }

        Component* getLibraryPage() override     { return &page; }
        Button* getReceiveBankButton() override  { return page.getBank_k.get(); }

        PanelLibrarian& page;
    };
}

//==============================================================================
TEST_F (BankIntegrity, ADamagedBankDumpWritesOnlyItsIntactSlots)
{
    // bad lists the slots whose files must keep their old preset. An empty report means no failure
    // may be shown.
    struct Case
    {
        const char* what;
        std::function<void (MemoryBlock&)> change;
        std::vector<int> bad;
        const char* report;
    };

    // The zeros case leaves bad empty and is matched by its name below, where every slot counts as
    // bad. Its report names 8 slots and "120 MORE", for 128 in all.
    const Case cases[] =
    {
        { "one byte taken out of slot 7", removeByteInSlot7,     { 7 },  "DAMAGED SLOTS IN THE DUMP, NOT WRITTEN: 007" },
        { "a wrong checksum in slot 12",  wrongChecksumInSlot12, { 12 }, "DAMAGED SLOTS IN THE DUMP, NOT WRITTEN: 012" },
        { "slots of zeros in a bank's frame", zeroSlots, {}, "DAMAGED SLOTS IN THE DUMP, NOT WRITTEN: 000, 001, 002, 003, 004, 005, 006, 007 AND 120 MORE" },
        { "an intact dump", [] (MemoryBlock&) {}, {}, "" },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Each case starts from a fresh page over "Old " slot files, so any slot that is not
        // written still reads "Old n".
        closePage();
        bankFolder().deleteRecursively();
        writeSlotFixtures (bankFolder(), makeBankDump ("Old "));
        makePage();
        // No unsent rows, so GET does not ask first, and in sync, so a failure must visibly turn
        // bankInSync off.
        bank().rowModified.fill (false);
        bank().bankInSync = true;
        page->getBank_k->triggerClick();
        ASSERT_TRUE (pumpUntil ([this] { return page->bankConversation->isTimerRunning (BankConversation::connectTimer) && page->hardwareAnswered.load(); }));
        // With the instrument silent, its reply cannot replace the hand-delivered dump.
        dulox.setFault (SimulatedDulox::Fault::silent);   // the dump below is the only one
        dulox.clearReceived();
        // Runs the connect step directly instead of waiting for the timer to fire.
        page->bankConversation->timerCallback (BankConversation::connectTimer);
        ASSERT_TRUE (pumpUntil ([this] { return bankRequests() == 1; }));   // taken, and left unanswered
        const auto dump = damaged (c.change);
        deliver (sysex (dump));
        dulox.setFault (SimulatedDulox::Fault::none);
        waitForReceive();
        // A globals reply arriving after a failed receive must leave the status shown.
        processor->requestGlobal();   // a globals reply does not hide a failure
        pumpFor (150);

        const bool allBad = String (c.what).startsWith ("slots of zeros");

        for (int slot = 0; slot < 128; ++slot)
        {
            // Every slot file must stay a well-formed preset image: a damaged slot keeps its old
            // file rather than being half written.
            const bool bad = allBad || std::find (c.bad.begin(), c.bad.end(), slot) != c.bad.end();
            ASSERT_EQ (fileName (slot), (bad ? "Old " : "Dump ") + String (slot)) << slot;
            MemoryBlock file;
            ASSERT_TRUE (slotFile (slot).loadFileAsData (file)) << slot;
            ASSERT_TRUE (PluginAudioProcessor::isWellFormedPresetImage (static_cast<const uint8*> (file.getData()), file.getSize())) << slot;
        }

        // An intact dump clears the status and marks the bank as received and in sync. Any damage
        // leaves it out of sync.
        if (String (c.report).isEmpty())
        {
            EXPECT_FALSE (status().isVisible());
            EXPECT_TRUE (bank().bankInSync);
            EXPECT_TRUE (page->bankReceived);
        }
        else
        {
            EXPECT_TRUE (status().isVisible());
            EXPECT_EQ (status().getText(), c.report);
            EXPECT_FALSE (bank().bankInSync);
            EXPECT_FALSE (page->bankReceived);
        }
    }
}

TEST_F (BankIntegrity, ADamagedBankFileIsNeitherRestoredNorSent)
{
    struct Case { const char* what; std::function<void (MemoryBlock&)> change; const char* message; };

    const Case cases[] =
    {
        { "one byte taken out of slot 7", removeByteInSlot7,     "This is not a valid Dulox bank file.\nDamaged slots: 007." },
        { "a wrong checksum in slot 12",  wrongChecksumInSlot12, "This is not a valid Dulox bank file.\nDamaged slots: 012." },
        { "slots of zeros in a bank's frame", zeroSlots,
          "This is not a valid Dulox bank file.\nDamaged slots: 000, 001, 002, 003, 004, 005, 006, 007 and 120 more." },
        { "a file of zeros", [] (MemoryBlock& b) { b.fillWith (0); }, "This is not a valid Dulox bank file." },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The same file is overwritten for each case.
        const auto file = TestHome::getHome().getChildFile ("bank files").getChildFile ("damaged.syx");
        file.getParentDirectory().createDirectory();
        const auto image = damaged (c.change);
        file.replaceWithData (image.getData(), image.getSize());

        dialogs.messages.clear();
        // The queued file is the answer to the import's file dialog.
        dialogs.fileAnswers.push_back (file);
        page->hardwareAnswered = true;
        page->importBank_k->triggerClick();
        ASSERT_TRUE (pumpUntil ([this] { return ! dialogs.messages.empty(); }));

        // The message must name the damaged slots in the same style as the receive status, in
        // lower case.
        EXPECT_EQ (dialogs.messages.front(), String ("Error : Orvo Dulox / ") + c.message);
        EXPECT_FALSE (page->bankConversation->isTimerRunning (BankConversation::restoreTimer));
        EXPECT_FALSE (page->restoreRunning);
    }

    // After all cases, no bank image may have reached the instrument, and its slot 7 keeps its own
    // preset.
    pumpFor (50);
    EXPECT_EQ (bankRestores(), 0);
    EXPECT_EQ (dulox.slot (7).getPresetName(), "Slot 007");
}

TEST_F (BankIntegrity, ExportingADamagedDumpSavesNothing)
{
    writeSlotFixtures (bankFolder(), makeBankDump ("Old "));
    bank().reloadFolder();
    const auto target = TestHome::getHome().getChildFile ("exports").getChildFile ("Dulox Bank.syx");
    target.getParentDirectory().createDirectory();
    dialogs.fileAnswers.push_back (target);
    // Silent, so the only dump the export sees is the damaged one delivered below.
    dulox.setFault (SimulatedDulox::Fault::silent);
    page->hardwareAnswered = true;

    page->exportBank_k->triggerClick();
    ASSERT_TRUE (pumpUntil ([this] { return page->bankConversation->isTimerRunning (BankConversation::receiveTimer); }));
    deliver (sysex (damaged (removeByteInSlot7)));
    ASSERT_TRUE (pumpUntil ([this] { return ! dialogs.messages.empty(); }));
    pumpFor (50);

    // Nothing is saved to the export target, but the dump's intact slots still reach the bank
    // folder: slot 7 stays old and slot 8 takes the dump.
    EXPECT_FALSE (target.existsAsFile());
    EXPECT_EQ (dialogs.messages.front(), "Error : Orvo Dulox / The bank from the Dulox is damaged and was not saved.\nDamaged slots: 007.");
    EXPECT_EQ (fileName (7), "Old 7");
    EXPECT_EQ (fileName (8), "Dump 8");
}

//==============================================================================
TEST_F (BankIntegrity, AProgramChangeNeverOverwritesAnUnsentSlot)
{
    writeSlotFiles (makeBankDump());
    // With auto-send off, the dropped preset stays an unsent change.
    page->autoSend_k->setToggleState (false, dontSendNotification);
    dropPreset ("My Pad", 5);
    ASSERT_EQ (fileName (5), "My Pad");
    ASSERT_TRUE (bank().rowModified[5]);

    // The instrument goes to slot 5 and dumps its own, older preset.
    dulox.sendProgramChange (5);
    // Waits until the instrument has received one request matched by these bytes, the one made for
    // slot 5 after the program change.
    ASSERT_TRUE (pumpUntil ([this] { return countReceived ([] (auto& m) { return isSysex (m, { 0xF0, 0x04, 0x18, 0x06, 0x04, 0x05 }); }) == 1; }));
    ASSERT_TRUE (pumpUntil ([this] { return ! dialogs.messages.empty(); }));
    pumpFor (100);

    EXPECT_EQ (fileName (5), "My Pad");
    EXPECT_TRUE (bank().rowModified[5]);
    ASSERT_EQ (dialogs.messages.size(), 1u);
    EXPECT_TRUE (dialogs.messages.front().startsWith ("Warning : Orvo Dulox / Slot 005 of the Dulox differs")) << dialogs.messages.front();
    // The difference is reported once as a warning message, not counted as a sync warning.
    EXPECT_EQ (syncWarnings, 0);

    // Told once: the next dump of the slot says nothing more.
    dulox.sendProgramChange (6);
    dulox.sendProgramChange (5);
    ASSERT_TRUE (pumpUntil ([this] { return countReceived ([] (auto& m) { return isSysex (m, { 0xF0, 0x04, 0x18, 0x06, 0x04, 0x05 }); }) == 2; }));
    pumpFor (150);
    EXPECT_EQ (dialogs.messages.size(), 1u);
    EXPECT_EQ (fileName (5), "My Pad");

    // Also while the editor is closed: the flag is read from the bank folder.
    closePage();
    processor->requestPreset (5);
    pumpFor (200);
    EXPECT_EQ (fileName (5), "My Pad");
    makePage();

    // A later SEND writes the change into the instrument.
    page->sendBank_k->triggerClick();
    ASSERT_TRUE (pumpUntil ([this] { return dulox.slot (5).getPresetName() == "My Pad"; }));
    EXPECT_TRUE (pumpUntil ([this] { return ! bank().rowModified[5]; }));
}

TEST_F (BankIntegrity, GetWithUnsentSlotsAsksFirst)
{
    writeSlotFiles (makeBankDump());
    page->autoSend_k->setToggleState (false, dontSendNotification);
    dropPreset ("My Pad", 5);
    dropPreset ("My Lead", 9);

    // Cancel: nothing is requested, nothing changes.
    dialogs.questionAnswer = 0;
    page->getBank_k->triggerClick();
    ASSERT_TRUE (pumpUntil ([this] { return ! dialogs.messages.empty(); }));
    // Long enough for a request to have gone out if GET had gone on.
    pumpFor (1200);
    EXPECT_EQ (dialogs.messages.front(), "Warning : Orvo Dulox / 2 changed slots have not been sent to the Dulox. "
                                         "GET replaces them with the instrument's bank. Continue?");
    EXPECT_FALSE (page->bankConversation->isTimerRunning (BankConversation::connectTimer));
    EXPECT_EQ (bankRequests(), 0);
    EXPECT_EQ (fileName (5), "My Pad");
    EXPECT_TRUE (bank().rowModified[9]);

    // Continue: the instrument's bank replaces every slot.
    dialogs.messages.clear();
    dialogs.questionAnswer = 1;
    page->getBank_k->triggerClick();
    ASSERT_TRUE (pumpUntil ([this] { return page->bankConversation->isTimerRunning (BankConversation::connectTimer); }));
    ASSERT_TRUE (pumpUntil ([this] { return page->hardwareAnswered.load(); }));
    // Runs the connect step directly once the instrument has answered.
    page->bankConversation->timerCallback (BankConversation::connectTimer);
    waitForReceive();
    // The only message is the question asked before the GET.
    EXPECT_EQ (dialogs.messages.size(), 1u);
    EXPECT_EQ (fileName (5), "Slot 005");
    EXPECT_FALSE (bank().rowModified[5]);
    // GET cleared the mark in the bank folder's file as well, not only in memory.
    EXPECT_FALSE (storedAsModified (9));
}

TEST_F (BankIntegrity, ExportFromTheInstrumentKeepsUnsentSlots)
{
    writeSlotFiles (makeBankDump());
    page->autoSend_k->setToggleState (false, dontSendNotification);
    dropPreset ("My Pad", 5);

    const auto target = TestHome::getHome().getChildFile ("exports").getChildFile ("Dulox Bank.syx");
    target.getParentDirectory().createDirectory();
    dialogs.fileAnswers.push_back (target);
    page->hardwareAnswered = true;
    page->exportBank_k->triggerClick();
    // The export is done once the target file exists.
    ASSERT_TRUE (pumpUntil ([&] { return target.existsAsFile(); }));

    EXPECT_EQ (SysexReader (target).getPresetName(), "Slot 000");    // the instrument's bank
    EXPECT_EQ (fileName (5), "My Pad");
    EXPECT_TRUE (bank().rowModified[5]);
    EXPECT_EQ (fileName (6), "Slot 006");
    // Slot 5 still differs from the instrument, so the bank is not in sync.
    EXPECT_FALSE (bank().bankInSync);
}

TEST_F (BankIntegrity, ModifiedFlagsReachTheBankFolderWhenTheyChange)
{
    writeSlotFiles (makeBankDump());
    page->autoSend_k->setToggleState (false, dontSendNotification);

    dropPreset ("My Pad", 5);
    EXPECT_TRUE (storedAsModified (5));

    // A drag described as bank row 2, dropped on row 9, marks both rows as changed.
    bank().itemDropped (DragAndDropTarget::SourceDetails ("HardwareBank2", nullptr, {}), 9);
    EXPECT_TRUE (storedAsModified (2));
    EXPECT_TRUE (storedAsModified (9));

    bank().setPresetName (20, "Renamed");
    EXPECT_TRUE (storedAsModified (20));

    // Saved on disk, not only in memory: a host crash loses nothing.
    const auto onDisk = parseXML (bankFolder().getChildFile (UnsentSlots::markFileName));
    ASSERT_NE (onDisk, nullptr);
    EXPECT_TRUE (onDisk->getBoolAttribute ("row20"));

    // Sending clears the marks of every changed row, including row 2.
    page->sendBank_k->triggerClick();
    ASSERT_TRUE (pumpUntil ([this] { return ! storedAsModified (5) && ! storedAsModified (20); }));
    EXPECT_FALSE (storedAsModified (2));
}

//==============================================================================
TEST_F (BankIntegrity, AFailureStaysShownUntilTheUserActs)
{
    writeSlotFiles (makeBankDump());
    bank().rowModified[10] = true;
    // With no MIDI output, SEND fails and the one marked row stays unsent.
    processor->closeMidiOutput();
    // The status is hidden first, so seeing it again proves the failure showed it.
    status().setVisible (false);
    page->sendBank_k->triggerClick();
    ASSERT_TRUE (pumpUntil ([this] { return status().isVisible(); }));
    EXPECT_EQ (status().getText(), "NO MIDI OUTPUT: NOTHING SENT\n1 SLOT STILL UNSENT");

    // Replies of the instrument and showing the page leave it up.
    deliver (sysex ([] { MemoryBlock b ((size_t) SysexReader::globalsReplySize, true);
                         b[0] = (char) 0xF0; b[1] = 0x04; b[2] = 0x18; b[3] = 0x07;
                         b[(size_t) SysexReader::globalsReplySize - 1] = (char) 0xF7; return b; }()));
    ASSERT_TRUE (pumpUntil ([this] { return page->hardwareAnswered.load(); }));
    pumpFor (50);
    // Showing and redrawing the page must not clear the status either.
    page->setVisible (true);
    page->display();
    EXPECT_TRUE (status().isVisible());

    // A click on it puts it away.
    const auto centre = status().getLocalBounds().getCentre().toFloat();
    // A left click at the status's centre, with the status as the event's component, reaches the
    // page's mouseDown.
    page->mouseDown (MouseEvent (Desktop::getInstance().getMainMouseSource(), centre, ModifierKeys::leftButtonModifier,
                                 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &status(), &status(), Time::getCurrentTime(),
                                 centre, Time::getCurrentTime(), 1, false));
    EXPECT_FALSE (status().isVisible());
}

TEST_F (BankIntegrity, CancelThroughTheOverlayWritesNoBankFile)
{
    // Cancel is tried while the bank is still requested and again while the slot files are being
    // written.
    enum class Phase { exportRequest, exportWrite };
    struct Case { const char* what; Phase phase; };
    const Case cases[] = { { "while the bank is requested", Phase::exportRequest },
                           { "while the slot files are written", Phase::exportWrite } };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        closePage();
        makePage();
        // The overlay must sit in an editor so that its Cancel button reaches the page.
        EditorUnderTheOverlay editor (*page);
        writeSlotFiles (makeBankDump ("Old "));

        const auto target = TestHome::getHome().getChildFile ("exports").getChildFile ("Cancelled.syx");
        // The exports folder is emptied so a file left by the first case cannot decide the second.
        target.getParentDirectory().deleteRecursively();
        target.getParentDirectory().createDirectory();
        dialogs.fileAnswers.clear();
        dialogs.fileAnswers.push_back (target);
        dialogs.requests.clear();
        dulox.setFault (SimulatedDulox::Fault::silent);
        page->hardwareAnswered = true;

        page->exportBank_k->triggerClick();
        ASSERT_TRUE (pumpUntil ([this] { return overlayShown() && page->bankConversation->isTimerRunning (BankConversation::receiveTimer); }));

        if (c.phase == Phase::exportRequest)
        {
            // Cancel comes first; the dump that arrives afterwards must be turned away.
            page->progressWindow->cancelButton->triggerClick();
            ASSERT_TRUE (pumpUntil ([this] { return page->cancelRequested.load(); }));
            deliver (sysex (makeBankDump ("Late ")));
        }
        else
        {
            deliver (sysex (makeBankDump ("Late ")));
            // Written, not yet finished: the receive's timer runs until the files are done.
            ASSERT_TRUE (pumpUntil ([this] { return page->progressWindow->progressText == "Writing to disk..."
                                                     && page->bankConversation->isTimerRunning (BankConversation::receiveTimer); }));
            page->progressWindow->cancelButton->triggerClick();
        }

        // Until the receive has ended (files written, or the dump turned away), and a while after.
        ASSERT_TRUE (pumpUntil ([this] { return ! page->bankConversation->isTimerRunning (BankConversation::receiveTimer); }));
        pumpFor (300);
        EXPECT_FALSE (overlayShown());
        EXPECT_FALSE (target.existsAsFile());
        // The single queued file answer must still be unused, showing that no save dialog was
        // opened.
        EXPECT_TRUE (dialogs.requests.empty());   // no save dialog either
        EXPECT_EQ (dialogs.fileAnswers.size(), 1u);
        dulox.setFault (SimulatedDulox::Fault::none);
    }
}

TEST_F (BankIntegrity, CancelThroughTheOverlayBeforeARestoreSendsNothing)
{
    EditorUnderTheOverlay editor (*page);
    const auto file = TestHome::getHome().getChildFile ("bank files").getChildFile ("My Bank.syx");
    file.getParentDirectory().createDirectory();
    // The bank file is intact, so only the cancel can stop the restore.
    const auto image = makeBankDump ("Restored ");
    file.replaceWithData (image.getData(), image.getSize());
    dialogs.fileAnswers.push_back (file);
    page->hardwareAnswered = true;

    page->importBank_k->triggerClick();
    ASSERT_TRUE (pumpUntil ([this] { return overlayShown() && page->bankConversation->isTimerRunning (BankConversation::restoreTimer); }));
    page->progressWindow->cancelButton->triggerClick();
    ASSERT_TRUE (pumpUntil ([this] { return page->cancelRequested.load(); }));
    // Cancel stops the restore timer and hides the overlay at once. The wait that follows shows
    // that no bank image goes out afterwards and the instrument's slot 3 is unchanged.
    EXPECT_FALSE (page->bankConversation->isTimerRunning (BankConversation::restoreTimer));
    EXPECT_FALSE (overlayShown());
    pumpFor (100);
    EXPECT_EQ (bankRestores(), 0);
    EXPECT_EQ (dulox.slot (3).getPresetName(), "Slot 003");
}
