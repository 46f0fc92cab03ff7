// The system's MIDI library reports its errors (no sequencer device, a port
// that cannot be opened) by printing them, once per failed call. The updater
// polls its ports every second for as long as it runs, so the same error
// would be repeated without end: while installed, each distinct error goes
// into the updater's log and to standard error once, and its repeats are
// dropped.
#pragma once

#include <juce_core/juce_core.h>

namespace AlsaErrorLog
{
    void install();
    void uninstall();
}
