// The table widget of the library: a table that is also a drop target for
// rows dragged from the library's tables and for preset files dragged in
// from outside the program. Each drag event becomes a call on its model.
#pragma once

#include "DragAndDropTableListBoxModel.h"

class DragAndDropTableListBox : public juce::TableListBox,
                                public juce::DragAndDropTarget,
                                public juce::FileDragAndDropTarget
{
public:
    DragAndDropTableListBox();

    bool isInterestedInDragSource (const SourceDetails&) override;
    void itemDropped (const SourceDetails&) override;
    bool shouldDrawDragImageWhenOver() override;
    void itemDragEnter (const SourceDetails&) override;
    void itemDragMove (const SourceDetails&) override;
    void itemDragExit (const SourceDetails&) override;

    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void fileDragEnter (const juce::StringArray& files, int x, int y) override;
    void fileDragMove (const juce::StringArray& files, int x, int y) override;
    void fileDragExit (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

private:
    DragAndDropTableListBoxModel* dragModel() const;
    int rowAt (juce::Point<int> position) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DragAndDropTableListBox)
};
