#include "MidiOutputQueue.h"

using namespace juce;

namespace
{
    // A controller entry's state word: its waiting values in the low half,
    // the low 32 bits of its position in the high half.
    //   bits 0-6   the MSB's value (the value, for controllers 64..119)
    //   bit  7     an MSB value waits
    //   bits 8-14  the LSB's value
    //   bit  15    an LSB value waits
    //   bit  16    taken: the entry has left the queue, nothing merges into it
    namespace ControllerState
    {
        constexpr uint64 msbWaits = 1u << 7, lsbWaits = 1u << 15, taken = 1u << 16;

        uint64 forPosition (size_t position) noexcept     { return (uint64) (uint32) position << 32; }
        bool belongsTo (uint64 s, size_t position) noexcept { return (s >> 32) == (uint32) position; }

        uint64 with (uint64 s, bool isLsb, uint8 value) noexcept
        {
            if (isLsb)
                return (s & ~(uint64) 0xff00) | lsbWaits | ((uint64) value << 8);

            // A new MSB leaves without the LSB of the value before it: its
            // own LSB comes next.
            return (s & ~(uint64) 0xffff) | msbWaits | value;
        }
    }

    // Controllers 120..127 are channel mode messages (All Notes Off and the
    // like): they keep their place like any other message.
    bool isMergeable (const uint8* data, size_t size) noexcept
    {
        return size == 3 && (data[0] & 0xf0) == 0xb0 && data[1] < 120 && data[2] < 0x80;
    }

    // A 14-bit value in one go: an MSB (0..31), then its LSB on the same channel.
    bool isPair (const uint8* data, size_t size) noexcept
    {
        return size == 6 && isMergeable (data, 3) && isMergeable (data + 3, 3)
                && data[0] == data[3] && data[1] < 32 && data[4] == data[1] + 32;
    }

    // An MSB (0..31) and its LSB (32..63) share the MSB's key.
    int keyOf (uint8 status, uint8 controller) noexcept
    {
        return (status & 15) * 128 + (controller < 64 ? (controller & 31) : controller);
    }

    void raiseTo (std::atomic<size_t>& value, size_t atLeast) noexcept
    {
        auto current = value.load();

        while (current < atLeast && ! value.compare_exchange_weak (current, atLeast)) {}
    }
}

MidiOutputQueue::MidiOutputQueue()
    : slots (new Slot[numSlots]),
      newestEntry (new std::atomic<size_t>[numControllerKeys])
{
    for (size_t i = 0; i < numSlots; ++i)
        slots[i].sequence.store (i, std::memory_order_relaxed);

    for (int i = 0; i < numControllerKeys; ++i)
        newestEntry[i].store (0, std::memory_order_relaxed);
}

bool MidiOutputQueue::reserve (size_t needed, size_t& position) noexcept
{
    if (needed > numSlots)
        return false;

    // Slots are freed in order, so when the last slot a message needs is free
    // for its position, so are the ones before it. The compare-exchange
    // reserves all of them at once against other adding threads.
    position = writePosition.load (std::memory_order_relaxed);

    for (;;)
    {
        const size_t last = position + needed - 1;
        const size_t sequence = slots[last & mask].sequence.load (std::memory_order_acquire);
        const auto difference = (std::ptrdiff_t) (sequence - last);

        if (difference == 0)
        {
            if (writePosition.compare_exchange_weak (position, position + needed, std::memory_order_relaxed))
                return true;
        }
        else if (difference < 0)
        {
            return false;
        }
        else
        {
            position = writePosition.load (std::memory_order_relaxed);
        }
    }
}

bool MidiOutputQueue::push (const uint8* data, size_t size, uint32 tag) noexcept
{
    if (size == 0)
        return true;

    if (isMergeable (data, size))
        return pushController (data, size);

    if (isPair (data, size))
        return pushController (data, size);

    const size_t needed = slotsFor (size);
    size_t position = 0;

    if (! reserve (needed, position))
    {
        dropped.fetch_add (1, std::memory_order_relaxed);
        return false;
    }

    // From here on no controller value merges into an entry before this one.
    raiseTo (lastBarrier, position + 1);

    for (size_t i = 0; i < needed; ++i)
    {
        auto& slot = slots[(position + i) & mask];
        const size_t offset = i * bytesPerSlot;
        std::memcpy (slot.bytes, data + offset, jmin (bytesPerSlot, size - offset));
        slot.messageSize = (uint32) size;
        slot.tag = tag;
        slot.isController = false;
    }

    // The first slot is published last: whoever sees it sees the whole message.
    for (size_t i = needed; --i > 0;)
        slots[(position + i) & mask].sequence.store (position + i + 1, std::memory_order_release);

    slots[position & mask].sequence.store (position + 1, std::memory_order_release);
    return true;
}

