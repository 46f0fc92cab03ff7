// Restoring a bank file into the instrument and saving the bank as a file.
#include "LibraryFixture.h"
#include "../SmallDisk.h"

using namespace juce;

namespace
{
    struct BankFiles : LibraryFixture
    {
        File fileWith (const String& name, const MemoryBlock& bytes)
        {
            auto f = TestHome::getHome().getChildFile ("bank files").getChildFile (name);
            f.getParentDirectory().createDirectory();
            f.replaceWithData (bytes.getData(), bytes.getSize());
            return f;
        }

        // Counts the messages the simulated instrument has received that isSysex matches against
        // this four-byte header, so each test can tell how many bank restores went out.
        int bankRestores() { return countReceived ([] (auto& m) { return isSysex (m, { 0xF0, 0x04, 0x18, 0x01 }); }); }

        // Sets the page's flag as if the instrument had replied. Import and export both branch on
        // it: set, they talk to the instrument; left clear, import opens no dialog and export
        // builds the bank from the slot files.
        void answered() { page->hardwareAnswered = true; }
    };
}

TEST_F (BankFiles, ImportSendsTheFileOnceAtTickOneAndReadsTheBankBackAtTick101)
{
    const auto dump = makeBankDump ("Restored ");
    dialogs.fileAnswers.push_back (fileWith ("My Bank.syx", dump));
    answered();

    page->importBank_k->triggerClick();
    // The restore starts only after the file dialog's answer has been handled, so the test pumps
    // the message loop until the restore timer is running.
    ASSERT_TRUE (pumpUntil ([this] { return page->bankConversation->isTimerRunning (BankConversation::restoreTimer); }));

    EXPECT_EQ (dialogs.requests.front().title, "Load Bank ");
    EXPECT_EQ (dialogs.requests.front().patterns, "*.syx");
    // The folder of the chosen file is remembered as the working folder for the next bank dialog.
    EXPECT_EQ (processor->preferences->getValue ("CurrentWorkingDirectoryBank"),
               TestHome::getHome().getChildFile ("bank files").getFullPathName());
    EXPECT_TRUE (page->restoreRunning);
    EXPECT_TRUE (overlayShown());
    // The restore timer ticks every 250 ms. The later hand-made ticks stand for these: tick 101
    // comes about 25 s after tick 1.
    EXPECT_EQ (page->bankConversation->getTimerInterval (BankConversation::restoreTimer), 250);

    // The test gives the ticks itself: the real timer, still running, must
    // not add one of its own while the test pumps the message loop.
    page->bankConversation->startTimer (BankConversation::restoreTimer, 3600 * 1000);

    // Tick 1 only arms the restore. Nothing may reach the instrument yet, so the bank goes out
    // only after the overlay has been up for a full tick.
    page->bankConversation->timerCallback (BankConversation::restoreTimer);   // tick 1: nothing yet
    ASSERT_TRUE (instrumentQuiet());
    EXPECT_EQ (bankRestores(), 0);

    page->bankConversation->timerCallback (BankConversation::restoreTimer);   // tick 2: the bank goes out
    ASSERT_TRUE (pumpUntil ([this] { return bankRestores() == 1; }));
    // The last message received must be the file's exact bytes, sent as a single message. The
    // instrument's slot 42 then carries makeBankDump's prefix followed by the slot number.
    const auto sent = dulox.received().back();
    EXPECT_EQ (MemoryBlock (sent.getRawData(), (size_t) sent.getRawDataSize()), dump);
    EXPECT_EQ (dulox.slot (42).getPresetName(), "Restored 42");

    // Ticks 3 to 100 must send nothing more. The count of restores is checked again after tick
    // 101.
    for (int tick = 3; tick <= 100; ++tick)
        page->bankConversation->timerCallback (BankConversation::restoreTimer);

    // The connect timer, which reads the bank back, must not start before tick 101. At tick 101
    // the restore timer stops and the connect timer takes over.
    EXPECT_FALSE (page->bankConversation->isTimerRunning (BankConversation::connectTimer));
    page->bankConversation->timerCallback (BankConversation::restoreTimer);   // tick 101: the bank is read back
    EXPECT_FALSE (page->bankConversation->isTimerRunning (BankConversation::restoreTimer));
    EXPECT_TRUE (page->bankConversation->isTimerRunning (BankConversation::connectTimer));
    EXPECT_EQ (bankRestores(), 1);
    // Sending alone does not end the restore. restoreRunning stays true until the bank read back
    // arrives.
    EXPECT_TRUE (page->restoreRunning);

    // The bank read back ends the restore.
    ASSERT_TRUE (pumpUntil ([this] { return page->bankReceived.load(); }));
    EXPECT_FALSE (page->restoreRunning);
    EXPECT_EQ (bankRestores(), 1);
}

