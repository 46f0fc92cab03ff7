// Writes a bank dump received from the instrument into the 128 slot files of
// the bank folder, on its own thread. The page's progress overlay stays up
// while it runs.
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
    // marked in skip keep their files.
    WriteHardwareBankToDisk (const juce::File& bankFolder, const juce::MemoryBlock& bankImage,
                             const std::array<bool, DuloxSysex::numSlots>& skip = {});
    ~WriteHardwareBankToDisk() override;

    // Starts the thread; onFinished runs on the message thread once every
    // file has been written or has failed. Destroying the writer stops it
    // after the file it is writing: it never waits for more than that.
    void launch (std::function<void()> onFinished);

    void run() override;

    // 0 .. 1 while the files are written.
    double getProgress() const noexcept { return progress; }

    // Called on the writer's thread after each slot's file was written or
    // tried (set before launch).
    std::function<void (int slot)> onSlotWritten;

    // Whether each slot's file was written, once onFinished runs.
    bool wasWritten (int slot) const noexcept { return juce::isPositiveAndBelow (slot, DuloxSysex::numSlots) && written[(size_t) slot]; }

private:
    juce::CriticalSection lock;
    const juce::File folder;
    const juce::MemoryBlock image;
    std::function<void()> finished;
    std::atomic<double> progress { 0.0 };
    std::array<bool, DuloxSysex::numSlots> written {};
    const std::array<bool, DuloxSysex::numSlots> skipped;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WriteHardwareBankToDisk)
};
