// Knob drawn from a filmstrip of 128 frames (122 x 132 frames; the main page's cutoff knob).
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include "Filmstrips.h"

class KnobABig_LookAndFeel : public juce::LookAndFeel_V2
{
public:
    static constexpr int frames = 128;

    KnobABig_LookAndFeel();
    ~KnobABig_LookAndFeel() override;

    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPosProportional,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;

private:
    FilmstripHandle strip { Filmstrips::knobABig };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KnobABig_LookAndFeel)
};
