/*
 * Holds the one process-wide FileLogger behind a read-write lock. create and release swap the
 * pointer under the write lock, while ofu_log formats and writes under the read lock.
 */
#include "UpdaterLog.h"

using namespace juce;

namespace
{
    // Guards the pointer: releasing waits for a line that is being written, and
    // a line that starts after the release finds no logger.
    ReadWriteLock& loggerLock()
    {
        static ReadWriteLock lock;
        return lock;
    }

    std::unique_ptr<FileLogger> _logger;
}

File UpdaterLog::fileFor (const String& deviceName)
{
    return FileLogger::getSystemLogFileFolder()
               .getChildFile ("Orvo Firmware Updater")
               .getChildFile ("ofu-" + deviceName.toLowerCase().removeCharacters (" "));
}

void UpdaterLog::create (const String& deviceName)
{
    const auto file = fileFor (deviceName);
    auto logger = std::make_unique<FileLogger> (file, "Orvo Firmware Updater for " + deviceName + " v1.0.0", maxInitialSize);

    // The old logger is moved out under the lock and destroyed only when this function returns,
    // after the lock has been released, so closing its file does not block logging threads.
    std::unique_ptr<FileLogger> previous;

    {
        const ScopedWriteLock sl (loggerLock());
        previous = std::exchange (_logger, std::move (logger));
    }
}

void UpdaterLog::release()
{
    std::unique_ptr<FileLogger> previous;

    {
        const ScopedWriteLock sl (loggerLock());
        previous = std::move (_logger);
    }
}

void ofu_log (const String& message)
{
    const ScopedReadLock sl (loggerLock());

    if (_logger == nullptr)
        return;

    // Each line begins with the local time as year-month-day, T, hours:minutes:seconds, then " -
    // ".
    const auto line = Time::getCurrentTime().formatted ("%Y-%m-%dT%H:%M:%S - ") + message;
    _logger->logMessage (line);
}