TEST_F (BankFiles, ImportRefusesAFileThatIsNoBank)
{
    // A valid dump is 46625 bytes ending in F7. Each case below breaks exactly one of these rules:
    // length, a stray status byte, or the final byte.
    auto good = makeBankDump();

    struct Case { const char* what; MemoryBlock bytes; };
    auto shorter = good;  shorter.setSize (46624);
    auto longer = good;   longer.append ("\x00", 1);
    auto statusInside = good; statusInside[1000] = (char) 0xF0;
    // Index 46624 is the valid dump's last byte. Overwriting it leaves the length right but
    // removes the end marker.
    auto noEnd = good;    noEnd[46624] = 0x00;

    const Case cases[] = { { "46624 bytes", shorter }, { "46626 bytes", longer },
                           { "a status byte inside", statusInside }, { "no F7 at the end", noEnd } };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Clearing the messages first means the wait below stops on this case's own error, not on
        // one left by an earlier case.
        dialogs.messages.clear();
        dialogs.fileAnswers.push_back (fileWith ("bad.syx", c.bytes));
        answered();
        page->importBank_k->triggerClick();
        ASSERT_TRUE (pumpUntil ([this] { return ! dialogs.messages.empty(); }));

        EXPECT_EQ (dialogs.messages.front(), "Error : Orvo Dulox / This is not a valid Dulox bank file.");
        EXPECT_FALSE (page->bankConversation->isTimerRunning (BankConversation::restoreTimer));
        EXPECT_FALSE (page->restoreRunning);
        // Even after a refusal, the remembered folder matches the refused file's folder.
        EXPECT_EQ (processor->preferences->getValue ("CurrentWorkingDirectoryBank"),
                   TestHome::getHome().getChildFile ("bank files").getFullPathName());
    }

    // Across all four refused files, not a single restore message reached the instrument.
    EXPECT_EQ (bankRestores(), 0);
}

TEST_F (BankFiles, ImportWhileTheInstrumentIsSilentOpensNothing)
{
    // hardwareAnswered is left false here. The click must open no file dialog and show no overlay,
    // yet the progress window's label is still set.
    page->importBank_k->triggerClick();
    ASSERT_TRUE (pumpPosted());
    EXPECT_TRUE (dialogs.requests.empty());
    EXPECT_FALSE (overlayShown());
    EXPECT_EQ (page->progressWindow->label->getText(), "Preparing the Dulox bank to be restored\nPlease wait");
}

TEST_F (BankFiles, CancelDuringARestoreStopsIt)
{
    dialogs.fileAnswers.push_back (fileWith ("My Bank.syx", makeBankDump()));
    answered();
    page->importBank_k->triggerClick();
    ASSERT_TRUE (pumpUntil ([this] { return page->bankConversation->isTimerRunning (BankConversation::restoreTimer); }));

    // The cancel path stops a restore that is running. It clears restoreRunning, stops the restore
    // timer and leaves cancelRequested set.
    processor->cancellGet();
    EXPECT_FALSE (page->restoreRunning);
    EXPECT_FALSE (page->bankConversation->isTimerRunning (BankConversation::restoreTimer));
    EXPECT_TRUE (page->cancelRequested);
}

TEST_F (BankFiles, ExportFromTheInstrumentSavesTheDumpByteForByte)
{
    const auto target = TestHome::getHome().getChildFile ("exports").getChildFile ("Dulox Bank.syx");
    target.getParentDirectory().createDirectory();
    dialogs.fileAnswers.push_back (target);
    answered();

    page->exportBank_k->triggerClick();
    ASSERT_TRUE (pumpUntil ([this] { return page->bankConversation->isTimerRunning (BankConversation::receiveTimer); }));
    // An export with the instrument answering first receives the bank, on a timer with a 1400 ms
    // interval, behind the overlay.
    EXPECT_EQ (page->bankConversation->getTimerInterval (BankConversation::receiveTimer), 1400);
    EXPECT_TRUE (overlayShown());

    // The dump is written into the slot files, then timer 4 saves it.
    ASSERT_TRUE (pumpUntil ([&] { return target.existsAsFile(); }));

    MemoryBlock saved;
    target.loadFileAsData (saved);
    // The file holds exactly the dump held in page->bankDump, at the full BankImage::size. The
    // same receive also rewrote the slot files, as the check on 017.syx shows.
    EXPECT_EQ (saved, MemoryBlock (page->bankDump.getRawData(), (size_t) page->bankDump.getRawDataSize()));
    EXPECT_EQ (saved.getSize(), (size_t) BankImage::size);
    EXPECT_EQ (SysexReader (bankFolder().getChildFile ("017.syx")).getPresetName(), "Slot 017");
    EXPECT_EQ (dialogs.requests.front().title, "Save Bank as ");
    EXPECT_EQ (processor->preferences->getValue ("CurrentWorkingDirectoryBank"), target.getParentDirectory().getFullPathName());
    // Once the file is written, the export-after-receive flag is cleared and the overlay hidden. A
    // later receive therefore does not save again.
    EXPECT_FALSE (page->exportAfterReceive);
    EXPECT_FALSE (overlayShown());
}

