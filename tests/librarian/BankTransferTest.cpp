// Receiving the bank from the simulated instrument, sending slots back, and
// what goes wrong on the way.
#include "LibraryFixture.h"

using namespace juce;

namespace
{
    // Fixture for the bank tests, adding helpers that build the expected slot contents and fake
    // instrument replies on top of the shared library fixture.
    struct BankTransfer : LibraryFixture
    {
        // Builds the image of the simulated instrument's preset in the slot and keeps only the 348
        // bytes from offset 32. The tests compare just this span of each written slot file, so
        // bytes outside it may differ without failing them.
        MemoryBlock expectedSlotData (int slot)
        {
            auto preset = dulox.slot (slot);
            // The image is read only after fillMemoryFromPreset, the same order
            // TheEditBufferWriteKeepsItsOwnHeader follows before sending a preset.
            preset.fillMemoryFromPreset();
            return MemoryBlock (static_cast<const uint8*> (preset.getImage().getData()) + 32, 348);
        }

        // True as soon as the bank folder holds at least one file matching *.syx, whatever its
        // name.
        bool anySlotFile() { return bankFolder().getNumberOfChildFiles (File::findFiles, "*.syx") > 0; }

        // Builds a sysex reply of exactly size bytes: the start bytes first, zeros after them, and
        // 0xF7 last. For example, reply ({ 0xF0, 0x04, 0x18, 0x01, 0x01, 0x00 }, 1000) gives 6
        // leading bytes, 993 zeros and 0xF7 at index 999. The size must exceed the count of start
        // bytes so the terminator does not land on them.
        static MidiMessage reply (std::initializer_list<int> start, int size)
        {
            // The second argument zero-fills the block, so every byte the start list does not set
            // is 0.
            MemoryBlock bytes ((size_t) size, true);
            int i = 0;

            for (auto b : start)
                bytes[(size_t) i++] = (char) b;

            bytes[(size_t) size - 1] = (char) 0xF7;
            return sysex (bytes);
        }
    };
}

TEST_F (BankTransfer, GetWritesTheDumpIntoTheSlotFilesAndClearsTheFlags)
{
    // Renames slots 0, 9, 18 … 126 so the written files can be told apart from default presets;
    // slot 9 is checked by name below.
    for (int i = 0; i < 128; i += 9)
        dulox.setSlot (i, SimulatedDulox::makePreset ("Mine " + String (i), 3));

    // The flags are raised before the transfer so the test can show that a received bank clears
    // them.
    bank().rowModified[3] = bank().rowModified[100] = true;

    // While the bank is requested, the overlay is up, the table is emptied and the receive timer
    // runs.
    connectAndRequestBank();
    EXPECT_TRUE (overlayShown());
    EXPECT_EQ (bank().getNumRows(), 0);
    EXPECT_TRUE (page->bankConversation->isTimerRunning (BankConversation::receiveTimer));

    ASSERT_TRUE (pumpUntil ([this] { return page->bankReceived.load(); }));

    for (int slot = 0; slot < 128; ++slot)
    {
        MemoryBlock file;
        ASSERT_TRUE (bankFolder().getChildFile (BankImage::slotFileName (slot)).loadFileAsData (file)) << slot;
        // Every slot file must be 381 bytes long.
        ASSERT_EQ (file.getSize(), 381u);
        ASSERT_EQ (MemoryBlock (static_cast<const uint8*> (file.getData()) + 32, 348), expectedSlotData (slot)) << slot;
    }

    EXPECT_FALSE (bank().rowModified[3]);
    EXPECT_FALSE (bank().rowModified[100]);
    EXPECT_TRUE (bank().bankInSync);
    EXPECT_TRUE (page->refreshSelectors);
    EXPECT_FALSE (overlayShown());
    EXPECT_FALSE (page->bankConversation->isTimerRunning (BankConversation::receiveTimer));
    EXPECT_EQ (bank().getNumRows(), 128);
    EXPECT_EQ (bank().getPresetName (9), "Mine 9");

    // The globals are asked for again once the bank is written.
    const auto sent = dulox.received();
    // Both predicates match on the first five bytes of the message.
    const auto isBankRequest = [] (const MidiMessage& m) { return isSysex (m, { 0xF0, 0x04, 0x18, 0x06, 0x00 }); };
    const auto isGlobalsRequest = [] (const MidiMessage& m) { return isSysex (m, { 0xF0, 0x04, 0x18, 0x06, 0x05 }); };
    // Records where the bank request sits in this snapshot of what the instrument received.
    const auto bankRequest = std::find_if (sent.begin(), sent.end(), isBankRequest);
    ASSERT_NE (bankRequest, sent.end());
    // Searches a fresh snapshot only from the bank request's position onward, so a globals request
    // sent before the bank request does not satisfy the wait.
    ASSERT_TRUE (pumpUntil ([&] { auto s = dulox.received(); return std::find_if (s.begin() + (bankRequest - sent.begin()), s.end(), isGlobalsRequest) != s.end(); }));
}

