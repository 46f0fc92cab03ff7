// Wraps the instrument's own knob moves in host change gestures: a gesture
// begins with the first change of a parameter and ends 750 ms after its last.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include "ParameterWindowTimers.h"

class OrvoAutomationTimers : public ParameterWindowTimers
{
public:
    static constexpr int gestureTimeoutMs = 750;

    explicit OrvoAutomationTimers (juce::AudioProcessor* processorToNotify);
    ~OrvoAutomationTimers() override;

    // Called on the thread that delivers incoming MIDI for every controller
    // that maps to a parameter.
    void startAutomation (int parameterIndex);

    // The parameter whose gesture was opened last, -1 when none is open.
    int getLastAutomatedParam() const noexcept { return lastAutomatedParam.load(); }

    bool isGestureOpen (int parameterIndex) const noexcept;

private:
    void windowClosed (int parameterIndex) override;

    juce::AudioProcessor* processor;
    std::array<std::atomic<bool>, maxParameters> open {};
    std::atomic<int> lastAutomatedParam { -1 };
};
