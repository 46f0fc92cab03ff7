// Reads a small XML file of the data folder that anything may have damaged
// (a write cut short, a hand edit, another program). The framework's parser
// follows each nesting level with a call of its own, so a deeply nested file
// runs it out of stack, and it takes a file of any size. Here the file's size
// and the nesting of its text are checked first, against limits that fit what
// the file holds: a file beyond them is damaged, like one that does not parse.
#pragma once

#include <juce_core/juce_core.h>
#include <memory>

class BoundedXml
{
public:
    struct Limits
    {
        juce::int64 maxBytes;
        int maxDepth;       // elements inside each other, the root counting 1
    };

    struct Reading
    {
        std::unique_ptr<juce::XmlElement> root;   // null when missing or damaged
        bool exists = false;                      // a file (not a folder) stands at the path

        // Why a file that exists could not be read, said for the user
        // ("it is empty", "it is damaged or unreadable" ...).
        juce::String problem;

        bool isDamaged() const noexcept { return exists && root == nullptr; }
    };

    static Reading read (const juce::File& file, Limits limits);

    // Why a text cannot be given to the parser within the limits (empty when
    // it can): nested deeper than maxDepth, or holding a document-type
    // declaration, whose entities the parser would expand. Looks at each
    // character once and stops at the first fault.
    static juce::String checkText (const char* text, size_t size, int maxDepth);
};
