/*
 * Carries out the bank write. run() first leaves a synced trace file in the folder. It then writes
 * the slot files through BankImage::writeSlotFiles, recording each slot's outcome and the reason
 * for the first failure. Afterwards it counts the slots still holding the old bank and either
 * removes the trace or rewrites it with that count and reason. wasCutShort and describeOldSlots
 * read the trace at a later start. The results of run() are meant to be read after onFinished,
 * which is posted to the message thread.
 */
#include "WriteHardwareBankToDisk.h"
#include "BankImage.h"
#include "WriteFailureReason.h"
#include <fcntl.h>
#include <unistd.h>

using namespace juce;

namespace
{
    // Renames and removals in the folder reach the disk.
    void syncFolder (const File& folder)
    {
        // Opening the directory itself and fsyncing it flushes its entries; if the open fails, the
        // sync is skipped without notice.
        const int fd = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);

        if (fd >= 0)
        {
            ::fsync (fd);
            ::close (fd);
        }
    }

    // These keys are written into the trace here and parsed back by describeOldSlots.
    const char* const oldSlotsKey = "old slots: ";
    const char* const reasonKey = "why: ";

    // The trace is rewritten from scratch each time, and its folder is synced so that its name
    // also reaches the disk.
    bool writeTrace (const File& trace, const String& extra = {})
    {
        const String text ("A bank from the instrument was being written into this folder (started "
                           + Time::getCurrentTime().toISO8601 (true) + ").\n"
                           "While this file is here, the slot files may mix two banks.\n" + extra);
        const auto utf8 = text.toStdString();
        const int fd = ::open (trace.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);

        if (fd < 0)
            return false;

        // A short write or a failed fsync counts as a failure.
        const bool ok = ::write (fd, utf8.data(), utf8.size()) == (ssize_t) utf8.size() && ::fsync (fd) == 0;
        ::close (fd);
        syncFolder (trace.getParentDirectory());
        return ok;
    }
}

WriteHardwareBankToDisk::WriteHardwareBankToDisk (const File& bankFolder, const MemoryBlock& bankImage,
                                                  const std::array<bool, DuloxSysex::numSlots>& skip,
                                                  const std::array<bool, DuloxSysex::numSlots>& keptChanges)
    : Thread ("Writing to disk..."),
      folder (bankFolder),
      image (bankImage),
      skipped (skip),
      kept (keptChanges)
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
    // stopThread runs only when the thread is still alive after the first wait, and it may wait up
    // to another timeoutMs.
    if (! waitForThreadToExit (timeoutMs))
        stopThread (timeoutMs);

    // The result is false for a write that was cut short, and also for one that never ran.
    return ranToEnd;
}

bool WriteHardwareBankToDisk::wasCutShort (const File& bankFolder)
{
    return bankFolder.getChildFile (traceFileName).exists();
}

String WriteHardwareBankToDisk::describeOldSlots (const File& bankFolder)
{
    const auto trace = bankFolder.getChildFile (traceFileName);

    // A missing trace, or one over 4096 bytes, yields no text.
    if (! trace.existsAsFile() || trace.getSize() > 4096)
        return {};

    StringArray lines;
    lines.addLines (trace.loadFileAsString());
    int old = 0;
    String reason;

    for (auto& line : lines)
    {
        // When a key appears more than once, its last line wins.
        if (line.startsWith (oldSlotsKey))
            old = line.fromFirstOccurrenceOf (oldSlotsKey, false, false).getIntValue();
        else if (line.startsWith (reasonKey))
            reason = line.fromFirstOccurrenceOf (reasonKey, false, false).trim();
    }

    // A trace with no count, such as one left by a cut write, gives empty text.
    if (old <= 0)
        return {};

    // For example, 3 old slots with reason "the disk is full" give "3 SLOTS STILL HOLD THE OLD
    // BANK: THE DISK IS FULL".
    auto text = String (old) + (old == 1 ? " SLOT STILL HOLDS" : " SLOTS STILL HOLD") + " THE OLD BANK";

    if (reason.isNotEmpty())
        text << ": " << reason.toUpperCase();

    return text;
}

void WriteHardwareBankToDisk::run()
{
    {
        // The lock covers the whole write and its bookkeeping; the finished callback is posted
        // only after the lock is released.
        const ScopedLock sl (lock);
        const auto trace = folder.getChildFile (traceFileName);

        // A write of no slot changes nothing, the trace of an earlier write included.
        const bool writesAny = std::find (skipped.begin(), skipped.end(), false) != skipped.end();

        // If the folder cannot be created, no trace is tried. A trace that fails to write is only
        // logged, and the slots are still written.
        if (writesAny && folder.createDirectory() && ! writeTrace (trace))
            Logger::writeToLog ("Couldn't mark the bank folder while the bank is written: " + trace.getFullPathName());

        bool cut = false;

        if (writesAny)
        {
            BankImage::writeSlotFiles (folder, image, [this] (int slot, bool ok)
            {
                written[(size_t) slot] = ok;
                // With 128 slots, slot 63 reports about 0.49, and the last slot reports 127/128.
                progress = (double) slot / (double) BankImage::numSlots;

                // Only the first failure's reason is kept.
                if (! ok && failureReason.isEmpty())
                    failureReason = WriteFailureReason::forFolder (folder);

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
                // Once exit is requested, cut stays true, so every later slot is refused and keeps
                // its old file.
                cut = cut || threadShouldExit();
                return ! cut && ! skipped[(size_t) slot];
            });
        }

        numOldSlots = 0;

        // A skipped slot counts as old unless it also holds a kept change.
        for (int slot = 0; slot < BankImage::numSlots; ++slot)
            if (! written[(size_t) slot] && ! (skipped[(size_t) slot] && kept[(size_t) slot]))
                ++numOldSlots;

        // A write that was cut short leaves the trace exactly as it was first written.
        if (writesAny && ! cut)
        {
            // The slot files are on the disk (each was synced before it took
            // its name); once their names are too, the trace goes, unless
            // some slots still hold the old bank: then it says how many, and why.
            syncFolder (folder);

            if (numOldSlots == 0)
                trace.deleteFile();
            else
                writeTrace (trace, oldSlotsKey + String (numOldSlots) + "\n"
                                     + (failureReason.isNotEmpty() ? reasonKey + failureReason + "\n" : String()));

            syncFolder (folder);
        }

        // A write of no slots also counts as having run to the end.
        ranToEnd = ! cut;
    }

    // No callback is posted once exit has been requested, as it is when finish times out.
    if (finished != nullptr && ! threadShouldExit())
        MessageManager::callAsync (finished);
}
