// The top rows of an embedded PNG picture, decoded without the rest: the
// header paints only the first rows of a whole-window picture.
#pragma once

#include <juce_graphics/juce_graphics.h>

namespace PictureRows
{
    // The picture's first `rows` rows (all of them when it has fewer), the same
    // pixels and image format as the framework's decoder gives. An invalid
    // image when the data is not a PNG or ends before those rows.
    juce::Image decodeTop (const void* pngData, size_t size, int rows);
}
