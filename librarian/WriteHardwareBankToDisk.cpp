#include "WriteHardwareBankToDisk.h"
#include "BankImage.h"
#include <fcntl.h>
#include <unistd.h>

using namespace juce;

namespace
{
    // Renames and removals in the folder reach the disk.
    void syncFolder (const File& folder)
    {
        const int fd = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);

        if (fd >= 0)
        {
            ::fsync (fd);
            ::close (fd);
        }
    }

    bool writeTrace (const File& trace)
    {
        const String text ("A bank from the instrument was being written into this folder (started "
                           + Time::getCurrentTime().toISO8601 (true) + ").\n"
                           "While this file is here, the slot files may mix two banks.\n");
        const auto utf8 = text.toStdString();
        const int fd = ::open (trace.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);

        if (fd < 0)
            return false;

        const bool ok = ::write (fd, utf8.data(), utf8.size()) == (ssize_t) utf8.size() && ::fsync (fd) == 0;
        ::close (fd);
        syncFolder (trace.getParentDirectory());
        return ok;
    }
}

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
    finish();
}

void WriteHardwareBankToDisk::launch (std::function<void()> onFinished)
{
    finished = std::move (onFinished);
    startThread (Thread::Priority::normal);
}

bool WriteHardwareBankToDisk::finish (int timeoutMs)
{
    if (! waitForThreadToExit (timeoutMs))
        stopThread (timeoutMs);

    return ranToEnd;
}

bool WriteHardwareBankToDisk::wasCutShort (const File& bankFolder)
{
    return bankFolder.getChildFile (traceFileName).exists();
}

void WriteHardwareBankToDisk::run()
{
    {
        const ScopedLock sl (lock);
        const auto trace = folder.getChildFile (traceFileName);

        if (folder.createDirectory() && ! writeTrace (trace))
            Logger::writeToLog ("Couldn't mark the bank folder while the bank is written: " + trace.getFullPathName());

        bool cut = false;

        BankImage::writeSlotFiles (folder, image, [this] (int slot, bool ok)
        {
            written[(size_t) slot] = ok;
            progress = (double) slot / (double) BankImage::numSlots;

            if (onSlotWritten)
                onSlotWritten (slot);

            if (const int pause = pauseAfterEachSlot.load(); pause > 0)
                Thread::sleep (pause);
        },
        // Asked to stop (a disk that hangs past the time given): the file
        // being written is finished, the later slots keep their old files,
        // and the trace stays.
        [this, &cut] (int slot)
        {
            cut = cut || threadShouldExit();
            return ! cut && ! skipped[(size_t) slot];
        });

        if (! cut)
        {
            // The slot files are on the disk (each was synced before it took
            // its name); once their names are too, the trace goes.
            syncFolder (folder);
            trace.deleteFile();
            syncFolder (folder);
            ranToEnd = true;
        }
    }

    if (finished != nullptr && ! threadShouldExit())
        MessageManager::callAsync (finished);
}
