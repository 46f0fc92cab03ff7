/*
 * Paints each rotary slider with a single frame cut from the Chickenheadbig6 strip, loaded through
 * ImageCache from binary data.
 */
#include "Chickenheadbig6_LookAndFeel.h"
#include "FilmstripFrame.h"
#include "BinaryData.h"

Chickenheadbig6_LookAndFeel::Chickenheadbig6_LookAndFeel()
    : strip (juce::ImageCache::getFromMemory (BinaryData::Chickenheadbig6_png, BinaryData::Chickenheadbig6_pngSize))
{
}

Chickenheadbig6_LookAndFeel::~Chickenheadbig6_LookAndFeel() = default;

void Chickenheadbig6_LookAndFeel::drawRotarySlider (juce::Graphics& g, int, int, int, int, float, float, float, juce::Slider& slider)
{
    // The row comes from the value, the strip height and the frame count; bounds are ignored.
    const int sourceY = FilmstripFrame::switchSourceY (slider.getValue(), strip.getHeight(), frames);
    FilmstripFrame::draw (g, strip, sourceY, frames);
}