TEST_F (BankFiles, ExportWithoutTheInstrumentBuildsTheBankFromTheSlotFiles)
{
    const auto dump = makeBankDump();
    writeSlotFiles (dump);
    // With bankInSync false and the instrument not answering, the export must assemble the bank
    // from the 128 slot files alone.
    bank().bankInSync = false;

    const auto target = TestHome::getHome().getChildFile ("exports").getChildFile ("Built.syx");
    target.getParentDirectory().createDirectory();
    dialogs.fileAnswers.push_back (target);

    page->exportBank_k->triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return target.existsAsFile(); }));

    MemoryBlock saved;
    target.loadFileAsData (saved);
    ASSERT_EQ (saved.getSize(), (size_t) BankImage::size);

    // Each slot's 348 bytes at its BankImage offset must match the dump the slot files were
    // written from. The stream message names the first slot that differs.
    for (int slot = 0; slot < 128; ++slot)
        ASSERT_EQ (memcmp (static_cast<const uint8*> (saved.getData()) + BankImage::slotOffset (slot),
                           static_cast<const uint8*> (dump.getData()) + BankImage::slotOffset (slot), 348), 0) << slot;

    EXPECT_TRUE (BankImage::isSendable (saved.getData(), saved.getSize()));
    // The export may change bankInSync while it builds the bank, but it must restore the value it
    // found.
    EXPECT_FALSE (bank().bankInSync);   // given back its earlier value
}

TEST_F (BankFiles, AnUnwritableDestinationAsksAgainAndWritesNothing)
{
    writeSlotFiles (makeBankDump());
    const auto notAFolder = TestHome::getHome().getChildFile ("plain file");
    notAFolder.replaceWithText ("x");
    // The parent of this path is an ordinary file, so the folder cannot exist and the first save
    // must fail.
    dialogs.fileAnswers.push_back (notAFolder.getChildFile ("Dulox Bank.syx"));
    dialogs.fileAnswers.push_back (File());   // the second dialog is cancelled
    const auto rememberedFolder = processor->preferences->getValue ("CurrentWorkingDirectoryBank");

    page->exportBank_k->triggerClick();
    ASSERT_TRUE (pumpUntil ([this] { return dialogs.requests.size() == 2; }));
    // Extra pumping lets any late second error arrive, so the check for exactly one message is
    // meaningful.
    pumpFor (50);

    ASSERT_EQ (dialogs.messages.size(), 1u);
    EXPECT_EQ (dialogs.messages.front(), "Error : Orvo Dulox / The bank could not be saved as \"" + notAFolder.getChildFile ("Dulox Bank.syx").getFullPathName()
                                         + "\": the folder does not exist.\nPlease select another destination.");
    EXPECT_EQ (dialogs.requests[1].title, "Save Bank as ");
    // Nothing was written: the plain file is unchanged, the remembered folder is the one from
    // before, and no .syx file was created beside it.
    EXPECT_EQ (notAFolder.loadFileAsString(), "x");
    EXPECT_EQ (processor->preferences->getValue ("CurrentWorkingDirectoryBank"), rememberedFolder);
    EXPECT_EQ (notAFolder.getParentDirectory().getNumberOfChildFiles (File::findFiles, "*.syx"), 0);
}

TEST_F (BankFiles, ExportOntoAFullDiskSaysTheDiskIsFullAndLeavesNoFile)
{
    DULOX_ON_SMALL_DISKS ("64k");
    const auto disk = SmallDisk::getDisks()[0];
    writeSlotFiles (makeBankDump());
    // The small disk is filled before the save, so writing the bank must run out of space.
    SmallDisk::fill (disk);
    const auto target = disk.getChildFile ("Dulox Bank.syx");
    dialogs.fileAnswers.push_back (target);
    dialogs.fileAnswers.push_back (File());   // the second dialog is cancelled

    page->exportBank_k->triggerClick();
    ASSERT_TRUE (pumpUntil ([this] { return dialogs.requests.size() == 2; }));
    pumpFor (50);

    ASSERT_EQ (dialogs.messages.size(), 1u);
    EXPECT_EQ (dialogs.messages.front(), "Error : Orvo Dulox / The bank could not be saved as \"" + target.getFullPathName()
                                         + "\": the disk is full.\nPlease select another destination.");
    // Only the filler remains, so a half-written bank file must have been removed.
    EXPECT_EQ (disk.getNumberOfChildFiles (File::findFiles), 1);   // the filler alone
}

// Calls exportBankPresetsSysex directly with bankInSync false and no slot files written by this
// test. It must report an error and open no dialog.
TEST_F (BankFiles, ExportWithNothingToSaveSaysSo)
{
    bank().bankInSync = false;
    page->exportBankPresetsSysex();
    ASSERT_TRUE (pumpUntil ([this] { return ! dialogs.messages.empty(); }));
    EXPECT_EQ (dialogs.messages.front(),
               "Error : Orvo Dulox / Couldn't get hardware content.\nPlease try check your MIDI connection and try again.");
    EXPECT_TRUE (dialogs.requests.empty());
}
