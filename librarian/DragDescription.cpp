/*
 * Reads and writes the text carried by a drag of library rows. parse first splits the text with
 * tokenise and then picks the kind from the whole text. The preset-file prefix anywhere in it
 * wins; otherwise the text must open with the bank-slot prefix. Each token then yields one entry,
 * so filePaths or slots stay index-aligned with tokens, and a token without the prefix gives an
 * empty path or slot 0.
 */
#include "DragDescription.h"

using namespace juce;

namespace
{
    bool isBlank (juce_wchar c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

    // Removes at most one quote of either kind from each end, so a quoted "PresetsDisplay:/a
    // b.syx" loses both of its quotes.
    String stripOneQuoteAtEachEnd (String token)
    {
        if (token.startsWithChar ('"') || token.startsWithChar ('\''))
            token = token.substring (1);

        if (token.endsWithChar ('"') || token.endsWithChar ('\''))
            token = token.dropLastCharacters (1);

        return token;
    }

    // Leading blanks and one minus sign, then decimal digits up to the first
    // other character; 0 without digits. Large numbers saturate.
    int readDecimal (const String& text)
    {
        auto p = text.getCharPointer();

        while (isBlank (*p))
            ++p;

        const bool negative = (*p == '-');

        if (negative)
            ++p;

        int64 value = 0;

        while (*p >= '0' && *p <= '9')
        {
            // The value is capped at each digit so it never overflows: "99999999999" gives
            // 2147483647, and "-99999999999" gives -2147483647.
            value = jmin ((int64) std::numeric_limits<int>::max(), value * 10 + (int64) (*p - '0'));
            ++p;
        }

        return (int) (negative ? -value : value);
    }
}

StringArray DragDescription::tokenise (const String& description)
{
    StringArray tokens;
    String current;
    bool inQuotes = false;

    for (auto p = description.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;

        // A quote only toggles splitting and stays in the token, so an unclosed quote keeps the
        // rest of the text in one token.
        if (c == '"')
        {
            inQuotes = ! inQuotes;
            current << c;
        }
        else if (isBlank (c) && ! inQuotes)
        {
            if (current.isNotEmpty())
                tokens.add (current);

            current.clear();
        }
        else
        {
            current << c;
        }
    }

    if (current.isNotEmpty())
        tokens.add (current);

    return tokens;
}

DragDescription DragDescription::parse (const String& description)
{
    DragDescription result;
    result.tokens = tokenise (description);

    const auto joined = result.tokens.joinIntoString (" ");

    if (joined.contains (presetFilePrefix))
    {
        result.kind = Kind::presetFiles;

        for (auto& token : result.tokens)
        {
            const auto item = stripOneQuoteAtEachEnd (token);
            const int at = item.indexOfIgnoreCase (presetFilePrefix);
            // Example: the quoted token "PresetsDisplay:/p/x.syx" gives /p/x.syx. The prefix is
            // found ignoring case.
            result.filePaths.add (at < 0 ? String() : item.substring (at + (int) strlen (presetFilePrefix)));
        }
    }
    else if (joined.startsWith (bankSlotPrefix))
    {
        result.kind = Kind::bankSlots;

        for (auto& token : result.tokens)
        {
            const int at = token.indexOfIgnoreCase (bankSlotPrefix);
            // Only the digits right after the prefix count: HardwareBank12 and HardwareBank12x
            // both give 12, and HardwareBank alone gives 0.
            result.slots.push_back (at < 0 ? 0 : readDecimal (token.substring (at + (int) strlen (bankSlotPrefix))));
        }
    }

    return result;
}

String DragDescription::presetFileItem (const File& presetFile)
{
    // The quotes keep a path with blanks in one token when tokenise reads it back.
    return "\"" + String (presetFilePrefix) + presetFile.getFullPathName() + "\"";
}

String DragDescription::bankSlotItem (int slot)
{
    return bankSlotPrefix + String (slot);
}

String DragDescription::categoryItem (int category)
{
    return categoryPrefix + String (category);
}

String DragDescription::join (const StringArray& items)
{
    String text;

    for (auto& item : items)
        text << item << " ";

    return text.trim();
}
