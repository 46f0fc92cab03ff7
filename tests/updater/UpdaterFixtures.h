// Shared helpers of the updater tests: firmware archives and images built in
// the test, a scaled clock, a callback that records what the runner reports,
// and a message-loop pump.
#pragma once

#include "FirmwareUpdater.h"
#include "UpdaterClock.h"
#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace UpdaterTest
{
    juce::String builtInDefinitions();

    juce::String sha256Hex (const juce::MemoryBlock&);

    // An image of about this many bytes made of System Exclusive messages.
    juce::MemoryBlock makeImage (size_t bytes);

    // A zip with these entries, in order.
    void writeZip (const juce::File&, const std::vector<std::pair<juce::String, juce::MemoryBlock>>& entries);

    // A valid archive "dulox-fw-<version>.ofw" in the folder holding the image
    // "dulox-fw-<version>.syx" and its digest list; returns the archive.
    juce::File writeFirmwareArchive (const juce::File& folder, const juce::String& version, const juce::MemoryBlock& image);

    juce::MemoryBlock text (const juce::String&);

    // Pumps the message loop until the condition holds or the time is up.
    bool pumpUntil (std::function<bool()> condition, int timeoutMs = 10000);

    // Shrinks every wait of the updater for the test's life and gives the
    // port selector a fresh start.
    struct ScaledClock
    {
        explicit ScaledClock (double scale);
        ~ScaledClock();
    };

    // Records every report of the runner (they arrive on the message thread).
    struct RecordingCallback : FirmwareUpdaterCallback
    {
        void stateChanged (juce::String previous, juce::String next) override;
        void updateTextField (juce::String name, juce::String text, bool visible) override;
        void updateButton (juce::String name, juce::String text, bool enabled) override;
        void print (juce::String text) override;
        void downloadingProgress (double progress) override;

        juce::StringArray states;                  // every state entered, in order
        std::map<juce::String, juce::String> texts; // last text per component
        std::map<juce::String, bool> buttonsEnabled;
        std::vector<double> progress;
        juce::StringArray printed;
    };

    // An updater over a definitions text and firmware folders.
    std::unique_ptr<FirmwareUpdater> makeUpdater (const juce::String& definitions, const juce::StringArray& folders = {},
                                                  FirmwareUpdaterCallback* callback = nullptr,
                                                  const juce::String& device = "Dulox");
}
