// The one reader of XML texts the editor did not write itself: the files of
// the data folder that anything may have damaged (a write cut short, a hand
// edit, another program), the settings a host hands back, the preferences,
// the definitions a program is given. It is built on expat, a parser made
// for hostile input that keeps its own stack, and builds the framework's
// tree with a stack of its own: nothing here or there recurses once per
// nesting level. It stops at a size and at a nesting depth that fit what
// the text holds, and refuses document types (and with them every entity
// but the five predefined ones). A text it refuses is damaged, like one
// that does not parse. The framework's own parser never sees such texts.
//
// It reads the characters XML does not allow (control characters, as a
// character reference like "&#11;" or as they are) into the tree, as the
// framework's writer writes them and its parser read them: a file the
// editor wrote with a pasted control character is not damaged.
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

    // More attributes than this on one element make a text damaged: the
    // framework's element adds each at the end of a list.
    static constexpr int maxAttributesPerElement = 1024;

    struct Reading
    {
        std::unique_ptr<juce::XmlElement> root;   // null when missing or damaged
        bool exists = false;                      // a file (not a folder) stands at the path

        // Why a text that exists could not be read, said for the user
        // ("it is empty", "it is damaged or unreadable" ...).
        juce::String problem;

        bool isDamaged() const noexcept { return exists && root == nullptr; }
    };

    static Reading read (const juce::File& file, Limits limits);

    // A text in memory, in UTF-8 (`exists` is always true).
    static Reading parse (const void* data, size_t size, Limits limits);
    static Reading parse (const juce::String& text, Limits limits);
};
