/*
 * Paints the eight-position switch from its filmstrip. The slider's value and the strip's height
 * choose a source row through FilmstripFrame, and that frame is drawn. The bounds and angles
 * passed in are ignored.
 */
#include "Chickenheadbig8_LookAndFeel.h"
#include "FilmstripFrame.h"

// The strip is fetched at the first paint.
Chickenheadbig8_LookAndFeel::Chickenheadbig8_LookAndFeel() = default;

Chickenheadbig8_LookAndFeel::~Chickenheadbig8_LookAndFeel() = default;

void Chickenheadbig8_LookAndFeel::drawRotarySlider (juce::Graphics& g, int, int, int, int, float, float, float, juce::Slider& slider)
{
    const auto& image = strip.image();
    const int sourceY = FilmstripFrame::switchSourceY (slider.getValue(), image.getHeight(), frames);
    FilmstripFrame::draw (g, image, sourceY, frames);
}
