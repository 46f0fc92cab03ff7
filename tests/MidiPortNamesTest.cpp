/*
 * Checks that makeUnique keeps each name's first occurrence as it is and suffixes later repeats "
 * 2", " 3" in order, per name and case-sensitively, leaving an empty list empty.
 */
#include <gtest/gtest.h>
#include "MidiPortNames.h"

using namespace juce;

TEST (MidiPortNames, RepeatedNamesAreNumbered)
{
    // Numbering can create a new repeat: in "A", "A", "A 2" the second "A" becomes "A 2", so the
    // listed "A 2" then counts as its repeat and becomes "A 2 2".
    const struct { StringArray in, out; } cases[] = {
        { { "A", "A" },                  { "A", "A 2" } },
        { { "A", "A", "A" },             { "A", "A 2", "A 3" } },
        { { "A", "A", "A", "B" },        { "A", "A 2", "A 3", "B" } },
        { { "A", "B", "A", "B" },        { "A", "B", "A 2", "B 2" } },
        { { "A", "A", "A 2" },           { "A", "A 2", "A 2 2" } },
        { { "a", "A" },                  { "a", "A" } },     // case matters
        { {},                            {} },
    };

    for (auto& c : cases)
        EXPECT_EQ (MidiPortNames::makeUnique (c.in), c.out) << c.in.joinIntoString (", ");
}
