// Arbitrary bytes handed to the reader of outside XML texts. Whatever it
// accepts stays within its depth, and the tree written out again as the
// preferences keep a value holding XML reads back to the same tree.
#include <juce_core/juce_core.h>
#include "BoundedXml.h"
#include "PreferencesFile.h"
#include <vector>

namespace
{
    const BoundedXml::Limits limits { 1024 * 1024, 8 };

    // Line ends are the one thing a round trip changes: a carriage return
    // in a text is written as it is, and a parser reads it as a line feed.
    juce::String lineEndsAsRead (const juce::String& text)
    {
        return text.replace ("\r\n", "\n").replace ("\r", "\n");
    }

    bool sameTree (const juce::XmlElement& a, const juce::XmlElement& b)
    {
        std::vector<std::pair<const juce::XmlElement*, const juce::XmlElement*>> toCompare { { &a, &b } };

        while (! toCompare.empty())
        {
            const auto [x, y] = toCompare.back();
            toCompare.pop_back();

            if (x->isTextElement() != y->isTextElement())
                return false;

            if (x->isTextElement())
            {
                if (lineEndsAsRead (x->getText()) != lineEndsAsRead (y->getText()))
                    return false;

                continue;
            }

            if (x->getTagName() != y->getTagName() || x->getNumAttributes() != y->getNumAttributes()
                 || x->getNumChildElements() != y->getNumChildElements())
                return false;

            for (int i = 0; i < x->getNumAttributes(); ++i)
                if (x->getAttributeName (i) != y->getAttributeName (i) || x->getAttributeValue (i) != y->getAttributeValue (i))
                    return false;

            for (int i = 0; i < x->getNumChildElements(); ++i)
                toCompare.push_back ({ x->getChildElement (i), y->getChildElement (i) });
        }

        return true;
    }

    int depthOf (const juce::XmlElement& root)
    {
        std::vector<std::pair<const juce::XmlElement*, int>> toVisit { { &root, 1 } };
        int deepest = 0;

        while (! toVisit.empty())
        {
            const auto [e, depth] = toVisit.back();
            toVisit.pop_back();

            if (e->isTextElement())
                continue;

            deepest = std::max (deepest, depth);

            for (auto* child : e->getChildIterator())
                toVisit.push_back ({ child, depth + 1 });
        }

        return deepest;
    }
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto reading = BoundedXml::parse (data, size, limits);

    if (reading.root == nullptr)
    {
        if (reading.problem.isEmpty())
            __builtin_trap();

        return 0;
    }

    if (depthOf (*reading.root) > limits.maxDepth)
        __builtin_trap();

    const auto written = PreferencesFile::writeValue (*reading.root);
    const auto again = BoundedXml::parse (written, { limits.maxBytes * 8, limits.maxDepth });

    if (again.root == nullptr || ! sameTree (*reading.root, *again.root))
        __builtin_trap();

    return 0;
}
