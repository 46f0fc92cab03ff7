// A label drawn in its own font, slanted like an italic: the bank table marks
// its modified rows this way, in the same face and size as the other rows
// (the embedded face has no italic of its own).
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class SlantedLabelLookAndFeel : public juce::LookAndFeel_V2
{
public:
    static constexpr float slant = 0.2f;   // horizontal shift per pixel of height

    void drawLabel (juce::Graphics& g, juce::Label& label) override;
};
