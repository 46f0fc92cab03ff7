#include "WriteHardwareBankToDisk.h"
#include "BankImage.h"

using namespace juce;

WriteHardwareBankToDisk::WriteHardwareBankToDisk (const File& bankFolder, const MemoryBlock& bankImage)
    : Thread ("Writing to disk..."),
      folder (bankFolder),
      image (bankImage)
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
        });
    }

    if (finished != nullptr)
        MessageManager::callAsync (finished);
}
