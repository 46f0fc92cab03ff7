// The ";"-separated text tables embedded in the editor (the sound parameters
// and the instrument's globals): lines end at a line feed, fields at every
// ";" (no quoting protects one), and a field may carry one pair of quotes.
#pragma once

#include <juce_core/juce_core.h>

struct TableText
{
    // The lines of the text; a final line feed adds no empty line, text after
    // the last line feed is a line of its own.
    static juce::StringArray splitLines (const juce::String& text)
    {
        juce::StringArray lines;
        auto rest = text;

        while (rest.isNotEmpty())
        {
            const int lf = rest.indexOfChar ('\n');

            if (lf < 0)
            {
                lines.add (rest);
                break;
            }

            lines.add (rest.substring (0, lf));
            rest = rest.substring (lf + 1);
        }

        return lines;
    }

    // The fields of a line, empty ones kept; an empty line has none.
    static juce::StringArray splitFields (const juce::String& line)
    {
        juce::StringArray fields;

        if (line.isEmpty())
            return fields;

        for (int start = 0;;)
        {
            const int sep = line.indexOfChar (start, ';');

            if (sep < 0)
            {
                fields.add (line.substring (start));
                break;
            }

            fields.add (line.substring (start, sep));
            start = sep + 1;
        }

        return fields;
    }

    // Removes one leading and one trailing quote character (" or '), each
    // only when present.
    static juce::String unquote (const juce::String& field)
    {
        auto isQuote = [] (juce::juce_wchar c) { return c == '"' || c == '\''; };
        int start = 0, end = field.length();

        if (end > 0 && isQuote (field[0]))
            start = 1;

        if (end > start && isQuote (field[end - 1]))
            --end;

        return field.substring (start, end);
    }

    // Builds a tree of the given type with one child per line after the
    // header whose second field (unquoted) is a valid identifier; each child
    // carries one property per header column whose name is a valid identifier.
    static juce::ValueTree toTree (const juce::Identifier& type, const juce::String& text)
    {
        juce::ValueTree tree (type);
        const auto lines = splitLines (text);

        if (lines.isEmpty())
            return tree;

        juce::StringArray columns;

        for (auto& c : splitFields (lines[0]))
            columns.add (unquote (c));

        for (int l = 1; l < lines.size(); ++l)
        {
            const auto fields = splitFields (lines[l]);
            const auto name = unquote (fields[1]);

            if (! juce::Identifier::isValidIdentifier (name))
                continue;

            juce::ValueTree child { juce::Identifier (name) };

            for (int c = 0; c < columns.size(); ++c)
                if (juce::Identifier::isValidIdentifier (columns[c]))
                    child.setProperty (juce::Identifier (columns[c]), unquote (fields[c]), nullptr);

            tree.appendChild (child, nullptr);
        }

        return tree;
    }
};
