// Menu text in the segment display face at a fixed height, whatever the
// size of the box; used for the editor's category selector.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class ComboboxDigitalFont : public juce::LookAndFeel_V2
{
public:
    ComboboxDigitalFont();

   #if JUCE_MAC
    static constexpr float fontHeight = 15.0f;
   #else
    static constexpr float fontHeight = 17.0f;
   #endif

    juce::Font getComboBoxFont (juce::ComboBox& box) override;

private:
    juce::Font font;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ComboboxDigitalFont)
};
