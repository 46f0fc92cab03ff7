/*
 * Builds the extended sound page's small controls, styles them by size, and keeps two page rules.
 * The constructor creates each child at a fixed position through SoundPageControls. It makes this
 * page the listener of every knob, switch and arrow and of the divider menu; the LEDs and the link
 * get no listener. applyLookAndFeel picks each knob's look from its width, height and maximum, so
 * it reads the sizes set here and must run after construction. sliderValueChanged mirrors each
 * envelope's Decay and Release while the release mode reads 0, and paint shows the linked label
 * under the same condition.
 */
#include "PanelExtended.h"
#include "PictureCache.h"
#include "SoundPageControls.h"
#include "BinaryData.h"

using namespace juce;

namespace
{
    // Loads an embedded image through PictureCache from its data pointer and byte size.
    Image picture (const char* data, int size) { return PictureCache::get (data, size); }
}

PanelExtended::PanelExtended (PluginAudioProcessor* p)
    : processor (p)
{
    using C = SoundPageControls;
    // Every toggle shares these two switch pictures. The toggle lambda captures them by reference,
    // so they must outlive its last call, which they do because it is used only in this
    // constructor.
    const auto off = picture (BinaryData::PanelExtended_switchsquaresmallOff_png,
                              BinaryData::PanelExtended_switchsquaresmallOff_pngSize);
    const auto on = picture (BinaryData::PanelExtended_switchsquaresmallOn_png,
                             BinaryData::PanelExtended_switchsquaresmallOn_pngSize);
    const auto up = picture (BinaryData::PanelExtended_arrow_up_png, BinaryData::PanelExtended_arrow_up_pngSize);
    const auto down = picture (BinaryData::PanelExtended_arrow_down_png, BinaryData::PanelExtended_arrow_down_pngSize);

    // Each helper assigns the new control to its member, adds it as a visible child and, except
    // for LEDs, registers this page as its listener, so call order here is also child order. A
    // knob's width and height later choose its look in applyLookAndFeel, so changing a size here
    // can change its style.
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
    auto arrow = [this] (std::unique_ptr<ImageButton>& member, const Image& image, uint32 pressed,
                         int x, int y, int w, int h)
    {
        // Both arrows share a transparent normal colour and one hover colour; each call passes
        // only its pressed colour.
        member = C::makeArrow (image, Colour (0x00000000), Colour (0x25ffff00), Colour (pressed), { x, y, w, h });
        addAndMakeVisible (*member);
        member->addListener (this);
    };

    // No helper covers the divider menu, so it is created and wired by hand. The arrows below step
    // it through buttonClicked.
    LFOClockDivider = C::makeClockDivider ({ 167, 355, 128, 20 });
    addAndMakeVisible (*LFOClockDivider);
    LFOClockDivider->addListener (this);
    knob (VolumeVelocitySens, "VolumeVelocitySens", 1.0, false, 703, 421, 68, 72);
    knob (VCO2Frequency, "VCO2Frequency", 1.0, false, 62, 159, 68, 72);
    knob (VCO2BeatFrequency, "VCO2BeatFrequency", 1.0, false, 62, 248, 68, 72);
    knob (FilterEGAttack, "FilterEGAttack", 1.0, false, 551, 85, 68, 72);
    knob (FilterEGDecay, "FilterEGDecay", 1.0, false, 627, 85, 68, 72);
    knob (FilterEGSustain, "FilterEGSustain", 1.0, false, 703, 85, 68, 72);
    knob (FilterEGRelease, "FilterEGRelease", 1.0, false, 779, 85, 68, 72);
    knob (VolumeEGAttack, "VolumeEGAttack", 1.0, false, 551, 199, 68, 72);
    knob (VolumeEGDecay, "VolumeEGDecay", 1.0, false, 627, 199, 68, 72);
    knob (VolumeEGSustain, "VolumeEGSustain", 1.0, false, 703, 199, 68, 72);
    knob (VolumeEGRelease, "VolumeEGRelease", 1.0, false, 779, 199, 68, 72);
    knob (OutputLevel, "OutputLevel", 1.0, false, 779, 421, 68, 72);
    // KeyPriority, GlideType and TriggerMode are stepped 64x68 knobs with maximum 2.0, and
    // LfoShape is the one with 5.0. applyLookAndFeel tells these apart only by that maximum.
    knob (KeyPriority, "KeyPriority", 2.0, true, 588, 427, 64, 68);
    knob (BendUpAmount, "BendUpAmount", 7.0, true, 462, 424, 68, 72);
    knob (BendDownAmount, "BendDownAmount", 7.0, true, 366, 424, 68, 72);
    knob (FilterKBAmount, "FilterKBAmount", 1.0, false, 396, 313, 68, 72);
    knob (FilterVelocitySens, "FilterVelocitySens", 1.0, false, 472, 314, 68, 72);
    knob (FilterResonance, "FilterResonance", 1.0, false, 396, 199, 68, 72);
    knob (FilterEGAmount, "FilterEGAmount", 1.0, false, 472, 199, 68, 72);
    knob (VCO1Level, "VCO1Level", 1.0, false, 316, 85, 68, 72);
    knob (VCO2Level, "VCO2Level", 1.0, false, 316, 199, 68, 72);
    toggle (VCO1Waveform, "VCO1Waveform", 43, 89, 44, 44);
    toggle (VCO2Waveform, "VCO2Waveform", 99, 89, 44, 44);
    toggle (VCOReset, "VCOReset", 96, 332, 44, 44);
    toggle (Glide, "Glide", 54, 427, 44, 44);
    toggle (LegatoGlide, "LegatoGlide", 287, 427, 44, 44);
    knob (GlideType, "GlideType", 2.0, true, 209, 427, 64, 68);
    knob (GlideRate, "GlideRate", 1.0, false, 121, 421, 68, 72);
    toggle (LFOMIDISync, "LFOMIDISync", 257, 280, 44, 44);
    toggle (LFOKBTrigger, "LFOKBTrigger", 207, 280, 44, 44);
    arrow (dividerUp, up, 0x1cffff00, 281, 352, 10, 11);
    arrow (dividerDown, down, 0x25ffff00, 281, 365, 10, 11);
    // FilterCutoffFreq is the only 110x116 knob, which alone gives it the knobASmall look.
    knob (FilterCutoffFreq, "FilterCutoffFreq", 1.0, false, 418, 76, 110, 116);
    knob (LFORate, "LFORate", 1.0, false, 162, 85, 68, 72);
    knob (PitchLFOAmount, "PitchLFOAmount", 1.0, false, 162, 199, 68, 72);
    knob (FilterLFOAmount, "FilterLFOAmount", 1.0, false, 237, 199, 68, 72);
    knob (ExtInputLevel, "ExtInputLevel", 1.0, false, 316, 313, 68, 72);
    led (outgoingLed, 812, 10, 22, 24);
    led (incomingLed, 758, 10, 22, 24);
    knob (TriggerMode, "TriggerMode", 2.0, true, 588, 316, 64, 68);
    makerLink = C::makeMakerLink ({ 683, 322, 152, 48 });
    addAndMakeVisible (*makerLink);
    toggle (VCO2hardSync, "VCO2hardSync", 41, 332, 44, 44);
    toggle (VCO2Only, "VCO2Only", 155, 280, 44, 44);
    knob (LfoShape, "LfoShape", 5.0, true, 233, 86, 64, 68);

    // The background and the linked label are loaded after the children. paint draws the label
    // only while the release mode reads 0.
    background = { BinaryData::PanelExtended_extended_page_backmin_png,
                   BinaryData::PanelExtended_extended_page_backmin_pngSize };
    linkedLabel = picture (BinaryData::PanelExtended_linked_black_label_png,
                           BinaryData::PanelExtended_linked_black_label_pngSize);
}

