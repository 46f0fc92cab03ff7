/*
 * Tests the filmstrip knobs from the frame arithmetic up: how FilmstripFrame turns a value into
 * the source row of one frame, that it draws that frame unscaled, that each look-and-feel paints
 * the frame its rule picks from its embedded strip, and how the Filmstrips store embeds, decodes
 * and shares the strips. The store is reached through SharedResourcePointer, so a test that holds
 * one sees the same decoded images as the look-and-feels and the processor. The decoding tests
 * check which strips get decoded, that concurrent requests get one pixel buffer per strip, and
 * that dropping the store or the processor while the background decoder runs still finishes.
 */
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
#include "Filmstrips.h"
#include "ProcessorFixture.h"
#include <algorithm>
#include <thread>

using namespace juce;

namespace
{
    // Selects which of FilmstripFrame's three row functions a case goes through.
    enum class Rule { continuous, ranged, switches };

    // One value with its strip geometry and the source row it should map to; maximum is read only
    // by the ranged rule, while the continuous rule takes the value as a 0..1 fraction.
    struct FrameCase
    {
        Rule rule;
        double value, maximum;
        int imageHeight, frames, expectedSourceY;
    };

    // Dispatches a case to its row function; the ranged rule always uses 0 as the range's minimum.
    int sourceY (const FrameCase& c)
    {
        switch (c.rule)
        {
            case Rule::continuous: return FilmstripFrame::continuousSourceY (c.value, c.imageHeight, c.frames);
            case Rule::ranged:     return FilmstripFrame::rangedSourceY (c.value, 0.0, c.maximum, c.imageHeight, c.frames);
            case Rule::switches:   return FilmstripFrame::switchSourceY (c.value, c.imageHeight, c.frames);
        }
        // Reached only for a rule outside the enum; -1 matches no expected row.
        return -1;
    }
}

TEST (FilmstripFrame, SourceRowForValue)
{
    // Frame heights are imageHeight / frames: 14848 / 128 = 116 and 9216 / 128 = 72. The ranged
    // rows fit floor(value / maximum × frames) held to the last frame: 4 of 0..7 gives 4 / 7 × 128
    // = 73.1, so frame 73 and row 73 × 72; 7 gives 128, held at 127. Switch rows are the value
    // times the frame height, e.g. 7 × (784 / 8) = 686.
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

    // Each failure names the value and the strip, so one bad case can be told apart from the rest.
    for (const auto& c : cases)
        EXPECT_EQ (sourceY (c), c.expectedSourceY) << "value " << c.value << " of a strip " << c.imageHeight
                                                    << " high with " << c.frames << " frames";
}

// A strip whose every frame is one flat colour shows which frame was drawn,
// and that it lands unscaled at the top-left corner.
TEST (FilmstripFrame, DrawsTheChosenFrameUnscaledAtTheCorner)
{
    // Four 10-row bands of distinct colours make a 20 × 40 strip of four frames, so a pixel's
    // colour tells which frame was drawn.
    const Colour colours[] = { Colours::red, Colours::green, Colours::blue, Colours::yellow };
    Image strip (Image::ARGB, 20, 40, true);
    {
        // The Graphics is scoped so that it is gone before the strip is read.
        Graphics g (strip);
        for (int i = 0; i < 4; ++i)
        {
            g.setColour (colours[i]);
            g.fillRect (0, i * 10, 20, 10);
        }
    }

    for (int frame = 0; frame < 4; ++frame)
    {
        // A fresh cleared 30 × 15 target each time, larger than a 20 × 10 frame, so anything drawn
        // past the frame would show as non-zero alpha.
        Image target (Image::ARGB, 30, 15, true);
        {
            Graphics g (target);
            // switchSourceY (frame, 40, 4) is frame × 10, the top row of that frame's band.
            FilmstripFrame::draw (g, strip, FilmstripFrame::switchSourceY (frame, 40, 4), 4);
        }
        EXPECT_EQ (target.getPixelAt (0, 0), colours[frame]);
        // (19, 9) is the frame's last pixel; the two checks below probe just right of it and just
        // below it.
        EXPECT_EQ (target.getPixelAt (19, 9), colours[frame]);
        EXPECT_EQ (target.getPixelAt (20, 5).getAlpha(), 0) << "drawn wider than a frame";
        EXPECT_EQ (target.getPixelAt (5, 10).getAlpha(), 0) << "drawn taller than a frame";
    }
}

