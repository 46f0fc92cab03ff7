// Scroll bars of the library's tables: buttons drawn from the slider-cap
// picture, a flat translucent grey track and thumb with three grip marks.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class ScrollBarLookAndFeel : public juce::LookAndFeel_V2
{
public:
    ScrollBarLookAndFeel();
    ~ScrollBarLookAndFeel() override;

    void drawScrollbarButton (juce::Graphics&, juce::ScrollBar&, int width, int height, int buttonDirection,
                              bool isScrollbarVertical, bool isMouseOverButton, bool isButtonDown) override;
    void drawScrollbar (juce::Graphics&, juce::ScrollBar&, int x, int y, int width, int height,
                        bool isScrollbarVertical, int thumbStartPosition, int thumbSize,
                        bool isMouseOver, bool isMouseDown) override;
    int getScrollbarButtonSize (juce::ScrollBar&) override;

    // Shared by both library scroll-bar looks.
    static juce::Colour barGrey();   // the framework's dark grey brightened by 0.2
    static void drawCapButton (juce::Graphics&, juce::ScrollBar&, const juce::Image& cap, int dx,
                               int buttonDirection, bool isMouseOverButton, bool isButtonDown);
    static void drawTrackAndThumb (juce::Graphics&, juce::ScrollBar&, int x, int y, int width, int height,
                                   bool isScrollbarVertical, int thumbStartPosition, int thumbSize,
                                   bool isHot, float gripOffsetX, bool resetWidthForGrip);

private:
    juce::Image sliderCap;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScrollBarLookAndFeel)
};
