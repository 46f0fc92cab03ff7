// The bank against the instrument's timing: dumps that come after the
// editor stopped waiting, dumps of slots holding unsent changes, and a bank
// write cut short.
#include "LibraryFixture.h"
#include "DragDescription.h"

using namespace juce;

namespace
{
    struct BankTiming : LibraryFixture
    {
        File slotFile (int slot) { return bankFolder().getChildFile (BankImage::slotFileName (slot)); }
        String fileName (int slot) { return SysexReader (slotFile (slot)).getPresetName(); }

        void dropPreset (const String& name, int slot)
        {
            const auto preset = TestHome::getHome().getChildFile ("presets").getChildFile (name + ".syx");
            preset.getParentDirectory().createDirectory();
            SimulatedDulox::makePreset (name).writePresetToFile (preset);
            bank().itemDropped (DragAndDropTarget::SourceDetails (DragDescription::presetFileItem (preset), nullptr, {}), slot);
        }

        // GET up to its time-out: the instrument answered, but no bank came.
        void getThatTimesOut()
        {
            dulox.setFault (SimulatedDulox::Fault::silent);
            page->hardwareAnswered = true;
            page->bankConversation->timerCallback (BankConversation::connectTimer);
            ASSERT_TRUE (overlayShown());

            for (int tick = 0; tick <= BankConversation::receiveTimeOutTicks; ++tick)
                page->bankConversation->timerCallback (BankConversation::receiveTimer);

            ASSERT_FALSE (page->bankConversation->isTimerRunning (BankConversation::receiveTimer));
            ASSERT_EQ (status().getText(), "TRANSFER FAILED: NO BANK RECEIVED");
            dulox.setFault (SimulatedDulox::Fault::none);
        }
    };
}

// GET gave up; the user then puts a preset on slot 5 without sending it; the
// bank arrives after all. Every slot but 5 takes the dump, slot 5 keeps the
// user's preset and its mark, and the page says what was written.
TEST_F (BankTiming, ALateDumpKeepsTheSlotsChangedAfterTheGetGaveUp)
{
    writeSlotFiles (makeBankDump ("Before "));
    page->autoSend_k->setToggleState (false, dontSendNotification);
    getThatTimesOut();

    dropPreset ("My Pad", 5);
    ASSERT_TRUE (bank().rowModified[5]);

    deliver (sysex (makeBankDump ("Late ")));
    ASSERT_TRUE (pumpUntil ([this] { return fileName (127) == "Late 127" && ! status().getText().contains ("TRANSFER FAILED"); }))
        << "the late bank was not written: slot 127 holds \"" << fileName (127) << "\", the page says \"" << status().getText() << "\"";

    // The write is over once the page says what it wrote.
    EXPECT_TRUE (pumpUntil ([this] { return status().isVisible() && status().getText().contains ("005"); })) << status().getText();

    EXPECT_EQ (fileName (5), "My Pad");
    EXPECT_TRUE (bank().rowModified[5]);
    EXPECT_EQ (fileName (127), "Late 127");
    EXPECT_FALSE (bank().bankInSync);
    EXPECT_FALSE (status().getText().contains ("TRANSFER FAILED")) << status().getText();
}

// The instrument goes to a slot whose file holds an unsent change: the file
// keeps the change, and the editor takes the sound the instrument plays.
TEST_F (BankTiming, AProgramChangeToAnUnsentSlotLoadsWhatTheInstrumentPlays)
{
    writeSlotFiles (makeBankDump ("Bank "));
    page->autoSend_k->setToggleState (false, dontSendNotification);
    bank().loadHardwarePreset (3);
    ASSERT_EQ (processor->copyPanelSound().getPresetName(), "Bank 3");

    dropPreset ("My Pad", 5);
    ASSERT_TRUE (bank().rowModified[5]);

    dulox.sendProgramChange (5);
    ASSERT_TRUE (pumpUntil ([this] { return processor->copyPanelSound().getPresetName() == "Slot 005"; }))
        << processor->copyPanelSound().getPresetName();
    pumpFor (100);

    EXPECT_EQ (fileName (5), "My Pad");
    EXPECT_TRUE (bank().rowModified[5]);

    // The sound is no slot file's: a rename in the editor must not write it
    // over slot 3 or slot 5.
    EXPECT_NE (page->currentPresetFile.get(), slotFile (3));
    EXPECT_NE (page->currentPresetFile.get(), slotFile (5));
}

// A bank write cut short (the process killed, the power gone) leaves old and
// new slots side by side. The next start says the slot files are not the
// instrument's bank, and so does the bank check once the instrument answers,
// until a whole bank has been written.
TEST_F (BankTiming, ACutBankWriteIsToldAtEachStartUntilAWholeBankIsWritten)
{
    writeSlotFiles (makeBankDump ("Old "));
    closePage();

    std::atomic<bool> reachedSlot3 { false };

    {
        auto writer = std::make_unique<WriteHardwareBankToDisk> (bankFolder(), makeBankDump ("New "));

        // Slot 3's file is written; the writer holds there until it is cut.
        writer->onSlotWritten = [&] (int slot)
        {
            if (slot != 3)
                return;

            reachedSlot3 = true;

            while (! Thread::currentThreadShouldExit())
                Thread::sleep (1);
        };

        writer->launch ({});
        ASSERT_TRUE (pumpUntil ([&] { return reachedSlot3.load(); }));
        writer->stopThread (20000);
    }

    for (int slot = 0; slot < 128; ++slot)
    {
        ASSERT_TRUE (BankImage::isIntactSlotFile (slotFile (slot))) << slot;
        ASSERT_EQ (fileName (slot), (slot <= 3 ? "New " : "Old ") + String (slot)) << slot;
    }

    const auto notice = [this] { return status().isVisible() && status().getText().contains ("NOT THE DULOX'S BANK"); };

    // Told at the next start, and again at the one after.
    for (int start = 0; start < 2; ++start)
    {
        makePage();
        EXPECT_TRUE (notice()) << status().getText();
        EXPECT_FALSE (bank().bankInSync);
        closePage();
    }

    // The instrument answers: the bank check offers to read the bank, though
    // all 128 slot files are there.
    makePage();
    page->connectToHardware();
    ASSERT_TRUE (pumpUntil ([this] { return page->bankConversation->isTimerRunning (BankConversation::bankCheckTimer); }));
    page->bankConversation->timerCallback (BankConversation::bankCheckTimer);
    ASSERT_TRUE (pumpUntil ([this] { return syncWarnings == 1; }));

    // A whole bank read: the notice goes, and the next start has none.
    for (int slot = 0; slot < 128; ++slot)
        dulox.setSlot (slot, SimulatedDulox::makePreset ("Inst " + String (slot)));

    connectAndRequestBank();
    ASSERT_TRUE (pumpUntil ([this] { return fileName (127) == "Inst 127" && ! overlayShown(); }));
    EXPECT_TRUE (pumpUntil ([&] { return ! notice() && bank().bankInSync; })) << status().getText();

    closePage();
    makePage();
    EXPECT_FALSE (notice());
}
