// The library page's editor of the 32 category names: a one-column table in
// which a name is renamed in place and written to "PresetCategories.xml" at
// once.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include "DragAndDropTableListBox.h"
#include "PresetCategories.h"
#include "Dialogs.h"

class PanelLibrarian;

class CategoriesEditor : public juce::Component,
                         public DragAndDropTableListBoxModel
{
public:
    explicit CategoriesEditor (PanelLibrarian* librarian);
    ~CategoriesEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    int getNumRows() override;
    void paintRowBackground (juce::Graphics&, int, int, int, bool) override {}
    void paintCell (juce::Graphics&, int, int, int, int, bool) override {}
    juce::Component* refreshComponentForCell (int row, int columnId, bool selected, juce::Component* existing) override;
    juce::var getDragSourceDescription (const juce::SparseSet<int>& rows) override;
    void itemDropped (const SourceDetails&, int) override {}
    void cellClicked (int row, int columnId, const juce::MouseEvent&) override;
    void cellDoubleClicked (int row, int columnId, const juce::MouseEvent&) override;

    void changeName (int n, const juce::String& name);
    void reload();
    void reloadPresetsDisplay();
    void loadData (const juce::File& file);

    // Opens the name editor of a row, as a double click does.
    void editRow (int row);

    class LabelCustomComponent : public juce::Component,
                                 public juce::Label::Listener
    {
    public:
        explicit LabelCustomComponent (CategoriesEditor& owner);
        void resized() override;
        void labelTextChanged (juce::Label*) override;
        void setRowAndColumn (int row, int columnId);

        CategoriesEditor& owner;
        juce::Label label;
        int row = 0, columnId = 1;
    };

    PanelLibrarian* librarian;
    DragAndDropTableListBox table;
    juce::File categoriesFile;
    PresetCategories categories;
    int numRows = 0;

    // The page's menus and questions; an editor without a page (tests) uses
    // the one given here.
    Dialogs* dialogs = nullptr;
    Dialogs& getDialogs();

    // Says that the category file is damaged and where, and offers to put
    // the default list in its place (the damaged file is kept).
    void offerDefaultList();
    bool damageReported = false;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CategoriesEditor)
};
