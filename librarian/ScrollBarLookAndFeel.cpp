/*
 * Paints the library's scroll bars on top of LookAndFeel_V2. The buttons are a fixed 16 px and are
 * drawn from a slider-cap picture fetched once through PictureCache. The track and thumb are drawn
 * by drawTrackAndThumb. Both drawing helpers are static, so another look can pass its own cap,
 * grip offset and width reset; this one uses dx -2, grip offset 0 and no reset.
 */
#include "ScrollBarLookAndFeel.h"
#include "PictureCache.h"
#include "BinaryData.h"

using namespace juce;

ScrollBarLookAndFeel::ScrollBarLookAndFeel()
    : sliderCap (PictureCache::get (BinaryData::SliderCap_png, BinaryData::SliderCap_pngSize))
{
}

ScrollBarLookAndFeel::~ScrollBarLookAndFeel() = default;

Colour ScrollBarLookAndFeel::barGrey()
{
    return Colours::darkgrey.brighter (0.2f);
}

int ScrollBarLookAndFeel::getScrollbarButtonSize (ScrollBar&)
{
    // Every scroll bar gets 16 px buttons, whatever its size.
    return 16;
}

void ScrollBarLookAndFeel::drawCapButton (Graphics& g, ScrollBar& bar, const Image& cap, int dx,
                                          int buttonDirection, bool isMouseOverButton, bool isButtonDown)
{
    // The image is drawn in its own colours, so only the alpha of the chosen colour shows: 1 when
    // pressed, 0.7 on hover, 0.5 otherwise.
    if (isButtonDown)
        g.setColour (Colours::green);
    else if (isMouseOverButton)
        g.setColour (Colours::red.withAlpha (0.7f));
    else
        g.setColour (bar.findColour (ScrollBar::thumbColourId).withAlpha (0.5f));

    // The up button shows the top of the cap, every other one the cap from
    // its 16th row down, starting at the button's top; both unscaled.
    const int sourceY = buttonDirection == 0 ? 0 : 15;
    // The row count is clamped to 0..38. For a cap 40 rows high, the up button draws 38 rows and
    // any other button draws 40 - 15 = 25.
    const int rows = jmax (0, jmin (38, cap.getHeight() - sourceY));
    // The image is drawn 18 px wide and shifted dx pixels, so -2 moves it two pixels left of the
    // button.
    g.drawImage (cap, dx, 0, 18, rows, 0, sourceY, 18, rows, false);
}

void ScrollBarLookAndFeel::drawScrollbarButton (Graphics& g, ScrollBar& bar, int, int, int buttonDirection,
                                                bool, bool isMouseOverButton, bool isButtonDown)
{
    drawCapButton (g, bar, sliderCap, -2, buttonDirection, isMouseOverButton, isButtonDown);
}

void ScrollBarLookAndFeel::drawTrackAndThumb (Graphics& g, ScrollBar& bar, int x, int y, int width, int height,
                                              bool isScrollbarVertical, int thumbStartPosition, int thumbSize,
                                              bool isHot, float gripOffsetX, bool resetWidthForGrip)
{
    // The background is filled before the thumb check, so a bar with no thumb still shows its
    // background.
    g.fillAll (bar.findColour (ScrollBar::backgroundColourId));

    const auto grey = barGrey();
    g.setColour (grey.withAlpha (isHot ? 0.3f : 0.1f));

    // Without a thumb, neither the track stripe nor the grip is drawn.
    if (thumbSize <= 0)
        return;

    Rectangle<int> thumb;

    if (isScrollbarVertical)
    {
        // The track is a stripe over the middle 30%. For width 18, which shrinks to 16, it starts
        // at x + 6 and is 5 px wide after rounding.
        width -= 2;
        g.fillRect (roundToInt (x + 0.35f * width), y, roundToInt (0.3f * width), height);
        // The thumb is inset 1 px on each side of the shrunk width, so 16 gives a 14 px thumb.
        thumb = { x + 1, thumbStartPosition, width - 2, thumbSize };
    }
    else
    {
        height -= 2;
        g.fillRect (x, roundToInt (y + 0.35f * height), width, roundToInt (0.3f * height));
        thumb = { thumbStartPosition, y + 1, thumbSize, height - 2 };
    }

    g.setColour (grey.withAlpha (isHot ? 0.95f : 0.7f));
    g.fillRect (thumb);

    g.setColour (Colours::black.withAlpha (isHot ? 0.3f : 0.15f));
    g.drawRect (thumb, 1);

    // Thumbs of 16 px or less get no grip marks.
    if (thumbSize <= 16)
        return;

    // With the reset, the grip spans a 14 px width instead of the shrunk one.
    if (resetWidthForGrip)
        width = 14;

    // The three marks sit 4 px apart around the thumb's centre. A thumb at 100 of size 40 gives
    // marks at 124, 120 and 116.
    for (int k = 1; k >= -1; --k)
    {
        const float linePos = (float) (thumbStartPosition + thumbSize / 2) + (float) k * 4.0f;

        if (isScrollbarVertical)
        {
            g.setColour (Colours::black.withAlpha (0.15f));
            // Each vertical mark is a faint black line with a faint orange line one pixel above
            // it.
            g.drawLine ((float) x + gripOffsetX + 0.2f * (float) width, linePos, 0.8f * (float) width, linePos);
            g.setColour (Colours::orange.withAlpha (0.15f));
            g.drawLine (0.2f * (float) width + gripOffsetX, linePos - 1.0f, 0.8f * (float) width, linePos - 1.0f);
        }
        else
        {
            g.setColour (Colours::black.withAlpha (0.15f));
            g.drawLine (linePos, 0.2f * (float) height, linePos, 0.8f * (float) height);
            g.setColour (Colours::violet.withAlpha (0.15f));
            g.drawLine (linePos - 1.0f, 0.2f * (float) height, linePos - 1.0f, 0.8f * (float) height);
        }
    }
}

void ScrollBarLookAndFeel::drawScrollbar (Graphics& g, ScrollBar& bar, int x, int y, int width, int height,
                                          bool isScrollbarVertical, int thumbStartPosition, int thumbSize,
                                          bool isMouseOver, bool isMouseDown)
{
    // Hovering and pressing both draw the brighter, hot style.
    drawTrackAndThumb (g, bar, x, y, width, height, isScrollbarVertical, thumbStartPosition, thumbSize,
                       isMouseOver || isMouseDown, 0.0f, false);
}
