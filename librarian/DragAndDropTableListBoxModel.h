// The model of a library table that takes part in drag and drop. The table
// (DragAndDropTableListBox) calls these for each drag event and keeps the two
// public fields up to date; the model reads them when it paints a highlight.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class DragAndDropTableListBoxModel : public juce::TableListBoxModel
{
public:
    using SourceDetails = juce::DragAndDropTarget::SourceDetails;

    ~DragAndDropTableListBoxModel() override = default;

    virtual void itemDropped (const SourceDetails& details, int row) = 0;
    virtual void itemDragEnter (const SourceDetails&, int) {}
    virtual void itemDragMove (const SourceDetails&, int) {}
    virtual void itemDragExit (const SourceDetails&, int) {}
    virtual void fileDragEnter (const juce::StringArray&, int, int) {}
    virtual void fileDragMove (const juce::StringArray&, int, int) {}
    virtual void fileDragExit (const juce::StringArray&) {}
    virtual void filesDropped (const juce::StringArray&, int, int) {}

    // Written by the table only.
    bool isDraggingOver = false;   // a drag of rows or of outside files is over the table
    int draggedOverRow = -1;       // the row under a drag of rows, -1 for none
};
