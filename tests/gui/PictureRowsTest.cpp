/*
 * Checks PictureRows::decode and PictureRows::decodeTop against the framework's own PNG loader.
 * Each case encodes or takes PNG bytes, decodes them both ways, and demands the same format, the
 * same width, a height clipped to the rows asked for, and identical pixels. The cases cover RGB,
 * RGBA, palette filmstrips and embedded page pictures. The last test feeds cut, foreign and null
 * data and expects no image, except from the complete file.
 */
#include "PictureRows.h"
#include "Filmstrips.h"
#include "BinaryData.h"
#include <gtest/gtest.h>

using namespace juce;

namespace
{
    // Turns a drawn image into PNG bytes, so the generated cases reach the decoders as encoded
    // data, just as the embedded pictures do.
    MemoryBlock pngOf (const Image& image)
    {
        MemoryOutputStream out;
        PNGImageFormat().writeImageToStream (image, out);
        return out.getMemoryBlock();
    }

    // Every pixel of the first `rows` rows (rows < 0: the whole picture) the
    // same as the framework's decode.
    void expectTopRowsOf (const void* data, size_t size, int rows, const char* name)
    {
        const auto whole = ImageFileFormat::loadFrom (data, size);
        ASSERT_TRUE (whole.isValid()) << name;

        // A negative row count selects the whole-picture decoder and then becomes the framework's
        // height, so the height check and the pixel loop cover every row.
        const auto top = rows < 0 ? PictureRows::decode (data, size) : PictureRows::decodeTop (data, size, rows);
        rows = rows < 0 ? whole.getHeight() : rows;
        ASSERT_TRUE (top.isValid()) << name;
        EXPECT_EQ (top.getFormat(), whole.getFormat()) << name;
        EXPECT_EQ (top.getWidth(), whole.getWidth()) << name;
        // jmin covers asking for more rows than exist: 100 rows of a 30-row picture must give 30.
        EXPECT_EQ (top.getHeight(), jmin (rows, whole.getHeight())) << name;

        int differing = 0;

        // Only the rows PictureRows returned are compared, so for decodeTop the framework's lower
        // rows are never looked at.
        for (int y = 0; y < top.getHeight(); ++y)
            for (int x = 0; x < top.getWidth(); ++x)
                differing += top.getPixelAt (x, y) != whole.getPixelAt (x, y) ? 1 : 0;

        EXPECT_EQ (differing, 0) << name;
    }
}

TEST (PictureRows, TheTopRowsAreTheFrameworksPixels)
{
    // One opaque and one see-through source, so both the RGB and the RGBA paths are exercised.
    Image opaque (Image::RGB, 40, 30, true);
    Image seeThrough (Image::ARGB, 40, 30, true);

    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
        {
            // The channels vary with x and y (the uint8 casts wrap past 255), so a shifted row,
            // column or channel changes some pixel.
            opaque.setPixelAt (x, y, Colour ((uint8) (x * 6), (uint8) (y * 8), (uint8) (x * y)));
            seeThrough.setPixelAt (x, y, Colour ((uint8) (x * 6), (uint8) (y * 8), (uint8) 90, (uint8) (x * 6 + y)));
        }

    const auto opaquePng = pngOf (opaque);
    const auto seeThroughPng = pngOf (seeThrough);
    size_t stripSize = 0;
    const auto* strip = Filmstrips::dataOf (Filmstrips::chickenheadSmall3, stripSize);   // palette with transparency

    struct Case { const char* name; const void* data; size_t size; int rows; };
    // The row counts differ per case: part of the picture, more rows than it has, and a count
    // taken from a real filmstrip and a real page picture.
    const Case cases[] = {
        { "RGB", opaquePng.getData(), opaquePng.getSize(), 12 },
        { "RGB, more rows than it has", opaquePng.getData(), opaquePng.getSize(), 100 },
        { "RGBA", seeThroughPng.getData(), seeThroughPng.getSize(), 7 },
        { "palette", strip, stripSize, 70 },
        { "the header picture", BinaryData::extended_page_backmin_png, (size_t) BinaryData::extended_page_backmin_pngSize, 76 },
    };

    for (const auto& c : cases)
        expectTopRowsOf (c.data, c.size, c.rows, c.name);
}

TEST (PictureRows, AWholePictureIsTheFrameworksPixels)
{
    Image seeThrough (Image::ARGB, 33, 21, true);

    for (int y = 0; y < 21; ++y)
        for (int x = 0; x < 33; ++x)
            seeThrough.setPixelAt (x, y, Colour ((uint8) (x * 7), (uint8) (y * 11), (uint8) (x + y), (uint8) (x * 7 + y)));

    const auto seeThroughPng = pngOf (seeThrough);
    size_t bigStripSize = 0, smallStripSize = 0;
    const auto* bigStrip = Filmstrips::dataOf (Filmstrips::knobABig, bigStripSize);
    const auto* smallStrip = Filmstrips::dataOf (Filmstrips::chickenheadSmall6, smallStripSize);

    struct Case { const char* name; const void* data; size_t size; };
    const Case cases[] = {
        { "RGBA, partly transparent", seeThroughPng.getData(), seeThroughPng.getSize() },
        { "a big palette filmstrip", bigStrip, bigStripSize },
        { "a small palette filmstrip", smallStrip, smallStripSize },
        { "a page background", BinaryData::PanelMain_panel_page_backmin_png, (size_t) BinaryData::PanelMain_panel_page_backmin_pngSize },
    };

    for (const auto& c : cases)
        expectTopRowsOf (c.data, c.size, -1, c.name);
}

TEST (PictureRows, DataThatIsNotAWholePictureGivesNoImage)
{
    Image image (Image::RGB, 64, 64, true);

    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            image.setPixelAt (x, y, Colour ((uint8) (x * 37 + y), (uint8) (y * 91), (uint8) (x ^ y)));

    const auto png = pngOf (image);
    const char notPng[] = "not a picture at all";

    // Each malformed input must give an invalid image. These are a third of the file with all 64
    // rows asked for, text that is no PNG, only the first 8 bytes (the length of the PNG
    // signature), and a null pointer.
    EXPECT_FALSE (PictureRows::decodeTop (png.getData(), png.getSize() / 3, 64).isValid());
    EXPECT_FALSE (PictureRows::decodeTop (notPng, sizeof (notPng), 4).isValid());
    EXPECT_FALSE (PictureRows::decodeTop (png.getData(), 8, 4).isValid());
    EXPECT_FALSE (PictureRows::decodeTop (nullptr, 0, 4).isValid());
    // The complete file does decode, so the failures above come from the data and not the call.
    // The 12 bytes cut in the next check are exactly the PNG end chunk (length, type and
    // checksum).
    EXPECT_TRUE (PictureRows::decodeTop (png.getData(), png.getSize(), 4).isValid());

    // The whole picture needs every byte up to its end marker.
    EXPECT_FALSE (PictureRows::decode (png.getData(), png.getSize() - 12).isValid());
    EXPECT_FALSE (PictureRows::decode (png.getData(), png.getSize() / 2).isValid());
    EXPECT_FALSE (PictureRows::decode (notPng, sizeof (notPng)).isValid());
    EXPECT_FALSE (PictureRows::decode (nullptr, 0).isValid());
    EXPECT_TRUE (PictureRows::decode (png.getData(), png.getSize()).isValid());
}
