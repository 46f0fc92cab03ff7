// The tree of preset folders on the library page. Selecting a folder shows it
// in the preset table; dropping presets on a folder files them there: table
// rows are moved, bank slots and preset files from outside are copied, each
// under a free name.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include "FileBrowserRowLookAndFeel.h"

class PanelLibrarian;

class FileTreeBrowser : public juce::FileTreeComponent
{
public:
    explicit FileTreeBrowser (juce::DirectoryContentsList& list);
    ~FileTreeBrowser() override;

    void setItemUseSpecialHighlightColor (bool on);
    void setIsDraggedOverBackground (bool on);

    void mouseEnter (const juce::MouseEvent&) override {}
    void mouseExit (const juce::MouseEvent&) override {}
    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    void fileDragEnter (const juce::StringArray&, int, int) override;
    void fileDragMove (const juce::StringArray&, int, int) override;
    void fileDragExit (const juce::StringArray&) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;
    bool isInterestedInDragSource (const SourceDetails&) override   { return true; }
    void itemDragEnter (const SourceDetails&) override;
    void itemDragMove (const SourceDetails&) override;
    void itemDragExit (const SourceDetails&) override;
    void itemDropped (const SourceDetails&) override;

    // Selects the row of that folder alone (with notification). Works for
    // every folder the tree shows, the top rows included.
    void setSelectedFile (const juce::File& folder) override;

    // The row at a height in the tree, -1 below the last row.
    int getDropRow (int y) const;

    // Where a drop lands: bank slots in the selected folder (the library root
    // when none is selected), anything else in the library root when dropped
    // below the rows or while no folder is selected.
    juce::File getDropFolder (bool bankSlots, int dropRow) const;

    // The drops themselves, given the row they landed on.
    void dropDescription (const juce::String& description, int dropRow);
    void dropFiles (const juce::StringArray& files, int dropRow);

    bool draggedOverBackground = false;
    juce::DirectoryContentsList& directoryList;
    std::unique_ptr<FileBrowserRowLookAndFeel> rowLookAndFeel;

private:
    void selectRowUnder (int y);
    PanelLibrarian* findLibrarian() const;
    void report (const juce::StringArray& failures);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FileTreeBrowser)
};
