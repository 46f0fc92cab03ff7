/*
 * Tests the font look-and-feels of combo boxes and of the preset selector by rendering them off
 * screen and probing pixels. checkBoxFont checks that each combo-box look-and-feel keeps one font
 * height for boxes of several heights and that the box's own label takes that font. The digital
 * face is checked to draw letters beyond an 8's segments, and the Futura box's outline, arrows and
 * label placement are probed by exact colours. The preset label tests check that its font scales
 * with its parent's height, that the text stands on its baseline uncut, that it is limited to 24
 * characters, and that a disabled label draws at half alpha.
 */
#include <gtest/gtest.h>
#include "ComboboxDigitalFont.h"
#include "ComboboxDigitalFontBig.h"
#include "ComboboxFuturaFont.h"
#include "PresetSelectorLookAndFeel.h"
#include "GuiTestUtils.h"
#include "BinaryData.h"

using namespace juce;
using namespace GuiTest;

namespace
{
    // The text colour for these tests; the colour probes find it with tolerances of 30 or 60.
    const Colour amber (200, 150, 50);

    // Finds the combo box's text label as its first Label child; returns null if there is none.
    Label* textLabelOf (ComboBox& box)
    {
        for (auto* child : box.getChildren())
            if (auto* label = dynamic_cast<Label*> (child))
                return label;

        return nullptr;
    }

    // Boxes 10, 17 and 40 pixels high must all give the same font height and the same face.
    template <typename LookAndFeelType>
    void checkBoxFont (float expectedHeight, const char* family)
    {
        LookAndFeelType lf;

        for (int boxHeight : { 10, 17, 40 })
        {
            ComboBox box;
            box.setBounds (0, 0, 120, boxHeight);
            box.setLookAndFeel (&lf);
            box.addItem ("12:34", 1);
            box.setSelectedId (1, dontSendNotification);
            // resized makes the box position its label through the look-and-feel, which is what
            // gives the label its font.
            box.resized();

            const auto font = lf.getComboBoxFont (box);
            EXPECT_FLOAT_EQ (font.getHeight(), expectedHeight) << "box height " << boxHeight;
            EXPECT_EQ (font.getTypefaceName(), String (family));

            // The box's own text label takes that font when it is positioned.
            auto* label = textLabelOf (box);
            ASSERT_NE (label, nullptr);
            EXPECT_FLOAT_EQ (label->getFont().getHeight(), expectedHeight) << "box height " << boxHeight;

            // The box drops its look-and-feel before lf goes out of scope.
            box.setLookAndFeel (nullptr);
        }
    }
}

TEST (FontLookAndFeel, ComboBoxFontsKeepTheirHeightWhateverTheBox)
{
   #if JUCE_MAC
    // The heights differ between macOS and other systems; the big digital face has the same height
    // on all of them.
    checkBoxFont<ComboboxDigitalFont> (15.0f, "DSEG14 Classic");
    checkBoxFont<ComboboxFuturaFont> (13.0f, "BetecknaGS");
   #else
    checkBoxFont<ComboboxDigitalFont> (17.0f, "DSEG14 Classic");
    checkBoxFont<ComboboxFuturaFont> (16.0f, "BetecknaGS");
   #endif
    checkBoxFont<ComboboxDigitalFontBig> (20.0f, "DSEG14 Classic");
}

// The display face must spell preset and category names. A seven-segment
// face draws every letter with the segments of an 8, so K, M, W, X, V and Q
// come out as other letters; these need strokes (diagonals, a middle bar)
// that an 8 does not have.
TEST (FontLookAndFeel, DigitalFaceHasStrokesBeyondTheSevenSegments)
{
    // The face is built straight from the embedded font bytes, not through a look-and-feel.
    const Font face (Typeface::createSystemTypefaceFor (BinaryData::Digital_ttf, (size_t) BinaryData::Digital_ttfSize));

    // Draws the text white on black at height 30, in the same place in a 40 × 40 image for every
    // glyph, so that two images can be compared pixel by pixel.
    auto glyph = [&] (const String& text)
    {
        return render (40, 40, Colours::black, [&] (Graphics& g)
        {
            g.setColour (Colours::white);
            g.setFont (face.withHeight (30.0f));
            g.drawSingleLineText (text, 4, 34);
        });
    };

    const auto eight = glyph ("8");

    for (auto letter : { "K", "M", "W", "X", "V", "Q" })
    {
        const auto image = glyph (letter);
        int beyond = 0;

        // A pixel counts when the letter lights it (brightness above 0.5) and the 8 leaves it dark
        // (below 0.25); more than 12 such pixels means strokes that an 8 lacks.
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 40; ++x)
                if (image.getPixelAt (x, y).getBrightness() > 0.5f && eight.getPixelAt (x, y).getBrightness() < 0.25f)
                    ++beyond;

        EXPECT_GT (beyond, 12) << letter << " is drawn with the segments of an 8 only";
    }
}

