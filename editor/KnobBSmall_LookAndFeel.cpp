/*
 * Draws a rotary slider as one frame of an embedded filmstrip, loaded once through ImageCache.
 * Unlike the other knobs, it uses FilmstripFrame::rangedSourceY, which maps the value against the
 * slider's own minimum and maximum to pick the frame's y. The given bounds and angles are ignored.
 */
#include "KnobBSmall_LookAndFeel.h"
#include "FilmstripFrame.h"
#include "BinaryData.h"

KnobBSmall_LookAndFeel::KnobBSmall_LookAndFeel()
    : strip (juce::ImageCache::getFromMemory (BinaryData::KnobBsmall_png, BinaryData::KnobBsmall_pngSize))
{
}

KnobBSmall_LookAndFeel::~KnobBSmall_LookAndFeel() = default;

void KnobBSmall_LookAndFeel::drawRotarySlider (juce::Graphics& g, int, int, int, int, float, float, float, juce::Slider& slider)
{
    const int sourceY = FilmstripFrame::rangedSourceY (slider.getValue(), slider.getMinimum(), slider.getMaximum(),
                                                     strip.getHeight(), frames);
    FilmstripFrame::draw (g, strip, sourceY, frames);
}
