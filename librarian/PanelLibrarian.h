// The library page, as far as the editor and the processor use it today: the
// loaded preset file, the selector-refresh and instrument-answered flags, the
// preset table over one folder, the table of the instrument's 128 slots and
// the progress overlay the editor hands over. The page itself draws a plain
// panel until the library proper takes its place.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_audio_devices/juce_audio_devices.h>
#include <array>
#include "SysexReader.h"

class PluginAudioProcessor;
class ProgressWindow;

// Orders files by the natural order of their names: numbers inside names
// compare by value (2.syx before 10.syx), letters without regard to case.
struct FileSorter
{
    static int compareElements (const juce::File& a, const juce::File& b)
    {
        return a.getFileName().compareNatural (b.getFileName(), false);
    }
};

// The preset table: one row per preset file of its folder.
class PresetsDisplay : public juce::Component,
                       public juce::TableListBoxModel
{
public:
    PresetsDisplay();
    ~PresetsDisplay() override;

    // Re-reads the rows from currentFolder.
    void reload();
    int getNumRows() override { return numRows; }
    void paintRowBackground (juce::Graphics&, int, int, int, bool) override {}
    void paintCell (juce::Graphics&, int, int, int, int, bool) override {}
    void resized() override { table.setBounds (getLocalBounds()); }

    juce::File currentFolder;
    int activeRow = -1;
    std::unique_ptr<juce::XmlElement> tableXml;
    juce::XmlElement* dataElement = nullptr;   // children "ITEM", each with "path"
    int numRows = 0;
    juce::TableListBox table;
};

// The table of the instrument's 128 preset slots, one slot file each.
class HardwareBank : public juce::Component,
                     public juce::Timer
{
public:
    static constexpr int numSlots = 128;

    HardwareBank (class PanelLibrarian* owner, PluginAudioProcessor* processor);
    ~HardwareBank() override;

    // Makes the slot active and loads its file (without sending it).
    void loadHardwarePreset (int slot);
    // Makes the slot active, switches the instrument to it and asks for its
    // preset a moment later (unless the slot was changed here, or in Logic).
    void sendProgramChange (int slot);
    void setPresetName (int slot, const juce::String& name);
    void setRowModified (int slot, bool modified);
    void panelLibrarianAutoSync();
    void reloadFolder();

    void timerCallback() override;
    void resized() override;

    juce::File bankFolder;
    juce::Array<juce::File> slotFiles;
    juce::OwnedArray<SysexReader> slotPresets;
    std::array<bool, numSlots> rowModified {};
    bool bankInSync = false;
    int activeRow = -1;
    int numRows = 0;
    std::unique_ptr<juce::Label> statusLabel;

private:
    PanelLibrarian* librarian;
    PluginAudioProcessor* processor;
};

class PanelLibrarian : public juce::Component,
                       public juce::Button::Listener
{
public:
    explicit PanelLibrarian (PluginAudioProcessor* processor);
    ~PanelLibrarian() override;

    void applyLookAndFeel();
    void display();
    void connectToHardware();

    // Called by the processor's dispatcher on the MIDI thread; only flags are
    // set here and command messages posted.
    void handleIncomingMidiMessage (juce::MidiInput* source, const juce::MidiMessage& message);
    void handleCommandMessage (int command) override;

    void setRowActive (int slot, int presetRow);
    void sendToPanelSound (const juce::File& presetFile);
    void sendToPanelSound (SysexReader preset);
    void autoSync();

    void buttonClicked (juce::Button*) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    PluginAudioProcessor* processor;
    juce::PropertiesFile* preferences;
    juce::File currentPresetFile;
    std::atomic<bool> refreshSelectors { false };
    std::atomic<bool> hardwareAnswered { false };
    std::atomic<bool> bankReceived { false };
    std::atomic<bool> cancelRequested { false };
    std::atomic<bool> restoreRunning { false };
    std::unique_ptr<ProgressWindow> progressWindow;
    bool lookAndFeelApplied = false;

    std::unique_ptr<PresetsDisplay> presetsDisplay;
    std::unique_ptr<HardwareBank> hardwareBank;
    std::unique_ptr<juce::ToggleButton> autoSend_k;
    std::unique_ptr<juce::TextButton> getBank_k;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PanelLibrarian)
};
