/*
 * Builds the font once from the embedded Digital typeface, and every combo box gets that same
 * font.
 */
#include "ComboboxDigitalFont.h"
#include "BinaryData.h"

ComboboxDigitalFont::ComboboxDigitalFont()
    : font (juce::Typeface::createSystemTypefaceFor (BinaryData::Digital_ttf, BinaryData::Digital_ttfSize))
{
    font.setHeight (fontHeight);
}

juce::Font ComboboxDigitalFont::getComboBoxFont (juce::ComboBox&)
{
    return font;
}
