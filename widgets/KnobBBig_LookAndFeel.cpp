/*
 * Paints the knob by copying the strip frame that matches the slider's 0..1 value, ignoring the
 * bounds and angles passed in.
 */
#include "KnobBBig_LookAndFeel.h"
#include "FilmstripFrame.h"

// The strip is fetched at the first paint.
KnobBBig_LookAndFeel::KnobBBig_LookAndFeel() = default;

KnobBBig_LookAndFeel::~KnobBBig_LookAndFeel() = default;

void KnobBBig_LookAndFeel::drawRotarySlider (juce::Graphics& g, int, int, int, int, float, float, float, juce::Slider& slider)
{
    const auto& image = strip.image();
    // A value of 0.5 with 128 frames picks frame 64.
    const int sourceY = FilmstripFrame::continuousSourceY (slider.getValue(), image.getHeight(), frames);
    FilmstripFrame::draw (g, image, sourceY, frames);
}
