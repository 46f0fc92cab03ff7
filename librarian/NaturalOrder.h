// The natural, case-ignoring order of names ("Pad 2" before "Pad 10"):
// exactly the order of juce::String::compareNatural (other, false), worked
// out faster for the long sorts of a folder listing, where most names share
// their start ("Preset 1", "Preset 2", ...). The shared start is passed over
// in one step, up to the last place where that cannot change the result.
#pragma once

#include <juce_core/juce_core.h>

class NaturalOrder
{
public:
    // Negative, zero or positive, as compareNatural gives.
    static int compare (const juce::String& a, const juce::String& b) noexcept;
};
