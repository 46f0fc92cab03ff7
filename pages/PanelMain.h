// The main sound page: the most-used parameters on large knobs and switches.
// Each control that edits a parameter is named after it; the editor, not the
// page, passes values to the processor and back. The page's own rule: the two
// visible envelope knobs between attack and sustain are proxies that pass
// their value to the decay or release knob (kept outside the visible area),
// as the Release switch and the instrument's release mode choose.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include "SoundPageControls.h"
#include "KnobBBig_LookAndFeel.h"
#include "KnobABig_LookAndFeel.h"
#include "MidiLed.h"

class PluginAudioProcessor;

class PanelMain : public juce::Component,
                  public juce::Slider::Listener,
                  public juce::Button::Listener
{
public:
    explicit PanelMain (PluginAudioProcessor* processor);
    ~PanelMain() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void sliderValueChanged (juce::Slider* slider) override;
    void buttonClicked (juce::Button* button) override;

    // Styles the children the first time; later calls do nothing.
    void applyLookAndFeel();

    // The knob a proxy passes its value to: the release knob while the
    // Release switch is on and "RELEASE_MODE" is 1, else the decay knob.
    juce::Slider* filterProxyTarget() const;
    juce::Slider* volumeProxyTarget() const;

private:
    PluginAudioProcessor* processor;
    KnobBBig_LookAndFeel knobBBig;
    KnobABig_LookAndFeel knobABig;

public:
    bool lookAndFeelApplied = false;

    // The children, in creation order (= child order).
    std::unique_ptr<MidiLed> unusedLed;
    std::unique_ptr<juce::Slider> VCO2Frequency;
    std::unique_ptr<juce::Slider> FilterCutoffFreq;
    std::unique_ptr<juce::Slider> FilterEGAttack;
    std::unique_ptr<juce::ImageButton> Glide;
    std::unique_ptr<juce::Slider> FilterEGDecay;
    std::unique_ptr<juce::Slider> FilterEGSustain;
    std::unique_ptr<juce::Slider> FilterEGRelease;
    std::unique_ptr<juce::Slider> VolumeEGAttack;
    std::unique_ptr<juce::Slider> VolumeEGDecay;
    std::unique_ptr<juce::Slider> VolumeEGSustain;
    std::unique_ptr<juce::Slider> VolumeEGRelease;
    std::unique_ptr<juce::Slider> VCO1Level;
    std::unique_ptr<juce::Slider> VCO2Level;
    std::unique_ptr<juce::Slider> FilterResonance;
    std::unique_ptr<juce::Slider> FilterEGAmount;
    std::unique_ptr<juce::Slider> LFORate;
    std::unique_ptr<juce::Slider> PitchLFOAmount;
    std::unique_ptr<juce::Slider> OutputLevel;
    std::unique_ptr<juce::Slider> GlideRate;
    std::unique_ptr<juce::ImageButton> Release;
    std::unique_ptr<juce::ImageButton> VCO1Waveform;
    std::unique_ptr<juce::ImageButton> VCO2Waveform;
    std::unique_ptr<juce::Slider> FilterLFOAmount;
    std::unique_ptr<MidiLed> outgoingLed;
    std::unique_ptr<MidiLed> incomingLed;
    std::unique_ptr<juce::Slider> filterEnvelopeProxy;
    std::unique_ptr<juce::Slider> volumeEnvelopeProxy;
    std::unique_ptr<juce::HyperlinkButton> makerLink;

private:
    SoundPageControls::PageBackground background;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PanelMain)
};
