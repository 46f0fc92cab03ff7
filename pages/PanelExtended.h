// The extended sound page: 40 of the instrument's parameters on one screen of
// small knobs and switches. Controls that edit a parameter are named after it;
// the editor passes their values to the processor and back. The page's own
// rules: while the instrument links decay and release ("RELEASE_MODE" 0) each
// envelope's Decay and Release knobs follow each other and a label says so,
// and two arrows step the LFO clock divider.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include "SoundPageControls.h"
#include "KnobASmall_LookAndFeel.h"
#include "KnobBSmall_LookAndFeel.h"
#include "Chickenheadsmall3_LookAndFeel.h"
#include "Chickenheadsmall6_LookAndFeel.h"
#include "ComboboxDigitalFontBig.h"
#include "MidiLed.h"

class PluginAudioProcessor;

class PanelExtended : public juce::Component,
                      public juce::ComboBox::Listener,
                      public juce::Slider::Listener,
                      public juce::Button::Listener
{
public:
    explicit PanelExtended (PluginAudioProcessor* processor);
    ~PanelExtended() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void comboBoxChanged (juce::ComboBox* menu) override;
    void sliderValueChanged (juce::Slider* slider) override;
    void buttonClicked (juce::Button* button) override;

    // Styles the children the first time; later calls do nothing.
    void applyLookAndFeel();

    // Where the linked-envelopes label lies while decay and release are linked.
    static constexpr int linkedLabelX = 631, linkedLabelY = 57;

private:
    PluginAudioProcessor* processor;
    KnobASmall_LookAndFeel knobASmall;
    KnobBSmall_LookAndFeel knobBSmall;
    Chickenheadsmall3_LookAndFeel chickenhead3;
    Chickenheadsmall6_LookAndFeel chickenhead6;
    ComboboxDigitalFontBig digitalFont;
    juce::Image linkedLabel;

public:
    bool lookAndFeelApplied = false;

    // The children, in creation order (= child order).
    std::unique_ptr<juce::ComboBox> LFOClockDivider;
    std::unique_ptr<juce::Slider> VolumeVelocitySens;
    std::unique_ptr<juce::Slider> VCO2Frequency;
    std::unique_ptr<juce::Slider> VCO2BeatFrequency;
    std::unique_ptr<juce::Slider> FilterEGAttack;
    std::unique_ptr<juce::Slider> FilterEGDecay;
    std::unique_ptr<juce::Slider> FilterEGSustain;
    std::unique_ptr<juce::Slider> FilterEGRelease;
    std::unique_ptr<juce::Slider> VolumeEGAttack;
    std::unique_ptr<juce::Slider> VolumeEGDecay;
    std::unique_ptr<juce::Slider> VolumeEGSustain;
    std::unique_ptr<juce::Slider> VolumeEGRelease;
    std::unique_ptr<juce::Slider> OutputLevel;
    std::unique_ptr<juce::Slider> KeyPriority;
    std::unique_ptr<juce::Slider> BendUpAmount;
    std::unique_ptr<juce::Slider> BendDownAmount;
    std::unique_ptr<juce::Slider> FilterKBAmount;
    std::unique_ptr<juce::Slider> FilterVelocitySens;
    std::unique_ptr<juce::Slider> FilterResonance;
    std::unique_ptr<juce::Slider> FilterEGAmount;
    std::unique_ptr<juce::Slider> VCO1Level;
    std::unique_ptr<juce::Slider> VCO2Level;
    std::unique_ptr<juce::ImageButton> VCO1Waveform;
    std::unique_ptr<juce::ImageButton> VCO2Waveform;
    std::unique_ptr<juce::ImageButton> VCOReset;
    std::unique_ptr<juce::ImageButton> Glide;
    std::unique_ptr<juce::ImageButton> LegatoGlide;
    std::unique_ptr<juce::Slider> GlideType;
    std::unique_ptr<juce::Slider> GlideRate;
    std::unique_ptr<juce::ImageButton> LFOMIDISync;
    std::unique_ptr<juce::ImageButton> LFOKBTrigger;
    std::unique_ptr<juce::ImageButton> dividerUp;
    std::unique_ptr<juce::ImageButton> dividerDown;
    std::unique_ptr<juce::Slider> FilterCutoffFreq;
    std::unique_ptr<juce::Slider> LFORate;
    std::unique_ptr<juce::Slider> PitchLFOAmount;
    std::unique_ptr<juce::Slider> FilterLFOAmount;
    std::unique_ptr<juce::Slider> ExtInputLevel;
    std::unique_ptr<MidiLed> outgoingLed;
    std::unique_ptr<MidiLed> incomingLed;
    std::unique_ptr<juce::Slider> TriggerMode;
    std::unique_ptr<juce::HyperlinkButton> makerLink;
    std::unique_ptr<juce::ImageButton> VCO2hardSync;
    std::unique_ptr<juce::ImageButton> VCO2Only;
    std::unique_ptr<juce::Slider> LfoShape;

private:
    SoundPageControls::PageBackground background;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PanelExtended)
};
