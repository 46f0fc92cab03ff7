/*
 * Paints a label in LookAndFeel_V2's order: background, then text at half alpha when disabled,
 * then outline. The text is sheared by slant and left out while the label is being edited.
 */
#include "SlantedLabelLookAndFeel.h"

using namespace juce;

void SlantedLabelLookAndFeel::drawLabel (Graphics& g, Label& label)
{
    g.fillAll (label.findColour (Label::backgroundColourId));

    if (! label.isBeingEdited())
    {
        const float alpha = label.isEnabled() ? 1.0f : 0.5f;
        const Font font (getLabelFont (label));
        const auto textArea = getLabelBorderSize (label).subtractedFrom (label.getLocalBounds());

        g.setColour (label.findColour (Label::textColourId).withMultipliedAlpha (alpha));
        g.setFont (font);

        // Leans to the right about the label's middle row, so the text keeps its place.
        Graphics::ScopedSaveState state (g);
        // The shear moves each row by -0.2·y, and the translation adds 0.2·h/2 back. For h = 20,
        // row 0 shifts +2 and row 20 shifts -2, so the text leans right around its middle.
        g.addTransform (AffineTransform::shear (-slant, 0.0f).translated (slant * (float) label.getHeight() * 0.5f, 0.0f));
        // The line count is the area's height divided by the font height, and never less than 1.
        g.drawFittedText (label.getText(), textArea, label.getJustificationType(),
                          jmax (1, (int) ((float) textArea.getHeight() / font.getHeight())),
                          label.getMinimumHorizontalScale());
    }

    g.setColour (label.findColour (Label::outlineColourId));
    g.drawRect (label.getLocalBounds());
}
