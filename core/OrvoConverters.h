// Text helpers for names that end up inside preset images and file names.
#pragma once

#include <juce_core/juce_core.h>

class OrvoConverters
{
public:
    // Keeps every character whose code modulo 256 is below 128 (as that
    // 7-bit character) and drops the others.
    static juce::String convertStringToAscii (const juce::String& text);

    // The one rule for preset and folder names made from user text: ASCII
    // only, "/" becomes "#", "." becomes "_". No trimming, no length limit.
    static juce::String createLegalPresetName (const juce::String& text);

    // 14-bit controller values: x * 16383 truncated, and its two 7-bit halves.
    static int convertFloatTo14bitsInt (float x) noexcept  { return (int) (x * 16383.0f); }
    static int getMSBFrom14bitsInt (int v) noexcept         { return v / 128; }
    static int getLSBFrom14bitsInt (int v) noexcept         { return v % 128; }
};
