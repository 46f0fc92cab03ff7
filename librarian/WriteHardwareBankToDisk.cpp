#include "WriteHardwareBankToDisk.h"
#include "BankImage.h"

using namespace juce;

WriteHardwareBankToDisk::WriteHardwareBankToDisk (const File& bankFolder, const MemoryBlock& bankImage,
                                                  const std::array<bool, DuloxSysex::numSlots>& skip)
    : Thread ("Writing to disk..."),
      folder (bankFolder),
      image (bankImage),
      skipped (skip)
{
}

WriteHardwareBankToDisk::~WriteHardwareBankToDisk()
{
    stopThread (10000);
}

void WriteHardwareBankToDisk::launch (std::function<void()> onFinished)
{
    finished = std::move (onFinished);
    startThread (Thread::Priority::normal);
}

void WriteHardwareBankToDisk::run()
{
    {
        const ScopedLock sl (lock);

        BankImage::writeSlotFiles (folder, image, [this] (int slot, bool ok)
        {
            written[(size_t) slot] = ok;
            progress = (double) slot / (double) BankImage::numSlots;

            if (onSlotWritten)
                onSlotWritten (slot);
        },
        // Asked to stop (the page closes): the file being written is
        // finished, the later slots keep their old files.
        [this] (int slot) { return ! threadShouldExit() && ! skipped[(size_t) slot]; });
    }

    if (finished != nullptr && ! threadShouldExit())
        MessageManager::callAsync (finished);
}
