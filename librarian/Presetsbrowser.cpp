#include "Presetsbrowser.h"
#include "PanelLibrarian.h"
#include "PluginProcessor.h"

using namespace juce;

Presetsbrowser::Presetsbrowser (PanelLibrarian* owningPage)
    : librarian (owningPage)
{
    if (librarian != nullptr && librarian->processor != nullptr)
        libraryRoot = librarian->processor->presetsLibraryFolder;

    libraryRoot.createDirectory();
    thread.startThread (Thread::Priority::low);
    folderList.setDirectory (libraryRoot, true, false);

    tree = std::make_unique<FileTreeBrowser> (folderList);
    addAndMakeVisible (*tree);
    tree->setColour (TreeView::linesColourId, Colour (0xFFF5F5F5));
    tree->setColour (TreeView::dragAndDropIndicatorColourId, Colour (0x33F08080));
    tree->setColour (DirectoryContentsDisplayComponent::highlightColourId, Colour (0x26FFFFE0));
    tree->setColour (DirectoryContentsDisplayComponent::textColourId, Colour (0xFFF5F5F5));
    tree->setColour (TreeView::backgroundColourId, Colour (0x00000000));
    setSize (600, 400);
}

Presetsbrowser::~Presetsbrowser()
{
    tree.reset();
    thread.stopThread (2000);
}

void Presetsbrowser::resized()
{
    tree->setBounds (getLocalBounds().reduced (1));
}
