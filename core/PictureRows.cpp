#include "PictureRows.h"
#include <png.h>
#include <csetjmp>
#include <cstring>

using namespace juce;

namespace
{
    struct Source
    {
        const uint8* data;
        size_t size;
        size_t position;
    };

    void readFromSource (png_structp png, png_bytep out, png_size_t count)
    {
        auto* source = static_cast<Source*> (png_get_io_ptr (png));

        if (count > source->size - source->position)
            png_error (png, "picture data ends early");

        std::memcpy (out, source->data + source->position, count);
        source->position += count;
    }

    // Warnings (an odd chunk) do not stop the decoding; an error ends it
    // through the jump set in readHeader or readInto. Nothing is printed.
    void ignoreWarning (png_structp, png_const_charp) {}
    [[noreturn]] void stopOnError (png_structp png, png_const_charp) { png_longjmp (png, 1); }

    // A libpng reader: plain C objects only, as they live across the jumps
    // libpng makes on an error.
    struct Reader
    {
        png_structp png = nullptr;
        png_infop info = nullptr;
        Source source {};
        int width = 0, height = 0;
        bool hasAlpha = false, interlaced = false;
    };

    // Reads the header and asks libpng for RGBA bytes (with alpha when the
    // picture has an alpha channel or a transparent colour, as the framework
    // chooses); false on any error.
    bool readHeader (Reader& r)
    {
        if (setjmp (png_jmpbuf (r.png)))
            return false;

        png_set_read_fn (r.png, &r.source, readFromSource);
        png_read_info (r.png, r.info);

        const auto colourType = png_get_color_type (r.png, r.info);
        r.hasAlpha = (colourType & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid (r.png, r.info, PNG_INFO_tRNS) != 0;
        r.width = (int) png_get_image_width (r.png, r.info);
        r.height = (int) png_get_image_height (r.png, r.info);
        r.interlaced = png_get_interlace_type (r.png, r.info) != PNG_INTERLACE_NONE;

        png_set_expand (r.png);
        png_set_strip_16 (r.png);
        png_set_gray_to_rgb (r.png);
        png_set_filler (r.png, 0xff, PNG_FILLER_AFTER);
        png_read_update_info (r.png, r.info);
        return true;
    }

    // Decodes the first `rows` rows (non-interlaced) through one row's buffer
    // into the destination's lines, converted as the framework converts them;
    // with `toTheEnd`, also reads the chunks after the pixels, so that data cut
    // short fails as it does in the framework. False on any error.
    bool readInto (Reader& r, int rows, bool toTheEnd, uint8* row, uint8* firstLine, int lineStride, int pixelStride)
    {
        if (setjmp (png_jmpbuf (r.png)))
            return false;

        for (int y = 0; y < rows; ++y)
        {
            png_read_row (r.png, row, nullptr);
            const uint8* in = row;
            uint8* out = firstLine + (size_t) y * (size_t) lineStride;

            if (r.hasAlpha)
            {
                for (int x = r.width; --x >= 0; in += 4, out += pixelStride)
                {
                    auto* p = reinterpret_cast<PixelARGB*> (out);
                    p->setARGB (in[3], in[0], in[1], in[2]);
                    p->premultiply();
                }
            }
            else
            {
                for (int x = r.width; --x >= 0; in += 4, out += pixelStride)
                    reinterpret_cast<PixelRGB*> (out)->setARGB (0, in[0], in[1], in[2]);
            }
        }

        if (toTheEnd)
            png_read_end (r.png, nullptr);

        return true;
    }

    // `rows` < 0: the whole picture.
    Image decodeRows (const void* pngData, size_t size, int rows)
    {
        if (pngData == nullptr)
            return {};

        Reader r;
        r.source = { static_cast<const uint8*> (pngData), size, 0 };
        r.png = png_create_read_struct (PNG_LIBPNG_VER_STRING, nullptr, stopOnError, ignoreWarning);

        if (r.png == nullptr)
            return {};

        r.info = png_create_info_struct (r.png);
        Image image;

        if (r.info != nullptr && readHeader (r) && r.width > 0 && r.height > 0)
        {
            const bool whole = rows < 0 || rows >= r.height;

            if (r.interlaced)
            {
                // Rare, and not cut short by passes: the framework decodes it.
                image = ImageFileFormat::loadFrom (pngData, size);

                if (image.isValid() && ! whole)
                    image = image.getClippedImage ({ 0, 0, image.getWidth(), rows }).createCopy();
            }
            else
            {
                const int height = whole ? r.height : rows;
                Image decoded (r.hasAlpha ? Image::ARGB : Image::RGB, r.width, height, false);
                HeapBlock<uint8> row ((size_t) r.width * 4);
                bool done = false;

                {
                    const Image::BitmapData pixels (decoded, Image::BitmapData::writeOnly);
                    done = readInto (r, height, rows < 0, row.get(), pixels.getLinePointer (0), pixels.lineStride,
                                     pixels.pixelStride);
                }

                if (done)
                {
                    if (rows < 0)
                        decoded.getProperties()->set ("originalImageHadAlpha", decoded.hasAlphaChannel());

                    image = decoded;
                }
            }
        }

        png_destroy_read_struct (&r.png, r.info != nullptr ? &r.info : nullptr, nullptr);
        return image;
    }
}

Image PictureRows::decode (const void* pngData, size_t size)
{
    return decodeRows (pngData, size, -1);
}

Image PictureRows::decodeTop (const void* pngData, size_t size, int rows)
{
    return rows > 0 ? decodeRows (pngData, size, rows) : Image();
}
