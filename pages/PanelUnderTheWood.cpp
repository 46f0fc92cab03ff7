/*
 * Builds the under-the-wood sound page's large controls and lets two arrows step the LFO clock
 * divider menu. The constructor creates each child at a fixed position through SoundPageControls
 * and registers this page as listener of every knob, switch and arrow and of the menu. It also
 * sets the page's own size. The page keeps no value rule of its own: its slider and menu callbacks
 * are empty, and buttonClicked handles only the arrows. applyLookAndFeel names each knob it styles
 * instead of choosing by size, and it runs once.
 */
#include "PanelUnderTheWood.h"
#include "PictureCache.h"
#include "SoundPageControls.h"
#include "BinaryData.h"

using namespace juce;

namespace
{
    // Loads an embedded image through PictureCache from its data pointer and byte size.
    Image picture (const char* data, int size) { return PictureCache::get (data, size); }
}

// The processor is not needed here: the page edits nothing itself.
PanelUnderTheWood::PanelUnderTheWood (PluginAudioProcessor*)
{
    using C = SoundPageControls;
    // Every toggle shares these two pictures. The toggle lambda captures them by reference, which
    // holds because it is called only in this constructor.
    const auto off = picture (BinaryData::PanelUnderTheWood_pushbutton_square_off_png,
                              BinaryData::PanelUnderTheWood_pushbutton_square_off_pngSize);
    const auto on = picture (BinaryData::PanelUnderTheWood_pushbutton_square_on_png,
                             BinaryData::PanelUnderTheWood_pushbutton_square_on_pngSize);
    const auto up = picture (BinaryData::PanelUnderTheWood_arrow_up_png, BinaryData::PanelUnderTheWood_arrow_up_pngSize);
    const auto down = picture (BinaryData::PanelUnderTheWood_arrow_down_png,
                               BinaryData::PanelUnderTheWood_arrow_down_pngSize);

    // Each helper assigns the new control to its member, adds it as a visible child and, except
    // for LEDs, registers this page as its listener, so call order here is also child order.
    auto knob = [this] (std::unique_ptr<Slider>& member, const char* name, double maximum, bool stepped,
                        int x, int y, int w, int h)
    {
        member = C::makeKnob (name, maximum, stepped, { x, y, w, h });
        addAndMakeVisible (*member);
        member->addListener (this);
    };
    auto toggle = [&] (std::unique_ptr<ImageButton>& member, const char* name, int x, int y, int w, int h)
    {
        member = C::makeSwitch (name, off, on, { x, y, w, h });
        addAndMakeVisible (*member);
        member->addListener (this);
    };
    auto led = [this] (std::unique_ptr<MidiLed>& member, int x, int y, int w, int h)
    {
        member = C::makeLed ({ x, y, w, h });
        addAndMakeVisible (*member);
    };
    // Here each arrow passes its own normal, hover and pressed colours.
    auto arrow = [this] (std::unique_ptr<ImageButton>& member, const Image& image, uint32 normal, uint32 over,
                         uint32 pressed, int x, int y, int w, int h)
    {
        member = C::makeArrow (image, Colour (normal), Colour (over), Colour (pressed), { x, y, w, h });
        addAndMakeVisible (*member);
        member->addListener (this);
    };

    // No helper covers the divider menu, so it is created and wired by hand. The arrows below step
    // it through buttonClicked.
    LFOClockDivider = C::makeClockDivider ({ 393, 411, 188, 32 });
    addAndMakeVisible (*LFOClockDivider);
    LFOClockDivider->addListener (this);
    knob (VCO2BeatFrequency, "VCO2BeatFrequency", 1.0, false, 168, 88, 100, 106);
    toggle (LFOMIDISync, "LFOMIDISync", 320, 395, 62, 62);
    toggle (LFOKBTrigger, "LFOKBTrigger", 257, 395, 62, 62);
    toggle (VCOReset, "VCOReset", 336, 96, 62, 62);
    toggle (LegatoGlide, "LegatoGlide", 757, 395, 62, 62);
    knob (FilterKBAmount, "FilterKBAmount", 1.0, false, 452, 88, 100, 106);
    knob (FilterVelocitySens, "FilterVelocitySens", 1.0, false, 593, 88, 100, 106);
    knob (VolumeVelocitySens, "VolumeVelocitySens", 1.0, false, 745, 88, 100, 106);
    knob (ExtInputLevel, "ExtInputLevel", 1.0, false, 168, 238, 100, 106);
    // GlideType, KeyPriority and TriggerMode are stepped with maximum 2.0, BendUpAmount and
    // BendDownAmount with 7.0, and LfoShape with 5.0. applyLookAndFeel gives each of them its look
    // by name.
    knob (GlideType, "GlideType", 2.0, true, 749, 251, 94, 98);
    knob (KeyPriority, "KeyPriority", 2.0, true, 477, 251, 94, 98);
    knob (TriggerMode, "TriggerMode", 2.0, true, 317, 251, 94, 98);
    knob (BendUpAmount, "BendUpAmount", 7.0, true, 625, 251, 94, 98);
    knob (BendDownAmount, "BendDownAmount", 7.0, true, 625, 388, 94, 98);
    led (outgoingLed, 100, 144, 26, 26);
    led (incomingLed, 46, 144, 26, 26);
    makerLink = C::makeMakerLink ({ 743, 504, 96, 32 });
    // The link's text colour is set before it becomes visible.
    makerLink->setColour (HyperlinkButton::textColourId, Colour (0xffe6b95c));
    addAndMakeVisible (*makerLink);
    // dividerDown is created before dividerUp. The two share x 564, with up at y 412 just above
    // down at 428.
    arrow (dividerDown, down, 0x00747474, 0x3fffc900, 0x80ffc900, 564, 428, 12, 13);
    arrow (dividerUp, up, 0x00000000, 0x3fffca00, 0x80ffc900, 564, 412, 12, 13);
    toggle (VCO2Only, "VCO2Only", 192, 395, 62, 62);
    knob (LfoShape, "LfoShape", 5.0, true, 74, 389, 94, 98);
    toggle (VCO2hardSync, "VCO2hardSync", 272, 96, 62, 62);

    background = { BinaryData::PanelUnderTheWood_under_the_hood_page_backmin_png,
                   BinaryData::PanelUnderTheWood_under_the_hood_page_backmin_pngSize };
    // The page sets its own size of 939 by 630, and every child's bounds are fixed above, so
    // resized has nothing to do.
    setSize (939, 630);
}

