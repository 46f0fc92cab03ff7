/*
 * Tests the preset-name and ASCII converters. For names, '/' becomes '#', '.' becomes '_',
 * non-ASCII characters are dropped, and spaces and length are kept. For ASCII text, each code is
 * kept modulo 256, and any result past 127 is dropped.
 */
#include <gtest/gtest.h>
#include "OrvoConverters.h"

using namespace juce;

TEST (OrvoConverters, LegalPresetNames)
{
    const struct { String in, out; } cases[] = {
        { "Lead 1/2.mix", "Lead 1#2_mix" },
        { String (CharPointer_UTF8 ("Caf\xc3\xa9")), "Caf" },
        { "  spaced  ", "  spaced  " },               // no trimming
        { "a.b.c/d/e", "a_b_c#d#e" },
        { "a very long preset name indeed", "a very long preset name indeed" },   // no length limit
        { {}, {} },
    };

    for (auto& c : cases)
        EXPECT_EQ (OrvoConverters::createLegalPresetName (c.in), c.out) << c.in;
}

TEST (OrvoConverters, AsciiKeepsCodesModulo256)
{
    // U+0141 is 0x41 modulo 256: a capital A. U+00E9 is dropped.
    String text;
    // U+0263 likewise becomes 0x63, a lowercase c.
    text << (juce_wchar) 0x141 << "b" << (juce_wchar) 0xE9 << (juce_wchar) 0x263 << "!";
    EXPECT_EQ (OrvoConverters::convertStringToAscii (text), "Abc!");
}
