// The bank conversation on its own, without a page or any window: the
// simulated instrument behind the processor, a listener that records what
// the conversation asks to show, and time stepped through its timers.
#include "LibraryFixture.h"
#include "ProcessorFixture.h"
#include "BankConversation.h"
#include "MidiOutputSender.h"
#include "SmallDisk.h"
#include <set>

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
    ASSERT_TRUE (pumpUntil ([this] { return listener.banksWritten == 1; }));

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

    // A slow disk: the bank takes seconds to write. The end's wait for it
    // is bounded for a disk that never finishes; a busy machine's disk
    // (some 80 ms a slot at load 45 with sanitizers) can outlast the bound,
    // and this test is of the writer let finish, not of the bound.
    conversation->bankWriteEndWaitMs = 300000;
    WriteHardwareBankToDisk::setPauseAfterEachSlot (20);
    conversation->hardwareAnswered = true;
    conversation->timerCallback (BankConversation::connectTimer);
    conversation->handleIncomingMidiMessage (sysex (makeBankDump ("New ")));

    // Until the writer has begun: the first slot file is new, the last old.
    ASSERT_TRUE (pumpUntil ([this] { return fileName (0) == "New 0"; }));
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

//==============================================================================
// SEND with the instrument going away, on ports that follow the sequencer's
// rules (FakeMidiPorts): an unplugged device takes every connection to its
// port with it, and what is sent to such a port reaches nobody.
namespace
{
    struct SendWhileTheInstrumentGoes : ProcessorFixture
    {
        void SetUp() override
        {
            ProcessorFixture::SetUp();
            folder = processor->hardwareBankFolder;
            LibraryFixture::writeSlotFixtures (folder, LibraryFixture::makeBankDump ("Changed "));
            conversation = std::make_unique<BankConversation> (processor.get(), folder, listener);

            for (int slot = 0; slot < numMarked; ++slot)
                ASSERT_TRUE (conversation->unsentSlots.set (slot, true));
        }

        void TearDown() override
        {
            conversation.reset();
            ProcessorFixture::TearDown();
        }

        // The slots whose writes reached the plugged-in instrument.
        std::set<int> slotsThatArrived()
        {
            std::set<int> slots;

            for (auto& m : ports.takeSent())
                if (LibraryFixture::isSysex (m, { 0xF0, 0x04, 0x18, 0x05, 0x03 }))
                    slots.insert (m.getRawData()[5]);

            return slots;
        }

        // One tick of SEND's timer, once what was queued has left.
        void tick()
        {
            ASSERT_TRUE (MidiOutputSender::waitUntilAllSent (10000));
            conversation->timerCallback (BankConversation::slotWriteTimer);
        }

        static constexpr int numMarked = 12;
        RecordingListener listener;
        std::unique_ptr<BankConversation> conversation;
        File folder;
    };
}

