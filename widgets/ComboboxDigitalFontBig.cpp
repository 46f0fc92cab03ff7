/*
 * Loads the embedded segment display typeface once, sets its fixed height, and returns that same
 * font for every combo box.
 */
#include "ComboboxDigitalFontBig.h"
#include "BinaryData.h"

ComboboxDigitalFontBig::ComboboxDigitalFontBig()
    : font (juce::Typeface::createSystemTypefaceFor (BinaryData::Digital_ttf, BinaryData::Digital_ttfSize))
{
    font.setHeight (fontHeight);
}

juce::Font ComboboxDigitalFontBig::getComboBoxFont (juce::ComboBox&)
{
    return font;
}
