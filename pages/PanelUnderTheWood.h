// The under-the-wood sound page: the instrument's deeper settings on large
// knobs, pointer switches and square switches, and the LFO clock divider with
// two arrows that step it. Controls that edit a parameter are named after it;
// the editor passes their values to the processor and back.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include "SoundPageControls.h"
#include "KnobBBig_LookAndFeel.h"
#include "Chickenheadbig3_LookAndFeel.h"
#include "Chickenheadbig6_LookAndFeel.h"
#include "Chickenheadbig8_LookAndFeel.h"
#include "ComboboxDigitalFontBig.h"
#include "MidiLed.h"

class PluginAudioProcessor;

class PanelUnderTheWood : public juce::Component,
                          public juce::ComboBox::Listener,
                          public juce::Slider::Listener,
                          public juce::Button::Listener
{
public:
    explicit PanelUnderTheWood (PluginAudioProcessor* processor);
    ~PanelUnderTheWood() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void comboBoxChanged (juce::ComboBox* menu) override;
    void sliderValueChanged (juce::Slider* slider) override;
    void buttonClicked (juce::Button* button) override;

    // Styles the children the first time; later calls do nothing.
    void applyLookAndFeel();

private:
    KnobBBig_LookAndFeel knobBBig;
    Chickenheadbig3_LookAndFeel chickenhead3;
    Chickenheadbig6_LookAndFeel chickenhead6;
    Chickenheadbig8_LookAndFeel chickenhead8;
    ComboboxDigitalFontBig digitalFont;

public:
    bool lookAndFeelApplied = false;

    // The children, in creation order (= child order).
    std::unique_ptr<juce::ComboBox> LFOClockDivider;
    std::unique_ptr<juce::Slider> VCO2BeatFrequency;
    std::unique_ptr<juce::ImageButton> LFOMIDISync;
    std::unique_ptr<juce::ImageButton> LFOKBTrigger;
    std::unique_ptr<juce::ImageButton> VCOReset;
    std::unique_ptr<juce::ImageButton> LegatoGlide;
    std::unique_ptr<juce::Slider> FilterKBAmount;
    std::unique_ptr<juce::Slider> FilterVelocitySens;
    std::unique_ptr<juce::Slider> VolumeVelocitySens;
    std::unique_ptr<juce::Slider> ExtInputLevel;
    std::unique_ptr<juce::Slider> GlideType;
    std::unique_ptr<juce::Slider> KeyPriority;
    std::unique_ptr<juce::Slider> TriggerMode;
    std::unique_ptr<juce::Slider> BendUpAmount;
    std::unique_ptr<juce::Slider> BendDownAmount;
    std::unique_ptr<MidiLed> outgoingLed;
    std::unique_ptr<MidiLed> incomingLed;
    std::unique_ptr<juce::HyperlinkButton> makerLink;
    std::unique_ptr<juce::ImageButton> dividerDown;
    std::unique_ptr<juce::ImageButton> dividerUp;
    std::unique_ptr<juce::ImageButton> VCO2Only;
    std::unique_ptr<juce::Slider> LfoShape;
    std::unique_ptr<juce::ImageButton> VCO2hardSync;

private:
    SoundPageControls::PageBackground background;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PanelUnderTheWood)
};
