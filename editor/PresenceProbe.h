// Looks for a plug-in editor's presence pipe without holding the message
// thread. Each look runs on the probe's own thread: it connects to the pipe,
// sends one empty message and hands the answer back to the message thread,
// where the owner hears of a reached editor, unless the probe has been
// destroyed meanwhile.
#pragma once

#include <juce_events/juce_events.h>
#include <functional>
#include <memory>

class PresenceProbe
{
public:
    // reached: called on the message thread when a look has sent its empty
    // message to an editor's pipe.
    explicit PresenceProbe (std::function<void()> reached);

    // Waits for a look under way to end (the pipe's own time-outs bound it);
    // its answer is dropped.
    ~PresenceProbe();

    // Message thread. Starts one look at the pipe; while the previous look
    // has not answered it does nothing and returns false.
    bool look (const juce::String& pipeName);

    // Message thread: a look has started and its answer has not come back.
    bool isLooking() const noexcept { return looking; }

    // One look, on the calling thread: true when an empty message reached a
    // pipe that is being served. A pipe that does not exist is answered at
    // once, without waiting out a connect.
    static bool reachesEditor (const juce::String& pipeName);

private:
    class Worker;

    // Shared with the answers on their way to the message thread; read and
    // cleared only there.
    struct Owner
    {
        PresenceProbe* probe = nullptr;
    };

    void answered (bool reached);

    std::function<void()> onReached;
    std::shared_ptr<Owner> owner;
    std::unique_ptr<Worker> worker;
    bool looking = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresenceProbe)
};
