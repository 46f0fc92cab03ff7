#include "BankConversation.h"
#include "PluginProcessor.h"
#include "WriteHardwareBankToDisk.h"
#include "BankImage.h"
#include "DuloxSysex.h"

using namespace juce;

namespace
{
    // The empty System Exclusive message: F0 F7.
    const uint8 emptySysex[] = { 0xF0, 0xF7 };
}

// Replies of the instrument, copied on the MIDI thread and handled on the
// message thread.
struct BankConversation::ReplyMessage : Message
{
    explicit ReplyMessage (const MidiMessage& m) : reply (m) {}
    MidiMessage reply;
};

//==============================================================================
BankConversation::BankConversation (PluginAudioProcessor* p, const File& folder, Listener& l)
    : bankDump (emptySysex, (int) sizeof (emptySysex)),
      processor (p),
      bankFolder (folder),
      listener (l)
{
    unsentSlots.attach (bankFolder);

    // Replies are posted to this object from the MIDI thread: make its weak
    // reference here, on the message thread.
    const WeakReference<MessageListener> replyTarget (this);
    ignoreUnused (replyTarget);
}

BankConversation::~BankConversation()
{
    for (auto id : { connectTimer, syncTimer, receiveTimer, exportTimer, bankCheckTimer, restoreTimer, slotWriteTimer })
        stopTimer (id);

    // A bank being written is let finish, so the folder never holds half of
    // it; the slots it replaced lose their marks as when the page stays.
    if (bankWriter != nullptr)
    {
        bankWriter->finish (bankWriteEndWaitMs);
        unsentSlots.onWriteFailed = [] (const String& reason)
        {
            Logger::writeToLog ("Couldn't save which slots hold unsent changes: " + reason);
        };
        clearMarksOfWrittenSlots();
        bankWriter.reset();
    }
}

//==============================================================================
void BankConversation::handleIncomingMidiMessage (const MidiMessage& message)
{
    // The MIDI thread picks the replies this conversation answers, notes the
    // answer, and hands a copy of those it acts on to the message thread.
    if (! message.isSysEx())
        return;

    using Reply = DuloxSysex::Reply;
    const int size = message.getRawDataSize();
    const auto kind = DuloxSysex::recognise (message.getRawData(), (size_t) size).kind;

    if (kind != Reply::globals && kind != Reply::slotDump && kind != Reply::bankDump)
        return;

    // The instrument has answered once its reply is here, not once the
    // message thread gets to it: GET decides one second after the click,
    // and on a busy message thread that decision can run ahead of replies
    // that came in time (the framework calls every timer that is due before
    // it handles the messages posted meanwhile).
    hardwareAnswered = true;

    if (kind == Reply::globals)
        receivedBytes = size == SysexReader::globalsReplySize ? 0 : size;

    if (kind != Reply::slotDump)
        postMessage (new ReplyMessage (message));
}

void BankConversation::handleMessage (const Message& m)
{
    if (auto* reply = dynamic_cast<const ReplyMessage*> (&m))
        handleReply (reply->reply);
}

void BankConversation::handleReply (const MidiMessage& reply)
{
    using Reply = DuloxSysex::Reply;
    const int size = reply.getRawDataSize();
    const auto kind = DuloxSysex::recognise (reply.getRawData(), (size_t) size).kind;

    // Whether the instrument answered was noted as the reply arrived.
    if (kind == Reply::globals)
    {
        listener.hideStatus();

        if (size == SysexReader::globalsReplySize && ! bankCheckDone && bankFolderIncomplete())
            startTimer (bankCheckTimer, 4000);

        return;
    }

    // A bank dump.
    if (cancelRequested)
    {
        // The user cancelled this transfer: whatever still arrives changes nothing.
        listener.transferEnded();
        stopTimer (receiveTimer);
        replaceUnsentSlots = false;
        return;
    }

    if (size == BankImage::size)
    {
        bankDump = reply;
        writeReceivedBank();
        return;
    }

    receivedBytes = size;
    listener.showOverlay (false);
    stopTimer (receiveTimer);
    exportAfterReceive = false;
    replaceUnsentSlots = false;

    // The receive emptied the table: show the slot files again under the report.
    listener.rereadBankFolder();
    listener.showFailure ("INVALID SYSEX: " + String (size));
}

