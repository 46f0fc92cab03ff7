// Every test process runs with HOME, XDG_CONFIG_HOME, XDG_RUNTIME_DIR,
// DULOX_USER_RUNTIME_ROOT and DULOX_TEMP_ROOT pointing into a fresh
// temporary folder, so no test
// touches the user's real data or meets another test's pipes and locks (nor
// those of the user's session in /run/user), and with a DISPLAY that no
// server answers unless the run was given one (the on-display tests start
// their own server).
#pragma once

#include <juce_core/juce_core.h>
#include "DisplayPresence.h"

struct TestHome
{
    // Creates the temporary home and points the environment at it.
    static void setUp();
    static void tearDown();

    static juce::File getHome();
    static juce::File getConfigHome();
    static juce::File getRuntimeHome();   // $XDG_RUNTIME_DIR
    // $DULOX_USER_RUNTIME_ROOT, which stands for /run/user: empty, so the
    // runtime folder is under $DULOX_TEMP_ROOT, which stands for /tmp.
    static juce::File getSystemRuntimeRoot();
    static juce::File getTempRoot();

    // What DISPLAY holds in a test process that was given none: a name no
    // X server can answer (a path under /dev/null can never exist), so the
    // framework does not fall back to ":0", which may be anybody's.
    static const char* unreachableDisplay()  { return DisplayPresence::unreachableName(); }

    // Empties the configuration folder (data folder, preferences).
    static void wipeConfig();
};
