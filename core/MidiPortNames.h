// The port-name rule shared by the processor and the port-handler program:
// names are listed in the system's order and a repeated name gets a number,
// so "A, A, A, B" is listed as "A, A 2, A 3, B". Both sides number the same
// way, so a saved port name means the same device everywhere.
#pragma once

#include <juce_core/juce_core.h>

struct MidiPortNames
{
    static juce::StringArray makeUnique (const juce::StringArray& systemNames)
    {
        juce::StringArray result (systemNames);

        // Each entry, as it reads after the renamings so far, numbers every
        // later entry that reads the same: "A, A, A 2" becomes "A, A 2, A 2 2".
        for (int i = 0; i < result.size(); ++i)
        {
            const auto name = result[i];
            int number = 2;

            for (int j = i + 1; j < result.size(); ++j)
                if (result[j] == name)
                    result.set (j, name + " " + juce::String (number++));
        }

        return result;
    }
};
