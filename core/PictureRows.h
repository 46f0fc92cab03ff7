// Embedded PNG pictures decoded straight into their image, row by row: no
// second whole-picture buffer is filled and copied as the framework's decoder
// does, which for the knob filmstrips (tens of megabytes of pixels) costs as
// much again as the decoding itself. Also the top rows alone: the header
// paints only the first rows of a whole-window picture.
#pragma once

#include <juce_graphics/juce_graphics.h>

namespace PictureRows
{
    // The whole picture, the same pixels and image format as the framework's
    // decoder gives. An invalid image when the data is not a whole PNG.
    juce::Image decode (const void* pngData, size_t size);

    // The picture's first `rows` rows (all of them when it has fewer). An
    // invalid image when the data is not a PNG or ends before those rows.
    juce::Image decodeTop (const void* pngData, size_t size, int rows);
}
