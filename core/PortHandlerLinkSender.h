// Writes the messages of the port-handler link on a thread of its own, in the
// order they were handed over, so that no other thread (the host's, the
// message thread, the audio thread's sender) ever waits while the program is
// slow to read. A message handed over while the link is down fails at once;
// one that finds the queue full is not sent either. Both are counted, and
// what did not fit is written to the log.
#pragma once

#include <juce_core/juce_core.h>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

class PortHandlerLinkSender
{
public:
    // Writes one payload on the link; true when it went out whole. Called on
    // the sender's thread only.
    using Write = std::function<bool (const juce::MemoryBlock&)>;

    static constexpr size_t defaultCapacityBytes = 4 * 1024 * 1024;

    explicit PortHandlerLinkSender (Write write, size_t capacityBytes = defaultCapacityBytes);
    ~PortHandlerLinkSender();

    // Any thread but the audio thread (it takes a short lock and copies).
    // Returns the message's ticket, or 0 when it was not queued: the link is
    // closed or the queue is full (counted either way).
    juce::uint64 send (const juce::MemoryBlock& payload);

    // Waits up to timeoutMs until the message of this ticket was written;
    // true when it went out whole.
    bool waitUntilWritten (juce::uint64 ticket, int timeoutMs);

    // Waits up to timeoutMs until everything queued was written; true when
    // nothing is left.
    bool waitUntilEmpty (int timeoutMs);

    // Waits up to timeoutMs while more than this many bytes are queued on an
    // open link; true when no more are. For a thread that may wait and had
    // rather keep what it sends next than queue it far ahead of the program.
    bool waitUntilQueuedAtMost (size_t bytes, int timeoutMs);

    // Messages are taken while the link is open. Closing drops what is still
    // queued (counted as unsent).
    void open();
    void close();
    bool isOpen() const;

    // Ends the thread; what is queued is dropped and counted.
    void stop();

    // Messages refused, dropped or whose write failed, since construction.
    int getNumUnsent() const noexcept  { return unsent.load(); }

private:
    void run();
    void dropQueued();   // with mutex held

    const Write write;
    const size_t capacity;

    mutable std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::pair<juce::uint64, juce::MemoryBlock>> queued;   // guarded by mutex
    size_t queuedBytes = 0;                                          // guarded by mutex
    juce::uint64 nextTicket = 1, finishedTicket = 0;                 // guarded by mutex
    std::deque<juce::uint64> failedTickets;                          // guarded by mutex, the latest few
    bool linkOpen = false, stopping = false, writing = false;        // guarded by mutex
    int notFitting = 0, reportedNotFitting = 0;                      // guarded by mutex

    std::atomic<int> unsent { 0 };
    std::thread thread;

    JUCE_DECLARE_NON_COPYABLE (PortHandlerLinkSender)
};