PanelExtended::~PanelExtended()
{
    // Children are released in the constructor's creation order, so a new child belongs at the
    // same place in this list.
    SoundPageControls::deleteInOrder (LFOClockDivider, VolumeVelocitySens, VCO2Frequency,
                                      VCO2BeatFrequency, FilterEGAttack, FilterEGDecay,
                                      FilterEGSustain, FilterEGRelease, VolumeEGAttack,
                                      VolumeEGDecay, VolumeEGSustain, VolumeEGRelease, OutputLevel,
                                      KeyPriority, BendUpAmount, BendDownAmount, FilterKBAmount,
                                      FilterVelocitySens, FilterResonance, FilterEGAmount,
                                      VCO1Level, VCO2Level, VCO1Waveform, VCO2Waveform, VCOReset,
                                      Glide, LegatoGlide, GlideType, GlideRate, LFOMIDISync,
                                      LFOKBTrigger, dividerUp, dividerDown, FilterCutoffFreq,
                                      LFORate, PitchLFOAmount, FilterLFOAmount, ExtInputLevel,
                                      outgoingLed, incomingLed, TriggerMode, makerLink,
                                      VCO2hardSync, VCO2Only, LfoShape);
}

void PanelExtended::paint (Graphics& g)
{
    // Black is set before the background is drawn. The label below is drawn with
    // fillAlphaChannelWithCurrentBrush false, so this colour does not tint it.
    g.setColour (Colours::black);
    SoundPageControls::paintBackground (g, background);

    // The mode is read on every paint, so the label appears or disappears at the first repaint
    // after the mode changes.
    if (SoundPageControls::readReleaseMode (processor) == 0)
        g.drawImage (linkedLabel, linkedLabelX, linkedLabelY, linkedLabel.getWidth(), linkedLabel.getHeight(),
                     0, 0, linkedLabel.getWidth(), linkedLabel.getHeight(), false);
}