TEST_F (BankTransfer, ASilentInstrumentIsReportedDisconnected)
{
    dulox.setFault (SimulatedDulox::Fault::silent);
    page->getBank_k->triggerClick();
    ASSERT_TRUE (pumpUntil ([this] { return page->bankConversation->isTimerRunning (BankConversation::connectTimer); }));
    pumpFor (100);
    // Runs the connect decision directly instead of waiting for its interval, so the outcome does
    // not depend on timer scheduling.
    page->bankConversation->timerCallback (BankConversation::connectTimer);

    EXPECT_TRUE (status().isVisible());
    EXPECT_EQ (status().getText(), "HARDWARE DISCONNECTED");
    EXPECT_FALSE (overlayShown());
    EXPECT_FALSE (page->bankConversation->isTimerRunning (BankConversation::connectTimer));
    // No bank request was ever sent to the silent instrument.
    EXPECT_EQ (countReceived ([] (auto& m) { return isSysex (m, { 0xF0, 0x04, 0x18, 0x06, 0x00 }); }), 0);

    // The attempt began with All Notes Off on the instrument's channel (it
    // reaches the instrument on the output's sender thread).
    ASSERT_TRUE (pumpUntil ([this] { return ! dulox.received().empty(); }));
    const auto first = dulox.received().front();
    EXPECT_TRUE (first.isAllNotesOff());
    EXPECT_EQ (first.getChannel(), 1);
}

TEST_F (BankTransfer, ABankReplyOfTheWrongSizeIsReportedAndChangesNothing)
{
    writeSlotFiles (makeBankDump());
    bank().rowModified[4] = true;
    // Snapshots slot 4's file so the test can prove the bad reply left it untouched.
    const auto before = bankFolder().getChildFile ("004.syx").loadFileAsString();

    connectAndRequestBank();
    // A bank reply of 46624 bytes, which is not the size the page accepts for a bank.
    deliver (reply ({ 0xF0, 0x04, 0x18, 0x01, 0x01, 0x00 }, 46624));
    ASSERT_TRUE (pumpUntil ([this] { return status().isVisible(); }));

    EXPECT_EQ (status().getText(), "INVALID SYSEX: 46624");
    EXPECT_FALSE (overlayShown());
    EXPECT_FALSE (page->bankConversation->isTimerRunning (BankConversation::receiveTimer));
    EXPECT_TRUE (bank().rowModified[4]);
    EXPECT_EQ (bankFolder().getChildFile ("004.syx").loadFileAsString(), before);
    EXPECT_FALSE (page->bankReceived);
}

