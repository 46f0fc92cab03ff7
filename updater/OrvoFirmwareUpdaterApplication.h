// The firmware updater program: one window for one device model, one copy
// running at a time for each user.
#pragma once

#include "UpdaterInstanceLock.h"
#include <juce_gui_basics/juce_gui_basics.h>

class OrvoFirmwareUpdaterApplication : public juce::JUCEApplication
{
public:
    static constexpr const char* deviceName = "Dulox";

    OrvoFirmwareUpdaterApplication() = default;

    const juce::String getApplicationName() override       { return "Dulox Firmware Updater"; }
    const juce::String getApplicationVersion() override    { return "1.0.0"; }
    // One copy per user, kept by UpdaterInstanceLock (the framework's own
    // check uses a lock file shared by every user of the machine).
    bool moreThanOneInstanceAllowed() override             { return true; }

    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void anotherInstanceStarted (const juce::String&) override {}
    void systemRequestedQuit() override;

    class MainWindow : public juce::DocumentWindow
    {
    public:
        MainWindow (const juce::String& title, const juce::String& device);
        void closeButtonPressed() override;
    };

private:
    std::unique_ptr<UpdaterInstanceLock> instanceLock;
    std::unique_ptr<MainWindow> mainWindow;
};
