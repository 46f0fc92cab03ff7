/*
 * Draws rotary sliders from the Chickenheadsmall6 filmstrip, an embedded image cached by
 * ImageCache, showing the one frame that matches the slider's value.
 */
#include "Chickenheadsmall6_LookAndFeel.h"
#include "FilmstripFrame.h"
#include "BinaryData.h"

Chickenheadsmall6_LookAndFeel::Chickenheadsmall6_LookAndFeel()
    : strip (juce::ImageCache::getFromMemory (BinaryData::Chickenheadsmall6_png, BinaryData::Chickenheadsmall6_pngSize))
{
}

Chickenheadsmall6_LookAndFeel::~Chickenheadsmall6_LookAndFeel() = default;

void Chickenheadsmall6_LookAndFeel::drawRotarySlider (juce::Graphics& g, int, int, int, int, float, float, float, juce::Slider& slider)
{
    // The x, y, size and angle arguments go unused; where the frame lands is left to
    // FilmstripFrame::draw.
    const int sourceY = FilmstripFrame::switchSourceY (slider.getValue(), strip.getHeight(), frames);
    FilmstripFrame::draw (g, strip, sourceY, frames);
}
