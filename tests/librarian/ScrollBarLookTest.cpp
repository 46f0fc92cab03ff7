// The library's scroll bars drawn into an image and probed.
#include <gtest/gtest.h>
#include "ScrollBarLookAndFeel.h"
#include "FileBrowserScrollBarLookAndFeel.h"
#include "BinaryData.h"

using namespace juce;

namespace
{
    // Draws a resting scroll bar, neither hovered nor pressed, with a white background into a
    // transparent ARGB image of the given size.
    Image drawBar (LookAndFeel& look, int width, int height, int thumbStart, int thumbSize, bool vertical = true)
    {
        ScrollBar bar (vertical);
        bar.setColour (ScrollBar::backgroundColourId, Colours::white);
        Image image (Image::ARGB, width, height, true);
        Graphics g (image);
        look.drawScrollbar (g, bar, 0, 0, width, height, vertical, thumbStart, thumbSize, false, false);
        return image;
    }

    // How much darker a thumb row is than the plain thumb row two above it.
    float gripDarkening (const Image& image, int y, int x)
    {
        // Positive when row y is darker than row y - 2 in the same column, and exactly 0 on a flat
        // fill.
        return image.getPixelAt (x, y - 2).getBrightness() - image.getPixelAt (x, y).getBrightness();
    }
}

TEST (ScrollBarLook, ButtonsAndGripsFollowTheThumb)
{
    ScrollBarLookAndFeel look;
    ScrollBar bar (true);
    EXPECT_EQ (look.getScrollbarButtonSize (bar), 16);
    EXPECT_EQ (ScrollBarLookAndFeel::barGrey(), Colour (0xff717171));

    // No thumb: only the background.
    const auto empty = drawBar (look, 14, 100, 0, 0);
    // A zero-size thumb leaves the middle of the bar at the plain background.
    EXPECT_EQ (empty.getPixelAt (7, 50), Colours::white);

    // The thumb is grey over the white background; 17 pixels get grips, 16 none.
    const auto withGrip = drawBar (look, 14, 100, 20, 17);
    // The thumb covers rows 20 to 36, and row 28 is compared with row 26; only a drawn grip line
    // makes the lower row darker.
    EXPECT_LT (withGrip.getPixelAt (6, 22).getBrightness(), 0.8f);
    EXPECT_GT (gripDarkening (withGrip, 20 + 8, 5), 0.02f);   // the middle grip line

    const auto noGrip = drawBar (look, 14, 100, 20, 16);
    // A 16-pixel thumb is still grey, but rows 26 and 28 are identical because no grips are drawn.
    EXPECT_FLOAT_EQ (gripDarkening (noGrip, 20 + 8, 5), 0.0f);
    EXPECT_LT (noGrip.getPixelAt (6, 22).getBrightness(), 0.8f);
}

TEST (ScrollBarLook, TheFolderTreeBarKeepsItsColumnWhateverItsWidth)
{
    FileBrowserScrollBarLookAndFeel look;
    ScrollBar bar (true);
    EXPECT_EQ (look.getScrollbarButtonSize (bar), 14);

    // Both widths must put the thumb in the same x range, so the column does not stretch or move
    // with the bar's width.
    for (int width : { 20, 40 })
    {
        const auto image = drawBar (look, width, 100, 10, 30);
        EXPECT_LT (image.getPixelAt (10, 20).getBrightness(), 0.8f) << width;     // inside the thumb (7..16)
        EXPECT_EQ (image.getPixelAt (3, 20), Colours::white) << width;           // left of the column
        EXPECT_EQ (image.getPixelAt (18, 20), Colours::white) << width;          // right of it
    }
}

TEST (ScrollBarLook, ButtonsShowTheCapUnscaled)
{
    const auto cap = ImageCache::getFromMemory (BinaryData::SliderCap_png, BinaryData::SliderCap_pngSize);
    // The expected images are cut from this 38-pixel height, so any other size would invalidate
    // every case.
    ASSERT_EQ (cap.getHeight(), 38);

    ScrollBarLookAndFeel tables;
    FileBrowserScrollBarLookAndFeel tree;
    struct Case { const char* what; LookAndFeel& look; int dx; int direction; int sourceY; };
    // dx is where the cap lands horizontally, and direction uses JUCE's button numbering (0 up, 2
    // down, 3 left). sourceY is the row the cap is cut from: up buttons show it from the top,
    // while down and left buttons start at row 15.
    const Case cases[] = { { "table, up", tables, -2, 0, 0 },  { "table, down", tables, -2, 2, 15 },
                           { "table, left", tables, -2, 3, 15 }, { "tree, down", tree, 4, 2, 15 },
                           { "tree, up", tree, 4, 0, 0 } };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ScrollBar bar (true);
        Image drawn (Image::ARGB, 24, 40, true);

        {
            Graphics g (drawn);
            c.look.drawScrollbarButton (g, bar, 24, 40, c.direction, true, false, true);   // pressed: full opacity
        }

        Image expected (Image::ARGB, 24, 40, true);

        {
            Graphics g (expected);
            // The expected image is the cap, 18 wide, from sourceY to its bottom, drawn unscaled
            // at (dx, 0); with dx of -2, part of it falls off the left edge.
            g.drawImageAt (cap.getClippedImage ({ 0, c.sourceY, 18, 38 - c.sourceY }), c.dx, 0);
        }

        int differing = 0;

        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 24; ++x)
                differing += std::abs ((int) drawn.getPixelAt (x, y).getAlpha() - (int) expected.getPixelAt (x, y).getAlpha()) > 8 ? 1 : 0;

        EXPECT_EQ (differing, 0);
    }
}
