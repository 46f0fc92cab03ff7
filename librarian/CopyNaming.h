// The names copies take when they land in a folder that already holds a file
// of their name: "Lead.syx", then "Lead copy 1.syx", "Lead copy 2.syx" and so
// on. The preset table and the folder tree both name their copies here.
#pragma once

#include <juce_core/juce_core.h>

class CopyNaming
{
public:
    // The first candidate is folder/firstName. While something exists there,
    // the next candidate is the current candidate's name without extension,
    // cut before its last " copy" (letter case ignored), followed by " copy ",
    // the next number and the given extension (with its dot).
    static juce::File findFreeName (const juce::File& folder,
                                    const juce::String& firstName,
                                    const juce::String& extension);

    // The base of a copy's name: the name cut before its last " copy".
    static juce::String stripCopySuffix (const juce::String& nameWithoutExtension);
};
