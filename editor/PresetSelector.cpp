/*
 * Shows a preset list as an editable combo box with up and down arrow buttons, and reports the
 * chosen item id through its change broadcaster. addItem keeps two maps beside the box: indexToId
 * from list position to id, and idToPosition from id to one-based position, which the arrows and
 * the up and down keys use to step. A press inside the box opens a popup menu of the items or,
 * with Alt or a popup-menu click, a rename dialog whose result goes to the hidden label. After
 * each change keyboard focus returns to this component rather than the box.
 */
#include "PresetSelector.h"
#include "PictureCache.h"
#include "BinaryData.h"
#include "FrameworkDialogs.h"
#include "OrvoConverters.h"

using namespace juce;

const char* const PresetSelector::renameTitle = "Rename";
const char* const PresetSelector::renamePrompt = "Please enter a new name for the preset:";

namespace
{
    void giveImages (ImageButton& button, const void* offData, int offSize, const void* onData, int onSize)
    {
        const auto off = PictureCache::get (offData, offSize);
        const auto on = PictureCache::get (onData, onSize);

        // Not resized to the image but rescaled with it; normal is the off image at half opacity,
        // hover adds a tinted overlay, pressed shows the on image.
        button.setImages (false, true, true,
                          off, 0.5f, Colour(),
                          off, 0.6f, Colour (0x30FFFF00),
                          on, 1.0f, Colour(),
                          0.0f);
    }
}

// The String argument is ignored; without a Dialogs object the selector makes and owns a framework
// one.
PresetSelector::PresetSelector (const String&, Dialogs* d)
    : dialogs (d)
{
    if (dialogs == nullptr)
    {
        ownDialogs = std::make_unique<FrameworkDialogs>();
        dialogs = ownDialogs.get();
    }

    currentId = 0;

    label = std::make_unique<Label> ("label", String());
    addAndMakeVisible (*label);

    selector = std::make_unique<ComboBox> ("selector");
    addAndMakeVisible (*selector);
    selector->setEditableText (true);
    selector->setJustificationType (Justification::centred);
    selector->setTextWhenNothingSelected (String());
    selector->setTextWhenNoChoicesAvailable (TRANS ("no choice"));
    selector->addListener (this);

    presetIncrement_k = std::make_unique<ImageButton> ("presetIncrement_k");
    addAndMakeVisible (*presetIncrement_k);
    presetIncrement_k->addListener (this);
    giveImages (*presetIncrement_k, BinaryData::arrow_upOff_png, BinaryData::arrow_upOff_pngSize,
                BinaryData::arrow_upOn_png, BinaryData::arrow_upOn_pngSize);

    presetDecrement_k = std::make_unique<ImageButton> ("presetDecrement_k");
    addAndMakeVisible (*presetDecrement_k);
    presetDecrement_k->addListener (this);
    giveImages (*presetDecrement_k, BinaryData::arrow_downOff_png, BinaryData::arrow_downOff_pngSize,
                BinaryData::arrow_downOn_png, BinaryData::arrow_downOn_pngSize);

    setSize (193, 20);

    // Presses over the name go to the selector itself (mouseDown).
    selector->setInterceptsMouseClicks (false, false);
    label->setInterceptsMouseClicks (false, false);
    label->setVisible (false);

    // Every part of the box but its text is transparent, so only the name shows over the editor's
    // background.
    selector->setColour (ComboBox::textColourId, Colour (200, 150, 50));
    selector->setColour (ComboBox::arrowColourId, Colours::transparentBlack);
    selector->setColour (ComboBox::buttonColourId, Colours::transparentBlack);
    selector->setColour (ComboBox::outlineColourId, Colours::transparentBlack);
    selector->setColour (ComboBox::backgroundColourId, Colours::transparentBlack);
    selector->setColour (TextEditor::focusedOutlineColourId, Colours::transparentBlack);
    // Selected text keeps the normal text colour.
    selector->setColour (TextEditor::highlightedTextColourId, selector->findColour (TextEditor::textColourId));

    lookAndFeel = std::make_unique<PresetSelectorLookAndFeel>();
    selector->setLookAndFeel (lookAndFeel.get());

    for (auto* arrow : { presetIncrement_k.get(), presetDecrement_k.get() })
    {
        // Holding an arrow repeats it: first after 700 ms, then every 200 ms, speeding up to every
        // 100 ms.
        arrow->setTriggeredOnMouseDown (true);
        arrow->setRepeatSpeed (700, 200, 100);
    }
}

PresetSelector::~PresetSelector()
{
    presetDecrement_k = nullptr;
    presetIncrement_k = nullptr;
    // The selector goes before lookAndFeel, so it never points at a destroyed look and feel.
    selector = nullptr;
    label = nullptr;
    lookAndFeel = nullptr;
}

void PresetSelector::addItem (const String& text, int itemId, bool select)
{
    selector->addItem (text, itemId);
    // Position is stored one-based: the first item, id 7, gives indexToId[0] = 7 and
    // idToPosition[7] = 1. A repeated id maps to its last position.
    indexToId.set (indexToId.size(), itemId);
    idToPosition.set (itemId, indexToId.size());

    if (select)
        setId (itemId, dontSendNotification);
}

