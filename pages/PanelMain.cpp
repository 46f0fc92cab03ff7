/*
 * Builds the main sound page's large controls and routes the two proxy envelope knobs to the decay
 * or release knobs. The constructor creates each child at a fixed position through
 * SoundPageControls, with every knob at maximum 1.0 and unstepped. It makes this page the listener
 * of every knob and switch. sliderValueChanged forwards a proxy's value to the knob that
 * filterProxyTarget or volumeProxyTarget returns; both read the Release switch and the release
 * mode on every call. applyLookAndFeel styles knobs by size once, after construction.
 */
#include "PanelMain.h"
#include "PictureCache.h"
#include "SoundPageControls.h"
#include "BinaryData.h"

using namespace juce;

namespace
{
    // Loads an embedded image through PictureCache from its data pointer and byte size.
    Image picture (const char* data, int size) { return PictureCache::get (data, size); }
}

PanelMain::PanelMain (PluginAudioProcessor* p)
    : processor (p)
{
    using C = SoundPageControls;
    // The toggle lambda captures these switch pictures by reference, and they live until the
    // constructor ends, after its last call.
    const auto off = picture (BinaryData::PanelMain_switchsquarebigOff_png, BinaryData::PanelMain_switchsquarebigOff_pngSize);
    const auto on = picture (BinaryData::PanelMain_switchsquarebigOn_png, BinaryData::PanelMain_switchsquarebigOn_pngSize);

    // Every knob on this page takes maximum 1.0 and no stepping. Its size later picks its look in
    // applyLookAndFeel, so changing a size here can change its style.
    auto knob = [this] (std::unique_ptr<Slider>& member, const char* name, int x, int y, int w, int h)
    {
        member = C::makeKnob (name, 1.0, false, { x, y, w, h });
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

    led (unusedLed, 134, 376, 26, 26);
    knob (VCO2Frequency, "VCO2Frequency", 168, 88, 100, 106);
    knob (FilterCutoffFreq, "FilterCutoffFreq", 317, 81, 122, 132);
    knob (FilterEGAttack, "FilterEGAttack", 400, 238, 100, 106);
    toggle (Glide, "Glide", 773, 409, 62, 62);
    // The decay and release knobs are 72x78, a size applyLookAndFeel leaves unstyled. The proxies
    // below pass their values to these knobs.
    knob (FilterEGDecay, "FilterEGDecay", 920, 244, 72, 78);
    knob (FilterEGSustain, "FilterEGSustain", 632, 238, 100, 106);
    knob (FilterEGRelease, "FilterEGRelease", 1000, 241, 72, 78);
    knob (VolumeEGAttack, "VolumeEGAttack", 400, 388, 100, 106);
    knob (VolumeEGDecay, "VolumeEGDecay", 928, 385, 72, 78);
    knob (VolumeEGSustain, "VolumeEGSustain", 632, 388, 100, 106);
    knob (VolumeEGRelease, "VolumeEGRelease", 1008, 385, 72, 78);
    knob (VCO1Level, "VCO1Level", 168, 238, 100, 106);
    knob (VCO2Level, "VCO2Level", 284, 238, 100, 106);
    knob (FilterResonance, "FilterResonance", 477, 88, 100, 106);
    knob (FilterEGAmount, "FilterEGAmount", 613, 88, 100, 106);
    knob (LFORate, "LFORate", 52, 388, 100, 106);
    knob (PitchLFOAmount, "PitchLFOAmount", 168, 388, 100, 106);
    knob (OutputLevel, "OutputLevel", 749, 88, 100, 106);
    knob (GlideRate, "GlideRate", 760, 301, 100, 106);
    toggle (Release, "Release", 773, 205, 62, 62);
    toggle (VCO1Waveform, "VCO1Waveform", 74, 205, 62, 62);
    toggle (VCO2Waveform, "VCO2Waveform", 74, 299, 62, 62);
    knob (FilterLFOAmount, "FilterLFOAmount", 284, 388, 100, 106);
    led (outgoingLed, 100, 144, 26, 26);
    led (incomingLed, 46, 144, 26, 26);
    // The proxies get an empty name because they stand for no parameter themselves and reach one
    // only through sliderValueChanged.
    knob (filterEnvelopeProxy, "", 516, 238, 100, 106);
    knob (volumeEnvelopeProxy, "", 516, 388, 100, 106);
    makerLink = C::makeMakerLink ({ 730, 504, 128, 32 });
    addAndMakeVisible (*makerLink);

    background = { BinaryData::PanelMain_panel_page_backmin_png, BinaryData::PanelMain_panel_page_backmin_pngSize };

    // Neither an LED nor any of its children take mouse clicks.
    for (auto* lamp : { unusedLed.get(), outgoingLed.get(), incomingLed.get() })
        lamp->setInterceptsMouseClicks (false, false);
}

PanelMain::~PanelMain()
{
    // Children are released in creation order, so a new child belongs at the same place in this
    // list.
    SoundPageControls::deleteInOrder (unusedLed, VCO2Frequency, FilterCutoffFreq, FilterEGAttack, Glide,
                                      FilterEGDecay, FilterEGSustain, FilterEGRelease, VolumeEGAttack,
                                      VolumeEGDecay, VolumeEGSustain, VolumeEGRelease, VCO1Level, VCO2Level,
                                      FilterResonance, FilterEGAmount, LFORate, PitchLFOAmount, OutputLevel,
                                      GlideRate, Release, VCO1Waveform, VCO2Waveform, FilterLFOAmount,
                                      outgoingLed, incomingLed, filterEnvelopeProxy, volumeEnvelopeProxy,
                                      makerLink);
}

void PanelMain::paint (Graphics& g)
{
    SoundPageControls::paintBackground (g, background);
}

void PanelMain::resized()
{
}

// Example: with Release on and the mode at 1, the filter proxy drives FilterEGRelease. With
// Release off, or the mode at 0 or any other value, it drives FilterEGDecay.
Slider* PanelMain::filterProxyTarget() const
{
    const bool release = Release->getToggleState() && SoundPageControls::readReleaseMode (processor) == 1;
    return release ? FilterEGRelease.get() : FilterEGDecay.get();
}

Slider* PanelMain::volumeProxyTarget() const
{
    const bool release = Release->getToggleState() && SoundPageControls::readReleaseMode (processor) == 1;
    return release ? VolumeEGRelease.get() : VolumeEGDecay.get();
}

// This page also listens to each target, but a target is never a proxy, so its later notification
// does nothing here.
void PanelMain::sliderValueChanged (Slider* slider)
{
    // The target's listeners (the editor among them) hear of it after this
    // callback, and only if its value changed.
    if (slider == filterEnvelopeProxy.get())
        filterProxyTarget()->setValue (slider->getValue(), sendNotificationAsync);
    else if (slider == volumeEnvelopeProxy.get())
        volumeProxyTarget()->setValue (slider->getValue(), sendNotificationAsync);
}

// The Release switch needs no handling because the targets read its state on each proxy move, so a
// toggle takes effect at the next move.
void PanelMain::buttonClicked (Button*)
{
}

void PanelMain::applyLookAndFeel()
{
    if (lookAndFeelApplied)
        return;

    SoundPageControls::styleChildren (*this, [this] (Slider& knob)
    {
        // 100x106 knobs get knobBBig, and the single 122x132 knob, FilterCutoffFreq, gets
        // knobABig. The 72x78 decay and release knobs keep their present look.
        if (knob.getWidth() == 100 && knob.getHeight() == 106)
            knob.setLookAndFeel (&knobBBig);
        else if (knob.getWidth() == 122 && knob.getHeight() == 132)
            knob.setLookAndFeel (&knobABig);
    });

    lookAndFeelApplied = true;
}
