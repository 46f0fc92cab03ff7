// Whether a window the framework made is on screen as far as the windowing
// system is concerned. A window embedded in a host's window stays "visible"
// to the framework when the host unmaps its own window around it; only the
// X server knows that it is no longer viewable.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

struct WindowViewable
{
    // True when it cannot be told (no display connection, not X).
    static bool isViewable (juce::ComponentPeer& peer);
};
