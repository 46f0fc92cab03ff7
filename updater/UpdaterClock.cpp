/*
 * Applies one process-wide time factor to every wait. The factor is atomic, so it can be set from
 * any thread. sleepUnlessStopped checks the calling thread's stop flag between slices.
 */
#include "UpdaterClock.h"

using namespace juce;

namespace
{
    std::atomic<double> timeScale { 1.0 };
}

int64 UpdaterClock::now()
{
    return Time::currentTimeMillis();
}

int64 UpdaterClock::scaled (int64 milliseconds)
{
    const auto s = timeScale.load();
    // Rounds up, so a short wait never becomes zero: 5 ms at 0.01 gives 0.05, raised to 1.
    return s == 1.0 ? milliseconds : (int64) std::ceil ((double) milliseconds * s);
}

void UpdaterClock::sleep (int64 milliseconds)
{
    const auto ms = scaled (milliseconds);

    if (ms > 0)
        Thread::sleep ((int) ms);
}

bool UpdaterClock::stopRequested()
{
    auto* thread = Thread::getCurrentThread();
    // Threads not made by juce::Thread have no Thread object, so they are never reported as
    // stopped.
    return thread != nullptr && thread->threadShouldExit();
}

bool UpdaterClock::sleepUnlessStopped (int64 milliseconds)
{
    // A fixed deadline keeps early wake-ups from a slice from stretching the total wait.
    const auto end = Time::getMillisecondCounterHiRes() + (double) scaled (milliseconds);

    for (;;)
    {
        if (stopRequested())
            return false;

        const auto left = end - Time::getMillisecondCounterHiRes();

        if (left <= 0)
            return true;

        Thread::sleep (jlimit (1, 40, (int) std::ceil (left)));
    }
}

void UpdaterClock::setScale (double s)  { timeScale = s; }
double UpdaterClock::getScale()         { return timeScale; }
