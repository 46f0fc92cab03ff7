// Either end of the worker form of the port-handler link (OrvoMasterProcess
// holds the coordinator's end, OrvoWorkerProcess the worker's): a pipe in the
// user's runtime folder on which both ends ping each other every second. An
// end that hears nothing for the link's time-out, whose other end has gone,
// or (the worker) that is told to end, reports the loss once, on one of the
// link's own threads.
#pragma once

#include "OrvoInterprocessConnection.h"
#include "MillisecondStamp.h"
#include <functional>

class WorkerLinkConnection final : public OrvoInterprocessConnection,
                                   private juce::Thread
{
public:
    enum class End { coordinator, worker };

    struct Callbacks
    {
        std::function<void (const juce::MemoryBlock&)> message;
        std::function<void()> started;   // the worker: the coordinator's start message came
        std::function<void()> lost;
    };

    WorkerLinkConnection (End end, int timeoutMs, Callbacks callbacks);

    // Ends the link, unless close() did already.
    ~WorkerLinkConnection() override;

    // Stops the pings first, so that the link's end is not taken for a
    // loss; the coordinator then tells the worker to end, and the link is
    // dropped. True when the worker was told (the coordinator) or there was
    // nobody to tell (the worker). Runs once; later calls return false.
    bool close();

    // The coordinator, once the worker has taken its end: the start message
    // (within the time-out), then the pings.
    void begin();

    // The worker: takes its end of the coordinator's pipe, then pings.
    bool join (const juce::String& pipeName);

    int getTimeoutMs() const noexcept  { return timeoutMs; }

private:
    void heard() noexcept  { lastHeard.stamp(); }
    void reportLoss();

    void messageReceived (const juce::MemoryBlock& message) override;
    void connectionLost() override  { reportLoss(); }
    void run() override;

    const End end;
    const int timeoutMs;
    const Callbacks callbacks;
    MillisecondStamp lastHeard;   // stamped by the reader, looked at by the pings
    std::atomic<bool> lossReported { false };
    bool ended = false;

    JUCE_DECLARE_NON_COPYABLE (WorkerLinkConnection)
};