// Every child's bounds are fixed in the constructor, so nothing is laid out here.
void PanelExtended::resized()
{
}

// The divider menu's own changes need no page rule; the page acts on the menu only through the
// arrows in buttonClicked.
void PanelExtended::comboBoxChanged (ComboBox*)
{
}

void PanelExtended::sliderValueChanged (Slider* slider)
{
    Slider* partner = nullptr;

    // Only the four decay and release knobs have partners. For example, with the mode at 0, moving
    // FilterEGDecay to 0.4 sets FilterEGRelease to 0.4. Any other slider, or any mode other than
    // 0, returns below with no change.
    if (slider == FilterEGDecay.get())        partner = FilterEGRelease.get();
    else if (slider == FilterEGRelease.get()) partner = FilterEGDecay.get();
    else if (slider == VolumeEGDecay.get())   partner = VolumeEGRelease.get();
    else if (slider == VolumeEGRelease.get()) partner = VolumeEGDecay.get();

    if (partner == nullptr || SoundPageControls::readReleaseMode (processor) != 0)
        return;

    // The partner's listeners hear of it after this callback, and only when
    // its value changed; its echo back here then changes nothing.
    partner->setValue (slider->getValue(), sendNotificationAsync);
}

void PanelExtended::buttonClicked (Button* button)
{
    // The up arrow steps the menu by -1 and the down arrow by +1. Other buttons, the switches
    // among them, are ignored here.
    if (button == dividerUp.get())
        SoundPageControls::stepMenu (*LFOClockDivider, -1);
    else if (button == dividerDown.get())
        SoundPageControls::stepMenu (*LFOClockDivider, +1);
}

void PanelExtended::applyLookAndFeel()
{
    // Looks are set only once; the flag is set at the very end, after every child has been styled.
    if (lookAndFeelApplied)
        return;

    // The divider menu is styled separately because the callback below receives only sliders.
    LFOClockDivider->setLookAndFeel (&digitalFont);

    SoundPageControls::styleChildren (*this, [this] (Slider& knob)
    {
        // Worked by size: a 68x72 knob such as LFORate gets knobBSmall, and a 64x68 knob with
        // maximum 5.0, which is only LfoShape, gets chickenhead6. A knob that matches no case
        // keeps its present look.
        const int w = knob.getWidth(), h = knob.getHeight();

        if (w == 110 && h == 116)
            knob.setLookAndFeel (&knobASmall);
        else if (w == 68 && h == 72)
            knob.setLookAndFeel (&knobBSmall);
        else if (w == 64 && h == 68 && knob.getMaximum() == 2.0)
            knob.setLookAndFeel (&chickenhead3);
        else if (w == 64 && h == 68 && knob.getMaximum() == 5.0)
            knob.setLookAndFeel (&chickenhead6);
    });

    // JUCE's drag sensitivity is the pixel distance of drag that sweeps the whole range, so 50
    // lets these stepped knobs change step with a short drag.
    GlideType->setMouseDragSensitivity (50);
    KeyPriority->setMouseDragSensitivity (50);

    lookAndFeelApplied = true;
}
