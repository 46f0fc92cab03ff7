// The preset table of the library page: the presets of one folder of the
// library (optionally with its subfolders), filtered by the page's search
// text, in two columns (category, name). It loads presets on double click,
// edits names and categories in place, copies, pastes and deletes presets and
// takes drops of presets, bank slots and outside preset files.
#pragma once

#include <atomic>

#include <juce_gui_basics/juce_gui_basics.h>
#include "DragAndDropTableListBox.h"
#include "Dialogs.h"
#include "PresetCategories.h"
#include "SysexReader.h"
#include <functional>

class PanelLibrarian;

class PresetsDisplay : public juce::Component,
                       public DragAndDropTableListBoxModel,
                       public juce::MultiTimer
{
public:
    explicit PresetsDisplay (PanelLibrarian* librarian);
    ~PresetsDisplay() override;

    //==============================================================================
    void reload();
    void loadData (const juce::File& folder);

    // Filters the presets read by the last load with a new search text,
    // without reading the folder again.
    void applySearch (const juce::String& text);

    // Builds the rows from the presets read by the last load and sorts them
    // as the page's sort buttons say.
    void rebuildRows();
    void resort();

    int getNumRows() override;
    void sortOrderChanged (int columnId, bool forwards) override;
    juce::String getAttributeNameForColumnId (int columnId) const;
    int getColumnAutoSizeWidth (int columnId) override;
    void presetNameHasChanged();
    bool rowMatchLoadedFile (int fileId);
    juce::String getPresetName (int fileId);
    int getCategoryId (int fileId);

    // The row at a table position, or null.
    juce::XmlElement* getRow (int row) const;
    int getFileId (int row) const;

    // The row that shows the file at that path (with or without the dot of
    // the maker's folder), or -1.
    int findRowForPath (const juce::String& path) const;

    // The paths of the selected rows, in row order, then those of selected
    // presets that the search hides for now.
    juce::StringArray getSelectedPaths() const;

    //==============================================================================
    void paint (juce::Graphics&) override;
    void resized() override;
    void paintRowBackground (juce::Graphics&, int row, int width, int height, bool selected) override;
    void paintCell (juce::Graphics&, int, int, int, int, bool) override {}
    juce::Component* refreshComponentForCell (int row, int columnId, bool selected, juce::Component* existing) override;
    void cellClicked (int row, int columnId, const juce::MouseEvent&) override;
    void cellDoubleClicked (int row, int columnId, const juce::MouseEvent&) override;
    void backgroundClicked (const juce::MouseEvent&) override;
    void deleteKeyPressed (int lastRowSelected) override;
    void returnKeyPressed (int lastRowSelected) override;
    void selectedRowsChanged (int lastRowSelected) override;
    void timerCallback (int timerId) override;
    juce::var getDragSourceDescription (const juce::SparseSet<int>& rows) override;
    void modifierKeysChanged (const juce::ModifierKeys&) override {}

    void itemDragEnter (const SourceDetails&, int row) override;
    void itemDragMove (const SourceDetails&, int row) override;
    void itemDragExit (const SourceDetails&, int row) override;
    void itemDropped (const SourceDetails&, int row) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    //==============================================================================
    class CategoryColumnCustomComponent;
    class ValueCustomComponent;

    void pastePresets();
    void enterEditing (ValueCustomComponent* cell);
    void exitEditing();
    void setPresetName (int fileId, const juce::String& newName);
    void setCategoryId (int row, int categoryIndex);

    // Renames, reloads and selects the renamed row alone.
    void renameAndSelect (int fileId, const juce::String& newName);

    // Copies a preset from outside the shown folder into it under a free name
    // ("Untitled" when the name is empty). Returns the new file, or a failed
    // result.
    juce::Result copyIntoCurrentFolder (const juce::File& source, const juce::String& baseName);

    // Asks, then moves the selected presets to the desktop trash.
    void deleteSelectedPresets();

    //==============================================================================
    juce::Font tableFont;
    PanelLibrarian* librarian;
    std::unique_ptr<juce::LookAndFeel> categoryCellLook;   // shared by the category cells, which it outlives
    DragAndDropTableListBox table;
    juce::File currentFolder, dataFolder, presetsLibraryFolder;
    juce::OwnedArray<SysexReader> presets;
    juce::Array<juce::File> presetFiles;
    juce::StringArray clipboard;
    juce::SparseSet<int> savedSelection;
    juce::String searchText;
    bool searchSubfolders = false;
    bool bankDragHover = false;
    std::unique_ptr<juce::XmlElement> tableXml;
    PresetCategories categories;
    juce::XmlElement* columnsElement = nullptr;
    int numRows = 0;

    // One ITEM ("name", "fileId", "path", "category") per preset of the last
    // load, indexed by file id, and the rows shown, in display order. The
    // rows are found again by path, never by position.
    juce::OwnedArray<juce::XmlElement> items;
    juce::Array<juce::XmlElement*> shownRows;
    std::atomic<int> activeRow { -1 };    // set from the MIDI thread too
    juce::String renameTargetPath;
    ValueCustomComponent* menuNameCell = nullptr;
    CategoryColumnCustomComponent* menuCategoryCell = nullptr;

    static const juce::Colour textColour;

    // The page's menus and questions; a table without a page (tests) uses
    // the one given here.
    Dialogs* dialogs = nullptr;
    Dialogs& getDialogs();

    // A warning box with one OK button.
    void showMessage (const juce::String& title, const juce::String& text);

    // The cell menus, and what their items do.
    juce::PopupMenu buildCategoryCellMenu() const;
    juce::PopupMenu buildNameCellMenu() const;
    void categoryCellMenuItemChosen (CategoryColumnCustomComponent* cell, int itemId);
    void nameCellMenuItemChosen (ValueCustomComponent* cell, int itemId);
    void copySelection();

private:
    void showMenuForCell (int timerId);
    void reportFailures (const juce::StringArray& failures);

    // Lays the rows out again in the sort order, keeping only those that
    // pass the search, and selects the given paths again.
    void rebuildRowsKeeping (const juce::StringArray& selectedPaths);
    void clearSearchForDrop();
    void setSortOrder (int columnId, bool forwards);
    void layOutRows (const juce::StringArray& pathsToSelect);
    void selectPaths (const juce::StringArray& paths);
    void workOutSortOrders();

    // Both sort orders are worked out once per load: file ids in ascending
    // natural order of the name and of the category name.
    std::vector<int> nameOrder, categoryOrder;
    std::vector<int> rowOfFileId;
    std::vector<bool> passesSearch;
    std::vector<juce::String> presetNames;   // as the search sees them, by file id
    juce::HashMap<juce::String, int> fileIdByPath;   // paths without the maker's dot

    // Selected presets that the search hides for now: they are selected
    // again when the search lets them through, unless the user changed the
    // selection meanwhile.
    juce::StringArray hiddenSelection;
    bool restoringSelection = false;
    int sortColumn = 2;
    bool sortForwards = true;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetsDisplay)
};

