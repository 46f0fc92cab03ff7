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

        for (int i = 0; i < result.size(); ++i)
        {
            const auto name = systemNames[i];

            // Only the first occurrence of a name numbers the later ones.
            if (systemNames.indexOf (name) != i)
                continue;

            int number = 2;

            for (int j = i + 1; j < result.size(); ++j)
                if (systemNames[j] == name)
                    result.set (j, name + " " + juce::String (number++));
        }

        return result;
    }
};
