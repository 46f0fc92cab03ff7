/*
 * Factory functions build each page control with its range, style or images and bounds already
 * set, and hand it back as a unique_ptr for the page to own. styleChildren then sorts the page's
 * direct children by type, so controls must be added before it runs, and any added later stay
 * unstyled. The other helpers read one preference, step a menu and paint a background that is
 * decoded on first use.
 */
#include "SoundPageControls.h"
#include "PluginProcessor.h"
#include "MidiLed.h"

using namespace juce;

const char* const SoundPageControls::makerWebSite = "https://www.orvomusic.com";

std::unique_ptr<Slider> SoundPageControls::makeKnob (const String& name, double maximum, bool stepped,
                                                     Rectangle<int> bounds)
{
    auto knob = std::make_unique<Slider> (name);
    // An interval of 0.0 makes the range continuous, while a stepped knob with maximum 7 takes the
    // whole values 0 to 7.
    knob->setRange (0.0, maximum, stepped ? 1.0 : 0.0);
    knob->setSliderStyle (Slider::RotaryVerticalDrag);
    knob->setTextBoxStyle (Slider::NoTextBox, false, 80, 20);
    knob->setBounds (bounds);
    return knob;
}

std::unique_ptr<ImageButton> SoundPageControls::makeSwitch (const String& name, const Image& off, const Image& on,
                                                            Rectangle<int> bounds)
{
    auto button = std::make_unique<ImageButton> (name);
    // With the over image empty, hovering shows the off picture, and the on picture serves both
    // while held and while toggled on. An alpha threshold of 0 makes the whole bounds clickable,
    // transparent pixels included.
    button->setImages (false, true, true,
                       off, 1.0f, Colour (0x00000000),
                       {}, 1.0f, Colour (0x00000000),
                       on, 1.0f, Colour (0x00000000),
                       0.0f);
    button->setBounds (bounds);
    return button;
}

std::unique_ptr<ImageButton> SoundPageControls::makeArrow (const Image& picture, Colour normalOverlay,
                                                           Colour overOverlay, Colour downOverlay,
                                                           Rectangle<int> bounds)
{
    auto button = std::make_unique<ImageButton> (String());
    // Hovering falls back to the same picture, so the three states differ only in their overlay
    // tint.
    button->setImages (false, true, true,
                       picture, 1.0f, normalOverlay,
                       {}, 1.0f, overOverlay,
                       picture, 1.0f, downOverlay,
                       0.0f);
    button->setBounds (bounds);
    return button;
}

std::unique_ptr<ComboBox> SoundPageControls::makeClockDivider (Rectangle<int> bounds)
{
    static const char* const items[] = { "4 Bars", "3 Bars", "2 Bars", "1 Bar +1/2", "1 Bar", "1/2D", "1T",
                                         "1/2", "1/4D", "1/2T", "1/4", "1/8D", "1/4T", "1/8", "1/16D",
                                         "1/8T", "1/16", "1/16T", "1/32", "1/32T", "1/64T" };

    auto menu = std::make_unique<ComboBox> ("LFOClockDivider");
    menu->setEditableText (false);
    menu->setJustificationType (Justification::centred);
    menu->setTextWhenNothingSelected (String());
    menu->setTextWhenNoChoicesAvailable (TRANS ("no choice"));

    // Ids follow the array order from 1, because ComboBox reserves 0 for nothing selected: "4
    // Bars" is 1 and "1/64T" is 21.
    int id = 1;
    for (auto* item : items)
        menu->addItem (TRANS (item), id++);

    menu->setBounds (bounds);
    return menu;
}

std::unique_ptr<HyperlinkButton> SoundPageControls::makeMakerLink (Rectangle<int> bounds)
{
    auto link = std::make_unique<HyperlinkButton> (String(), URL (makerWebSite));
    link->setTooltip (TRANS (makerWebSite));
    link->setBounds (bounds);
    return link;
}

std::unique_ptr<MidiLed> SoundPageControls::makeLed (Rectangle<int> bounds)
{
    auto led = std::make_unique<MidiLed>();
    led->setBounds (bounds);
    return led;
}

void SoundPageControls::styleChildren (Component& page, const std::function<void (Slider&)>& knobRule)
{
    for (auto* child : page.getChildren())
    {
        // HyperlinkButton and ImageButton are Buttons too, so switches, arrows and the maker link
        // all reach the last branch and become toggles.
        if (auto* slider = dynamic_cast<Slider*> (child))
        {
            slider->setSliderSnapsToMousePosition (true);
            slider->setVelocityModeParameters (0.5, 1, 0.0, true);
            // The page's rule runs after the shared settings, so it may override them.
            knobRule (*slider);
        }
        else if (auto* menu = dynamic_cast<ComboBox*> (child))
        {
            // With arrow, button, outline and background transparent, only the text is drawn over
            // the page's picture.
            menu->setColour (ComboBox::arrowColourId, Colour (0x00000000));
            menu->setColour (ComboBox::buttonColourId, Colour (0x00000000));
            menu->setColour (ComboBox::outlineColourId, Colour (0x00000000));
            menu->setColour (ComboBox::backgroundColourId, Colour (0x00000000));
            menu->setColour (ComboBox::textColourId, Colour (menuTextColour));
            menu->setMouseCursor (MouseCursor::PointingHandCursor);
        }
        else if (auto* button = dynamic_cast<Button*> (child))
        {
            button->setClickingTogglesState (true);
            button->setMouseCursor (MouseCursor::PointingHandCursor);
        }
    }
}

int SoundPageControls::readReleaseMode (const PluginAudioProcessor* processor)
{
    // A null processor reads the same 0 as a missing preference.
    if (processor == nullptr || processor->preferences == nullptr)
        return 0;

    return processor->preferences->getIntValue ("RELEASE_MODE");
}

void SoundPageControls::stepMenu (ComboBox& menu, int step)
{
    // Ids must run 1..N without gaps, as makeClockDivider makes them. At 21 of 21 items a step of
    // +1 stays at 21, and from nothing selected a step of -1 gives 1.
    const int newId = jlimit (1, menu.getNumItems(), menu.getSelectedId() + step);
    menu.setSelectedId (newId, sendNotificationAsync);
}

void SoundPageControls::paintBackground (Graphics& g, PageBackground& page)
{
    const auto& background = page.image();
    // The whole picture is scaled into an 880 x 620 rectangle that starts 76 pixels above the
    // page's top, so what falls in those 76 rows is clipped away.
    g.drawImage (background, 0, -76, 880, 620, 0, 0, background.getWidth(), background.getHeight(), false);
}
