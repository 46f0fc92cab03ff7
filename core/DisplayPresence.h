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

    // The environment alone: whether DISPLAY names a display at all (the
    // unreachable name below names none).
    static bool isNamed();

    // A display name no X server can answer (a path under /dev/null never
    // exists): connecting to it fails at once, with no socket opened.
    static const char* unreachableName()  { return "/dev/null/no-display:0"; }

    // What the framework is told DISPLAY holds, given the environment's
    // value. Unset or blank, the framework would connect to ":0.0": a
    // plug-in's framework runs a message thread that connects as soon as a
    // host creates an instance, whatever the plug-in then shows, and Xlib
    // ends the whole host when that connection breaks. It is given the
    // unreachable name instead.
    static const char* nameForFramework (const char* environmentValue);
};