TEST (FontLookAndFeel, DigitalBoxShowsItsTextInTheBoxTextColour)
{
    ComboboxDigitalFont lf;
    ComboBox box;
    box.setBounds (0, 0, 150, 17);
    box.setLookAndFeel (&lf);
    box.setColour (ComboBox::textColourId, amber);
    box.setColour (ComboBox::backgroundColourId, Colours::black);
    box.addItem ("88", 1);

    // Taken before any item is selected, so it shows the box with no text; amber appearing
    // afterwards can only come from the selected text.
    const auto empty = snapshot (box);
    box.setSelectedId (1, dontSendNotification);
    const auto shown = snapshot (box);

    EXPECT_FALSE (areaHasColour (empty, { 0, 0, 100, 17 }, amber, 30));
    EXPECT_TRUE (areaHasColour (shown, { 0, 0, 100, 17 }, amber, 30));

    box.setLookAndFeel (nullptr);
}

TEST (FontLookAndFeel, FuturaBoxDrawsFlatBoxOutlineAndArrows)
{
    // Four distinct opaque colours, so each probed pixel shows which part of the box drew it.
    const Colour background (0xff203040), outline (0xff00ff00), button (0xff0000ff), arrow (0xffffff00);

    ComboboxFuturaFont lf;
    ComboBox box;
    box.setBounds (0, 0, 100, 20);
    box.setColour (ComboBox::backgroundColourId, background);
    box.setColour (ComboBox::outlineColourId, outline);
    box.setColour (ComboBox::buttonColourId, button);
    box.setColour (ComboBox::arrowColourId, arrow);

    struct Case { bool enabled; bool arrowsDrawn; };

    // A disabled box must still draw its outline and background, but no arrows.
    for (auto c : { Case { true, true }, Case { false, false } })
    {
        box.setEnabled (c.enabled);
        const auto image = render (100, 20, Colours::white, [&] (Graphics& g)
        {
            // Draws directly, with a 100 × 20 box whose button starts at x 80 and is 20 wide, and
            // with no focus.
            lf.drawComboBox (g, 100, 20, false, 80, 0, 20, 20, box);
        });

        // A one-pixel outline in the outline colour (the box has no focus).
        EXPECT_EQ (image.getPixelAt (0, 10), outline);
        EXPECT_EQ (image.getPixelAt (50, 0), outline);
        EXPECT_EQ (image.getPixelAt (99, 10), outline);
        EXPECT_EQ (image.getPixelAt (50, 19), outline);
        // (1, 10), just inside the outline, and (40, 10), in the text area, both show the flat
        // background.
        EXPECT_EQ (image.getPixelAt (1, 10), background);
        EXPECT_EQ (image.getPixelAt (40, 10), background);

        // The triangles' middles: upper about (90, 7.7), lower about (90, 12.3);
        // the gap between them (y 9 .. 11) stays clear.
        EXPECT_EQ (image.getPixelAt (90, 7) == arrow, c.arrowsDrawn) << "enabled " << c.enabled;
        EXPECT_EQ (image.getPixelAt (90, 12) == arrow, c.arrowsDrawn) << "enabled " << c.enabled;
        EXPECT_EQ (image.getPixelAt (90, 10), background);
        // x 83 lies left of 80 + 0.3 × 20 = 86.
        EXPECT_EQ (image.getPixelAt (83, 7), background) << "the arrows stay inside 0.3 .. 0.7 of the button";
    }
}

TEST (FontLookAndFeel, FuturaTextLabelSitsLeftOfTheButton)
{
    ComboboxFuturaFont lf;
    ComboBox box;
    box.setBounds (0, 0, 100, 20);
    Label label;

    // Places the label for a 100 × 20 box directly, without going through resized.
    lf.positionComboBoxText (box, label);

    EXPECT_EQ (label.getBounds(), Rectangle<int> (0, ComboboxFuturaFont::textTop, 81, 18));
    EXPECT_EQ (label.getFont(), lf.getComboBoxFont (box));
}

//==============================================================================
namespace
{
    // A parent height of 0 leaves the label without a parent; scale is the expected font height
    // over baseHeight, and baseline is the expected bottom of the digits at that scale.
    struct LabelCase
    {
        int parentHeight;       // 0: the label has no parent
        float scale;
        int baseline;
    };

    // Renders one drawLabel call onto a transparent image of the label's size, so only what
    // drawLabel paints has alpha.
    Image drawPresetLabel (PresetSelectorLookAndFeel& lf, Label& label)
    {
        return render (label.getWidth(), label.getHeight(), Colours::transparentBlack, [&] (Graphics& g)
        {
            lf.drawLabel (g, label);
        });
    }
}

