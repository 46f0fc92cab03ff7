// Writes a bank dump received from the instrument into the 128 slot files of
// the bank folder, on its own thread, behind a small progress window.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <array>
#include <functional>

class WriteHardwareBankToDisk : public juce::ThreadWithProgressWindow
{
public:
    // The thread works on its own copies of the folder and the image.
    WriteHardwareBankToDisk (const juce::File& bankFolder, const juce::MemoryBlock& bankImage);
    ~WriteHardwareBankToDisk() override;

    void run() override;

    // Starts the thread behind its window; onFinished runs on the message
    // thread once the thread has ended.
    void launch (std::function<void()> onFinished);

    int getNumFilesWritten() const noexcept { return filesWritten; }

    // Whether each slot's file was written, once the thread has ended.
    bool wasWritten (int slot) const noexcept { return juce::isPositiveAndBelow (slot, 128) && written[(size_t) slot]; }

private:
    void threadComplete (bool userPressedCancel) override;

    juce::CriticalSection lock;
    const juce::File folder;
    const juce::MemoryBlock image;
    std::function<void()> finished;
    std::atomic<int> filesWritten { 0 };
    std::array<bool, 128> written {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WriteHardwareBankToDisk)
};
