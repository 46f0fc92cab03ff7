// The preset name in the segment display face, scaled with the height of
// the label's parent (the preset selector's menu box): at a 19-pixel box the
// text is 15 pixels high (17 outside macOS) on a baseline 14 pixels down, or
// lower where the face's capitals are taller than that, so no letter loses
// its top.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class PresetSelectorLookAndFeel : public juce::LookAndFeel_V2
{
public:
    PresetSelectorLookAndFeel();

   #if JUCE_MAC
    static constexpr float baseHeight = 15.0f;
    static constexpr int textLeft = 4;
   #else
    static constexpr float baseHeight = 17.0f;
    static constexpr int textLeft = 1;
   #endif
    static constexpr float referenceParentHeight = 19.0f;
    static constexpr float baseline = 14.0f;
    static constexpr int maxCharacters = 24;

    // Draws the label's stored text, cut to its first 24 characters, on the
    // label's background; nothing but the background while it is being edited.
    void drawLabel (juce::Graphics& g, juce::Label& label) override;

    // The font of the last paint.
    const juce::Font& getFont() const noexcept { return font; }

private:
    juce::Font font;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetSelectorLookAndFeel)
};
