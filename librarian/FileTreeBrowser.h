// The folder tree of the library page, over a listing of folders.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class FileTreeBrowser : public juce::FileTreeComponent
{
public:
    explicit FileTreeBrowser (juce::DirectoryContentsList& list);
    ~FileTreeBrowser() override;

    void setIsDraggedOverBackground (bool isOver);

    bool isDraggedOverBackground = false;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FileTreeBrowser)
};
