/*
 * Draws a rotary slider as one frame of an embedded filmstrip, loaded once through ImageCache.
 * FilmstripFrame::continuousSourceY picks the frame's y from the slider's value, and the given
 * bounds and angles are ignored.
 */
#include "KnobABig_LookAndFeel.h"
#include "FilmstripFrame.h"
#include "BinaryData.h"

KnobABig_LookAndFeel::KnobABig_LookAndFeel()
    : strip (juce::ImageCache::getFromMemory (BinaryData::KnobAbig_png, BinaryData::KnobAbig_pngSize))
{
}

KnobABig_LookAndFeel::~KnobABig_LookAndFeel() = default;

void KnobABig_LookAndFeel::drawRotarySlider (juce::Graphics& g, int, int, int, int, float, float, float, juce::Slider& slider)
{
    const int sourceY = FilmstripFrame::continuousSourceY (slider.getValue(), strip.getHeight(), frames);
    FilmstripFrame::draw (g, strip, sourceY, frames);
}
