// Natural, case-ignoring order of file names (2.syx before 10.syx), for
// sorting folder listings with juce::Array::sort.
#pragma once

#include <juce_core/juce_core.h>

class FileSorter
{
public:
    static int compareElements (const juce::File& a, const juce::File& b)
    {
        return a.getFileName().compareNatural (b.getFileName(), false);
    }
};