TEST_F (SendWhileTheInstrumentGoes, OnlyTheSlotsTheInstrumentGotLoseTheirMarks)
{
    enum class Loss { unplugged, outputClosed, unpluggedAndBack };

    const struct { const char* name; int slotsBefore; Loss loss; } cases[] = {
        { "unplugged before SEND, not yet noticed",        0, Loss::unplugged },
        { "unplugged and plugged back before SEND",        0, Loss::unpluggedAndBack },
        { "unplugged after 5 slots, not yet noticed",      5, Loss::unplugged },
        { "the output closed after 5 slots",               5, Loss::outputClosed },
        { "unplugged and plugged back after 5 slots",      5, Loss::unpluggedAndBack },
        { "unplugged as the last slot leaves",   numMarked - 1, Loss::unplugged },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TearDown();
        SetUp();
        ASSERT_FALSE (HasFatalFailure());

        if (c.slotsBefore > 0)
        {
            conversation->sendModifiedSlots();

            // Each tick finds the slot before on the instrument and sends the next.
            for (int i = 0; i < c.slotsBefore; ++i)
                tick();

            ASSERT_TRUE (conversation->isTimerRunning (BankConversation::slotWriteTimer));
        }

        // The instrument goes while the next slot is on its way (or before SEND).
        switch (c.loss)
        {
            case Loss::unplugged:
                ports.setPorts ({}, {});
                break;

            case Loss::outputClosed:
                processor->closeMidiOutput();
                break;

            case Loss::unpluggedAndBack:
                ports.replug ("Orvo Dulox");

                // As the device poll finds it: the port is opened again.
                if (c.slotsBefore > 0)
                {
                    processor->closeMidiOutput();
                    ASSERT_TRUE (processor->openMidiOut ("Orvo Dulox"));
                }
                break;
        }

        if (c.slotsBefore == 0)
            conversation->sendModifiedSlots();

        for (int i = 0; i < 3 && conversation->isTimerRunning (BankConversation::slotWriteTimer); ++i)
            tick();

        EXPECT_FALSE (conversation->isTimerRunning (BankConversation::slotWriteTimer)) << "SEND stops";

        // Every mark that went, went for a slot the instrument got; the
        // others stay, and the user is told how many.
        const auto arrived = slotsThatArrived();
        const auto marks = UnsentSlots::read (folder);
        int unsent = 0;

        for (int slot = 0; slot < numMarked; ++slot)
        {
            unsent += marks[(size_t) slot] ? 1 : 0;

            if (! marks[(size_t) slot])
                EXPECT_TRUE (arrived.count (slot) > 0) << "slot " << slot << " lost its mark but never arrived";
        }

        EXPECT_EQ (unsent, numMarked - c.slotsBefore);
        EXPECT_TRUE (listener.failure.contains (String (unsent) + " SLOT")) << listener.failure;
        EXPECT_TRUE (listener.failure.contains ("UNSENT")) << listener.failure;
        EXPECT_FALSE (listener.bankInSync);
    }
}

// A SEND that runs to its end clears every mark it sent, and only then.
TEST_F (SendWhileTheInstrumentGoes, ASendThatRunsToItsEndClearsEveryMark)
{
    conversation->sendModifiedSlots();

    for (int i = 0; i < numMarked + 2 && conversation->isTimerRunning (BankConversation::slotWriteTimer); ++i)
        tick();

    EXPECT_FALSE (conversation->isTimerRunning (BankConversation::slotWriteTimer));
    EXPECT_EQ (conversation->unsentSlots.count(), 0);
    EXPECT_EQ ((int) slotsThatArrived().size(), numMarked);
    EXPECT_TRUE (listener.failure.isEmpty()) << listener.failure;
    EXPECT_TRUE (listener.bankInSync);
}

