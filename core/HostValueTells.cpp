#include "HostValueTells.h"
#include <juce_audio_processors/juce_audio_processors.h>
#include <cmath>
#include <limits>

using namespace juce;

thread_local const HostValueTells* HostValueTells::tellingOnThisThread = nullptr;
thread_local const HostValueTells::ProcessCall* HostValueTells::ProcessCall::underWay = nullptr;

HostValueTells* HostValueTells::of (AudioProcessor& processor) noexcept
{
    auto* holder = dynamic_cast<Holder*> (&processor);
    return holder != nullptr ? &holder->hostValueTells() : nullptr;
}

HostValueTells::ProcessCall::ProcessCall (HostValueTells* t) noexcept
    : tells (t), outer (underWay)
{
    if (tells != nullptr)
        underWay = this;
}

HostValueTells::ProcessCall::~ProcessCall()
{
    if (tells == nullptr)
        return;

    underWay = outer;
    tells->callsDone.fetch_add (1);
}

HostValueTells::HostValueTells (int parameters)
    : numParameters (jmax (0, parameters))
{
    for (auto& tell : tells)
    {
        tell.values.reset (new std::atomic<float>[(size_t) numParameters]);

        for (int i = 0; i < numParameters; ++i)
            tell.values[(size_t) i].store (std::numeric_limits<float>::quiet_NaN());
    }
}

void HostValueTells::beginTell()
{
    const auto k = tellsMade.load();
    auto& tell = tells[(size_t) (k % (uint32) kept)];

    // Readers leave the slot alone from here until it is complete again.
    tell.stamp.store (0, std::memory_order_relaxed);
    std::atomic_thread_fence (std::memory_order_release);

    // The sound counted before any value is read: a sound loading meanwhile
    // makes the tell older than its values, never newer.
    tell.sound.store (soundsLoaded.load(), std::memory_order_relaxed);

    for (int i = 0; i < numParameters; ++i)
        tell.values[(size_t) i].store (std::numeric_limits<float>::quiet_NaN(), std::memory_order_relaxed);

    open = &tell;
    tellingOnThisThread = this;
}

void HostValueTells::toldOnThisThread (int index, float hostValue) noexcept
{
    if (tellingOnThisThread != this || open == nullptr || ! isPositiveAndBelow (index, numParameters))
        return;

    auto& slot = open->values[(size_t) index];

    if (std::isnan (slot.load (std::memory_order_relaxed)))
        slot.store (hostValue, std::memory_order_relaxed);
}

void HostValueTells::endTell()
{
    if (open == nullptr)
        return;

    tellingOnThisThread = nullptr;
    const auto k = tellsMade.load();

    // After the host was told: a host that reads while being told has read.
    open->toldAt.store (callsDone.load(), std::memory_order_relaxed);
    open->stamp.store (k + 1, std::memory_order_release);
    tellsMade.store (k + 1, std::memory_order_release);
    open = nullptr;
}

bool HostValueTells::isProcessCallUnderWayOnThisThread() const noexcept
{
    const auto* call = ProcessCall::underWay;
    return call != nullptr && call->tells == this;
}

bool HostValueTells::isEchoOfAnEarlierSound (int index, float hostValue) const noexcept
{
    if (! isPositiveAndBelow (index, numParameters) || std::isnan (hostValue))
        return false;

    // Outside a process call of the host's, nothing is handed back.
    const auto* call = ProcessCall::underWay;

    if (call == nullptr || call->tells != this)
        return false;

    const auto made = tellsMade.load (std::memory_order_acquire);
    const auto currentSound = soundsLoaded.load();
    const auto calls = callsDone.load();
    bool windowClosesAtNewer = false;
    uint32 newerToldAt = 0;

    for (uint32 k = made; k > 0 && made - k < (uint32) kept; --k)
    {
        const auto& tell = tells[(size_t) ((k - 1) % (uint32) kept)];

        if (tell.stamp.load (std::memory_order_acquire) != k)
            break;   // reused by a newer tell: this one and older are gone

        const auto sound = tell.sound.load (std::memory_order_relaxed);
        const auto told = tell.values[(size_t) index].load (std::memory_order_relaxed);
        const auto toldAt = tell.toldAt.load (std::memory_order_relaxed);
        std::atomic_thread_fence (std::memory_order_acquire);

        if (tell.stamp.load (std::memory_order_relaxed) != k)
            break;

        // Once a newer tell's window has passed, no older tell comes back.
        if (windowClosesAtNewer && (int32) (calls - newerToldAt) >= (int32) echoCalls)
            break;

        // The current sound's own value is no echo, though an earlier tell
        // (of another sound, or of this one loaded before) has it too.
        if (! std::isnan (told) && sameWithinHostPrecision (hostValue, told))
            return sound != currentSound;

        windowClosesAtNewer = true;
        newerToldAt = toldAt;
    }

    return false;
}

bool HostValueTells::sameWithinHostPrecision (float a, float b) noexcept
{
    if (a == b)
        return true;

    return std::abs ((double) a - (double) b) <= 1.0e-5 * jmax (std::abs ((double) a), std::abs ((double) b));
}
