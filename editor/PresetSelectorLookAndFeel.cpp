/*
 * Draws the preset name in a font built from embedded font data, with its height and baseline
 * scaled by the parent's height.
 */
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

    // While the label is being edited only the background is drawn, and the text is left to the
    // label's own editor.
    if (label.isBeingEdited())
        return;

    const float alpha = label.isEnabled() ? 1.0f : 0.5f;
    const auto colour = label.findColour (Label::textColourId);
    g.setColour (colour.withMultipliedAlpha (alpha));

    float scale = 1.0f;

    // Without a parent the scale stays 1; a parent twice referenceParentHeight doubles the font
    // height and baseline, while textLeft stays unscaled.
    if (auto* parent = label.getParentComponent())
        scale = (float) parent->getHeight() / referenceParentHeight;

    font.setHeight (baseHeight * scale);
    g.setFont (font);
    g.drawSingleLineText (label.getText().substring (0, maxCharacters),
                          textLeft, (int) (baseline * scale), Justification::left);
}
