/*
 * Reduces text to 7-bit characters and makes preset names from it.
 */
#include "OrvoConverters.h"

using namespace juce;

String OrvoConverters::convertStringToAscii (const String& text)
{
    String result;
    result.preallocateBytes (text.getNumBytesAsUTF8());

    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        // The code is taken modulo 256, so U+0141 (321) becomes 65, "A", and is kept.
        auto code = (uint32) p.getAndAdvance() % 256u;

        // Code 0 is dropped as well, like every code from 128 to 255.
        if (code > 0u && code < 128u)
            result << (juce_wchar) code;
    }

    return result;
}

String OrvoConverters::createLegalPresetName (const String& text)
{
    return convertStringToAscii (text).replace ("/", "#").replace (".", "_");
}
