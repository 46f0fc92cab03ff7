// On some systems the maker's folder "Orvo Music Inc." exists on disk without
// its final dot, so a path the system hands back may differ from one built
// from the data folder by that dot alone. Comparisons of library paths go
// through here.
#pragma once

#include <juce_core/juce_core.h>

class PathNormaliser
{
public:
    // The path with every "Orvo Music Inc." written as "Orvo Music Inc".
    static juce::String withoutMakerDot (const juce::String& path);

    // True when the two paths are equal, exactly or once both are written
    // without the dot.
    static bool samePath (const juce::String& a, const juce::String& b);
    static bool samePath (const juce::File& a, const juce::File& b);
};
