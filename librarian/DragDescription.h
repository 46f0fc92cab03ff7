// The text a drag of library rows carries, and how every drop target reads it.
//
// A description is one item per dragged row, separated by single blanks:
//   "PresetsDisplay:<full path>"   (the whole item in double quotes) for presets,
//   HardwareBank<slot>             for slots of the instrument's bank,
//   CategoriesEditor:<category>    for categories (no reader takes these).
// A drag starts from one table, so one description holds one kind of item.
#pragma once

#include <juce_core/juce_core.h>
#include <vector>

struct DragDescription
{
    enum class Kind { unknown, presetFiles, bankSlots };

    Kind kind = Kind::unknown;

    // The items as they were split, quotes kept; in description order.
    juce::StringArray tokens;

    // For presetFiles: each token's file path (empty where a token names none).
    juce::StringArray filePaths;

    // For bankSlots: each token's slot number, as written. Readers check the
    // range themselves: a number may lie outside the bank.
    std::vector<int> slots;

    // Reads a description. Pure: touches no file.
    static DragDescription parse (const juce::String& description);

    // Splits at blanks, tabs and line ends, keeping a double-quoted run (quotes
    // included) in one token. Never yields an empty token.
    static juce::StringArray tokenise (const juce::String& description);

    // The writers' side.
    static juce::String presetFileItem (const juce::File& presetFile);
    static juce::String bankSlotItem (int slot);
    static juce::String categoryItem (int category);
    static juce::String join (const juce::StringArray& items);

    static constexpr const char* presetFilePrefix = "PresetsDisplay:";
    static constexpr const char* bankSlotPrefix = "HardwareBank";
    static constexpr const char* categoryPrefix = "CategoriesEditor:";
};
