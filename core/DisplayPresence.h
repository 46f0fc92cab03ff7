// Whether this process has a display to show windows on. Without one (a
// render server, a plug-in scanner, a host started with no DISPLAY) every
// window the framework makes reads a display that is not there and ends the
// process: warnings then go to the log instead (UserWarning).
#pragma once

#include <juce_core/juce_core.h>

class DisplayPresence
{
public:
    // Asked on the message thread. An unset or empty DISPLAY means none:
    // the framework would fall back to ":0.0", which may be another user's
    // server, so it is not asked to connect. Otherwise the framework's
    // connection to the named display decides (no monitor: none).
    static bool exists();

    // The environment alone: whether DISPLAY names a display at all.
    static bool isNamed();
};
