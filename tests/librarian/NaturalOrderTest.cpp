#include <gtest/gtest.h>
#include "NaturalOrder.h"

using namespace juce;

namespace
{
    int sign (int v) { return (v > 0) - (v < 0); }
}

// The faster comparison must order every pair exactly as the framework's
// natural comparison does: names that share their start up to a digit, a
// run of digits or of spaces, a difference of case, punctuation, letters
// outside ASCII, and the empty name.
TEST (NaturalOrder, OrdersEveryPairAsTheFrameworkDoes)
{
    const StringArray names {
        "", " ", "  ", "a", "A", "b", "Pad", "pad", "Pad ", "Pad  2", "Pad 2", "Pad 10", "Pad 1x", "Pad 12", "Pad 13",
        "Pad 012", "Pad 0012", "Pad 02", "Pad 2b", "Pad 2 b", "Pad2", "Pad-2", "Pad_2", "Pad.2", "Pad 2.5", "Pad 2.10",
        "Preset 1", "Preset 1.syx", "Preset 10.syx", "Preset 9.syx", "Preset 100", "preset 100", "Preset  100",
        "Preset\t100", "Preset 0100", "Preset 1 copy", "Preset 1 copy 2", "Preset 1 copy 10", "Preset 1copy",
        "Bass 7", "Bass 7 ", "Bass 70", "Bass07", "Bass", "BASS", "bass line", "Bass-Line", "Bass Line",
        String (CharPointer_UTF8 ("\xc3\x89tude 2")), String (CharPointer_UTF8 ("\xc3\xa9tude 10")),
        String (CharPointer_UTF8 ("Pad \xc3\xa9")), String (CharPointer_UTF8 ("Pad \xc3\x89 2")),
        String (CharPointer_UTF8 ("Pad\xe3\x80\x80" "2")), "Pad\x1f" "2", "Pad\x1f" "10", "Z", "z9", "z10", "~", "!",
    };

    for (auto& a : names)
        for (auto& b : names)
            EXPECT_EQ (sign (NaturalOrder::compare (a, b)), sign (a.compareNatural (b, false)))
                << "\"" << a << "\" against \"" << b << "\"";
}

// A folder's worth of generated names sorts into the same order.
TEST (NaturalOrder, SortsAGeneratedListingAsTheFrameworkDoes)
{
    Random random (18);
    const char* words[] = { "Pad", "pad", "Pad ", "Bass", "Lead 0", "Lead", "Preset", "FX-" };
    StringArray names;

    for (int i = 0; i < 3000; ++i)
        names.add (String (words[random.nextInt (8)]) + (random.nextBool() ? " " : "") + String (random.nextInt (300))
                   + (random.nextInt (5) == 0 ? " copy " + String (random.nextInt (12)) : String()) + ".syx");

    auto ours = names, theirs = names;
    std::stable_sort (ours.begin(), ours.end(), [] (const String& a, const String& b) { return NaturalOrder::compare (a, b) < 0; });
    std::stable_sort (theirs.begin(), theirs.end(), [] (const String& a, const String& b) { return a.compareNatural (b, false) < 0; });
    EXPECT_EQ (ours, theirs);
}
