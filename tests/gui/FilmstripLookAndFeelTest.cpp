#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include "FilmstripFrame.h"
#include "KnobASmall_LookAndFeel.h"
#include "KnobBSmall_LookAndFeel.h"
#include "KnobABig_LookAndFeel.h"
#include "KnobBBig_LookAndFeel.h"
#include "Chickenheadsmall3_LookAndFeel.h"
#include "Chickenheadsmall6_LookAndFeel.h"
#include "Chickenheadbig3_LookAndFeel.h"
#include "Chickenheadbig6_LookAndFeel.h"
#include "Chickenheadbig8_LookAndFeel.h"
#include "BinaryData.h"

using namespace juce;

namespace
{
    enum class Rule { continuous, ranged, switches };

    struct FrameCase
    {
        Rule rule;
        double value, maximum;
        int imageHeight, frames, expectedSourceY;
    };

    int sourceY (const FrameCase& c)
    {
        switch (c.rule)
        {
            case Rule::continuous: return FilmstripFrame::continuousSourceY (c.value, c.imageHeight, c.frames);
            case Rule::ranged:     return FilmstripFrame::rangedSourceY (c.value, 0.0, c.maximum, c.imageHeight, c.frames);
            case Rule::switches:   return FilmstripFrame::switchSourceY (c.value, c.imageHeight, c.frames);
        }
        return -1;
    }
}

