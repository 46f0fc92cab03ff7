// Every test process runs with HOME, XDG_CONFIG_HOME and XDG_RUNTIME_DIR
// pointing into a fresh temporary folder, so no test touches the user's real
// data or meets another test's pipes and locks.
#pragma once

#include <juce_core/juce_core.h>

struct TestHome
{
    // Creates the temporary home and points the environment at it.
    static void setUp();
    static void tearDown();

    static juce::File getHome();
    static juce::File getConfigHome();
    static juce::File getRuntimeHome();   // $XDG_RUNTIME_DIR

    // Empties the configuration folder (data folder, preferences).
    static void wipeConfig();
};
