/*
 * Passes each drag over the table on to its DragAndDropTableListBoxModel, found by a dynamic_cast
 * of the table's model, so a table whose model is of another type ignores drags. Before each
 * repaint, the handlers set the model's two public fields, which the model reads while painting.
 * Row drags are taken from any source and resolved to a row with rowAt. File drags report no row.
 */
#include "DragAndDropTableListBox.h"

using namespace juce;

DragAndDropTableListBox::DragAndDropTableListBox()
    : TableListBox ({}, nullptr)
{
}

DragAndDropTableListBoxModel* DragAndDropTableListBox::dragModel() const
{
    return dynamic_cast<DragAndDropTableListBoxModel*> (getModel());
}

int DragAndDropTableListBox::rowAt (Point<int> position) const
{
    // ListBox gives -1 for a point below the last row, which is how a drop past the rows reaches
    // the model.
    return getRowContainingPosition (position.x, position.y);
}

bool DragAndDropTableListBox::isInterestedInDragSource (const SourceDetails&)
{
    return true;
}

void DragAndDropTableListBox::itemDragEnter (const SourceDetails& details)
{
    if (auto* model = dragModel())
    {
        const int row = rowAt (details.localPosition);
        model->itemDragEnter (details, row);
        model->isDraggingOver = true;
        model->draggedOverRow = row;
        repaint();
    }
}

void DragAndDropTableListBox::itemDragMove (const SourceDetails& details)
{
    if (auto* model = dragModel())
    {
        const int row = rowAt (details.localPosition);
        model->itemDragMove (details, row);
        model->isDraggingOver = true;

        // Repaints only when the pointer crosses into another row, not on every mouse move.
        if (row != model->draggedOverRow)
        {
            model->draggedOverRow = row;
            repaint();
        }
    }
}

void DragAndDropTableListBox::itemDragExit (const SourceDetails& details)
{
    if (auto* model = dragModel())
    {
        // An exit has no row to report, so 0 is passed, and draggedOverRow is reset to -1.
        model->itemDragExit (details, 0);
        model->isDraggingOver = false;
        model->draggedOverRow = -1;
        repaint();
    }
}

void DragAndDropTableListBox::itemDropped (const SourceDetails& details)
{
    if (auto* model = dragModel())
    {
        const int row = rowAt (details.localPosition);
        // The fields are cleared before the model handles the drop, so any repaint the drop causes
        // draws no highlight.
        model->isDraggingOver = false;
        model->draggedOverRow = -1;
        model->itemDropped (details, row);
        repaint();
    }
}

bool DragAndDropTableListBox::shouldDrawDragImageWhenOver()
{
    return true;
}

bool DragAndDropTableListBox::isInterestedInFileDrag (const StringArray& files)
{
    // Only the first path is tested: a drag that starts with a .syx file, in any case of the
    // extension, is taken whole, whatever the other files are.
    return files.size() > 0 && File::createFileWithoutCheckingPath (files[0]).getFileExtension().equalsIgnoreCase (".syx");
}

void DragAndDropTableListBox::fileDragEnter (const StringArray& files, int x, int y)
{
    if (auto* model = dragModel())
    {
        model->fileDragEnter (files, x, y);
        model->isDraggingOver = true;
        repaint();
    }
}

// File drags track no row, so draggedOverRow is left alone while outside files move over the
// table.
void DragAndDropTableListBox::fileDragMove (const StringArray&, int, int)
{
}

void DragAndDropTableListBox::fileDragExit (const StringArray& files)
{
    if (auto* model = dragModel())
    {
        model->fileDragExit (files);
        model->isDraggingOver = false;
        repaint();
    }
}

void DragAndDropTableListBox::filesDropped (const StringArray& files, int x, int y)
{
    if (auto* model = dragModel())
    {
        model->filesDropped (files, x, y);
        model->isDraggingOver = false;
        repaint();
    }
}
