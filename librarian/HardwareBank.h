// The table of the instrument's 128 preset slots, mirrored as the slot files
// 000.syx .. 127.syx of the "Hardware bank" folder: slot number and name per
// row, the slots changed on the computer and not yet sent, renaming, loading
// a slot with a program change, dragging slots out and dropping presets or
// slots onto it. Row n is always slot n, read from the file named for it:
// other files of the folder (hidden temporary files, other presets) are no
// rows, and a slot without its file is a row shown as missing.
#pragma once

#include "DragAndDropTableListBox.h"
#include "FileSorter.h"
#include "SlantedLabelLookAndFeel.h"
#include "SysexReader.h"
#include "UnsentSlots.h"
#include <array>
#include <atomic>

class PanelLibrarian;

class HardwareBank : public juce::Component,
                     public DragAndDropTableListBoxModel,
                     public juce::MultiTimer
{
public:
    static constexpr int numSlots = DuloxSysex::numSlots;

    // One cell of the table: a label that can be edited in place (the name).
    class ValueCustomComponent : public juce::Component,
                                 public juce::Label::Listener
    {
    public:
        explicit ValueCustomComponent (HardwareBank& owner);
        ~ValueCustomComponent() override;

        void resized() override;
        // The cell takes mouse clicks exactly while its label is being edited.
        void editorShown (juce::Label*, juce::TextEditor&) override;
        void editorHidden (juce::Label*, juce::TextEditor&) override;
        void labelTextChanged (juce::Label*) override;

        void setRowAndColumn (int newRow, int newColumn);

        HardwareBank& owner;
        juce::Label label;
        int row = 0, columnId = 0;
    };

    explicit HardwareBank (PanelLibrarian* owningPage);
    ~HardwareBank() override;

    //==============================================================================
    void paint (juce::Graphics&) override {}
    void resized() override;

    int getNumRows() override;
    void paintRowBackground (juce::Graphics&, int row, int width, int height, bool rowIsSelected) override;
    void paintCell (juce::Graphics&, int, int, int, int, bool) override {}
    juce::Component* refreshComponentForCell (int row, int columnId, bool isRowSelected,
                                              juce::Component* existingComponentToUpdate) override;
    void listWasScrolled() override;
    void cellClicked (int row, int columnId, const juce::MouseEvent&) override;
    void cellDoubleClicked (int row, int columnId, const juce::MouseEvent&) override;
    void returnKeyPressed (int lastRowSelected) override;
    void itemDropped (const SourceDetails& details, int row) override;
    int getColumnAutoSizeWidth (int columnId) override;
    void selectedRowsChanged (int lastRowSelected) override;
    void timerCallback (int timerID) override;
    juce::var getDragSourceDescription (const juce::SparseSet<int>& rowsToDescribe) override;

    //==============================================================================
    void reloadFolder();
    void loadData (const juce::File& folder);
    void loadHardwarePreset (int slot);
    void sendProgramChange (int slot);
    void setPresetName (int slot, const juce::String& name);
    void setRowModified (int slot, bool modified);
    void panelLibrarianAutoSync();
    juce::String getPresetName (int row) const;
    bool rowMatchLoadedFile (int row) const;
    void enterEditing (ValueCustomComponent* cell);
    void exitEditing();
    void createTableXml();
    void presetNameHasChanged();

    // Thread-safe reads for the processor's MIDI thread.
    juce::File getSlotFile (int slot) const;
    juce::String getSlotPresetName (int slot) const;

    // How many slots have their file in the bank folder (at the last reload).
    int getNumSlotFiles() const;

    // Whether a row's slot had no file at the last reload.
    bool isSlotMissing (int row) const;

    // Whether a slot number names one of the instrument's slots and a row.
    bool isSlotRow (int slot) const noexcept;

    //==============================================================================
    PanelLibrarian* librarian = nullptr;
    SlantedLabelLookAndFeel modifiedLook;   // a modified slot's name leans; shared by the cells, which it outlives
    DragAndDropTableListBox table;
    juce::Font nameFont;
    juce::File bankFolder;
    juce::OwnedArray<SysexReader> slotPresets;
    juce::Array<juce::File> slotFiles;
    std::atomic<bool> bankInSync { false };
    UnsentSlots rowModified;
    std::atomic<int> activeRow { -1 };
    std::unique_ptr<juce::XmlElement> tableXml;
    juce::XmlElement* dataList = nullptr;
    int numRows = 0;
    ValueCustomComponent* clickedCell = nullptr;
    std::unique_ptr<juce::Label> statusLabel;
    double progress = 1.0;
    juce::String progressText;
    std::unique_ptr<juce::ProgressBar> progressBar;

    static constexpr int renameMenuTimer = 0;

private:
    void copyPresetsOnto (const juce::StringArray& paths, int row);
    void swapSlots (const std::vector<int>& sources, int row);
    void showCopyFailure();

    // Guards slotPresets and slotFiles against the processor's reads.
    juce::CriticalSection slotLock;
    std::array<bool, numSlots> slotPresent {};

    // The slot files of the folder last read, made once per folder.
    juce::File slotFilesFolder;
    juce::Array<juce::File> slotFilesOfFolder;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HardwareBank)
};
