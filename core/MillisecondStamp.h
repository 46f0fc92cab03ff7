// A moment stamped on one thread and looked at from others: how long ago it
// was. The stamp is read before the clock; a stamp another thread took after
// the clock was read counts as just now, never as a difference wrapped round
// to seven weeks. Differences are good for about three weeks.
#pragma once

#include <juce_core/juce_core.h>
#include <atomic>

class MillisecondStamp
{
public:
    constexpr explicit MillisecondStamp (juce::uint32 counterValue = 0) noexcept : at (counterValue) {}

    void stamp() noexcept                            { at = juce::Time::getMillisecondCounter(); }
    void set (juce::uint32 counterValue) noexcept    { at = counterValue; }
    juce::uint32 get() const noexcept                { return at.load(); }

    juce::uint32 elapsedMs() const noexcept
    {
        const auto then = at.load();
        return elapsedBetween (then, juce::Time::getMillisecondCounter());
    }

    // From one value of the millisecond counter to a later one; a "then"
    // after "now" is no time at all.
    static constexpr juce::uint32 elapsedBetween (juce::uint32 then, juce::uint32 now) noexcept
    {
        const auto difference = now - then;
        return difference > 0x7fffffffu ? 0u : difference;
    }

private:
    std::atomic<juce::uint32> at;
};