bool MidiOutputQueue::pushController (const uint8* data, size_t size) noexcept
{
    const uint8 status = data[0], controller = data[1];

    // One value, or an MSB and its LSB (size 6), into an entry's state.
    const auto withValues = [data, size] (uint64 s)
    {
        for (size_t i = 0; i < size; i += 3)
            s = ControllerState::with (s, data[i + 1] >= 32 && data[i + 1] < 64, data[i + 2]);

        return s;
    };

    auto& newest = newestEntry[keyOf (status, controller)];

    // The value merges into the newest entry of its controller while that
    // one waits and no barrier came after it.
    const size_t barrier = lastBarrier.load();
    const size_t newestPlusOne = newest.load();

    if (newestPlusOne > barrier)
    {
        const size_t position = newestPlusOne - 1;
        auto& state = slots[position & mask].controllerState;
        auto s = state.load();

        while (ControllerState::belongsTo (s, position) && (s & ControllerState::taken) == 0)
            if (state.compare_exchange_weak (s, withValues (s)))
                return true;
    }

    size_t position = 0;

    if (! reserve (1, position))
    {
        dropped.fetch_add (1, std::memory_order_relaxed);
        return false;
    }

    auto& slot = slots[position & mask];
    slot.bytes[0] = status;
    slot.bytes[1] = (uint8) (controller < 64 ? (controller & 31) : controller);
    slot.messageSize = 3;
    slot.tag = 0;
    slot.isController = true;
    slot.controllerState.store (withValues (ControllerState::forPosition (position)));
    slot.sequence.store (position + 1, std::memory_order_release);

    raiseTo (newest, position + 1);
    return true;
}

bool MidiOutputQueue::pop (MemoryBlock& message, size_t* position, uint32* tag)
{
    auto& first = slots[readPosition & mask];

    if (first.sequence.load (std::memory_order_acquire) != readPosition + 1)
        return false;

    if (tag != nullptr)
        *tag = first.tag;

    if (first.isController)
    {
        // Taken at once: a value that comes from now on makes an entry of its own.
        const auto s = first.controllerState.fetch_or (ControllerState::taken);
        const uint8 status = first.bytes[0], controller = first.bytes[1];
        uint8 out[6];
        size_t size = 0;

        if ((s & ControllerState::msbWaits) != 0)
        {
            out[size++] = status;
            out[size++] = controller;
            out[size++] = (uint8) (s & 0x7f);
        }

        if ((s & ControllerState::lsbWaits) != 0)
        {
            out[size++] = status;
            out[size++] = (uint8) (controller + 32);
            out[size++] = (uint8) ((s >> 8) & 0x7f);
        }

        message.replaceAll (out, size);
        first.sequence.store (readPosition + numSlots, std::memory_order_release);

        if (position != nullptr)
            *position = readPosition;

        ++readPosition;
        return true;
    }

    const size_t size = first.messageSize;
    const size_t needed = slotsFor (size);
    message.setSize (size);
    auto* out = static_cast<uint8*> (message.getData());

    for (size_t i = 0; i < needed; ++i)
    {
        const auto& slot = slots[(readPosition + i) & mask];
        const size_t offset = i * bytesPerSlot;
        std::memcpy (out + offset, slot.bytes, jmin (bytesPerSlot, size - offset));
    }

    // Freed in order, for the position one round later.
    for (size_t i = 0; i < needed; ++i)
        slots[(readPosition + i) & mask].sequence.store (readPosition + i + numSlots, std::memory_order_release);

    if (position != nullptr)
        *position = readPosition;

    readPosition += needed;
    return true;
}