//==============================================================================
// The trace of a bank write goes only when every slot file holds the new bank
// (or a change of the user's that its mark keeps). An earlier write was cut
// short: its trace is there when each of these writes begins.
TEST_F (BankConversationAlone, TheTraceOfACutWriteGoesOnlyWithAWholeBank)
{
    const auto trace = [this] { return folder.getChildFile (WriteHardwareBankToDisk::traceFileName); };

    const struct { const char* name; bool marksLost, slot5Marked, damagedSlot7, traceStays; int newSlots; } cases[] = {
        { "GET of a whole bank",                         false, false, false, false, 128 },
        { "EXPORT, slot 5 keeps its unsent change",      false, true,  false, false, 127 },
        { "EXPORT with the marks lost, decided later",   true,  false, false, true,  0   },
        { "GET of a dump whose slot 7 is damaged",       false, false, true,  true,  127 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        conversation.reset();
        folder.deleteRecursively();
        writeSlotFixtures (folder, makeBankDump ("Old "));
        ASSERT_TRUE (trace().replaceWithText ("A bank from the instrument was being written into this folder.\n"));

        if (c.marksLost)
            ASSERT_TRUE (folder.getChildFile (UnsentSlots::markFileName).replaceWithText ("<modifiedRows row5=\"1"));

        conversation = std::make_unique<BankConversation> (processor.get(), folder, listener);
        ASSERT_EQ (conversation->unsentSlots.getState().lost, c.marksLost);

        if (c.slot5Marked)
            ASSERT_TRUE (conversation->unsentSlots.set (5, true));

        auto dump = makeBankDump ("New ");

        if (c.damagedSlot7)
            static_cast<uint8*> (dump.getData())[BankImage::slotOffset (7) + 3 * SysexReader::checksumWord + 2] ^= 1;

        const int written = listener.banksWritten;
        conversation->hardwareAnswered = true;

        if (c.slot5Marked || c.marksLost)
        {
            conversation->startReceiveForExport();
            conversation->exportAfterReceive = false;   // the bank file itself is not at stake here
        }
        else
        {
            conversation->timerCallback (BankConversation::connectTimer);
        }

        conversation->handleIncomingMidiMessage (sysex (dump));
        ASSERT_TRUE (pumpUntil ([&] { return listener.banksWritten == written + 1; }));

        int newSlots = 0;

        for (int slot = 0; slot < 128; ++slot)
            newSlots += fileName (slot).startsWith ("New ") ? 1 : 0;

        EXPECT_EQ (newSlots, c.newSlots);
        EXPECT_EQ (trace().exists(), c.traceStays);
        EXPECT_EQ (WriteHardwareBankToDisk::wasCutShort (folder), c.traceStays);

        if (c.damagedSlot7)
            EXPECT_EQ (WriteHardwareBankToDisk::describeOldSlots (folder), "1 SLOT STILL HOLDS THE OLD BANK");
    }
}

// GET onto a disk that fills while the slot files are written: the slots
// left old are counted, the page says why at once, and the trace stays and
// says it again at the next start, after the space has been freed.
TEST_F (BankConversationAlone, ABankWriteOntoADiskThatFillsKeepsItsTraceAndSaysWhy)
{
    DULOX_ON_SMALL_DISKS ("1m");
    const auto disk = SmallDisk::getDisks()[0];

    // The bank folder lies on the small disk.
    conversation.reset();
    folder.deleteRecursively();
    const auto onDisk = disk.getChildFile ("Hardware bank");
    writeSlotFixtures (onDisk, makeBankDump ("Old "));
    ASSERT_TRUE (onDisk.createSymbolicLink (folder, true));
    conversation = std::make_unique<BankConversation> (processor.get(), folder, listener);

    WriteHardwareBankToDisk::setPauseAfterEachSlot (20);
    conversation->hardwareAnswered = true;
    conversation->timerCallback (BankConversation::connectTimer);
    conversation->handleIncomingMidiMessage (sysex (makeBankDump ("New ")));

    // The disk fills once the first slot is written.
    ASSERT_TRUE (pumpUntil ([this] { return fileName (0) == "New 0"; }));
    SmallDisk::fill (disk);
    ASSERT_TRUE (pumpUntil ([this] { return listener.banksWritten == 1; }));
    WriteHardwareBankToDisk::setPauseAfterEachSlot (0);

    int oldSlots = 0;

    for (int slot = 0; slot < 128; ++slot)
        oldSlots += fileName (slot).startsWith ("Old ") ? 1 : 0;

    ASSERT_GT (oldSlots, 0);
    ASSERT_LT (oldSlots, 128);
    const auto told = String (oldSlots) + " SLOTS STILL HOLD THE OLD BANK";
    EXPECT_TRUE (listener.failure.contains ("THE DISK IS FULL")) << listener.failure;
    EXPECT_TRUE (listener.failure.contains (told)) << listener.failure;
    EXPECT_FALSE (listener.bankInSync);

    // Space freed, the page made again as at the next start.
    ASSERT_TRUE (disk.getChildFile ("filler").deleteFile());
    conversation.reset();
    EXPECT_TRUE (WriteHardwareBankToDisk::wasCutShort (folder));
    makePage();
    EXPECT_TRUE (status().isVisible());
    EXPECT_TRUE (status().getText().contains (told + ": THE DISK IS FULL")) << status().getText();
}
