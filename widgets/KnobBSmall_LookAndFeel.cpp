/*
 * Paints the knob by copying the strip frame that matches the slider's value against its range,
 * ignoring the bounds and angles passed in.
 */
#include "KnobBSmall_LookAndFeel.h"
#include "FilmstripFrame.h"

// The strip is fetched at the first paint.
KnobBSmall_LookAndFeel::KnobBSmall_LookAndFeel() = default;

KnobBSmall_LookAndFeel::~KnobBSmall_LookAndFeel() = default;

void KnobBSmall_LookAndFeel::drawRotarySlider (juce::Graphics& g, int, int, int, int, float, float, float, juce::Slider& slider)
{
    const auto& image = strip.image();
    // The value is divided by maximum minus minimum and not offset by the minimum: on 0..7, a
    // value of 3.5 picks frame 64 of 128.
    const int sourceY = FilmstripFrame::rangedSourceY (slider.getValue(), slider.getMinimum(), slider.getMaximum(),
                                                     image.getHeight(), frames);
    FilmstripFrame::draw (g, image, sourceY, frames);
}