void BankConversation::transferCancelled()
{
    cancelRequested = true;

    if (restoreRunning.exchange (false))
        stopTimer (restoreTimer);
}

//==============================================================================
void BankConversation::connectToHardware()
{
    listener.resetStatus ("HARDWARE DISCONNECTED");
    hardwareAnswered = false;

    if (processor == nullptr)
        return;

    processor->sendMidiMessage (MidiMessage::allNotesOff (processor->getInstrumentChannel()));
    processor->requestGlobal();
    processor->requestCvMapping();
}

void BankConversation::startBankReceive()
{
    // SEND's slots still waiting are replaced by the bank as well.
    slotWriteQueue.clear();
    slotInFlight = false;
    stopTimer (slotWriteTimer);

    replaceUnsentSlots = true;
    cancelRequested = false;
    bankCheckDone = true;
    connectToHardware();
    listener.hideStatus();
    startTimer (connectTimer, 1000);
    listener.setOverlayMessage ("Retrieving all presets from the Dulox\nPlease wait");
}

void BankConversation::startReceiveForExport()
{
    // The bank read for the file leaves the slots with unsent changes alone.
    replaceUnsentSlots = false;
    exportAfterReceive = true;
    cancelRequested = false;
    listener.setOverlayProgress (1.0);
    listener.setOverlayBarText ({});
    listener.showOverlay (true);

    if (processor != nullptr)
        processor->requestAllPresets();

    timerTicks = 0;
    startTimer (receiveTimer, 1400);
    listener.setOverlayMessage ("Preparing the Dulox bank to be saved\nPlease wait");
    listener.storeOverlayBarText ("Creating bank");
}

void BankConversation::startRestore (const MemoryBlock& image)
{
    restoreRunning = true;
    listener.setOverlayMessage ("Loading bank\nPlease wait");
    listener.setOverlayBarText ("Please wait");
    listener.showOverlay (true);
    setBankDump (image);
    timerTicks = 0;
    startTimer (restoreTimer, 250);
}

void BankConversation::setBankDump (const MemoryBlock& image)
{
    // Copy-assigned: the framework's move assignment would drop the old
    // message's heap block without freeing it.
    const MidiMessage newDump (image.getData(), (int) image.getSize());
    bankDump = newDump;
}

void BankConversation::requestBank()
{
    listener.hideStatus();
    listener.showOverlay (true);
    listener.setOverlayProgress (0.0);
    listener.bankRequested();
    processor->requestAllPresets();
    timerTicks = 0;
    startTimer (receiveTimer, 1000);
}

bool BankConversation::bankFolderIncomplete() const
{
    // A write cut short leaves all 128 files, but of two banks.
    return countSlotFiles() != BankImage::numSlots || WriteHardwareBankToDisk::wasCutShort (bankFolder);
}

int BankConversation::countSlotFiles() const
{
    int found = 0;

    for (int slot = 0; slot < BankImage::numSlots; ++slot)
        found += bankFolder.getChildFile (BankImage::slotFileName (slot)).existsAsFile() ? 1 : 0;

    return found;
}

//==============================================================================
void BankConversation::timerCallback (int timerID)
{
    switch (timerID)
    {
        case connectTimer:
            if (hardwareAnswered && processor != nullptr)
                requestBank();
            else
            {
                listener.showStatus ("HARDWARE DISCONNECTED");
                listener.showOverlay (false);
            }

            if (receivedBytes > 0)
                listener.showFailure ("INVALID SYSEX : " + String (receivedBytes.load()));

            stopTimer (connectTimer);
            break;

        case slotWriteTimer:
            sendNextQueuedSlot();
            break;

        case syncTimer:
            if (processor != nullptr)
            {
                const int slot = listener.getActiveSlot();

                if (slot >= 0)
                    processor->requestPreset (slot);
                else
                    processor->requestPanelSound();
            }

            stopTimer (syncTimer);
            break;

        case receiveTimer:
            receiveTimerTick();
            break;

        case exportTimer:
            listener.setOverlayBarText ({});
            listener.showOverlay (false);
            exportAfterReceive = false;
            stopTimer (exportTimer);

            // Cancelled while the bank was written to the slot files: no bank file.
            if (! cancelRequested)
                listener.bankReadyToSave();
            break;

        case bankCheckTimer:
            if (bankCheckDone)
            {
                stopTimer (bankCheckTimer);
            }
            else if (bankFolderIncomplete())
            {
                stopTimer (bankCheckTimer);
                bankCheckDone = true;
                listener.incompleteBankFound();
            }
            break;

        case restoreTimer:
            restoreTimerTick();
            break;

        default:
            break;
    }
}

