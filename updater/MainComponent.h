// The updater's window: the device's name and firmware versions, the
// instructions of the current state, the install/cancel button and the
// download progress. Its constructor starts the whole updater: it chooses the
// definitions, builds the runner with the firmware folders, fills its lists
// and, as its last act, starts the runner thread.
#pragma once

#include "FirmwareArchiveScan.h"
#include "FirmwareUpdater.h"
#include "UpdaterDialogs.h"
#include <juce_gui_basics/juce_gui_basics.h>

class MainComponent : public juce::Component,
                      public FirmwareUpdaterCallback,
                      public juce::Button::Listener,
                      public juce::ComboBox::Listener,
                      public juce::LookAndFeel_V2
{
public:
    // Where the window looks for definitions and firmware: the user's Desktop
    // and the program's resources folder (on Linux the executable's folder,
    // whose "dist" folder holds the firmware shipped with the program).
    struct Places
    {
        juce::File desktop, resources;
        static Places standard();
    };

    explicit MainComponent (const juce::String& deviceName,
                            UpdaterDialogs& dialogs = UpdaterDialogs::standard(),
                            Places places = Places::standard());
    ~MainComponent() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    void stateChanged (juce::String previousState, juce::String newState) override;
    void updateTextField (juce::String componentName, juce::String text, bool visible) override;
    void updateButton (juce::String componentName, juce::String text, bool enabled) override;
    void print (juce::String text) override;
    void downloadingProgress (double progress) override;

    juce::Font getComboBoxFont (juce::ComboBox&) override;
    void drawPopupMenuItem (juce::Graphics&, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                            bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                            const juce::String& shortcutKeyText, const juce::Drawable* icon,
                            const juce::Colour* textColour) override;

    void buttonClicked (juce::Button*) override;
    void comboBoxChanged (juce::ComboBox*) override;

    static juce::Font getFont (float height);

    // The user asks to quit: from the erase until the instrument answers
    // from its new firmware the dialogs ask first; quitNow runs when the answer is to quit (at once
    // otherwise), after the runner has stopped at the next packet.
    void quitRequested (std::function<void()> quitNow);

    FirmwareUpdater* getUpdater() const     { return updater.get(); }

    // True from the start until the archives have been checked and the
    // window has taken them (or the start failed).
    bool isCheckingArchives() const         { return archiveScan != nullptr && ! archivesTaken; }
    bool areComboBoxesEnabled() const       { return comboBoxesEnabled; }

private:
    struct DefaultLookAndFeel;

    void startUpdater (UpdaterDialogs&, const Places&);
    void archivesChecked (FirmwareUpdater::CollectedArchives&&);

    UpdaterDialogs& quitDialogs;

    juce::String deviceName;
    std::unique_ptr<FirmwareUpdater> updater;
    bool comboBoxesEnabled = false;
    double installProgress = 0;
    std::unique_ptr<juce::LookAndFeel> defaultLookAndFeel;

    juce::Label instructionsField;
    juce::ProgressBar progressBar { installProgress };
    juce::Label deviceLabel, titleLabel, installedVersionCaption, availableVersionCaption,
                installedVersionField, availableVersionField, installingLabel;
    juce::TextButton installCancelButton;
    juce::Label midiInputCaption, midiOutputCaption;
    juce::ComboBox midiInputsBox, midiOutputsBox;
    juce::Label firmwareVersionCaption;
    juce::ComboBox firmwareVersionsBox;

    juce::Image logoImage;

    // Declared last: deleted first, so it never reaches a half-deleted window.
    std::unique_ptr<FirmwareArchiveScan> archiveScan;
    bool archivesTaken = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainComponent)
};
