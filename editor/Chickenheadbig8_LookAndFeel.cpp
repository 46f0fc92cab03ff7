/*
 * Gives rotary sliders the Chickenheadbig8 filmstrip look: the strip image comes from embedded
 * data, and one frame is drawn per paint.
 */
#include "Chickenheadbig8_LookAndFeel.h"
#include "FilmstripFrame.h"
#include "BinaryData.h"

Chickenheadbig8_LookAndFeel::Chickenheadbig8_LookAndFeel()
    : strip (juce::ImageCache::getFromMemory (BinaryData::Chickenheadbig8_png, BinaryData::Chickenheadbig8_pngSize))
{
}

Chickenheadbig8_LookAndFeel::~Chickenheadbig8_LookAndFeel() = default;

void Chickenheadbig8_LookAndFeel::drawRotarySlider (juce::Graphics& g, int, int, int, int, float, float, float, juce::Slider& slider)
{
    // Slider bounds and rotary angles are unused; the value alone picks the frame.
    const int sourceY = FilmstripFrame::switchSourceY (slider.getValue(), strip.getHeight(), frames);
    FilmstripFrame::draw (g, strip, sourceY, frames);
}
