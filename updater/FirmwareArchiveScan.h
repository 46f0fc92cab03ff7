// Collects and checks the firmware archives on a thread of its own, so the
// window shows at once while the archives are read. What was found goes to
// the owner's callback on the message thread, unless the owner has gone by
// then. Deleting the scan stops it between two archives and waits for it.
#pragma once

#include "FirmwareUpdater.h"
#include <juce_gui_basics/juce_gui_basics.h>

class FirmwareArchiveScan : private juce::Thread
{
public:
    using Found = std::function<void (FirmwareUpdater::CollectedArchives&&)>;

    // Starts at once. The callback runs on the message thread, and only while
    // the owner exists.
    FirmwareArchiveScan (juce::Component& owner, const juce::String& deviceName,
                         const juce::StringArray& places, Found found);
    ~FirmwareArchiveScan() override;

private:
    void run() override;

    const juce::Component::SafePointer<juce::Component> owner;
    const juce::String deviceName;
    const juce::StringArray places;
    const Found found;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FirmwareArchiveScan)
};
