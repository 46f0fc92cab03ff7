// Helpers for driving components headless: pumping the message loop,
// snapshots, pixel probes, synthetic mouse presses and key deliveries, and
// writing pictures for a person to look at.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>

namespace GuiTest
{
    // Runs the message loop until the condition holds or the time is up. It
    // waits for an event, not for a time: the time-out only bounds a test
    // that has already failed, and a busy machine with the sanitizers can
    // take many seconds for what an idle one does at once.
    bool pumpUntil (const std::function<bool()>& condition, int timeoutMs = 120000);
    void pumpFor (int ms);

    juce::Image snapshot (juce::Component& c);

    // Renders into an image of the given size with a LookAndFeel drawing call.
    juce::Image render (int width, int height, juce::Colour background,
                        const std::function<void (juce::Graphics&)>& draw);

    // True when some pixel in the area has nearly this colour.
    bool areaHasColour (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance = 24);

    // The rows [top, bottom) that hold pixels of nearly this colour; empty when none.
    juce::Range<int> inkRows (const juce::Image& image, juce::Colour colour, int tolerance = 60);

    bool samePixels (const juce::Image& a, const juce::Image& b);

    // A press of the left button (or with the given modifiers) at a position
    // in the component's coordinates, delivered to its mouseDown.
    void press (juce::Component& c, juce::Point<int> position, juce::ModifierKeys mods = {});

    // Delivers a key the way a window does: from the given component up
    // through its parents until one uses it. Returns the one that did.
    juce::Component* deliverKey (juce::Component& focused, const juce::KeyPress& key);

    // Writes the image to <build dir>/pictures/<name>.png.
    juce::File savePicture (const juce::Image& image, const juce::String& name);
}