void BankConversation::receiveTimerTick()
{
    String barText ("Loading");

    if (exportAfterReceive)
        barText = "Creating bank";

    if (restoreRunning)
        barText = "Restoring bank";

    listener.setOverlayBarText (barText);

    if (timerTicks > 2)
    {
        const auto bytes = processor != nullptr ? (double) processor->sysexBytesSoFar.load() : 0.0;
        listener.setOverlayProgress (jlimit (0.0, 1.0, bytes / (double) BankImage::size));
        listener.showOverlayPercentage();
        listener.setStatusText ("PROCESSING");
    }

    ++timerTicks;

    if (timerTicks <= receiveTimeOutTicks)
        return;

    listener.setOverlayBarText ({});
    listener.showOverlay (false);
    exportAfterReceive = false;
    stopTimer (receiveTimer);
    timerTicks = 0;

    // GET's consent to replace unsent slots ends with the GET: a bank that
    // arrives later keeps them.
    replaceUnsentSlots = false;

    if (restoreRunning)
    {
        startBankReceive();
    }
    else
    {
        // No bank came: the table shows the slot files again, and says so.
        listener.rereadBankFolder();
        listener.showFailure ("TRANSFER FAILED: NO BANK RECEIVED");
    }
}

void BankConversation::restoreTimerTick()
{
    if (timerTicks == restoreSendTick && processor != nullptr)
    {
        // Only a well-formed bank goes out; the import checked it already.
        if (BankImage::isSendable (bankDump.getRawData(), (size_t) bankDump.getRawDataSize()))
            processor->sendMidiMessage (bankDump);
    }

    // The bar follows the bank as it leaves for the instrument.
    if (timerTicks > restoreSendTick && processor != nullptr)
        listener.setOverlayProgress (processor->getOutgoingSysexProgress());

    if (timerTicks > 20)
        listener.setOverlayBarText ("Restoring bank");

    ++timerTicks;

    if (timerTicks <= restoreRereadTick)
        return;

    timerTicks = 0;
    stopTimer (restoreTimer);
    startBankReceive();
}

//==============================================================================
void BankConversation::writeReceivedBank()
{
    if (bankWriter != nullptr)
        return;

    const MemoryBlock image (bankDump.getRawData(), (size_t) bankDump.getRawDataSize());

    // A dump that nobody waits for any more (it came after its GET gave up)
    // is written, but keeps every slot holding an unsent change.
    lateDump = ! isTimerRunning (receiveTimer);

    if (lateDump)
        replaceUnsentSlots = false;

    // Every slot is checked before anything is written: a damaged slot keeps
    // its file, and so does a slot holding an unsent change unless the user
    // asked for the whole bank (GET).
    damagedInDump = BankImage::damagedSlots (image.getData(), image.getSize());
    keptUnsent.clear();

    // While the marks are lost, any slot may hold an unsent change.
    if (! replaceUnsentSlots)
    {
        const auto marks = unsentSlots.getState();

        for (int slot = 0; slot < BankImage::numSlots; ++slot)
            if ((marks.lost || marks.marks[(size_t) slot]) && ! damagedInDump.contains (slot))
                keptUnsent.add (slot);
    }

    std::array<bool, BankImage::numSlots> skip {}, keptChanges {};
    const bool marksKnown = ! unsentSlots.getState().lost;

    for (auto slot : damagedInDump)
        skip[(size_t) slot] = true;

    // A slot kept for its mark holds the user's change; one kept because
    // the marks are lost may as well hold the old bank.
    for (auto slot : keptUnsent)
        skip[(size_t) slot] = keptChanges[(size_t) slot] = true;

    if (! marksKnown)
        keptChanges = {};

    bankWriter = std::make_unique<WriteHardwareBankToDisk> (bankFolder, image, skip, keptChanges);
    listener.setOverlayBarText ("Writing to disk...");

    WeakReference<BankConversation> self (this);
    bankWriter->launch ([self]
    {
        if (auto* conversation = self.get())
            conversation->finishWritingBank();
    });
}

