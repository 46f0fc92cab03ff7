/*
 * Decodes only the first rows of a PNG held in memory with libpng, so a tall picture whose top
 * strip alone is painted is not decoded whole. A local reader feeds libpng from the byte range,
 * and libpng errors jump back into readRows through setjmp, which then frees the decoder and
 * fails. readRows returns tightly packed RGBA rows, and decodeTop copies them into a framework
 * Image, premultiplying when the picture has alpha. Interlaced pictures are decoded in full and
 * then cut to the rows asked for.
 */
#include "PictureRows.h"
#include <png.h>
#include <csetjmp>
#include <cstring>
#include <vector>

using namespace juce;

namespace
{
    // The byte range libpng reads from; position only grows, and readFromSource keeps it at or
    // below size.
    struct Source
    {
        const uint8* data;
        size_t size;
        size_t position;
    };

    void readFromSource (png_structp png, png_bytep out, png_size_t count)
    {
        auto* source = static_cast<Source*> (png_get_io_ptr (png));

        // Comparing the count with the bytes left, rather than adding it to position, cannot
        // overflow; short data raises a libpng error, which ends in readRows returning false.
        if (count > source->size - source->position)
            png_error (png, "picture data ends early");

        std::memcpy (out, source->data + source->position, count);
        source->position += count;
    }

    // Warnings (an odd chunk) do not stop the decoding; an error ends it
    // through the jump set in readRows. Nothing is printed.
    void ignoreWarning (png_structp, png_const_charp) {}
    // libpng needs its error handler not to return, so it jumps to the setjmp in readRows.
    [[noreturn]] void stopOnError (png_structp png, png_const_charp) { png_longjmp (png, 1); }

    // The rows as RGBA bytes, the format chosen as the framework does (with
    // alpha when the picture has an alpha channel or a transparent colour);
    // false on any error. Only plain C objects live across the setjmp.
    bool readRows (const Source& from, int wanted, std::vector<uint8>& rgba, int& width, int& height, bool& hasAlpha)
    {
        // A local copy, so the position the callback advances belongs to this call alone.
        Source source = from;
        png_structp png = png_create_read_struct (PNG_LIBPNG_VER_STRING, nullptr, stopOnError, ignoreWarning);

        if (png == nullptr)
            return false;

        png_infop info = png_create_info_struct (png);

        if (info == nullptr)
        {
            png_destroy_read_struct (&png, nullptr, nullptr);
            return false;
        }

        // setjmp returns nonzero only when stopOnError jumps back here; both structs are then
        // freed and the decode fails.
        if (setjmp (png_jmpbuf (png)))
        {
            png_destroy_read_struct (&png, &info, nullptr);
            return false;
        }

        png_set_read_fn (png, &source, readFromSource);
        png_read_info (png, info);

        const auto colourType = png_get_color_type (png, info);
        hasAlpha = (colourType & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid (png, info, PNG_INFO_tRNS) != 0;
        width = (int) png_get_image_width (png, info);
        // The row count is clamped to wanted: a picture 620 rows tall asked for 76 reads 76 rows
        // and stops.
        height = jmin ((int) png_get_image_height (png, info), wanted);

        // Interlaced pictures cannot be cut short: decode them whole.
        if (png_get_interlace_type (png, info) != PNG_INTERLACE_NONE)
            height = (int) png_get_image_height (png, info);

        // These transforms turn palette, grey and 16-bit pictures into 8-bit RGB with a fourth
        // byte (0xff filler when there is no alpha), so every row is exactly width * 4 bytes.
        png_set_expand (png);
        png_set_strip_16 (png);
        png_set_gray_to_rgb (png);
        png_set_filler (png, 0xff, PNG_FILLER_AFTER);
        // An interlaced picture needs each pass to run over every row of the buffer; a plain one
        // has a single pass.
        const int passes = png_set_interlace_handling (png);
        png_read_update_info (png, info);

        rgba.assign ((size_t) width * 4 * (size_t) height, 0);

        for (int pass = 0; pass < passes; ++pass)
            for (int y = 0; y < height; ++y)
                png_read_row (png, rgba.data() + (size_t) y * (size_t) width * 4, nullptr);

        // The struct is freed without reading the remaining rows or the end chunk, which is what
        // keeps the decode short.
        png_destroy_read_struct (&png, &info, nullptr);
        return true;
    }
}

Image PictureRows::decodeTop (const void* pngData, size_t size, int rows)
{
    if (pngData == nullptr || rows <= 0)
        return {};

    std::vector<uint8> rgba;
    int width = 0, height = 0;
    bool hasAlpha = false;

    if (! readRows ({ static_cast<const uint8*> (pngData), size, 0 }, rows, rgba, width, height, hasAlpha)
         || width <= 0 || height <= 0)
        return {};

    // readRows returns the full height for an interlaced picture; this cuts it back to rows.
    height = jmin (height, rows);
    Image image (hasAlpha ? Image::ARGB : Image::RGB, width, height, hasAlpha);
    Image::BitmapData pixels (image, Image::BitmapData::writeOnly);

    for (int y = 0; y < height; ++y)
    {
        const auto* in = rgba.data() + (size_t) y * (size_t) width * 4;

        for (int x = 0; x < width; ++x, in += 4)
        {
            if (hasAlpha)
            {
                auto* p = reinterpret_cast<PixelARGB*> (pixels.getPixelPointer (x, y));
                // The RGBA bytes are reordered into the framework's pixel and premultiplied, the
                // form its ARGB images hold.
                p->setARGB (in[3], in[0], in[1], in[2]);
                p->premultiply();
            }
            else
            {
                // Without alpha the filler byte is not read; every pixel is opaque.
                reinterpret_cast<PixelRGB*> (pixels.getPixelPointer (x, y))->setARGB (0xff, in[0], in[1], in[2]);
            }
        }
    }

    return image;
}