// A 182-byte globals reply is stored without any report; the tests treat 183 bytes as the accepted
// size. The report appears only at the next GET's connect decision, and its text has a space
// before the colon, unlike the bank-size report.
TEST_F (BankTransfer, AGlobalsReplyOfTheWrongSizeShowsAtTheNextGet)
{
    deliver (reply ({ 0xF0, 0x04, 0x18, 0x07, 0x01, 0x00 }, 182));
    // Waits until the page has recorded the reply's size.
    ASSERT_TRUE (pumpUntil ([this] { return page->receivedBytes == 182; }));

    dulox.setFault (SimulatedDulox::Fault::silent);
    page->getBank_k->triggerClick();
    ASSERT_TRUE (pumpUntil ([this] { return page->bankConversation->isTimerRunning (BankConversation::connectTimer); }));
    page->bankConversation->timerCallback (BankConversation::connectTimer);

    EXPECT_TRUE (status().isVisible());
    EXPECT_EQ (status().getText(), "INVALID SYSEX : 182");
}

// GET on a message thread that stays busy until the one-second decision: the
// instrument answers in time, but the framework calls every timer that is
// due before it handles what was posted meanwhile, so the decision runs
// ahead of the reply's hand-over. The answer counts all the same, and a
// globals reply of the wrong size is reported.
TEST_F (BankTransfer, AnAnswerInTimeCountsThoughTheMessageThreadWasBusy)
{
    // A null failure means the bank is expected to arrive and be written; otherwise the status
    // must show that text.
    const struct { const char* name; SimulatedDulox::Fault fault; const char* failure; } cases[] = {
        { "whole replies", SimulatedDulox::Fault::none,         nullptr },
        { "short replies", SimulatedDulox::Fault::shortReplies, "INVALID SYSEX : 91" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each case starts with the instrument silent and every posted message handled, so replies
        // left over from the previous case cannot leak into this one.
        ASSERT_TRUE (instrumentQuiet());
        ASSERT_TRUE (pumpPosted());
        dulox.setFault (c.fault);

        // Nothing posted is handled from the click to the decision.
        page->bankConversation->startBankReceive();
        ASSERT_TRUE (instrumentQuiet()) << "the instrument did not answer";
        page->bankConversation->timerCallback (BankConversation::connectTimer);

        // Whatever the reply, the instrument must not be reported disconnected.
        EXPECT_FALSE (status().isVisible() && status().getText() == "HARDWARE DISCONNECTED");
        ASSERT_TRUE (page->bankConversation->isTimerRunning (BankConversation::receiveTimer)) << "the bank was not asked for";
        EXPECT_TRUE (overlayShown());

        if (c.failure != nullptr)
        {
            EXPECT_TRUE (status().isVisible());
            EXPECT_EQ (status().getText(), c.failure);
        }
        else
        {
            ASSERT_TRUE (pumpUntil ([this] { return page->bankReceived.load(); })) << "no bank written";
            EXPECT_EQ (bank().getPresetName (127), "Slot 127");
        }
    }
}

TEST_F (BankTransfer, ACancelledTransferStaysCancelled)
{
    writeSlotFiles (makeBankDump ("Before "));
    dulox.setFault (SimulatedDulox::Fault::silent);
    // Marking the hardware as having answered makes the connect decision go straight on to request
    // the bank.
    page->hardwareAnswered = true;
    page->bankConversation->timerCallback (BankConversation::connectTimer);   // requests the bank; none comes
    ASSERT_TRUE (overlayShown());

    // The overlay's Cancel: hide, command 2, then the processor's cancel.
    page->progressWindow->cancelButton->triggerClick();
    ASSERT_TRUE (pumpUntil ([this] { return page->cancelRequested.load(); }));
    EXPECT_FALSE (overlayShown());
    // Waits until exactly one cancel command has reached the instrument.
    ASSERT_TRUE (pumpUntil ([this] { return countReceived ([] (auto& m) { return isSysex (m, { 0xF0, 0x04, 0x18, 0x28, 0xF7 }); }) == 1; }));

    // A dump arriving after the cancel must be ignored: slot 5 keeps its earlier name and nothing
    // is marked received.
    deliver (sysex (makeBankDump ("Late ")));
    pumpFor (200);

    EXPECT_EQ (SysexReader (bankFolder().getChildFile ("005.syx")).getPresetName(), "Before 5");
    EXPECT_FALSE (page->bankReceived);
    EXPECT_FALSE (page->bankConversation->isTimerRunning (BankConversation::receiveTimer));

    // A new GET takes the next dump again.
    dulox.setFault (SimulatedDulox::Fault::none);
    // After a cancel, a fresh GET still accepts the next dump.
    connectAndRequestBank();
    ASSERT_TRUE (pumpUntil ([this] { return page->bankReceived.load(); }));
    EXPECT_EQ (SysexReader (bankFolder().getChildFile ("005.syx")).getPresetName(), "Slot 005");
}

TEST_F (BankTransfer, AReceiveWithoutADumpTimesOutOnItsThirtyFirstTickAndSaysSo)
{
    writeSlotFiles (makeBankDump ("Kept "));
    dulox.setFault (SimulatedDulox::Fault::silent);
    page->hardwareAnswered = true;
    page->getBank_k->triggerClick();
    pumpFor (20);
    // Set again just before the decision, so the connect step goes on to request the bank.
    page->hardwareAnswered = true;
    page->bankConversation->timerCallback (BankConversation::connectTimer);
    ASSERT_TRUE (overlayShown());
    EXPECT_EQ (bank().getNumRows(), 0);   // emptied while the bank is requested

    // Ticks 1 to 30 keep waiting; the overlay stays up on each one.
    for (int tick = 1; tick <= 30; ++tick)
    {
        page->bankConversation->timerCallback (BankConversation::receiveTimer);
        ASSERT_TRUE (overlayShown()) << tick;
    }

    // Until the timeout, the overlay still reads "Loading" and the status label is hidden.
    EXPECT_EQ (page->progressWindow->progressText, "Loading");
    EXPECT_EQ (status().getText(), "PROCESSING");
    EXPECT_FALSE (status().isVisible());

    // The 31st tick gives up: the overlay closes, the timer stops and the tick counter returns to
    // 0.
    page->bankConversation->timerCallback (BankConversation::receiveTimer);
    EXPECT_FALSE (overlayShown());
    EXPECT_FALSE (page->bankConversation->isTimerRunning (BankConversation::receiveTimer));
    EXPECT_EQ (page->timerTicks, 0);

    // The table shows the slot files again, under the report of the failure,
    // which the instrument's next reply does not hide.
    EXPECT_EQ (bank().getNumRows(), 128);
    EXPECT_EQ (bank().getPresetName (5), "Kept 5");
    EXPECT_TRUE (status().isVisible());
    EXPECT_EQ (status().getText(), "TRANSFER FAILED: NO BANK RECEIVED");

    dulox.setFault (SimulatedDulox::Fault::none);
    processor->requestGlobal();
    // Waits for at least two globals requests, then gives the reply 100 ms to arrive and be
    // handled before checking that the failure report is still shown.
    ASSERT_TRUE (pumpUntil ([this] { return countReceived ([] (auto& m) { return isSysex (m, { 0xF0, 0x04, 0x18, 0x06, 0x05 }); }) >= 2; }));
    pumpFor (100);
    EXPECT_TRUE (status().isVisible());
}

TEST_F (BankTransfer, ABankReplyOfTheWrongSizeLeavesTheTableFilled)
{
    writeSlotFiles (makeBankDump ("Kept "));
    connectAndRequestBank();
    EXPECT_EQ (bank().getNumRows(), 0);
    deliver (reply ({ 0xF0, 0x04, 0x18, 0x01, 0x01, 0x00 }, 1000));
    ASSERT_TRUE (pumpUntil ([this] { return status().isVisible(); }));
    // A bad bank reply refills the table from the slot files that were emptied out at request
    // time.
    EXPECT_EQ (bank().getNumRows(), 128);
    EXPECT_EQ (bank().getPresetName (5), "Kept 5");
}

TEST_F (BankTransfer, SlotWritesArePaced)
{
    writeSlotFiles (makeBankDump());

    for (int slot : { 3, 40, 90 })
        bank().rowModified[(size_t) slot] = true;

    // Counts the slot writes the instrument has received, matched by their first five bytes.
    const auto writes = [this] { return countReceived ([] (auto& m) { return isSysex (m, { 0xF0, 0x04, 0x18, 0x05, 0x03 }); }); };

    // The click hands the first slot to the output at once; each further
    // one follows a quarter second later. So at any look after the click at
    // most one more slot than whole quarter seconds passed can have reached
    // the instrument, however late a busy machine delivers them.
    const auto clicked = Time::getMillisecondCounter();
    page->sendBank_k->triggerClick();

    ASSERT_TRUE (pumpUntil ([&]
    {
        const int seen = writes();
        const auto elapsed = (int) (Time::getMillisecondCounter() - clicked);
        // Allows one write at once and one more per whole 250 ms, with 20 ms of slack. At 0 ms
        // that allows 1 write; at 240 ms it allows 1 + 260/250 = 2.
        EXPECT_LE (seen, 1 + (elapsed + 20) / 250) << "after " << elapsed << " ms";
        return seen == 3;
    }));

    // Three writes need two gaps of 250 ms, which with the 20 ms slack gives at least 480 ms.
    EXPECT_GE (Time::getMillisecondCounter() - clicked, 480u);
    EXPECT_EQ (dulox.slot (90).getPresetName(), "Bank 90");
    // The last slot's flag clears only after its write is known to have arrived, so this has to be
    // waited for.
    ASSERT_TRUE (pumpUntil ([this] { return ! bank().rowModified[90]; }));
    EXPECT_TRUE (bank().bankInSync);
}

TEST_F (BankTransfer, SendWritesTheModifiedSlotsIntoTheInstrument)
{
    writeSlotFiles (makeBankDump());
    bank().rowModified[10] = bank().rowModified[127] = true;

    page->sendBank_k->triggerClick();
    ASSERT_TRUE (pumpUntil ([this] { return dulox.slot (127).getPresetName() == "Bank 127"; }));

    const auto writes = dulox.received();
    ASSERT_EQ (writes.size(), 2u);
    // The sixth byte carries the slot number: 0x0A for slot 10 and 0x7F for slot 127.
    EXPECT_TRUE (isSysex (writes[0], { 0xF0, 0x04, 0x18, 0x05, 0x03, 0x0A }));
    EXPECT_TRUE (isSysex (writes[1], { 0xF0, 0x04, 0x18, 0x05, 0x03, 0x7F }));
    EXPECT_EQ (writes[0].getRawDataSize(), 381);
    // These are the same offsets the edit-buffer test checks; there byte 14 is 0x60, here it is
    // 0x00.
    EXPECT_EQ (writes[0].getRawData()[14], 0x00);
    EXPECT_EQ (writes[0].getRawData()[22], 0x01);
    EXPECT_EQ (dulox.slot (10).getPresetName(), "Bank 10");
    EXPECT_FALSE (bank().rowModified[10]);

    // SEND ends once the last slot is known to have reached the instrument.
    EXPECT_TRUE (pumpUntil ([this] { return bank().bankInSync.load(); }));
    EXPECT_FALSE (bank().rowModified[127]);
}

TEST_F (BankTransfer, SendWithoutAnOutputKeepsTheFlagsAndSaysSo)
{
    writeSlotFiles (makeBankDump());
    bank().rowModified[10] = true;
    processor->closeMidiOutput();

    // The status label is hidden first so the wait below sees only the new report.
    status().setVisible (false);
    page->sendBank_k->triggerClick();
    ASSERT_TRUE (pumpUntil ([this] { return status().isVisible(); }));

    // The report also counts the slots still waiting to be sent.
    EXPECT_EQ (status().getText(), "NO MIDI OUTPUT: NOTHING SENT\n1 SLOT STILL UNSENT");
    EXPECT_TRUE (bank().rowModified[10]);
    EXPECT_FALSE (bank().bankInSync);
}

TEST_F (BankTransfer, SendWithNothingModifiedSendsNothingButMarksTheBankInSync)
{
    writeSlotFiles (makeBankDump());
    page->sendBank_k->triggerClick();
    ASSERT_TRUE (pumpUntil ([this] { return bank().bankInSync.load(); }));
    // Gives any send that was wrongly started 50 ms to reach the instrument before checking that
    // nothing arrived.
    pumpFor (50);
    EXPECT_TRUE (dulox.received().empty());
}

TEST_F (BankTransfer, TheEditBufferWriteKeepsItsOwnHeader)
{
    auto preset = SimulatedDulox::makePreset ("Panel");
    preset.fillMemoryFromPreset();
    page->sendToPanelSound (preset);
    ASSERT_TRUE (pumpUntil ([this] { return dulox.editBuffer().getPresetName() == "Panel"; }));
    const auto m = dulox.received().front();
    EXPECT_TRUE (isSysex (m, { 0xF0, 0x04, 0x18, 0x04, 0x03, 0x00 }));
    EXPECT_EQ (m.getRawData()[14], 0x60);
    EXPECT_EQ (m.getRawData()[22], 0x01);

    // A preset without a well-formed image sends nothing.
    dulox.clearReceived();
    // A file that does not exist gives no well-formed image; the 50 ms pump allows a wrongly sent
    // message time to arrive.
    page->sendToPanelSound (bankFolder().getChildFile ("missing.syx"));
    pumpFor (50);
    EXPECT_TRUE (dulox.received().empty());
}

TEST_F (BankTransfer, AnIncompleteBankFolderOffersToReadTheBankOnce)
{
    auto dump = makeBankDump();
    writeSlotFiles (dump);
    // With slot 127's file removed and the folder reloaded, the bank holds only 127 slot files.
    bankFolder().getChildFile ("127.syx").deleteFile();
    bank().reloadFolder();

    // An accepted 183-byte globals reply, with the folder incomplete, starts a check timer of 4000
    // ms.
    deliver (reply ({ 0xF0, 0x04, 0x18, 0x07, 0x01, 0x00 }, 183));
    ASSERT_TRUE (pumpUntil ([this] { return page->bankConversation->isTimerRunning (BankConversation::bankCheckTimer); }));
    EXPECT_EQ (page->bankConversation->getTimerInterval (BankConversation::bankCheckTimer), 4000);

    // Fired directly; the check warns once and records that it is done.
    page->bankConversation->timerCallback (BankConversation::bankCheckTimer);
    ASSERT_TRUE (pumpUntil ([this] { return syncWarnings == 1; }));
    EXPECT_TRUE (page->bankCheckDone);

    // A further globals reply does not restart the check, because it has already run.
    deliver (reply ({ 0xF0, 0x04, 0x18, 0x07, 0x01, 0x00 }, 183));
    pumpFor (50);
    EXPECT_FALSE (page->bankConversation->isTimerRunning (BankConversation::bankCheckTimer));
}

TEST_F (BankTransfer, ACompleteBankFolderStartsNoCheck)
{
    writeSlotFiles (makeBankDump());
    deliver (reply ({ 0xF0, 0x04, 0x18, 0x07, 0x01, 0x00 }, 183));
    // Waits until the reply has been handled, so the absence of the check timer means something.
    ASSERT_TRUE (pumpUntil ([this] { return page->hardwareAnswered.load(); }));
    EXPECT_FALSE (page->bankConversation->isTimerRunning (BankConversation::bankCheckTimer));
}

TEST_F (BankTransfer, ASlotDumpThatDisagreesWithTheTableWarnsUntilABankIsRead)
{
    writeSlotFiles (makeBankDump());
    // Requests slot 5, whose content differs from the table's, so a sync warning is expected.
    processor->requestPreset (5);   // the instrument holds "Slot 005", the table "Bank 5"
    ASSERT_TRUE (pumpUntil ([this] { return syncWarnings == 1; }));

    // The dump is kept in its slot file and followed through the page.
    ASSERT_TRUE (pumpUntil ([this] { return bank().getPresetName (5) == "Slot 005"; }));
    EXPECT_EQ (page->currentPresetFile.get(), bankFolder().getChildFile ("005.syx"));
    EXPECT_EQ (bank().activeRow, 5);
}
