// The preset table of the library page: the presets of the folder chosen in
// the folder tree. This is its frame: the table, the fields the page drives,
// and the reload the page calls; listing and editing come with the table's
// own work.
#pragma once

#include "DragAndDropTableListBox.h"
#include "SysexReader.h"

class PanelLibrarian;

class PresetsDisplay : public juce::Component,
                       public DragAndDropTableListBoxModel
{
public:
    explicit PresetsDisplay (PanelLibrarian* owningPage);
    ~PresetsDisplay() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    int getNumRows() override                                              { return numRows; }
    void paintRowBackground (juce::Graphics&, int, int, int, bool) override {}
    void paintCell (juce::Graphics&, int, int, int, int, bool) override    {}
    void itemDropped (const SourceDetails&, int) override                  {}

    void reload();
    void sortOrderChanged (int newSortColumnId, bool isForwards) override;

    PanelLibrarian* librarian = nullptr;
    DragAndDropTableListBox table;
    juce::File currentFolder, presetsLibraryFolder;
    juce::OwnedArray<SysexReader> presets;
    juce::SparseSet<int> savedSelection;
    juce::String searchText;
    bool searchSubfolders = false;
    bool bankDragHover = false;
    int numRows = 0;
    int activeRow = -1;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetsDisplay)
};
