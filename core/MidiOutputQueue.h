// A bounded queue of outgoing MIDI messages that never makes the thread that
// adds to it wait: adding takes no lock and allocates nothing, so the audio
// thread may use it. Any number of threads may add; one thread at a time
// (its caller keeps it so) takes messages out, oldest first. A message is
// kept in one or more consecutive fixed-size slots. A message that does not
// fit is not added; it is counted instead.
//
// A controller's value (controllers 0..119) that comes while an older value
// of the same controller on the same channel still waits takes that older
// value's place, so that what waits is one value per controller, the latest,
// however fast values come. Controllers 0..31 and 32..63 are a 14-bit
// value's MSB and LSB: they wait together and leave as a pair, the MSB first,
// and a new MSB drops the waiting LSB (its own LSB follows it). An MSB and
// its LSB added as one 6-byte message are merged as one. Every other
// message keeps its place and is never merged, and a value added after it is
// never merged into one that waits before it: a controller does not overtake
// a System Exclusive message, a program change or a note queued before it.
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

    // Any thread. Copies the message in (or merges a controller's value
    // into the value that waits), with a tag of the caller's that travels
    // with it; false (and counted) when it does not fit in what is free.
    bool push (const juce::uint8* data, size_t size, juce::uint32 tag = 0) noexcept;

    // One thread at a time. Moves the oldest entry into the block; false
    // when nothing is waiting. The block holds one message, or, for a
    // controller, its waiting messages back to back (an MSB and its LSB).
    // position, when given, receives the entry's place in the queue's order
    // (see getWritePosition); tag, when given, its tag.
    bool pop (juce::MemoryBlock& message, size_t* position = nullptr, juce::uint32* tag = nullptr);

    // Any thread. Every message added before this call has a position below
    // the value returned; positions only grow.
    size_t getWritePosition() const noexcept { return writePosition.load (std::memory_order_acquire); }

    // The taking thread: the position after the last entry taken.
    size_t getReadPosition() const noexcept { return readPosition; }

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
        bool isController = false;             // a controller's waiting values, in controllerState
        juce::uint8 bytes[bytesPerSlot] {};

        // A controller entry's values (see ControllerState), with the low 32
        // bits of its position, so that a value meant for an entry taken
        // since never lands in a later one in the same slot.
        std::atomic<juce::uint64> controllerState { 0 };
    };

    static constexpr size_t mask = numSlots - 1;
    static size_t slotsFor (size_t size) noexcept { return (size + bytesPerSlot - 1) / bytesPerSlot; }

    bool reserve (size_t needed, size_t& position) noexcept;
    bool pushController (const juce::uint8* data, size_t size) noexcept;

    std::unique_ptr<Slot[]> slots;
    std::atomic<size_t> writePosition { 0 };
    size_t readPosition = 0;
    std::atomic<juce::uint32> dropped { 0 };

    // One past the position of the latest message no value may overtake.
    std::atomic<size_t> lastBarrier { 0 };

    // Per channel and controller (an MSB and its LSB share the MSB's): one
    // past the position of the newest entry of its values, 0 for none.
    static constexpr int numControllerKeys = 16 * 128;
    std::unique_ptr<std::atomic<size_t>[]> newestEntry;

    static_assert ((numSlots & mask) == 0, "numSlots must be a power of two");

    JUCE_DECLARE_NON_COPYABLE (MidiOutputQueue)
};
