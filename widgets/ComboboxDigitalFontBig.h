// Menu text in the segment display face at a fixed height, whatever the
// size of the box; used for the LFO clock divider menus of the sound pages.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class ComboboxDigitalFontBig : public juce::LookAndFeel_V2
{
public:
    ComboboxDigitalFontBig();

   #if JUCE_MAC
    static constexpr float fontHeight = 20.0f;
   #else
    static constexpr float fontHeight = 20.0f;
   #endif

    juce::Font getComboBoxFont (juce::ComboBox& box) override;

private:
    juce::Font font;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ComboboxDigitalFontBig)
};
