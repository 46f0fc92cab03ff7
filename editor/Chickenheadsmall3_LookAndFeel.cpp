/*
 * Renders a rotary slider as the Chickenheadsmall3 filmstrip frame matching its value, with the
 * strip decoded from embedded binary data through ImageCache.
 */
#include "Chickenheadsmall3_LookAndFeel.h"
#include "FilmstripFrame.h"
#include "BinaryData.h"

Chickenheadsmall3_LookAndFeel::Chickenheadsmall3_LookAndFeel()
    : strip (juce::ImageCache::getFromMemory (BinaryData::Chickenheadsmall3_png, BinaryData::Chickenheadsmall3_pngSize))
{
}

Chickenheadsmall3_LookAndFeel::~Chickenheadsmall3_LookAndFeel() = default;

void Chickenheadsmall3_LookAndFeel::drawRotarySlider (juce::Graphics& g, int, int, int, int, float, float, float, juce::Slider& slider)
{
    // Where the frame is drawn does not depend on the given bounds or angles.
    const int sourceY = FilmstripFrame::switchSourceY (slider.getValue(), strip.getHeight(), frames);
    FilmstripFrame::draw (g, strip, sourceY, frames);
}
