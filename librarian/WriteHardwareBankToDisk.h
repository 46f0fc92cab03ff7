// Writes a bank dump received from the instrument into the 128 slot files of
// the bank folder, on its own thread. The page's progress overlay stays up
// while it runs.
//
// A bank half written would pass for the instrument's: the write is let
// finish when the page closes, and while it runs a trace file in the bank
// folder says so. The trace reaches the disk before the first slot file is
// written and goes only once every slot file holds the new bank (or a change
// of the user's that the unsent marks keep), so a write cut short (the
// process killed, the power gone) or left with old slots (a full disk, a
// damaged slot in the dump) is found at the next start. A write that writes
// no slot leaves the folder, and its trace, as they were.
#pragma once

#include <juce_events/juce_events.h>
#include <array>
#include "DuloxSysex.h"
#include <atomic>
#include <functional>

class WriteHardwareBankToDisk : public juce::Thread
{
public:
    // The thread works on its own copies of the folder and the image. Slots
    // marked in skip keep their files; those also marked in keptChanges hold
    // a change of the user's (known by its unsent mark), not an old slot.
    WriteHardwareBankToDisk (const juce::File& bankFolder, const juce::MemoryBlock& bankImage,
                             const std::array<bool, DuloxSysex::numSlots>& skip = {},
                             const std::array<bool, DuloxSysex::numSlots>& keptChanges = {});
    ~WriteHardwareBankToDisk() override;

    // Starts the thread; onFinished runs on the message thread once every
    // file has been written or has failed.
    void launch (std::function<void()> onFinished);

    // Waits for the write to end (the whole bank takes well under a second).
    // Only a write still running after timeoutMs (a disk that hangs) is asked
    // to stop after the file it is writing; its trace then stays. True when
    // every slot was written or tried. The destructor calls it.
    bool finish (int timeoutMs = 10000);

    // The trace of a write under way, in the bank folder (hidden, and no
    // ".syx" file, so never a slot).
    static constexpr const char* traceFileName = ".bank-write-unfinished";

    // Whether a write into this bank folder was cut short: its slot files
    // may mix two banks.
    static bool wasCutShort (const juce::File& bankFolder);

    // What the trace says of a write that ended with old slots ("127 SLOTS
    // STILL HOLD THE OLD BANK: THE DISK IS FULL"); empty for a write that was
    // cut short before it could tell, or none.
    static juce::String describeOldSlots (const juce::File& bankFolder);

    // Once onFinished runs: how many slot files still hold what they held
    // before (not written, and no kept change), and why the first write
    // that failed did ("the disk is full"; empty when none failed).
    int getNumOldSlots() const noexcept             { return numOldSlots; }
    juce::String getFailureReason() const           { return failureReason; }

    void run() override;

    // 0 .. 1 while the files are written.
    double getProgress() const noexcept { return progress; }

    // Called on the writer's thread after each slot's file was written or
    // tried (set before launch).
    std::function<void (int slot)> onSlotWritten;

    // Whether each slot's file was written, once onFinished runs.
    bool wasWritten (int slot) const noexcept { return juce::isPositiveAndBelow (slot, DuloxSysex::numSlots) && written[(size_t) slot]; }

    // For tests: every writer pauses this long after each slot, as a slow
    // disk would hold it (0, no pause, unless a test sets it).
    static void setPauseAfterEachSlot (int milliseconds) noexcept   { pauseAfterEachSlot = milliseconds; }

private:
    juce::CriticalSection lock;
    const juce::File folder;
    const juce::MemoryBlock image;
    std::function<void()> finished;
    std::atomic<double> progress { 0.0 };
    std::atomic<bool> ranToEnd { false };
    std::array<bool, DuloxSysex::numSlots> written {};
    const std::array<bool, DuloxSysex::numSlots> skipped, kept;
    int numOldSlots = 0;
    juce::String failureReason;

    static inline std::atomic<int> pauseAfterEachSlot { 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WriteHardwareBankToDisk)
};
