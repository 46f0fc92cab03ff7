// The folder panel of the library page: the folders of "Presets Library",
// listed on a background thread and shown as a tree.
#pragma once

#include "FileTreeBrowser.h"

class PanelLibrarian;

class Presetsbrowser : public juce::Component
{
public:
    explicit Presetsbrowser (PanelLibrarian* owningPage);
    ~Presetsbrowser() override;

    void resized() override;

    juce::TimeSliceThread thread { "thread" };
    PanelLibrarian* librarian = nullptr;
    juce::WildcardFileFilter folderFilter { {}, "*", {} };
    juce::DirectoryContentsList folderList { &folderFilter, thread };
    std::unique_ptr<FileTreeBrowser> tree;
    juce::File libraryRoot;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Presetsbrowser)
};