// Each look-and-feel paints its slider with exactly one frame of its own
// embedded strip, the one its rule picks for the slider's value.
TEST (FilmstripLookAndFeels, PaintTheFrameOfTheirStripForTheSlidersValue)
{
    // make builds the look-and-feel under test, resource and resourceSize are the embedded strip
    // it should draw from, maximum, interval and value set up the slider, and expectedFrame is the
    // frame the snapshot must equal.
    struct Case
    {
        std::function<std::unique_ptr<LookAndFeel>()> make;
        const char* resource;
        int resourceSize, frames;
        double maximum, interval, value;
        int expectedFrame;
    };

    // Expected frames follow the rules tested above: 0.5 of 0..1 over 128 frames is 64, 4 of 0..7
    // is 73, 0.25 gives 32, and on the chickenhead strips the stepped value is the frame itself.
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
        // The reference strip is decoded here from the same embedded bytes the look-and-feel is
        // expected to use.
        const auto strip = ImageCache::getFromMemory (c.resource, c.resourceSize);
        ASSERT_TRUE (strip.isValid());
        // Frames are stacked vertically, so one frame is the full width and height / frames tall;
        // the slider is sized to exactly one frame so that the snapshot and the frame line up
        // pixel for pixel.
        const int frameWidth = strip.getWidth(), frameHeight = strip.getHeight() / c.frames;

        auto lookAndFeel = c.make();
        Slider slider (Slider::RotaryVerticalDrag, Slider::NoTextBox);
        slider.setRange (0.0, c.maximum, c.interval);
        slider.setValue (c.value, dontSendNotification);
        slider.setSize (frameWidth, frameHeight);
        slider.setLookAndFeel (lookAndFeel.get());
        const auto shot = slider.createComponentSnapshot (slider.getLocalBounds());
        // The slider drops its pointer to the look-and-feel as soon as the snapshot is taken,
        // before either of them is destroyed.
        slider.setLookAndFeel (nullptr);

        // The row offset expectedFrame × frameHeight picks the reference frame out of the strip.
        const auto expected = strip.getClippedImage ({ 0, c.expectedFrame * frameHeight, frameWidth, frameHeight });
        int differing = 0;
        for (int y = 0; y < frameHeight; ++y)
            for (int x = 0; x < frameWidth; ++x)
            {
                const auto a = shot.getPixelAt (x, y), b = expected.getPixelAt (x, y);
                // A pixel counts as differing when its alpha, red or green is more than 2 apart
                // from the reference.
                if (std::abs (a.getAlpha() - b.getAlpha()) > 2 || std::abs (a.getRed() - b.getRed()) > 2
                    || std::abs (a.getGreen() - b.getGreen()) > 2)
                    ++differing;
            }
        EXPECT_EQ (differing, 0) << "not frame " << c.expectedFrame;
    }
}

//==============================================================================
// The strips are palette images: 8 bits per pixel with a transparency
// table, a tenth of their size as RGBA, decoded with their transparency.
TEST (Filmstrips, AreEmbeddedAsPaletteImagesWithTransparency)
{
    // For each embedded strip, the raw bytes are checked against the PNG layout and then decoded.
    for (int i = 0; i < Filmstrips::numStrips; ++i)
    {
        size_t size = 0;
        const auto* bytes = static_cast<const uint8*> (Filmstrips::dataOf ((Filmstrips::Id) i, size));
        // 33 bytes are the PNG signature (8) plus a whole IHDR chunk (4 length, 4 type, 13 data, 4
        // CRC), so the bytes up to 25 read below exist.
        ASSERT_GT (size, 33u);
        SCOPED_TRACE ("strip " + String (i));

        // IHDR: width, height, bit depth (byte 24), colour type (byte 25; 3 = palette).
        EXPECT_EQ (memcmp (bytes + 12, "IHDR", 4), 0);
        EXPECT_EQ (bytes[24], 8);
        EXPECT_EQ (bytes[25], 3);
        const char trns[] = "tRNS";
        // The tRNS chunk is found by a byte search over the whole file, not at a fixed offset.
        EXPECT_NE (std::search (bytes, bytes + size, trns, trns + 4), bytes + size) << "no transparency table";

        const auto image = Filmstrips().get ((Filmstrips::Id) i);
        ASSERT_TRUE (image.isValid());
        EXPECT_TRUE (image.hasAlphaChannel());
        // The corner pixel of frame 0 must decode as fully transparent, which shows the
        // transparency table was applied.
        EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0) << "a frame's corner is transparent";
    }
}

