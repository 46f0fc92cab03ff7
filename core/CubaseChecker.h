// A once-per-20-seconds check made each time the host asks whether the
// plug-in has an editor. The check itself has nothing to do on this system;
// only its time stamp is kept.
#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include "PreferencesFile.h"

class CubaseChecker
{
public:
    static constexpr const char* timeKey = "CubaseCheckerWarningTime";
    static constexpr juce::int64 intervalMs = 20000;

    explicit CubaseChecker (PreferencesFile* preferences)
    {
        if (preferences == nullptr)
            return;

        const auto last = preferences->getValue (timeKey).getLargeIntValue();
        const auto now = juce::Time::currentTimeMillis();

        if (now > last + intervalMs)
        {
            checkCubaseCompatibility();
            preferences->setValue (timeKey, juce::String (now));
        }
    }

    void checkCubaseCompatibility() {}
};
