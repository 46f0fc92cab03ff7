// Menus in the sans-serif text face, drawn flat: a filled box, a thin outline
// (thicker in the button colour while the box has the keyboard focus) and two
// small triangles in the button area. Used by the setup page and by the
// library's category cells.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class ComboboxFuturaFont : public juce::LookAndFeel_V2
{
public:
    ComboboxFuturaFont();

   #if JUCE_MAC
    static constexpr float fontHeight = 13.0f;
    static constexpr int textTop = 2;
   #else
    static constexpr float fontHeight = 16.0f;
    static constexpr int textTop = 1;
   #endif

    void drawComboBox (juce::Graphics& g, int width, int height, bool isButtonDown,
                       int buttonX, int buttonY, int buttonW, int buttonH,
                       juce::ComboBox& box) override;
    juce::Font getComboBoxFont (juce::ComboBox& box) override;
    void positionComboBoxText (juce::ComboBox& box, juce::Label& label) override;

private:
    juce::Font font;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ComboboxFuturaFont)
};
