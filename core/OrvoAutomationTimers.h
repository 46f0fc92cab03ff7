// Host automation helpers: change gestures for knob moves made on the
// instrument, the echo suppressor for hosts that send automation straight
// back, and the poster of parameter messages to the message thread.
#pragma once

#include <juce_events/juce_events.h>

class OrvoPluginAudioProcessor;

class OrvoAutomationTimers : public juce::MultiTimer
{
public:
    explicit OrvoAutomationTimers (OrvoPluginAudioProcessor& p) : processor (p) {}
    void timerCallback (int) override {}

private:
    OrvoPluginAudioProcessor& processor;
};