int BankConversation::clearMarksOfWrittenSlots()
{
    int failed = 0;

    for (int slot = 0; slot < BankImage::numSlots; ++slot)
    {
        if (damagedInDump.contains (slot) || keptUnsent.contains (slot))
            continue;

        // A slot whose file could not be written keeps its old file and flag.
        if (bankWriter->wasWritten (slot))
            unsentSlots.set (slot, false);
        else
            ++failed;
    }

    return failed;
}

void BankConversation::finishWritingBank()
{
    const int failed = clearMarksOfWrittenSlots();

    listener.bankInSyncChanged (failed == 0 && damagedInDump.isEmpty() && keptUnsent.isEmpty());

    // Every slot now holds the instrument's preset: marks that were lost no
    // longer matter.
    if (failed == 0 && damagedInDump.isEmpty() && keptUnsent.isEmpty())
        unsentSlots.settleLostMarks (false);

    if (failed == 0 && damagedInDump.isEmpty())
        bankReceived = true;

    // Cancelled while the files were written: the bank is not saved as a file.
    if (cancelRequested)
        exportAfterReceive = false;

    // The bank read back after a restore ends the restore: a later time-out
    // of an ordinary transfer must not start the bank request again.
    restoreRunning = false;
    replaceUnsentSlots = false;

    // A bank that came after its transfer was reported failed: the page
    // says what it wrote instead.
    const bool late = std::exchange (lateDump, false);

    if (late)
        listener.dismissFailure();

    listener.transferEnded();
    reportWriteFailures (failed, late);
    stopTimer (receiveTimer);
    listener.bankWritten();

    if (processor != nullptr)
        processor->requestGlobal();

    if (exportAfterReceive)
        startTimer (exportTimer, 1);

    bankWriter.reset();
}

void BankConversation::reportWriteFailures (int numFailed, bool late)
{
    StringArray lines;

    if (late)
    {
        lines.add ("BANK RECEIVED AFTER ALL: " + String (BankImage::numSlots - numFailed - damagedInDump.size() - keptUnsent.size())
                     + " SLOTS WRITTEN");

        if (! keptUnsent.isEmpty())
            lines.add ("UNSENT CHANGES KEPT IN SLOTS " + BankImage::describeSlots (keptUnsent).toUpperCase());
    }

    if (! damagedInDump.isEmpty())
        lines.add ("DAMAGED SLOTS IN THE DUMP, NOT WRITTEN: " + BankImage::describeSlots (damagedInDump).toUpperCase());

    if (numFailed > 0)
    {
        const auto why = bankWriter != nullptr ? bankWriter->getFailureReason() : String();
        lines.add ("COULDN'T WRITE " + String (numFailed) + " SLOT FILE" + (numFailed == 1 ? "" : "S")
                     + (why.isNotEmpty() ? ": " + why.toUpperCase() : String()));
    }

    if (const int old = bankWriter != nullptr ? bankWriter->getNumOldSlots() : 0; old > 0 && numFailed > 0)
        lines.add (String (old) + (old == 1 ? " SLOT STILL HOLDS" : " SLOTS STILL HOLD") + " THE OLD BANK");

    if (! lines.isEmpty())
        listener.showFailure (lines.joinIntoString ("\n"));
}

//==============================================================================
// Writing slots and the edit buffer.

bool BankConversation::readSlotImage (int slot, MemoryBlock& image) const
{
    if (! isPositiveAndBelow (slot, BankImage::numSlots))
        return false;

    const auto file = bankFolder.getChildFile (BankImage::slotFileName (slot));

    if (! file.existsAsFile() || ! file.loadFileAsData (image)
         || ! PluginAudioProcessor::isWellFormedPresetImage (static_cast<const uint8*> (image.getData()), image.getSize()))
        return false;

    DuloxSysex::writeSlotHeader (image, slot);
    return true;
}

bool BankConversation::sendPresetToHardware (int slot)
{
    MemoryBlock image;

    if (processor == nullptr || ! readSlotImage (slot, image))
        return false;

    processor->sendSysex (image);
    return true;
}

