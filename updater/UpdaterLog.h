// The updater's log: one file per device, "ofu-" and the device name in lower
// case without blanks, in the folder "Orvo Firmware Updater" of the logs
// folder (on Linux the XDG configuration folder). Every line carries the local
// time; ofu_log may be called from any thread.
#pragma once

#include <juce_core/juce_core.h>

namespace UpdaterLog
{
    constexpr juce::int64 maxInitialSize = 1024 * 1024;

    // The file the logger for this device writes.
    juce::File fileFor (const juce::String& deviceName);

    // Creates the logger (trimming an oversized file and writing the start
    // banner); a logger created before is replaced.
    void create (const juce::String& deviceName);

    // Releases the logger; from then on ofu_log drops its lines. A line being
    // written meanwhile is completed first.
    void release();
}

void ofu_log (const juce::String& message);
