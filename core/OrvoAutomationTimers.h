// Wraps the instrument's own knob moves in host change gestures: a gesture
// begins with the first change of a parameter and ends 750 ms after its last.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <array>
#include <atomic>

class OrvoAutomationTimers : public juce::MultiTimer
{
public:
    static constexpr int maxParameters = 200;
    static constexpr int gestureTimeoutMs = 750;

    explicit OrvoAutomationTimers (juce::AudioProcessor* processorToNotify);
    ~OrvoAutomationTimers() override;

    // Called on the thread that delivers incoming MIDI for every controller
    // that maps to a parameter.
    void startAutomation (int parameterIndex);

    // The parameter whose gesture was opened last, -1 when none is open.
    int getLastAutomatedParam() const noexcept { return lastAutomatedParam.load(); }

    bool isGestureOpen (int parameterIndex) const noexcept;

    void timerCallback (int timerID) override;

private:
    // Timers may only be started on the message thread; starts asked for on
    // other threads are handed over through this.
    struct Restarter : juce::AsyncUpdater
    {
        explicit Restarter (OrvoAutomationTimers& o) : owner (o) {}
        void handleAsyncUpdate() override;
        OrvoAutomationTimers& owner;
    };

    void restartTimer (int parameterIndex);

    juce::AudioProcessor* processor;
    std::array<std::atomic<bool>, maxParameters> open {};
    std::array<std::atomic<bool>, maxParameters> restartWanted {};
    std::array<std::atomic<juce::uint32>, maxParameters> lastChange {};
    std::atomic<int> lastAutomatedParam { -1 };
    Restarter restarter { *this };

    JUCE_DECLARE_NON_COPYABLE (OrvoAutomationTimers)
};
