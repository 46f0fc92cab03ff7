// Every wait of the updater goes through here. The program runs at real time;
// tests shrink every duration by a common factor so a whole update runs in
// seconds.
#pragma once

#include <juce_core/juce_core.h>

struct UpdaterClock
{
    // Milliseconds since the epoch.
    static juce::int64 now();

    // A duration of the program's time in milliseconds of real time.
    static juce::int64 scaled (juce::int64 milliseconds);

    static void sleep (juce::int64 milliseconds);

    // Sleeps like sleep(), in slices of at most 40 ms of real time, and
    // returns false as soon as the calling thread is asked to stop.
    static bool sleepUnlessStopped (juce::int64 milliseconds);

    // Whether the calling thread has been asked to stop.
    static bool stopRequested();

    // 1.0 for the program; tests set less.
    static void setScale (double);
    static double getScale();
};