// Building look-and-feels decodes nothing; a paint decodes the one strip it
// draws and no other, and look-and-feels of the same strip share it.
TEST (Filmstrips, APaintDecodesOnlyTheStripItDraws)
{
    SharedResourcePointer<Filmstrips> store;   // no processor here: nothing decodes in the background
    // Two look-and-feels of the same strip and two of other strips are built first; building them
    // must decode nothing.
    KnobBBig_LookAndFeel knob, sameKnob;
    KnobABig_LookAndFeel cutoff;
    Chickenheadbig8_LookAndFeel bend;

    for (int i = 0; i < Filmstrips::numStrips; ++i)
        EXPECT_FALSE (store->isDecoded ((Filmstrips::Id) i)) << "strip " << i;

    // Only knob paints here, so afterwards knobBBig alone may be decoded.
    Slider slider (Slider::RotaryVerticalDrag, Slider::NoTextBox);
    slider.setSize (100, 106);
    slider.setValue (0.5, dontSendNotification);
    slider.setLookAndFeel (&knob);
    const auto shot = slider.createComponentSnapshot (slider.getLocalBounds());
    slider.setLookAndFeel (nullptr);

    for (int i = 0; i < Filmstrips::numStrips; ++i)
        EXPECT_EQ (store->isDecoded ((Filmstrips::Id) i), i == Filmstrips::knobBBig) << "strip " << i;

    // Counts nearly opaque pixels (alpha above 200); more than 2000 of the 100 × 106 area shows a
    // knob was really drawn.
    int inked = 0;
    for (int y = 0; y < shot.getHeight(); ++y)
        for (int x = 0; x < shot.getWidth(); ++x)
            inked += shot.getPixelAt (x, y).getAlpha() > 200 ? 1 : 0;
    EXPECT_GT (inked, 2000) << "the knob was drawn";

    // Two gets of the same strip return the same pixel buffer, so it was decoded once and is
    // shared between calls.
    EXPECT_EQ (store->get (Filmstrips::knobBBig).getPixelData(), store->get (Filmstrips::knobBBig).getPixelData());
}

// Threads asking for the same strips while the background decoder runs all
// get the one decoded image of each.
TEST (Filmstrips, ThreadsShareOneDecodeOfEachStrip)
{
    SharedResourcePointer<Filmstrips> store;
    // The background decoder runs while the threads ask, so a strip may be requested while it is
    // being decoded.
    store->startBackgroundDecoding();

    // seen[t][id] is the pixel buffer that thread t received for strip id.
    std::vector<std::vector<ImagePixelData*>> seen (4, std::vector<ImagePixelData*> (Filmstrips::numStrips));
    std::vector<std::thread> threads;

    for (size_t t = 0; t < seen.size(); ++t)
        threads.emplace_back ([&, t]
        {
            for (int k = 0; k < Filmstrips::numStrips; ++k)
            {
                // Thread t starts at strip 2t and wraps around, so the four threads request the
                // strips in staggered orders and meet on different strips at different times.
                const auto id = (Filmstrips::Id) ((k + (int) t * 2) % Filmstrips::numStrips);
                seen[t][(size_t) id] = store->get (id).getPixelData();
            }
        });

    for (auto& th : threads)
        th.join();

    // Every strip must be non-null and the same buffer in every thread; a second decode would show
    // up as a different pointer.
    for (int i = 0; i < Filmstrips::numStrips; ++i)
    {
        EXPECT_NE (seen[0][(size_t) i], nullptr);
        for (size_t t = 1; t < seen.size(); ++t)
            EXPECT_EQ (seen[t][(size_t) i], seen[0][(size_t) i]) << "strip " << i << " decoded twice";
    }
}

// The last holder may go while the background decoder is busy.
TEST (Filmstrips, GoingAwayWhileDecodingIsSafe)
{
    // Sleeps of 0, 5 and 10 ms let the store go at different points of the background decoding.
    for (int round = 0; round < 3; ++round)
    {
        SharedResourcePointer<Filmstrips> store;
        store->startBackgroundDecoding();
        Thread::sleep (round * 5);
    }

    // Passing means only that the rounds ended without a crash or a hang.
    SUCCEED();
}

// A processor starts decoding every strip when it is built, with no editor;
// closing it while the decoder is busy is safe.
using FilmstripsOfAProcessor = ProcessorFixture;

TEST_F (FilmstripsOfAProcessor, AreDecodedInTheBackgroundAndTheProcessorMayCloseMeanwhile)
{
    // This reaches the same shared store as the processor the fixture builds, so that processor's
    // decoding shows here.
    SharedResourcePointer<Filmstrips> store;

    auto allDecoded = [&]
    {
        for (int i = 0; i < Filmstrips::numStrips; ++i)
            if (! store->isDecoded ((Filmstrips::Id) i))
                return false;
        return true;
    };

    // Waits up to 60 s on the message loop for the processor's background decoding to finish every
    // strip.
    EXPECT_TRUE (pumpUntil (allDecoded, 60000));

    // Asks for a strip, then closes the processor, builds another one and closes that one again at
    // once.
    store->get (Filmstrips::knobABig);
    processor.reset();
    processor = std::make_unique<PluginAudioProcessor>();   // shares the store this test holds
    processor.reset();
}

TEST_F (FilmstripsOfAProcessor, ClosingAtOnceIsSafe)
{
    // Closes the fixture's processor without waiting for any decoding, then builds another one.
    processor.reset();
    processor = std::make_unique<PluginAudioProcessor>();
}
