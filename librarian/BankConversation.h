// The System Exclusive conversation with the instrument about its bank of
// 128 preset slots, without a window: connecting, receiving the whole bank
// into the slot files of the bank folder, sending changed slots back,
// restoring a bank image, following the instrument after a program change
// and the check that offers to read an incomplete bank. It paces all this
// with its own timers and tells a listener (the library page) what to show.
//
// Threads: handleIncomingMidiMessage runs on the MIDI input thread; it notes
// that the instrument answered (hardwareAnswered, and receivedBytes for the
// globals reply) and posts a copy of the replies it acts on; everything else
// runs on the message thread, and so does every call to the listener.
#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include "SysexReader.h"
#include "UnsentSlots.h"
#include "PluginProcessor.h"
#include <atomic>
#include <functional>
#include <vector>

class WriteHardwareBankToDisk;

class BankConversation : private juce::MultiTimer,
                         private juce::MessageListener
{
public:
    // What the conversation asks its owner to show or do.
    struct Listener
    {
        virtual ~Listener() = default;

        // The status text over the bank table.
        virtual void showStatus (const juce::String& text) = 0;
        virtual void setStatusText (const juce::String& text) = 0;      // the text only, shown or not
        virtual void resetStatus (const juce::String& text) = 0;        // text, hidden, unless a failure is shown
        virtual void hideStatus() = 0;                                   // unless a failure is shown
        virtual void showFailure (const juce::String& text) = 0;        // stays until the user acts
        virtual void dismissFailure() = 0;

        // The progress overlay.
        virtual void showOverlay (bool shouldBeVisible) = 0;
        virtual void setOverlayMessage (const juce::String& text) = 0;
        virtual void setOverlayBarText (const juce::String& text) = 0;  // assigned and shown
        virtual void storeOverlayBarText (const juce::String& text) = 0; // assigned, shown at the next tick
        virtual void setOverlayProgress (double value) = 0;
        virtual void showOverlayPercentage() = 0;

        // The bank table: empty while the bank is requested; reread; a
        // transfer ended (status and overlay hidden, the table reread);
        // whether it agrees with the instrument.
        virtual void bankRequested() = 0;
        virtual void rereadBankFolder() = 0;
        virtual void transferEnded() = 0;
        virtual void bankInSyncChanged (bool inSync) = 0;

        // A whole bank was written into the slot files.
        virtual void bankWritten() = 0;

        // The bank received for EXPORT is ready to be saved as a file.
        virtual void bankReadyToSave() = 0;

        // The slot files are incomplete: offer to read the bank.
        virtual void incompleteBankFound() = 0;

        // The slot the bank table shows as the instrument's, -1 for none.
        virtual int getActiveSlot() = 0;
    };

    // Timers.
    enum TimerIds
    {
        connectTimer = 1,      // one tick after GET: request the bank or report no answer
        syncTimer = 2,         // asks for the active slot's preset after a program change
        receiveTimer = 3,      // progress and time-out of a bank receive
        exportTimer = 4,       // saves a received bank as a file
        bankCheckTimer = 5,    // offers to read the bank when the slot files are incomplete
        restoreTimer = 6,      // paces a bank restore
        slotWriteTimer = 9     // paces the slot writes of SEND
    };

    static constexpr int receiveTimeOutTicks = 30;
    static constexpr int restoreSendTick = 1;
    static constexpr int restoreRereadTick = 100;

    // One slot write every 250 ms: a 381-byte write takes about 122 ms on a
    // 31250-baud MIDI cable, and the instrument stores each slot in its flash
    // memory before it takes the next (a restore of 128 slots is read back
    // only 25 s later, about 200 ms a slot).
    static constexpr int slotWriteInterval = 250;

    BankConversation (PluginAudioProcessor* processor, const juce::File& bankFolder, Listener& listener);
    ~BankConversation() override;

    // MIDI input thread: a message from the instrument.
    void handleIncomingMidiMessage (const juce::MidiMessage& message);

    // Message thread.
    void connectToHardware();
    void startBankReceive();                       // GET (the user agreed to replace unsent slots)
    void startReceiveForExport();                  // EXPORT while the instrument answers
    void startRestore (const juce::MemoryBlock& bankImage);   // an intact bank image
    void sendModifiedSlots();
    bool sendPresetToHardware (int slot);
    void sendToPanelSound (SysexReader preset);
    void syncUiFromHardware();

    // Every cancel of a bank transfer ends here (the progress overlay's
    // Cancel, through the processor's cancel): what still arrives for the
    // transfer changes nothing, and a restore stops.
    void transferCancelled();

    void setBankDump (const juce::MemoryBlock& image);

    // The timers, by id (public so a test can step time).
    void timerCallback (int timerID) override;
    using juce::MultiTimer::isTimerRunning;
    using juce::MultiTimer::startTimer;
    using juce::MultiTimer::stopTimer;
    using juce::MultiTimer::getTimerInterval;

    //==============================================================================
    std::atomic<bool> exportAfterReceive { false };
    std::atomic<bool> restoreRunning { false };
    std::atomic<bool> hardwareAnswered { false };
    std::atomic<bool> cancelRequested { false };
    std::atomic<bool> bankCheckDone { false };
    std::atomic<bool> bankReceived { false };
    std::atomic<int> receivedBytes { 0 };
    juce::MidiMessage bankDump;
    int timerTicks = 0;

    // The marks of the slots holding unsent changes (the bank folder's).
    UnsentSlots unsentSlots;

    // How long the conversation's end waits for a bank being written before
    // it stops the writer (whose trace then stays, to be told at the next
    // start).
    int bankWriteEndWaitMs = 10000;

private:
    struct ReplyMessage;

    void handleMessage (const juce::Message&) override;
    void handleReply (const juce::MidiMessage& reply);
    void requestBank();
    void receiveTimerTick();
    void restoreTimerTick();
    void writeReceivedBank();
    void finishWritingBank();
    int clearMarksOfWrittenSlots();          // returns how many slot files were not written
    void reportWriteFailures (int numFailed, bool late);
    void sendNextQueuedSlot();
    void stopSendingSlots();
    void finishSendingSlots();
    juce::String describeUnsent() const;
    bool readSlotImage (int slot, juce::MemoryBlock& image) const;
    int countSlotFiles() const;
    bool bankFolderIncomplete() const;

    PluginAudioProcessor* const processor;
    const juce::File bankFolder;
    Listener& listener;

    std::unique_ptr<WriteHardwareBankToDisk> bankWriter;

    // The slots a received bank left alone: damaged in the dump, or holding
    // a change not yet sent (a receive for EXPORT keeps those).
    juce::Array<int> damagedInDump, keptUnsent;
    bool replaceUnsentSlots = true;

    // The bank being written came when no receive waited for it.
    bool lateDump = false;

    // SEND's slots still to go out, the one on its way to the instrument,
    // and how many could not be sent.
    std::vector<int> slotWriteQueue;

    struct SlotOnItsWay
    {
        int slot = -1;
        PluginAudioProcessor::FollowedSysex sent;
    };

    SlotOnItsWay inFlight;
    bool slotInFlight = false;
    int slotWriteFailures = 0;

    JUCE_DECLARE_WEAK_REFERENCEABLE (BankConversation)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BankConversation)
};
