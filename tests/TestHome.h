// Every test process runs with HOME and XDG_CONFIG_HOME pointing into a fresh
// temporary folder, so no test touches the user's real data.
#pragma once

#include <juce_core/juce_core.h>

struct TestHome
{
    // Creates the temporary home and points the environment at it.
    static void setUp();
    static void tearDown();

    static juce::File getHome();
    static juce::File getConfigHome();

    // Empties the configuration folder (data folder, preferences).
    static void wipeConfig();
};
