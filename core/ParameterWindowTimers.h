// One timer per parameter index that closes a window a fixed time after the
// parameter's last change. Changes may be reported from any thread; the
// windows close on the message thread.
#pragma once

#include <juce_events/juce_events.h>
#include <array>
#include <atomic>

class ParameterWindowTimers : public juce::MultiTimer
{
public:
    static constexpr int maxParameters = 200;

    explicit ParameterWindowTimers (int windowMs);
    ~ParameterWindowTimers() override;

    void timerCallback (int timerID) override;

protected:
    // (Re)opens the window of a parameter; callable from any thread.
    void extendWindow (int parameterIndex);

    // Called on the message thread when a parameter's window has closed.
    virtual void windowClosed (int parameterIndex) = 0;

    // Stops every timer; derived destructors call it before their members go.
    void stopAllWindows();

private:
    // Timers may only be started on the message thread; starts asked for on
    // other threads are handed over through this.
    struct Restarter : juce::AsyncUpdater
    {
        explicit Restarter (ParameterWindowTimers& o) : owner (o) {}
        void handleAsyncUpdate() override;
        ParameterWindowTimers& owner;
    };

    const int windowMs;
    std::array<std::atomic<bool>, maxParameters> restartWanted {};
    std::array<std::atomic<juce::uint32>, maxParameters> lastChange {};
    Restarter restarter { *this };

    JUCE_DECLARE_NON_COPYABLE (ParameterWindowTimers)
};
