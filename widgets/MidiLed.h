// The small lamp that flashes when MIDI goes to or comes from the instrument.
// triggerLed() may be called from any thread: it only posts a change message,
// and the lamp is switched on and off on the message thread. Other threads
// reach a lamp through the editor, which stops listening to the processor
// before its pages and their lamps go.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <memory>

class MidiLed : public juce::Component,
                public juce::MultiTimer,
                public juce::ChangeBroadcaster,
                public juce::ChangeListener,
                public juce::Button::Listener
{
public:
    MidiLed();
    ~MidiLed() override;

    // Flashes the lamp. Triggers that arrive while the previous one is still
    // waiting for the message thread are merged into one flash.
    void triggerLed();

    void timerCallback (int timerID) override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void buttonClicked (juce::Button* button) override;

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    static constexpr int offTimerId = 2;
    static constexpr int flashMilliseconds = 50;

    std::unique_ptr<juce::ImageButton> led;
    juce::uint32 litAt = 0; // millisecond counter at the last delivered trigger

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiLed)
};
