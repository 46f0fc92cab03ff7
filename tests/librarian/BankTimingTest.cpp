// The bank against the instrument's timing: dumps that come after the
// editor stopped waiting, dumps of slots holding unsent changes, and closing
// while a received bank is being written.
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
    ASSERT_TRUE (pumpUntil ([this] { return fileName (127) == "Late 127" && ! status().getText().contains ("TRANSFER FAILED"); }));
    pumpFor (100);

    EXPECT_EQ (fileName (5), "My Pad");
    EXPECT_TRUE (bank().rowModified[5]);
    EXPECT_EQ (fileName (127), "Late 127");
    EXPECT_FALSE (bank().bankInSync);

    EXPECT_TRUE (status().isVisible());
    EXPECT_FALSE (status().getText().contains ("TRANSFER FAILED")) << status().getText();
    EXPECT_TRUE (status().getText().contains ("005")) << status().getText();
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

// Closing while a received bank is written: the writer ends after the file
// it is writing. The files written are whole, the rest keep their old
// content, and no temporary file stays.
TEST_F (BankTiming, ClosingWhileABankIsWrittenStopsAfterTheFileBeingWritten)
{
    writeSlotFiles (makeBankDump ("Old "));

    std::atomic<bool> reachedSlot3 { false };
    auto writer = std::make_unique<WriteHardwareBankToDisk> (bankFolder(), makeBankDump ("New "));

    // Slot 3's file is written; the writer holds there until it is asked to
    // stop, the way a slow disk would hold it.
    writer->onSlotWritten = [&] (int slot)
    {
        if (slot != 3)
            return;

        reachedSlot3 = true;

        while (! Thread::currentThreadShouldExit())
            Thread::sleep (1);
    };

    writer->launch ({});
    ASSERT_TRUE (pumpUntil ([&] { return reachedSlot3.load(); }, 20000));
    writer.reset();

    for (int slot = 0; slot < 128; ++slot)
    {
        ASSERT_TRUE (BankImage::isIntactSlotFile (slotFile (slot))) << slot;
        EXPECT_EQ (fileName (slot), (slot <= 3 ? "New " : "Old ") + String (slot)) << slot;
    }

    EXPECT_EQ (bankFolder().getNumberOfChildFiles (File::findFiles, "*"),
               128 + (bankFolder().getChildFile (UnsentSlots::markFileName).existsAsFile() ? 1 : 0)
                   + (bankFolder().getChildFile (String (UnsentSlots::markFileName) + ".lock").existsAsFile() ? 1 : 0));
}
