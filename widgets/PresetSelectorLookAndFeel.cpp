#include "PresetSelectorLookAndFeel.h"
#include "BinaryData.h"

using namespace juce;

PresetSelectorLookAndFeel::PresetSelectorLookAndFeel()
    : font (Typeface::createSystemTypefaceFor (BinaryData::Digital_ttf, BinaryData::Digital_ttfSize))
{
}

void PresetSelectorLookAndFeel::drawLabel (Graphics& g, Label& label)
{
    g.fillAll (label.findColour (Label::backgroundColourId));

    if (label.isBeingEdited())
        return;

    const float alpha = label.isEnabled() ? 1.0f : 0.5f;
    const auto colour = label.findColour (Label::textColourId);
    g.setColour (colour.withMultipliedAlpha (alpha));

    float scale = 1.0f;

    if (auto* parent = label.getParentComponent())
        scale = (float) parent->getHeight() / referenceParentHeight;

    font.setHeight (baseHeight * scale);
    g.setFont (font);
    // The display face's letters reach its full ascent: a baseline above
    // that would cut their top segments off (an A would read as an H).
    const int baselineY = jmax ((int) (baseline * scale), roundToInt (font.getAscent()));
    g.drawSingleLineText (label.getText().substring (0, maxCharacters), textLeft, baselineY, Justification::left);
}
