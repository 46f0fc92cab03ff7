/*
 * Draws the folder tree's scroll bars through the shared ScrollBarLookAndFeel helpers. The end
 * buttons are drawn as slider-cap pictures, and the track and thumb in a fixed column, with the
 * thumb lit while hovered or pressed.
 */
#include "FileBrowserScrollBarLookAndFeel.h"
#include "PictureCache.h"
#include "ScrollBarLookAndFeel.h"
#include "BinaryData.h"

using namespace juce;

FileBrowserScrollBarLookAndFeel::FileBrowserScrollBarLookAndFeel()
    : sliderCap (PictureCache::get (BinaryData::SliderCap_png, BinaryData::SliderCap_pngSize))
{
}

FileBrowserScrollBarLookAndFeel::~FileBrowserScrollBarLookAndFeel() = default;

int FileBrowserScrollBarLookAndFeel::getScrollbarButtonSize (ScrollBar&)
{
    // This is also the length of each end button, the same 14 pixels as the drawn column.
    return 14;
}

void FileBrowserScrollBarLookAndFeel::drawScrollbarButton (Graphics& g, ScrollBar& bar, int, int, int buttonDirection,
                                                           bool, bool isMouseOverButton, bool isButtonDown)
{
    ScrollBarLookAndFeel::drawCapButton (g, bar, sliderCap, 4, buttonDirection, isMouseOverButton, isButtonDown);
}

void FileBrowserScrollBarLookAndFeel::drawScrollbar (Graphics& g, ScrollBar& bar, int, int y, int, int height,
                                                     bool isScrollbarVertical, int thumbStartPosition, int thumbSize,
                                                     bool isMouseOver, bool isMouseDown)
{
    ScrollBarLookAndFeel::drawTrackAndThumb (g, bar, 6, y, 14, height, isScrollbarVertical, thumbStartPosition,
                                             thumbSize, isMouseOver || isMouseDown, 6.0f, true);
}
