// Rotary switch drawn from a filmstrip of 6 frames (6 positions of 64 x 68).
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include "Filmstrips.h"

class Chickenheadsmall6_LookAndFeel : public juce::LookAndFeel_V2
{
public:
    // Passed with the strip's height to FilmstripFrame at every paint, so it must equal the number
    // of frames in the chickenheadSmall6 strip.
    static constexpr int frames = 6;

    Chickenheadsmall6_LookAndFeel();
    ~Chickenheadsmall6_LookAndFeel() override;

    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPosProportional,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;

private:
    // Names the strip in Filmstrips; drawRotarySlider reads its image at each paint of this
    // switch.
    FilmstripHandle strip { Filmstrips::chickenheadSmall6 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Chickenheadsmall6_LookAndFeel)
};
