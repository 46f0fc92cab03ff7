// The folder panel of the library page: the tree of the folders of the
// preset library, listed on a background thread, their menus (open, new
// folder, rename, delete), and the clicks and drags that land beside the
// folder rows.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include "FileTreeBrowser.h"
#include "LibraryFolderFilter.h"
#include "Dialogs.h"
#include <functional>

class PanelLibrarian;

class Presetsbrowser : public juce::Component,
                       public juce::FileBrowserListener,
                       public juce::DragAndDropTarget,
                       public juce::FileDragAndDropTarget,
                       public juce::MultiTimer
{
public:
    explicit Presetsbrowser (PanelLibrarian* librarian);
    ~Presetsbrowser() override;

    void selectionChanged() override;
    void fileClicked (const juce::File&, const juce::MouseEvent&) override;
    void fileDoubleClicked (const juce::File&) override {}
    void browserRootChanged (const juce::File&) override {}

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override {}
    void resized() override;
    void timerCallback (int timerId) override;

    bool isInterestedInDragSource (const SourceDetails&) override     { return true; }
    bool isInterestedInFileDrag (const juce::StringArray&) override    { return true; }
    void itemDragEnter (const SourceDetails&) override;
    void itemDragMove (const SourceDetails&) override;
    void itemDragExit (const SourceDetails&) override;
    void itemDropped (const SourceDetails&) override;
    void fileDragEnter (const juce::StringArray&, int, int) override;
    void fileDragMove (const juce::StringArray&, int, int) override;
    void fileDragExit (const juce::StringArray&) override;
    void filesDropped (const juce::StringArray&, int, int) override;

    // The menu of a folder: "Factory Presets" may only be opened, "User" also
    // takes new folders, every other folder can also be renamed and deleted.
    juce::PopupMenu buildFolderMenu (const juce::File& folder) const;
    void folderMenuItemChosen (const juce::File& folder, int itemId);

    // Renames a folder to the legal form of the text. An empty name, a name
    // in use or a failed move is refused with the reason.
    juce::Result renameFolder (const juce::File& folder, const juce::String& newText);

    // Makes a folder of the legal form of the text inside the selected folder
    // (the library root when none is selected). An empty name or a name in
    // use is refused with the message the user sees.
    juce::Result createFolder (const juce::String& text);

    // Asks, then moves the folder to the desktop trash.
    void deleteFolder (const juce::File& folder);

    // The page's menus and questions; a panel without a page (tests) uses
    // the one given here.
    Dialogs* dialogs = nullptr;
    Dialogs& getDialogs();

    juce::TimeSliceThread thread { "thread" };
    PanelLibrarian* librarian;
    LibraryFolderFilter folderFilter;
    juce::DirectoryContentsList folderList { &folderFilter, thread };
    std::unique_ptr<FileTreeBrowser> tree;
    juce::File libraryRoot;
    juce::File menuFolder;

private:
    void setPreference (const juce::String& key, const juce::File& folder);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Presetsbrowser)
};
