// Some hosts send a parameter change straight back to the plug-in after the
// plug-in reported it. A parameter the instrument itself just changed is
// marked here for 333 ms after its last change, and the processor does not
// send the host's echo of it back to the instrument while it is marked.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include "ParameterWindowTimers.h"

class OrvoAbletonVSTAutomationLoopFixer : public ParameterWindowTimers
{
public:
    static constexpr int echoWindowMs = 333;

    explicit OrvoAbletonVSTAutomationLoopFixer (juce::AudioProcessor* processorToWatch);
    ~OrvoAbletonVSTAutomationLoopFixer() override;

    // Called on the thread that delivers incoming MIDI.
    void flagHasJustBeenChanged (int parameterIndex);

    bool hasJustBeenChanged (int parameterIndex) const noexcept;

private:
    void windowClosed (int parameterIndex) override;

    juce::AudioProcessor* processor;
    std::array<std::atomic<bool>, maxParameters> justChanged {};
};
