// Rotary switch drawn from a filmstrip of 3 frames (3 positions of 94 x 98).
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include "Filmstrips.h"

class Chickenheadbig3_LookAndFeel : public juce::LookAndFeel_V2
{
public:
    // Passed with the strip's height to FilmstripFrame at every paint, so it must equal the number
    // of frames in the chickenheadBig3 strip.
    static constexpr int frames = 3;

    Chickenheadbig3_LookAndFeel();
    ~Chickenheadbig3_LookAndFeel() override;

    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPosProportional,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;

private:
    // Names the strip in Filmstrips; drawRotarySlider reads its image at each paint.
    FilmstripHandle strip { Filmstrips::chickenheadBig3 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Chickenheadbig3_LookAndFeel)
};
