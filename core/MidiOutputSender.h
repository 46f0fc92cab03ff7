// Puts outgoing MIDI on the wire in the order it was handed over. A thread
// that must not wait (the audio thread) queues its bytes; the sender's own
// thread sends them. Any other thread sends at once, after what was queued
// before it, and may wait for the wire (a 46,625-byte bank dump takes about
// 15 s at 31,250 baud). Messages that find the queue full are counted and the
// count is written to the log.
#pragma once

#include "MidiOutputQueue.h"
#include <juce_audio_basics/juce_audio_basics.h>
#include <functional>
#include <thread>
#include <semaphore.h>

class MidiOutputSender
{
public:
    using Deliver = std::function<void (const juce::MidiMessage&)>;

    // deliver puts one message on the wire; it is called with one sender at
    // a time, in order.
    explicit MidiOutputSender (Deliver deliver);
    ~MidiOutputSender();

    // Any thread but one that must not wait: sends what was queued, then the
    // message; returns when the message is on the wire.
    void send (const juce::MidiMessage& message);

    // Any thread: no lock, no allocation. Queues the bytes (one whole
    // message) for the sender thread; false when the queue is full.
    bool queue (const juce::uint8* data, size_t size) noexcept;

    // Sends what is queued and ends the sender thread. Messages queued later
    // go out with the next send.
    void stop();

    juce::uint32 getNumDropped() const noexcept { return pending.getNumDropped(); }

private:
    void run();
    void sendQueued();   // with wireLock held
    void reportDrops();  // with wireLock held

    const Deliver deliver;
    MidiOutputQueue pending;
    juce::CriticalSection wireLock;   // one sender at a time, in order
    juce::uint32 reportedDrops = 0;   // guarded by wireLock
    sem_t wake;
    std::atomic<bool> stopping { false };
    std::thread thread;

    JUCE_DECLARE_NON_COPYABLE (MidiOutputSender)
};
