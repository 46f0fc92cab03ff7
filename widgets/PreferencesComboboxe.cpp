/*
 * Builds a combo box and two stacked image arrows at hard-coded positions. The constructor sets
 * every bound itself, because the header's resized and listener callbacks have empty bodies. The
 * arrow images come through PictureCache from embedded data, and the box shows placeholder texts
 * until it has items or a choice.
 */
#include "PreferencesComboboxe.h"
#include "PictureCache.h"
#include "BinaryData.h"

using namespace juce;

namespace
{
    // The normal image serves both the normal and the hover states, with a faint dark overlay on
    // hover, and the second image serves the pressed state. The button is not resized to the
    // image: the images are scaled to the button's bounds and keep their proportions.
    std::unique_ptr<ImageButton> makeArrow (const void* normal, int normalSize, const void* pressed, int pressedSize)
    {
        auto button = std::make_unique<ImageButton>();
        button->setButtonText ("new button");
        button->setImages (false, true, true,
                           PictureCache::get (normal, normalSize), 1.0f, Colour (0x00000000),
                           PictureCache::get (normal, normalSize), 1.0f, Colour (0x30000000),
                           PictureCache::get (pressed, pressedSize), 1.0f, Colour (0x00000000));
        return button;
    }
}

PreferencesComboboxe::PreferencesComboboxe()
{
    upButton = makeArrow (BinaryData::resource_PreferencesComboboxe_arrowupOff_png, BinaryData::resource_PreferencesComboboxe_arrowupOff_pngSize,
                          BinaryData::resource_PreferencesComboboxe_arrowupOn_png, BinaryData::resource_PreferencesComboboxe_arrowupOn_pngSize);
    addAndMakeVisible (upButton.get());
    upButton->addListener (this);
    // The two 10 x 8 arrows stack at y 8 and y 16, together spanning 16 pixels beside the box,
    // which starts at y 8 and is 17 high.
    upButton->setBounds (200, 8, 10, 8);

    downButton = makeArrow (BinaryData::resource_PreferencesComboboxe_arrowdownOff_png, BinaryData::resource_PreferencesComboboxe_arrowdownOff_pngSize,
                            BinaryData::resource_PreferencesComboboxe_arrowdownOn_png, BinaryData::resource_PreferencesComboboxe_arrowdownOn_pngSize);
    addAndMakeVisible (downButton.get());
    downButton->addListener (this);
    downButton->setBounds (200, 16, 10, 8);

    comboBox = std::make_unique<ComboBox>();
    addAndMakeVisible (comboBox.get());
    comboBox->setEditableText (false);
    comboBox->setJustificationType (Justification::centredLeft);
    // The first text shows until an item is chosen, and the second while the box has no items at
    // all.
    comboBox->setTextWhenNothingSelected ("Please choose...");
    comboBox->setTextWhenNoChoicesAvailable ("(no choices)");
    comboBox->addListener (this);
    comboBox->setBounds (8, 8, 135, 17);

    setSize (100, 17);
}

PreferencesComboboxe::~PreferencesComboboxe()
{
    // Releases the arrows before the box; left to the members' destruction, the box, declared
    // last, would go first.
    upButton = nullptr;
    downButton = nullptr;
    comboBox = nullptr;
}
