#include "CategoriesEditor.h"

using namespace juce;

CategoriesEditor::CategoriesEditor (PanelLibrarian* owningPage)
    : librarian (owningPage)
{
    addAndMakeVisible (table);
    table.setModel (this);
    table.setColour (ListBox::backgroundColourId, Colour (0x00000000));
    table.setHeaderHeight (0);
}

CategoriesEditor::~CategoriesEditor()
{
    table.setModel (nullptr);
}

void CategoriesEditor::resized()
{
    table.setBounds (getLocalBounds());
}
