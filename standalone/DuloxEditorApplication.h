// The standalone app: one window, "Dulox Editor", holding the editor and its
// processor. Only one copy runs at a time; it opens no audio device.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class DuloxEditorApplication : public juce::JUCEApplication
{
public:
    DuloxEditorApplication() = default;
    ~DuloxEditorApplication() override;

    const juce::String getApplicationName() override      { return "Dulox Editor Standalone"; }
    const juce::String getApplicationVersion() override   { return "1.0.0"; }
    bool moreThanOneInstanceAllowed() override            { return false; }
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
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainWindow)
    };

private:
    std::unique_ptr<MainWindow> mainWindow;
};