PanelUnderTheWood::~PanelUnderTheWood()
{
    // Children are released in creation order, so a new child belongs at the same place in this
    // list.
    SoundPageControls::deleteInOrder (LFOClockDivider, VCO2BeatFrequency, LFOMIDISync, LFOKBTrigger, VCOReset,
                                      LegatoGlide, FilterKBAmount, FilterVelocitySens, VolumeVelocitySens,
                                      ExtInputLevel, GlideType, KeyPriority, TriggerMode, BendUpAmount,
                                      BendDownAmount, outgoingLed, incomingLed, makerLink, dividerDown, dividerUp,
                                      VCO2Only, LfoShape, VCO2hardSync);
}

void PanelUnderTheWood::paint (Graphics& g)
{
    SoundPageControls::paintBackground (g, background);
}

void PanelUnderTheWood::resized()
{
}

// The menu and slider callbacks do nothing because the page edits no value itself; only the arrows
// in buttonClicked act on the menu.
void PanelUnderTheWood::comboBoxChanged (ComboBox*)
{
}

void PanelUnderTheWood::sliderValueChanged (Slider*)
{
}

void PanelUnderTheWood::buttonClicked (Button* button)
{
    // Down steps the menu by +1 and up by -1, the same directions the extended page uses.
    if (button == dividerDown.get())
        SoundPageControls::stepMenu (*LFOClockDivider, +1);
    else if (button == dividerUp.get())
        SoundPageControls::stepMenu (*LFOClockDivider, -1);
}

void PanelUnderTheWood::applyLookAndFeel()
{
    if (lookAndFeelApplied)
        return;

    // The divider menu gets the digital font, styled apart from the knobs.
    LFOClockDivider->setLookAndFeel (&digitalFont);

    // Knobs are listed by name. A new knob gets no look unless it is added to one of these lists.
    for (auto* knob : { VCO2BeatFrequency.get(), FilterKBAmount.get(), FilterVelocitySens.get(),
                        VolumeVelocitySens.get(), ExtInputLevel.get() })
        knob->setLookAndFeel (&knobBBig);

    for (auto* knob : { TriggerMode.get(), KeyPriority.get(), GlideType.get() })
        knob->setLookAndFeel (&chickenhead3);

    BendUpAmount->setLookAndFeel (&chickenhead8);
    BendDownAmount->setLookAndFeel (&chickenhead8);
    LfoShape->setLookAndFeel (&chickenhead6);

    // JUCE's drag sensitivity is the pixel distance of drag that sweeps the whole range. 50 lets
    // the three stepped 2.0 knobs change step with a short drag.
    for (auto* knob : { GlideType.get(), KeyPriority.get(), TriggerMode.get() })
        knob->setMouseDragSensitivity (50);

    // The callback does nothing, so every slider's look comes from the explicit assignments above.
    SoundPageControls::styleChildren (*this, [] (Slider&) {});

    lookAndFeelApplied = true;
}
