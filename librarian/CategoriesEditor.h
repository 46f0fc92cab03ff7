// The category editor of the library page: the 32 category names of
// "PresetCategories.xml", shown in the preset table's place.
#pragma once

#include "DragAndDropTableListBox.h"

class PanelLibrarian;

class CategoriesEditor : public juce::Component,
                         public DragAndDropTableListBoxModel
{
public:
    explicit CategoriesEditor (PanelLibrarian* owningPage);
    ~CategoriesEditor() override;

    void resized() override;

    int getNumRows() override                                              { return 0; }
    void paintRowBackground (juce::Graphics&, int, int, int, bool) override {}
    void paintCell (juce::Graphics&, int, int, int, int, bool) override    {}
    void itemDropped (const SourceDetails&, int) override                  {}

    PanelLibrarian* librarian = nullptr;
    DragAndDropTableListBox table;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CategoriesEditor)
};
