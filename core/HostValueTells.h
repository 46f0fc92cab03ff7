// The host values the processor told the host, so that a host giving them
// back after the sound has moved on is recognised.
//
// Each time the host's copy of the parameters is brought up to date after a
// sound loaded (HostViewHooks), that copy is one tell: the value of every
// parameter as the host then reads it, and the sound it belonged to. Hosts
// read their copy when told (VST3's restartComponent with
// kParamValuesChanged), and some queue every value that changed as a
// parameter change for their next process call. When another sound loads
// between the host's read and that call, the queued values are the previous
// sound's: they are the host's echo of a tell, not a change of anybody's.
//
// Only a value handed over within a process call of the host's can be such
// an echo: the plug-ins' wrapper marks each call (ProcessCall). A value the
// host sets outside one (its edit controller's value, set from its own
// view, on any thread) is a setting of the user's, process calls running or
// not. A value the current sound has is never an echo of an earlier one.
//
// A host reads whatever copy is newest when it reads, and hands what it read
// over with its next process call. So the values of one tell can come back
// until a newer tell was made and a process call has begun and ended after
// it; the window is held one call longer for a host that reads on another
// thread while the newer copy is being made. A host that moves a parameter to
// such a value later on moves it.
//
// The message thread makes the tells (one at a time); any thread asks. Lock
// free: a tell's slot is read only while its stamp says it is complete and
// was not reused meanwhile.
#pragma once

#include <juce_core/juce_core.h>
#include <array>
#include <atomic>
#include <memory>

namespace juce { class AudioProcessor; }

class HostValueTells
{
public:
    explicit HostValueTells (int numParameters);

    // A processor that keeps tells (the plug-ins' own), and the tells of a
    // processor, or none.
    struct Holder
    {
        virtual HostValueTells& hostValueTells() noexcept = 0;

    protected:
        ~Holder() = default;
    };

    static HostValueTells* of (juce::AudioProcessor&) noexcept;

    // One process call of the host's, on the thread that makes it, from
    // before the host's parameter changes are handed over to after the
    // block (also a call that hands changes over with no block); its end is
    // counted. Null tells mark nothing.
    class ProcessCall
    {
    public:
        explicit ProcessCall (HostValueTells* tells) noexcept;
        ~ProcessCall();

    private:
        HostValueTells* const tells;
        const ProcessCall* const outer;
        static thread_local const ProcessCall* underWay;
        friend class HostValueTells;
        JUCE_DECLARE_NON_COPYABLE (ProcessCall)
    };

    // A sound began to load (before any of its values is stored).
    void soundLoadBegins() noexcept    { soundsLoaded.fetch_add (1); }

    // While a tell is open on the message thread, every value the host's
    // copy reads from a parameter is recorded (the first read of each).
    void beginTell();
    void toldOnThisThread (int index, float hostValue) noexcept;
    void endTell();

    // Whether a host value is the echo of a tell whose sound is no longer
    // the current one, within its window: only a value handed over in a
    // process call of the host's under way on this thread can be, and none
    // that the current sound's tell has.
    bool isEchoOfAnEarlierSound (int index, float hostValue) const noexcept;

    // Whether a process call of the host's is under way on this thread.
    bool isProcessCallUnderWayOnThisThread() const noexcept;

    // Whether two host values name the same value within what hosts keep of
    // it: some store a parameter to six significant digits, which is off by
    // up to 5e-6 of the value; one 14-bit word differs from the next by at
    // least 6.1e-5 of the value.
    static bool sameWithinHostPrecision (float a, float b) noexcept;

private:
    static constexpr int kept = 8;                 // tells looked back on
    static constexpr juce::uint32 echoCalls = 3;   // process calls ended after a newer tell

    struct Tell
    {
        std::atomic<juce::uint32> stamp { 0 };     // k + 1 once tell k is complete, 0 while written
        std::atomic<juce::uint32> sound { 0 };     // soundsLoaded when the copy began
        std::atomic<juce::uint32> toldAt { 0 };    // callsDone once the host was told
        std::unique_ptr<std::atomic<float>[]> values;
    };

    const int numParameters;
    std::array<Tell, kept> tells;
    std::atomic<juce::uint32> tellsMade { 0 }, soundsLoaded { 0 }, callsDone { 0 };
    Tell* open = nullptr;                          // the tell being made, message thread only
    static thread_local const HostValueTells* tellingOnThisThread;

    JUCE_DECLARE_NON_COPYABLE (HostValueTells)
};
