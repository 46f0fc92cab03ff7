// Knob drawn from a filmstrip of 128 frames (68 x 72 frames; the extended page's small knobs, the bend amounts among them (0..7 spread over all frames)).
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include "Filmstrips.h"

class KnobBSmall_LookAndFeel : public juce::LookAndFeel_V2
{
public:
    static constexpr int frames = 128;

    KnobBSmall_LookAndFeel();
    ~KnobBSmall_LookAndFeel() override;

    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPosProportional,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;

private:
    FilmstripHandle strip { Filmstrips::knobBSmall };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KnobBSmall_LookAndFeel)
};