void PresetSelector::clear()
{
    // currentId is kept, so after a clear it may name no item until setId or addItem with select
    // sets it.
    selector->clear (dontSendNotification);
    indexToId.clear();
    idToPosition.clear();
}

void PresetSelector::setText (const String& text, NotificationType notification)
{
    selector->setText (text, notification);
}

void PresetSelector::setId (int id, NotificationType notification)
{
    currentId = id;
    selector->setSelectedId (id, notification);

    // Only a notifying call records chosenId and broadcasts; the change message arrives later on
    // the message thread.
    if (notification != dontSendNotification)
    {
        chosenId = id;
        sendChangeMessage();
    }

    keepKeyboardFocus();
}

void PresetSelector::keepKeyboardFocus()
{
    // The arrow keys must reach keyPressed, not the menu box's own keys.
    selector->setWantsKeyboardFocus (false);
    setWantsKeyboardFocus (true);
}

void PresetSelector::focusOfChildComponentChanged (FocusChangeType)
{
    keepKeyboardFocus();
}

bool PresetSelector::keyPressed (const KeyPress& key)
{
    if (key.isKeyCode (KeyPress::upKey))
    {
        presetIncrement_k->triggerClick();
        return true;
    }

    if (key.isKeyCode (KeyPress::downKey))
    {
        presetDecrement_k->triggerClick();
        return true;
    }

    return false;
}

void PresetSelector::paint (Graphics&)
{
}

void PresetSelector::resized()
{
    const auto w = (double) getWidth(), h = (double) getHeight();

    // At 193 x 20 the label is 154 wide, the box 145 x 19, the up arrow at x 148 raised by 1, the
    // down arrow at x 171.
    label->setBounds (0, 0, roundToInt (0.7979 * w), roundToInt (1.0 * h));
    selector->setBounds (0, 0, roundToInt (0.7513 * w), roundToInt (0.95 * h));
    presetIncrement_k->setBounds (roundToInt (0.7668 * w), roundToInt (-0.05 * h), 16, 20);
    presetDecrement_k->setBounds (roundToInt (0.886 * w), 0, 16, 20);
}

void PresetSelector::comboBoxChanged (ComboBox*)
{
    // After typing in the box, focus goes back here so the arrow keys step again.
    if (selector->hasKeyboardFocus (true))
        keepKeyboardFocus();
}

void PresetSelector::buttonClicked (Button* button)
{
    // With items 10, 20, 30 and current 20, position is 2: up picks indexToId[0] = 10, down picks
    // indexToId[2] = 30.
    const int position = idToPosition[currentId];   // 0 when currentId is no item

    if (button == presetIncrement_k.get())
    {
        // Up moves toward the start of the list and stops at the first item.
        if (position - 1 > 0)
            setId (indexToId[position - 2], sendNotificationAsync);
    }
    else if (button == presetDecrement_k.get())
    {
        // Down moves toward the end and stops at the last; from position 0 (current is no item) it
        // picks the first item.
        if (position - 1 < indexToId.size() - 1)
            setId (indexToId[position], sendNotificationAsync);
    }
}

void PresetSelector::mouseDown (const MouseEvent& event)
{
    const auto area = selector->getBounds();
    const auto p = event.getEventRelativeTo (this).getPosition();

    // Only presses strictly inside the box count; its edges are excluded.
    if (! (p.x > area.getX() && p.x < area.getRight() && p.y > area.getY() && p.y < area.getBottom()))
        return;

    if (event.mods.isAltDown() || event.mods.isPopupMenu())
        openRenameDialog();
    else
        openList();
}

void PresetSelector::openRenameDialog()
{
    Dialogs::TextRequest request;
    request.title = renameTitle;
    request.message = renamePrompt;
    // The dialog starts from the name shown in the box.
    request.initialText = selector->getText();

    Component::SafePointer<PresetSelector> self (this);

    // The name reaches the label, and through it the editor, only once the
    // user confirmed it; Cancel and Escape change nothing.
    dialogs->askForText (request, [self] (bool confirmed, const String& text)
    {
        if (self == nullptr || ! confirmed)
            return;

        // The name is made legal before it is set.
        self->label->setText (OrvoConverters::createLegalPresetName (text), sendNotificationSync);
    });
}

void PresetSelector::openList()
{
    // An empty list opens no menu.
    if (selector->getNumItems() == 0)
    {
        keepKeyboardFocus();
        return;
    }

    PopupMenu menu;

    for (int i = 0; i < selector->getNumItems(); ++i)
    {
        const int id = selector->getItemId (i);
        // Menu results are the box's own item ids, with the current one ticked.
        menu.addItem (id, selector->getItemText (i), true, id == currentId);
    }

    const auto options = PopupMenu::Options()
                             .withTargetComponent (selector.get())
                             .withMinimumWidth (selector->getWidth())
                             .withMaximumNumColumns (2)
                             .withStandardItemHeight (16);

    Component::SafePointer<PresetSelector> self (this);

    dialogs->showMenu (menu, options, [self] (int result)
    {
        if (self == nullptr)
            return;

        // Result 0 means the menu was dismissed without a choice.
        if (result > 0)
            self->setId (result, sendNotificationAsync);
        else
            self->keepKeyboardFocus();
    });
}
