/*
 * Paints the small switch from its filmstrip. The slider's value, the strip's height and the
 * class's frame count choose a source row through FilmstripFrame, and that frame is drawn. The
 * bounds and angles passed in are ignored.
 */
#include "Chickenheadsmall3_LookAndFeel.h"
#include "FilmstripFrame.h"

// The strip is fetched at the first paint.
Chickenheadsmall3_LookAndFeel::Chickenheadsmall3_LookAndFeel() = default;

Chickenheadsmall3_LookAndFeel::~Chickenheadsmall3_LookAndFeel() = default;

void Chickenheadsmall3_LookAndFeel::drawRotarySlider (juce::Graphics& g, int, int, int, int, float, float, float, juce::Slider& slider)
{
    const auto& image = strip.image();
    const int sourceY = FilmstripFrame::switchSourceY (slider.getValue(), image.getHeight(), frames);
    FilmstripFrame::draw (g, image, sourceY, frames);
}
