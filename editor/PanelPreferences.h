// The setup page: the instrument's global settings, the MIDI port choice and
// the editor's options. The instrument's globals are rows of the embedded
// PREFERENCES table, which the page and the processor read with one parser;
// the page makes one menu per row and sends a set-global command when the
// user picks an item. It never decodes replies: the processor stores what the
// instrument reports in the preferences, and recall shows it.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include "ComboboxFuturaFont.h"
#include "PreferencesFile.h"
#include <vector>

class PluginAudioProcessor;
class NumSlider;
class PreferencesComboboxe;

class PanelPreferences : public juce::Component,
                         public juce::MultiTimer,
                         public juce::ComboBox::Listener,
                         public juce::Button::Listener
{
public:
    explicit PanelPreferences (PluginAudioProcessor* processor);
    ~PanelPreferences() override;

    void paint (juce::Graphics& g) override;
    void resized() override {}
    void timerCallback (int timerID) override;
    void comboBoxChanged (juce::ComboBox* comboBox) override;
    void buttonClicked (juce::Button* button) override;

    // Parses the PREFERENCES table into a "DATA" tree: one child per row,
    // typed by the row's Name, every value a string. Doubled quotes are
    // collapsed first; the first header field carries a byte-order mark and so
    // names no column.
    static juce::ValueTree createValueTreeFromCsvBinary (const void* data, int size);

    // The embedded PREFERENCES table, parsed once and shared by every page;
    // read it, never change it.
    static juce::ValueTree getPreferencesTable();

    // Makes one menu per "ComboBox" row of the preferences tree, placed by its
    // row position.
    void addPreferencesFromTree();

    // Refills the port menus from the processor's port lists; a remembered
    // port that is gone stays shown, in red.
    void fillMidiPortCombos();

    // Shows the stored globals, firmware version and CV mapping; does nothing
    // while the guard after a user change runs.
    void recallSettingsFromPrefs();

    // Styles the page's direct children the first time it is called.
    void applyLookAndFeel();

    // Timers: 1 the guard after a change, 2 ask for the globals, 3 ask for
    // the CV mapping.
    static constexpr int guardTimer = 1, globalsRequestTimer = 2, cvMappingRequestTimer = 3;
    static constexpr int guardMilliseconds = 200;

    static const juce::Colour textColour;

    // The children, for the editor and the tests.
    juce::ComboBox* getMidiInputCombo() const noexcept       { return midiInputs.get(); }
    juce::ComboBox* getMidiOutputCombo() const noexcept      { return midiOutputs.get(); }
    juce::ComboBox* getCvMappingCombo (int i) const noexcept { return i == 0 ? cvMapping1.get() : i == 1 ? cvMapping2.get() : cvMapping3.get(); }
    juce::ComboBox* getPortWarningsCombo() const noexcept    { return midiPortWarnings.get(); }
    juce::ComboBox* getEchoCombo() const noexcept            { return echoMidiFromHost.get(); }
    juce::ComboBox* getKnobBehaviourCombo() const noexcept   { return knobBehaviour.get(); }
    juce::Label* getFirmwareLabel() const noexcept           { return firmwareVersion.get(); }
    juce::Label* getEditorVersionLabel() const noexcept      { return editorVersion.get(); }
    juce::ComboBox* getGlobalCombo (const juce::String& name) const;
    const juce::OwnedArray<juce::ComboBox>& getGlobalCombos() const noexcept { return comboboxes; }

    enum class Command { noteCalibrationStart, noteCalibrationStop, pitchCv1V, pitchCv4V,
                         restoreCvCalibration, restoreCvMapping, restoreGlobals };
    juce::ImageButton* getCommandButton (Command c) const noexcept;

    static constexpr const char* makerWebAddress = "https://www.orvomusic.com";
    static constexpr const char* editorVersionNumber = "1.0.0";

    // The version texts: a light grey, 5.5 : 1 on the versions panel.
    static constexpr juce::uint32 versionTextColour = 0xff9c9c9c;

private:
    void sendCvMapping (juce::ComboBox* combo);
    void setPortColour (juce::ComboBox* combo, bool ok);
    void clearHardwareAnswered();
    void portChosen (juce::ComboBox* combo, bool input);

    PluginAudioProcessor* processor;
    juce::ValueTree preferencesTree;
    PreferencesFile* preferences;

    juce::OwnedArray<juce::Label> labels;
    juce::OwnedArray<juce::ComboBox> comboboxes;
    juce::OwnedArray<juce::ImageButton> imageButtons;
    juce::OwnedArray<juce::TextButton> textButtons;
    juce::OwnedArray<juce::Slider> sliders;
    juce::OwnedArray<NumSlider> numSliders;

    ComboboxFuturaFont comboboxFuturaFont;
    bool lookAndFeelApplied = false;

    std::unique_ptr<juce::HyperlinkButton> makerLink;
    std::unique_ptr<juce::ComboBox> cvMapping1, cvMapping2, cvMapping3;
    std::unique_ptr<juce::Label> editorVersion;
    std::unique_ptr<juce::ComboBox> midiOutputs, midiInputs;
    std::unique_ptr<juce::Label> firmwareVersion;
    std::unique_ptr<juce::ComboBox> midiPortWarnings, echoMidiFromHost;
    std::unique_ptr<juce::Label> layoutLabel;
    std::unique_ptr<juce::ComboBox> layoutCombo, knobBehaviour;
    std::unique_ptr<juce::ImageButton> noteCalibrationStart, noteCalibrationStop, pitchCvCalibration1V,
                                       pitchCvCalibration4V, restoreDefaultCvCalibration,
                                       restoreDefaultCvMapping, restoreDefaultGlobalSettings;
    std::unique_ptr<PreferencesComboboxe> preferencesComboboxe;

    juce::Image backgroundImage;

    // The command buttons' pictures, given at the first paint.
    struct ButtonPictures
    {
        juce::ImageButton* button;
        const void* off;
        int offSize;
        const void* on;
        int onSize;
    };

    std::vector<ButtonPictures> buttonPictures;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PanelPreferences)
};