void BankConversation::sendModifiedSlots()
{
    if (processor == nullptr)
        return;

    if (! processor->canReachInstrument() && unsentSlots.count() > 0 && slotWriteQueue.empty() && ! slotInFlight)
    {
        listener.bankInSyncChanged (false);
        listener.rereadBankFolder();
        listener.showFailure ("NO MIDI OUTPUT: NOTHING SENT\n" + describeUnsent());
        return;
    }

    // The slots go out one every slotWriteInterval, the first at once; a
    // SEND while some are still waiting adds the ones not yet queued.
    for (auto slot : unsentSlots.list())
        if (std::find (slotWriteQueue.begin(), slotWriteQueue.end(), slot) == slotWriteQueue.end()
             && ! (slotInFlight && inFlight.slot == slot))
            slotWriteQueue.push_back (slot);

    if (! isTimerRunning (slotWriteTimer))
        sendNextQueuedSlot();
}

void BankConversation::sendNextQueuedSlot()
{
    // A slot's mark goes only once its image has left whole for an
    // instrument that is still there; until then the next slot waits.
    if (slotInFlight)
    {
        using Arrival = PluginAudioProcessor::Arrival;
        auto arrival = processor->getArrival (inFlight.sent);

        if (arrival == Arrival::underWay && ! processor->canReachInstrument())
            arrival = Arrival::lost;

        if (arrival == Arrival::underWay)
            return;

        slotInFlight = false;

        if (arrival == Arrival::lost)
        {
            stopSendingSlots();
            return;
        }

        unsentSlots.set (inFlight.slot, false);
    }

    while (! slotWriteQueue.empty() && ! slotInFlight)
    {
        const int slot = slotWriteQueue.front();

        if (! unsentSlots.get (slot))
        {
            slotWriteQueue.erase (slotWriteQueue.begin());
            continue;
        }

        if (! processor->canReachInstrument())
        {
            stopSendingSlots();
            return;
        }

        slotWriteQueue.erase (slotWriteQueue.begin());
        MemoryBlock image;

        if (! readSlotImage (slot, image))
        {
            ++slotWriteFailures;
            break;
        }

        inFlight = { slot, processor->sendFollowedSysex (MidiMessage (image.getData(), (int) image.getSize(), 0.0)) };
        slotInFlight = true;
    }

    if (slotWriteQueue.empty() && ! slotInFlight)
    {
        stopTimer (slotWriteTimer);
        finishSendingSlots();
    }
    else if (! isTimerRunning (slotWriteTimer))
    {
        startTimer (slotWriteTimer, slotWriteInterval);
    }
}

void BankConversation::stopSendingSlots()
{
    // The instrument went away: what it did not get keeps its mark, and
    // the user learns how much that is.
    slotWriteQueue.clear();
    slotInFlight = false;
    slotWriteFailures = 0;
    stopTimer (slotWriteTimer);

    listener.bankInSyncChanged (false);
    listener.rereadBankFolder();
    listener.showFailure ("HARDWARE DISCONNECTED\nSEND STOPPED\n" + describeUnsent());
}

String BankConversation::describeUnsent() const
{
    const int unsent = unsentSlots.count();
    return String (unsent) + (unsent == 1 ? " SLOT" : " SLOTS") + " STILL UNSENT";
}

void BankConversation::finishSendingSlots()
{
    const int failed = slotWriteFailures;
    slotWriteFailures = 0;

    listener.bankInSyncChanged (failed == 0);
    listener.rereadBankFolder();

    if (failed > 0)
        listener.showFailure ("COULDN'T SEND " + String (failed) + " SLOT" + (failed == 1 ? "" : "S"));
}

void BankConversation::sendToPanelSound (SysexReader preset)
{
    auto image = preset.getImage();

    if (processor == nullptr
         || ! PluginAudioProcessor::isWellFormedPresetImage (static_cast<const uint8*> (image.getData()), image.getSize()))
        return;

    DuloxSysex::writeLibraryEditBufferHeader (image);
    processor->sendSysex (image);
}

void BankConversation::syncUiFromHardware()
{
    startTimer (syncTimer, 250);
}
