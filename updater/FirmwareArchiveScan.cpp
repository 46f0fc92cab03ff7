#include "FirmwareArchiveScan.h"
#include "UpdaterLog.h"

using namespace juce;

FirmwareArchiveScan::FirmwareArchiveScan (Component& o, const String& device, const StringArray& p, Found f)
    : Thread ("FirmwareArchiveScan"),
      owner (&o),
      deviceName (device),
      places (p),
      found (std::move (f))
{
    startThread();
}

FirmwareArchiveScan::~FirmwareArchiveScan()
{
    // The work of one archive is bounded, so the thread ends soon; it is
    // never killed, as it may hold the log's lock.
    signalThreadShouldExit();
    waitForThreadToExit (-1);
}

void FirmwareArchiveScan::run()
{
    auto collected = std::make_shared<FirmwareUpdater::CollectedArchives> (
        FirmwareUpdater::collectArchives (deviceName, places, [this] { return threadShouldExit(); }));

    if (threadShouldExit())
        return;

    ofu_log ("Firmware archives checked: " + String ((int) collected->archives.size()) + " usable, "
             + String ((int) collected->refused.size()) + " refused");

    // The owner's pointer is read only on the message thread; it turns null
    // when the owner is deleted, before a message posted now can arrive.
    MessageManager::callAsync ([safe = owner, collected, callback = found]
    {
        if (safe != nullptr)
            callback (std::move (*collected));
    });
}
