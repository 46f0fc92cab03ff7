/*
 * Draws rotary sliders as one frame of the Chickenheadbig3 filmstrip, held as an image decoded
 * from embedded data.
 */
#include "Chickenheadbig3_LookAndFeel.h"
#include "FilmstripFrame.h"
#include "BinaryData.h"

Chickenheadbig3_LookAndFeel::Chickenheadbig3_LookAndFeel()
    : strip (juce::ImageCache::getFromMemory (BinaryData::Chickenheadbig3_png, BinaryData::Chickenheadbig3_pngSize))
{
}

Chickenheadbig3_LookAndFeel::~Chickenheadbig3_LookAndFeel() = default;

void Chickenheadbig3_LookAndFeel::drawRotarySlider (juce::Graphics& g, int, int, int, int, float, float, float, juce::Slider& slider)
{
    // Only the value chooses the frame; the passed bounds and angles go unused.
    const int sourceY = FilmstripFrame::switchSourceY (slider.getValue(), strip.getHeight(), frames);
    FilmstripFrame::draw (g, strip, sourceY, frames);
}