TEST (FontLookAndFeel, PresetLabelScalesWithItsParent)
{
    // The scale is the parent height / 19: 20 gives 20 / 19, and 38 gives 2 with a baseline of 2 ×
    // 14 = 28; without a parent the scale stays 1.
    const LabelCase cases[] = {
        { 19, 1.0f, 14 },
        { 20, 20.0f / 19.0f, 14 },
        { 38, 2.0f, 28 },
        { 0, 1.0f, 14 },
    };

    PresetSelectorLookAndFeel lf;

    for (const auto& c : cases)
    {
        Component parent;
        Label label;
        label.setText ("8888", dontSendNotification);
        label.setColour (Label::textColourId, amber);
        label.setColour (Label::backgroundColourId, Colours::black);

        // The label is 4 pixels taller than the parent height (or 19), so the background check
        // below reaches past the parent's height.
        const int height = c.parentHeight > 0 ? c.parentHeight : 19;
        label.setBounds (0, 0, 300, height + 4);

        if (c.parentHeight > 0)
        {
            parent.setSize (300, c.parentHeight);
            parent.addAndMakeVisible (label);
        }

        const auto image = drawPresetLabel (lf, label);
        // Read after the draw, since the font checked is the one used for the label just drawn.
        EXPECT_NEAR (lf.getFont().getHeight(), PresetSelectorLookAndFeel::baseHeight * c.scale, 0.01f)
            << "parent height " << c.parentHeight;

        // The digits stand on the baseline, 14 x scale down or lower, so that
        // their tops stay inside the label.
        const auto ink = inkRows (image, amber);
        ASSERT_FALSE (ink.isEmpty()) << "parent height " << c.parentHeight;
        // The baseline is at least the font's ascent, so when the font's ascent is more than 14 ×
        // scale the digits sit lower instead of being cut at the top.
        const int expectedBaseline = jmax (c.baseline, roundToInt (lf.getFont().getAscent()));
        EXPECT_NEAR (ink.getEnd(), expectedBaseline, 1) << "parent height " << c.parentHeight;
        // The 8s must be at most 2 rows shorter than the font's height, and also taller than 8 ×
        // scale.
        EXPECT_GE (ink.getLength(), roundToInt (lf.getFont().getHeight()) - 2) << "the 8s are cut off, parent height " << c.parentHeight;
        EXPECT_GT (ink.getLength(), (int) (8 * c.scale)) << "parent height " << c.parentHeight;

        // The background covers the label.
        EXPECT_EQ (image.getPixelAt (299, height + 3), Colours::black);
    }
}

TEST (FontLookAndFeel, PresetLabelShowsAtMostTwentyFourCharacters)
{
    PresetSelectorLookAndFeel lf;
    Label longText, cutText;
    const String thirty ("123456789012345678901234567890");

    for (auto* label : { &longText, &cutText })
    {
        label->setBounds (0, 0, 700, 19);
        label->setColour (Label::textColourId, amber);
    }

    // The 30-character text must draw exactly like its first 24 characters; the amber check makes
    // sure the two images are not simply both blank.
    longText.setText (thirty, dontSendNotification);
    cutText.setText (thirty.substring (0, 24), dontSendNotification);

    const auto longImage = drawPresetLabel (lf, longText);
    EXPECT_TRUE (samePixels (longImage, drawPresetLabel (lf, cutText)));
    EXPECT_TRUE (areaHasColour (longImage, { 0, 0, 700, 19 }, amber, 60));
}

TEST (FontLookAndFeel, PresetLabelWithoutTextShowsOnlyItsBackground)
{
    PresetSelectorLookAndFeel lf;
    const Colour background (0xff102030);

    Label label;
    label.setBounds (0, 0, 200, 19);
    label.setColour (Label::textColourId, amber);
    label.setColour (Label::backgroundColourId, background);

    // Drawing nothing over the background is what drawLabel must produce for a label without text;
    // adding text must change the result.
    const auto onlyBackground = render (200, 19, background, [] (Graphics&) {});
    EXPECT_TRUE (samePixels (drawPresetLabel (lf, label), onlyBackground));

    label.setText ("8888", dontSendNotification);
    EXPECT_FALSE (samePixels (drawPresetLabel (lf, label), onlyBackground));
}

TEST (FontLookAndFeel, DisabledPresetLabelDrawsAtHalfAlpha)
{
    PresetSelectorLookAndFeel lf;
    Label label;
    label.setBounds (0, 0, 200, 19);
    label.setText ("8888", dontSendNotification);
    label.setColour (Label::textColourId, amber);

    // The highest alpha of any pixel in a draw on a transparent image; the label is given no
    // background colour here, so this is the text's own opacity.
    auto maxAlpha = [&]
    {
        const auto image = drawPresetLabel (lf, label);
        int most = 0;

        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                most = jmax (most, (int) image.getPixelAt (x, y).getAlpha());

        return most;
    };

    EXPECT_EQ (maxAlpha(), 255);
    label.setEnabled (false);
    // Disabled text must reach only about half of 255, within 2.
    EXPECT_NEAR (maxAlpha(), 128, 2);
}