//==============================================================================
// The category cell: a combo box of the categories.
class PresetsDisplay::CategoryColumnCustomComponent : public juce::Component,
                                                      public juce::ComboBox::Listener
{
public:
    explicit CategoryColumnCustomComponent (PresetsDisplay& owner);
    ~CategoryColumnCustomComponent() override;

    void setRowAndColumn (int row, int columnId);
    void resized() override;
    void comboBoxChanged (juce::ComboBox*) override;

    PresetsDisplay& owner;
    juce::ComboBox comboBox;
    juce::StringArray shownCategories;   // the category names the menu was filled from, by index
    int row = -1, columnId = 0;
};

// The name cell: a label that is edited in place.
class PresetsDisplay::ValueCustomComponent : public juce::Component,
                                             public juce::Label::Listener
{
public:
    explicit ValueCustomComponent (PresetsDisplay& owner);
    ~ValueCustomComponent() override;

    void setRowAndColumn (int row, int columnId);
    void resized() override;
    void labelTextChanged (juce::Label*) override;
    // The cell takes mouse clicks exactly while its label is being edited.
    void editorShown (juce::Label*, juce::TextEditor&) override;
    void editorHidden (juce::Label*, juce::TextEditor&) override;

    PresetsDisplay& owner;
    juce::Label label;
    int row = -1, columnId = 0;
};
