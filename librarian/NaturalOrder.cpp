#include "NaturalOrder.h"

using namespace juce;

namespace
{
    using Text = String::CharPointerType;

    // The comparison below is the framework's natural comparison, step for
    // step, with the case ignored; only its start may lie past a shared
    // beginning of the two names.
    int compareDigitsRight (Text s1, Text s2) noexcept
    {
        for (int bias = 0;;)
        {
            auto c1 = s1.getAndAdvance();
            const bool isDigit1 = CharacterFunctions::isDigit (c1);
            auto c2 = s2.getAndAdvance();
            const bool isDigit2 = CharacterFunctions::isDigit (c2);

            if (! (isDigit1 || isDigit2))   return bias;
            if (! isDigit1)                 return -1;
            if (! isDigit2)                 return 1;

            if (c1 != c2 && bias == 0)
                bias = c1 < c2 ? -1 : 1;
        }
    }

    int compareDigitsLeft (Text s1, Text s2) noexcept
    {
        for (;;)
        {
            auto c1 = s1.getAndAdvance();
            const bool isDigit1 = CharacterFunctions::isDigit (c1);
            auto c2 = s2.getAndAdvance();
            const bool isDigit2 = CharacterFunctions::isDigit (c2);

            if (! (isDigit1 || isDigit2))   return 0;
            if (! isDigit1)                 return -1;
            if (! isDigit2)                 return 1;
            if (c1 < c2)                    return -1;
            if (c1 > c2)                    return 1;
        }
    }

    int compareFrom (Text s1, Text s2, bool firstLoop) noexcept
    {
        for (;;)
        {
            const bool hasSpace1 = s1.isWhitespace();
            const bool hasSpace2 = s2.isWhitespace();

            if ((! firstLoop) && (hasSpace1 ^ hasSpace2))
            {
                if (s1.isEmpty())  return -1;
                if (s2.isEmpty())  return 1;

                return hasSpace2 ? 1 : -1;
            }

            firstLoop = false;

            if (hasSpace1)  s1 = s1.findEndOfWhitespace();
            if (hasSpace2)  s2 = s2.findEndOfWhitespace();

            if (s1.isDigit() && s2.isDigit())
            {
                const auto result = (*s1 == '0' || *s2 == '0') ? compareDigitsLeft (s1, s2)
                                                               : compareDigitsRight (s1, s2);
                if (result != 0)
                    return result;
            }

            auto c1 = s1.getAndAdvance();
            auto c2 = s2.getAndAdvance();

            if (c1 != c2)
            {
                c1 = CharacterFunctions::toUpperCase (c1);
                c2 = CharacterFunctions::toUpperCase (c2);
            }

            if (c1 == c2)
            {
                if (c1 == 0)
                    return 0;
            }
            else
            {
                const bool isAlphaNum1 = CharacterFunctions::isLetterOrDigit (c1);
                const bool isAlphaNum2 = CharacterFunctions::isLetterOrDigit (c2);

                if (isAlphaNum2 && ! isAlphaNum1) return -1;
                if (isAlphaNum1 && ! isAlphaNum2) return 1;

                return c1 < c2 ? -1 : 1;
            }
        }
    }
}

int NaturalOrder::compare (const String& a, const String& b) noexcept
{
    const auto* p1 = a.toRawUTF8();
    const auto* p2 = b.toRawUTF8();

    // Through a shared beginning the comparison takes both names one
    // character at a time, in step, and decides nothing. Right after a shared
    // printable ASCII character that is not a digit it stands at the top of
    // its loop, past its first round: it can start there. (Inside a run of
    // digits or of white space it could not: those runs are compared whole.)
    size_t start = 0;

    for (size_t i = 0; p1[i] != 0 && p1[i] == p2[i]; ++i)
    {
        const auto c = (unsigned char) p1[i];

        if (c > 0x20 && c < 0x7f && ! (c >= '0' && c <= '9'))
            start = i + 1;
    }

    return compareFrom (Text (p1 + start), Text (p2 + start), start == 0);
}
