// The standalone app: one window, "Dulox Editor", holding the editor and its
// processor. Only one copy runs at a time; it opens no audio device.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include "SingleInstanceLock.h"
#include "StrandedWindowEvents.h"
#include "TerminationSignals.h"

class DuloxEditorApplication : public juce::JUCEApplication
{
public:
    DuloxEditorApplication() = default;
    ~DuloxEditorApplication() override;

    const juce::String getApplicationName() override      { return "Dulox Editor Standalone"; }
    const juce::String getApplicationVersion() override   { return "1.0.0"; }
    // Only one copy runs all the same: the rule is kept by a lock of the
    // user's own (SingleInstanceLock), not the framework's machine-wide one.
    bool moreThanOneInstanceAllowed() override            { return true; }
    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void anotherInstanceStarted (const juce::String&) override {}
    void systemRequestedQuit() override;

    // The fixed-size main window; it owns the content.
    class MainWindow : public juce::DocumentWindow
    {
    public:
        MainWindow();
        void closeButtonPressed() override;

    private:
        // A close the window system sent that would otherwise wait unseen.
        StrandedWindowEvents strandedEvents { *this };

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainWindow)
    };

private:
    SingleInstanceLock instanceLock { "Dulox Editor Standalone" };
    std::unique_ptr<TerminationSignals> terminationSignals;
    std::unique_ptr<MainWindow> mainWindow;
};
