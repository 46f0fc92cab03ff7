// The bank conversation on its own, without a page or any window: the
// simulated instrument behind the processor, a listener that records what
// the conversation asks to show, and time stepped through its timers.
#include "LibraryFixture.h"
#include "BankConversation.h"

using namespace juce;

namespace
{
    struct RecordingListener : BankConversation::Listener
    {
        void showStatus (const String& text) override            { status = text; statusShown = true; }
        void setStatusText (const String& text) override         { status = text; }
        void resetStatus (const String& text) override           { if (failure.isEmpty()) { status = text; statusShown = false; } }
        void hideStatus() override                               { if (failure.isEmpty()) statusShown = false; }
        void showFailure (const String& text) override           { failure = text; showStatus (text); }
        void dismissFailure() override                           { failure = {}; statusShown = false; }
        void showOverlay (bool shown) override                   { overlayShown = shown; }
        void setOverlayMessage (const String&) override          {}
        void setOverlayBarText (const String&) override          {}
        void storeOverlayBarText (const String&) override        {}
        void setOverlayProgress (double) override                {}
        void showOverlayPercentage() override                    {}
        void bankRequested() override                            { ++requests; }
        void rereadBankFolder() override                         {}
        void transferEnded() override                            { ++transfersEnded; overlayShown = false; }
        void bankInSyncChanged (bool inSync) override            { bankInSync = inSync; }
        void bankWritten() override                              { ++banksWritten; }
        void bankReadyToSave() override                          {}
        void incompleteBankFound() override                      {}
        int getActiveSlot() override                             { return -1; }

        String status, failure;
        bool statusShown = false, overlayShown = false, bankInSync = false;
        int requests = 0, transfersEnded = 0, banksWritten = 0;
    };

    struct BankConversationAlone : LibraryFixture
    {
        void SetUp() override
        {
            LibraryFixture::SetUp();
            closePage();   // no page, no window: the conversation alone
            folder = bankFolder();
            conversation = std::make_unique<BankConversation> (processor.get(), folder, listener);
        }

        void TearDown() override
        {
            conversation.reset();
            LibraryFixture::TearDown();
        }

        File slotFile (int slot) { return folder.getChildFile (BankImage::slotFileName (slot)); }
        String fileName (int slot) { return SysexReader (slotFile (slot)).getPresetName(); }

        RecordingListener listener;
        std::unique_ptr<BankConversation> conversation;
        File folder;
    };
}

// GET gives up; slot 5 then takes an unsent change; the bank comes after
// all. The dump is written around slot 5, and the failure is replaced by
// what was written.
TEST_F (BankConversationAlone, ALateDumpKeepsUnsentSlotsAndReplacesTheFailure)
{
    writeSlotFixtures (folder, makeBankDump ("Before "));
    dulox.setFault (SimulatedDulox::Fault::silent);
    conversation->hardwareAnswered = true;
    conversation->timerCallback (BankConversation::connectTimer);
    ASSERT_EQ (listener.requests, 1);

    for (int tick = 0; tick <= BankConversation::receiveTimeOutTicks; ++tick)
        conversation->timerCallback (BankConversation::receiveTimer);

    ASSERT_EQ (listener.failure, "TRANSFER FAILED: NO BANK RECEIVED");

    ASSERT_TRUE (SimulatedDulox::makePreset ("My Pad").writePresetToFile (slotFile (5)));
    ASSERT_TRUE (conversation->unsentSlots.set (5, true));

    // As the instrument's MIDI thread would hand it over.
    conversation->handleIncomingMidiMessage (sysex (makeBankDump ("Late ")));
    ASSERT_TRUE (pumpUntil ([this] { return listener.banksWritten == 1; }, 10000));

    EXPECT_EQ (fileName (5), "My Pad");
    EXPECT_TRUE (UnsentSlots::read (folder)[5]);
    EXPECT_EQ (fileName (4), "Late 4");
    EXPECT_EQ (fileName (127), "Late 127");
    EXPECT_FALSE (listener.bankInSync);
    EXPECT_FALSE (listener.failure.contains ("TRANSFER FAILED")) << listener.failure;
    EXPECT_TRUE (listener.failure.contains ("005")) << listener.failure;
    EXPECT_TRUE (listener.statusShown);
}

// The conversation goes (the editor closes) while a received bank is being
// written: the writer is let finish, so the folder holds the whole new bank,
// the marks of the slots it replaced are gone, and no temporary file or
// trace of the write stays.
TEST_F (BankConversationAlone, GoingWhileABankIsWrittenLeavesTheWholeNewBank)
{
    writeSlotFixtures (folder, makeBankDump ("Old "));
    conversation->unsentSlots.set (9, true);

    // A slow disk: the bank takes seconds to write.
    WriteHardwareBankToDisk::setPauseAfterEachSlot (20);
    conversation->hardwareAnswered = true;
    conversation->timerCallback (BankConversation::connectTimer);
    conversation->handleIncomingMidiMessage (sysex (makeBankDump ("New ")));

    // Until the writer has begun: the first slot file is new, the last old.
    ASSERT_TRUE (pumpUntil ([this] { return fileName (0) == "New 0"; }, 20000));
    EXPECT_EQ (fileName (127), "Old 127");
    conversation.reset();
    WriteHardwareBankToDisk::setPauseAfterEachSlot (0);

    for (int slot = 0; slot < 128; ++slot)
    {
        ASSERT_TRUE (BankImage::isIntactSlotFile (slotFile (slot))) << slot;
        EXPECT_EQ (fileName (slot), "New " + String (slot)) << slot;
    }

    EXPECT_FALSE (UnsentSlots::read (folder)[9]);

    for (auto& f : folder.findChildFiles (File::findFiles, false, "*"))
        EXPECT_TRUE (BankImage::slotNumberOf (f) >= 0 || f.getFileName().startsWith (UnsentSlots::markFileName)) << f.getFileName();

    pumpFor (100);   // the writer's end, posted as it finished, finds nobody
}
