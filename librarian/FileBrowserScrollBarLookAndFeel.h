// Scroll bars of the library's folder tree: the tables' look, drawn in a
// fixed 14-pixel column at x 6 whatever the bar's width.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class FileBrowserScrollBarLookAndFeel : public juce::LookAndFeel_V2
{
public:
    FileBrowserScrollBarLookAndFeel();
    ~FileBrowserScrollBarLookAndFeel() override;

    void drawScrollbarButton (juce::Graphics&, juce::ScrollBar&, int width, int height, int buttonDirection,
                              bool isScrollbarVertical, bool isMouseOverButton, bool isButtonDown) override;
    void drawScrollbar (juce::Graphics&, juce::ScrollBar&, int x, int y, int width, int height,
                        bool isScrollbarVertical, int thumbStartPosition, int thumbSize,
                        bool isMouseOver, bool isMouseDown) override;
    int getScrollbarButtonSize (juce::ScrollBar&) override;

private:
    juce::Image sliderCap;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FileBrowserScrollBarLookAndFeel)
};
