// Writing, copying and moving files so that a failure never costs a file:
// the bytes go into a hidden temporary file in the target's own folder, are
// flushed to the disk and read back, and only then take the target's name.
// Every step's result is checked; on failure the temporary file is removed,
// the target (and, for a move, the source) stays as it was, and the result
// says why in words a user understands ("the disk is full").
#pragma once

#include <juce_core/juce_core.h>

class SafeFile
{
public:
    enum class Existing
    {
        replace,   // an existing target is replaced in one step
        keep       // an existing target (even one appearing meanwhile) is kept and the write fails
    };

    static juce::Result write (const juce::File& target, const void* data, size_t numBytes, Existing existing);
    static juce::Result write (const juce::File& target, const juce::MemoryBlock& data, Existing existing);
    static juce::Result writeText (const juce::File& target, const juce::String& text, Existing existing);

    // Copies a file's bytes to a target that must not exist yet.
    static juce::Result copy (const juce::File& source, const juce::File& target);

    // Moves a file or folder to a target that must not exist yet. Within one
    // file system this is a rename. Across file systems a file is copied as
    // above and the source goes only once the copy reads back equal; a folder
    // is copied whole the same way before the source folder goes.
    static juce::Result move (const juce::File& source, const juce::File& target);

    // The reason for a system error number, as a user would read it.
    static juce::String describeError (int errorNumber);

    // True when the file's name is valid UTF-8 text: names that are not
    // cannot be shown or changed without being mangled.
    static bool hasTextName (const juce::File& file);

    // The file's name as it can be shown, each byte that is not text
    // replaced by '?'.
    static juce::String getShownName (const juce::File& file);
};
