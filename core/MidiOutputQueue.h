// A bounded queue of outgoing MIDI messages that never makes the thread that
// adds to it wait: adding takes no lock and allocates nothing, so the audio
// thread may use it. Any number of threads may add; one thread at a time
// (its caller keeps it so) takes messages out, oldest first. A message is
// kept in one or more consecutive fixed-size slots. A message that does not
// fit is not added; it is counted instead.
#pragma once

#include <juce_core/juce_core.h>
#include <atomic>
#include <memory>

class MidiOutputQueue
{
public:
    // 640 KB: a bank dump with a burst of slot writes and controllers behind
    // it fits many times over, now that no sender waits for room.
    static constexpr size_t numSlots = 32768;   // a power of two
    static constexpr size_t bytesPerSlot = 20;
    static constexpr size_t maxMessageSize = numSlots * bytesPerSlot;

    MidiOutputQueue();

    // Any thread. Copies the message in, with a tag of the caller's that
    // travels with it; false (and counted) when it does not fit in what is
    // free.
    bool push (const juce::uint8* data, size_t size, juce::uint32 tag = 0) noexcept;

    // One thread at a time. Moves the oldest message into the block; false
    // when no message is waiting. position, when given, receives the
    // message's place in the queue's order (see getWritePosition); tag, when
    // given, the message's tag.
    bool pop (juce::MemoryBlock& message, size_t* position = nullptr, juce::uint32* tag = nullptr);

    // Any thread. Every message added before this call has a position below
    // the value returned; positions only grow.
    size_t getWritePosition() const noexcept { return writePosition.load (std::memory_order_acquire); }

    // Messages that did not fit, since the queue was made.
    juce::uint32 getNumDropped() const noexcept { return dropped.load (std::memory_order_relaxed); }

private:
    struct Slot
    {
        // Slot i is free for position p when sequence == p, and holds the
        // message part written at position p when sequence == p + 1.
        std::atomic<size_t> sequence { 0 };
        juce::uint32 messageSize = 0;          // in a message's first slot
        juce::uint32 tag = 0;                  // in a message's first slot
        juce::uint8 bytes[bytesPerSlot] {};
    };

    static constexpr size_t mask = numSlots - 1;
    static size_t slotsFor (size_t size) noexcept { return (size + bytesPerSlot - 1) / bytesPerSlot; }

    std::unique_ptr<Slot[]> slots;
    std::atomic<size_t> writePosition { 0 };
    size_t readPosition = 0;
    std::atomic<juce::uint32> dropped { 0 };

    static_assert ((numSlots & mask) == 0, "numSlots must be a power of two");

    JUCE_DECLARE_NON_COPYABLE (MidiOutputQueue)
};
