#include "WriteHardwareBankToDisk.h"
#include "BankImage.h"

using namespace juce;

WriteHardwareBankToDisk::WriteHardwareBankToDisk (const File& bankFolder, const MemoryBlock& bankImage)
    : ThreadWithProgressWindow ("Writing to disk...", true, false, 10000, {}, nullptr),
      folder (bankFolder),
      image (bankImage)
{
}

WriteHardwareBankToDisk::~WriteHardwareBankToDisk() = default;

void WriteHardwareBankToDisk::run()
{
    const ScopedLock sl (lock);

    filesWritten = BankImage::writeSlotFiles (folder, image, [this] (int slot, bool ok)
    {
        written[(size_t) slot] = ok;
        setProgress ((double) slot / (double) BankImage::numSlots);
    });
}

void WriteHardwareBankToDisk::launch (std::function<void()> onFinished)
{
    finished = std::move (onFinished);
    launchThread (Thread::Priority::normal);
}

void WriteHardwareBankToDisk::threadComplete (bool)
{
    if (finished)
        finished();
}
