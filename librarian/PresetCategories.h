// The category names of the library: the file "PresetCategories.xml" of the
// data folder, whose root CATEGORIES holds CATEGORY1 .. CATEGORY32, each with
// its Name. A preset's category value c names the child at position c.
#pragma once

#include <juce_core/juce_core.h>

class PresetCategories
{
public:
    // What a category file may hold: a root with 32 named children, a name
    // of any length. A file nested deeper or larger is damaged.
    static constexpr juce::int64 maxFileSize = 1024 * 1024;
    static constexpr int maxFileDepth = 8;

    // The root of a category file; null when it is missing or damaged
    // (no well-formed XML, or beyond the limits above). Every reader of the
    // file reads it through here.
    static std::unique_ptr<juce::XmlElement> readFile (const juce::File& file);

    // Reads the file. Returns false, and keeps what was read before, when the
    // file is missing or is damaged.
    bool load (const juce::File& file);

    bool isLoaded() const noexcept          { return xml != nullptr; }
    int getNumCategories() const noexcept   { return xml != nullptr ? xml->getNumChildElements() : 0; }

    // The Name of the child at the index (empty when there is none).
    juce::String getName (int index) const;

    // The Name shown for a preset of that category: that of the child at the
    // index, or of the first child when the index lies beyond the list.
    juce::String getNameForPreset (int categoryIndex) const;

    // The number in the tag of the child at that row ("CATEGORY5" gives 5;
    // 0 without digits or without a child).
    int getTagNumber (int row) const;

    // Reads the file again, gives its child at position n - 1 the name and
    // writes the document back through a temporary file; the names others
    // gave meanwhile are kept. Nothing is written when the file is missing,
    // has no such child, or no longer reads as a category document (a
    // damaged file stays as it is for the user to look at), nor when the
    // name would make the file larger than it may be.
    juce::Result rename (int n, const juce::String& name);

    // True when the file exists but is damaged.
    bool isDamaged() const;

    // Puts a damaged file aside (kept as "... (damaged).xml" beside it) and
    // writes the given default list in its place.
    juce::Result replaceDamagedWithDefault (const void* defaultXml, size_t size);

    const juce::File& getFile() const noexcept  { return file; }

private:
    juce::File file;
    std::unique_ptr<juce::XmlElement> xml;
};