TEST (FilmstripFrame, SourceRowForValue)
{
    const FrameCase cases[] = {
        // 128 frames of 116: first, middle, last, the top value limited to the last frame, below 0
        { Rule::continuous, 0.0, 1, 14848, 128, 0 },
        { Rule::continuous, 0.5, 1, 14848, 128, 64 * 116 },
        { Rule::continuous, 0.9999, 1, 14848, 128, 127 * 116 },
        { Rule::continuous, 1.0, 1, 14848, 128, 14848 - 116 },
        { Rule::continuous, -0.2, 1, 14848, 128, 0 },
        // the range spread over the frames: 0..1 as above, 0..7 in steps
        { Rule::ranged, 0.5, 1, 9216, 128, 64 * 72 },
        { Rule::ranged, 0.0, 7, 9216, 128, 0 },
        { Rule::ranged, 1.0, 7, 9216, 128, 18 * 72 },
        { Rule::ranged, 3.0, 7, 9216, 128, 54 * 72 },
        { Rule::ranged, 4.0, 7, 9216, 128, 73 * 72 },
        { Rule::ranged, 6.0, 7, 9216, 128, 109 * 72 },
        { Rule::ranged, 7.0, 7, 9216, 128, 127 * 72 },
        // switches: the value is the frame
        { Rule::switches, 1.0, 2, 204, 3, 68 },
        { Rule::switches, 2.0, 2, 204, 3, 136 },
        { Rule::switches, 2.0, 2, 294, 3, 196 },
        { Rule::switches, 7.0, 7, 784, 8, 686 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (sourceY (c), c.expectedSourceY) << "value " << c.value << " of a strip " << c.imageHeight
                                                    << " high with " << c.frames << " frames";
}

// A strip whose every frame is one flat colour shows which frame was drawn,
// and that it lands unscaled at the top-left corner.
TEST (FilmstripFrame, DrawsTheChosenFrameUnscaledAtTheCorner)
{
    const Colour colours[] = { Colours::red, Colours::green, Colours::blue, Colours::yellow };
    Image strip (Image::ARGB, 20, 40, true);
    {
        Graphics g (strip);
        for (int i = 0; i < 4; ++i)
        {
            g.setColour (colours[i]);
            g.fillRect (0, i * 10, 20, 10);
        }
    }

    for (int frame = 0; frame < 4; ++frame)
    {
        Image target (Image::ARGB, 30, 15, true);
        {
            Graphics g (target);
            FilmstripFrame::draw (g, strip, FilmstripFrame::switchSourceY (frame, 40, 4), 4);
        }
        EXPECT_EQ (target.getPixelAt (0, 0), colours[frame]);
        EXPECT_EQ (target.getPixelAt (19, 9), colours[frame]);
        EXPECT_EQ (target.getPixelAt (20, 5).getAlpha(), 0) << "drawn wider than a frame";
        EXPECT_EQ (target.getPixelAt (5, 10).getAlpha(), 0) << "drawn taller than a frame";
    }
}

// Each look-and-feel paints its slider with exactly one frame of its own
// embedded strip, the one its rule picks for the slider's value.
TEST (FilmstripLookAndFeels, PaintTheFrameOfTheirStripForTheSlidersValue)
{
    struct Case
    {
        std::function<std::unique_ptr<LookAndFeel>()> make;
        const char* resource;
        int resourceSize, frames;
        double maximum, interval, value;
        int expectedFrame;
    };

    const Case cases[] = {
        { [] { return std::make_unique<KnobASmall_LookAndFeel>(); }, BinaryData::KnobAsmall_png, BinaryData::KnobAsmall_pngSize, 128, 1, 0, 0.5, 64 },
        { [] { return std::make_unique<KnobBSmall_LookAndFeel>(); }, BinaryData::KnobBsmall_png, BinaryData::KnobBsmall_pngSize, 128, 7, 1, 4, 73 },
        { [] { return std::make_unique<KnobABig_LookAndFeel>(); }, BinaryData::KnobAbig_png, BinaryData::KnobAbig_pngSize, 128, 1, 0, 1.0, 127 },
        { [] { return std::make_unique<KnobBBig_LookAndFeel>(); }, BinaryData::KnobBbig_png, BinaryData::KnobBbig_pngSize, 128, 1, 0, 0.25, 32 },
        { [] { return std::make_unique<Chickenheadsmall3_LookAndFeel>(); }, BinaryData::Chickenheadsmall3_png, BinaryData::Chickenheadsmall3_pngSize, 3, 2, 1, 2, 2 },
        { [] { return std::make_unique<Chickenheadsmall6_LookAndFeel>(); }, BinaryData::Chickenheadsmall6_png, BinaryData::Chickenheadsmall6_pngSize, 6, 5, 1, 4, 4 },
        { [] { return std::make_unique<Chickenheadbig3_LookAndFeel>(); }, BinaryData::Chickenheadbig3_png, BinaryData::Chickenheadbig3_pngSize, 3, 2, 1, 1, 1 },
        { [] { return std::make_unique<Chickenheadbig6_LookAndFeel>(); }, BinaryData::Chickenheadbig6_png, BinaryData::Chickenheadbig6_pngSize, 6, 5, 1, 5, 5 },
        { [] { return std::make_unique<Chickenheadbig8_LookAndFeel>(); }, BinaryData::Chickenheadbig8_png, BinaryData::Chickenheadbig8_pngSize, 8, 7, 1, 6, 6 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.resource == nullptr ? "" : String (c.frames) + " frames, value " + String (c.value));
        const auto strip = ImageCache::getFromMemory (c.resource, c.resourceSize);
        ASSERT_TRUE (strip.isValid());
        const int frameWidth = strip.getWidth(), frameHeight = strip.getHeight() / c.frames;

        auto lookAndFeel = c.make();
        Slider slider (Slider::RotaryVerticalDrag, Slider::NoTextBox);
        slider.setRange (0.0, c.maximum, c.interval);
        slider.setValue (c.value, dontSendNotification);
        slider.setSize (frameWidth, frameHeight);
        slider.setLookAndFeel (lookAndFeel.get());
        const auto shot = slider.createComponentSnapshot (slider.getLocalBounds());
        slider.setLookAndFeel (nullptr);

        const auto expected = strip.getClippedImage ({ 0, c.expectedFrame * frameHeight, frameWidth, frameHeight });
        int differing = 0;
        for (int y = 0; y < frameHeight; ++y)
            for (int x = 0; x < frameWidth; ++x)
            {
                const auto a = shot.getPixelAt (x, y), b = expected.getPixelAt (x, y);
                if (std::abs (a.getAlpha() - b.getAlpha()) > 2 || std::abs (a.getRed() - b.getRed()) > 2
                    || std::abs (a.getGreen() - b.getGreen()) > 2)
                    ++differing;
            }
        EXPECT_EQ (differing, 0) << "not frame " << c.expectedFrame;
    }
}
