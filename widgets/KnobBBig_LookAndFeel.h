// Knob drawn from a filmstrip of 128 frames (100 x 106 frames; the main and under-the-wood pages' knobs).
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include "Filmstrips.h"

class KnobBBig_LookAndFeel : public juce::LookAndFeel_V2
{
public:
    static constexpr int frames = 128;

    KnobBBig_LookAndFeel();
    ~KnobBBig_LookAndFeel() override;

    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPosProportional,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;

private:
    FilmstripHandle strip { Filmstrips::knobBBig };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KnobBBig_LookAndFeel)
};
