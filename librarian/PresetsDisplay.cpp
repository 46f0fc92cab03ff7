#include "PresetsDisplay.h"
#include "PanelLibrarian.h"
#include "PluginProcessor.h"

using namespace juce;

PresetsDisplay::PresetsDisplay (PanelLibrarian* owningPage)
    : librarian (owningPage)
{
    isDraggingOver = false;
    draggedOverRow = -1;

    if (librarian != nullptr && librarian->processor != nullptr)
        presetsLibraryFolder = librarian->processor->presetsLibraryFolder;

    currentFolder = presetsLibraryFolder;

    addAndMakeVisible (table);
    table.setModel (this);
    table.setColour (ListBox::backgroundColourId, Colour (0x00000000));
    table.setHeaderHeight (0);
    setSize (230, 400);
}

PresetsDisplay::~PresetsDisplay()
{
    table.setModel (nullptr);
}

void PresetsDisplay::paint (Graphics& g)
{
    if (isDraggingOver || bankDragHover)
        g.fillAll (Colour (0x33F08080));
}

void PresetsDisplay::resized()
{
    table.setBounds (getLocalBounds());
}

void PresetsDisplay::reload()
{
    table.updateContent();
}

void PresetsDisplay::sortOrderChanged (int, bool)
{
    table.updateContent();
}
