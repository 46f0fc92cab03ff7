/*
 * Loads the embedded typeface once at a fixed height and gives it both to the box and to the label
 * placed over it. drawComboBox paints the background and an outline, and adds two arrow triangles
 * only for enabled boxes. Each triangle is placed by fractions of the button area, so the arrows
 * scale with it.
 */
#include "ComboboxFuturaFont.h"
#include "BinaryData.h"

using namespace juce;

ComboboxFuturaFont::ComboboxFuturaFont()
    : font (Typeface::createSystemTypefaceFor (BinaryData::Futura_ttf, BinaryData::Futura_ttfSize))
{
    font.setHeight (fontHeight);
}

void ComboboxFuturaFont::drawComboBox (Graphics& g, int width, int height, bool,
                                       int buttonX, int buttonY, int buttonW, int buttonH,
                                       ComboBox& box)
{
    g.fillAll (box.findColour (ComboBox::backgroundColourId));

    // Only the box's own focus counts, not that of its text label.
    const bool focused = box.isEnabled() && box.hasKeyboardFocus (false);
    g.setColour (box.findColour (focused ? ComboBox::buttonColourId : ComboBox::outlineColourId));
    g.drawRect (0, 0, width, height, focused ? 2 : 1);

    // A disabled box keeps its background and thin outline but shows no arrows.
    if (! box.isEnabled())
        return;

    // Maps fractions of the button area to pixels: with buttonX 80 and buttonW 20, fx 0.5 gives x
    // 90.
    auto point = [&] (float fx, float fy)
    {
        return Point<float> ((float) buttonX + fx * (float) buttonW, (float) buttonY + fy * (float) buttonH);
    };

    Path arrows;
    // The up triangle's tip sits 0.2 of the button height above its base at 0.45; the down one
    // mirrors it below 0.55, leaving a gap between them.
    arrows.addTriangle (point (0.5f, 0.45f - 0.2f), point (0.7f, 0.45f), point (0.3f, 0.45f));
    arrows.addTriangle (point (0.5f, 0.55f + 0.2f), point (0.7f, 0.55f), point (0.3f, 0.55f));

    g.setColour (box.findColour (ComboBox::arrowColourId));
    g.fillPath (arrows);
}

Font ComboboxFuturaFont::getComboBoxFont (ComboBox&)
{
    return font;
}

void ComboboxFuturaFont::positionComboBoxText (ComboBox& box, Label& label)
{
    // Keeps the label clear of the square button area on the right: a 100 x 20 box gives a label
    // 81 wide and 18 high.
    label.setBounds (0, textTop, box.getWidth() - box.getHeight() + 1, box.getHeight() - 2);
    label.setFont (getComboBoxFont (box));
}
