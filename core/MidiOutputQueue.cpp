#include "MidiOutputQueue.h"

using namespace juce;

MidiOutputQueue::MidiOutputQueue()
    : slots (new Slot[numSlots])
{
    for (size_t i = 0; i < numSlots; ++i)
        slots[i].sequence.store (i, std::memory_order_relaxed);
}

bool MidiOutputQueue::push (const uint8* data, size_t size, uint32 tag) noexcept
{
    if (size == 0)
        return true;

    const size_t needed = slotsFor (size);

    if (needed > numSlots)
    {
        dropped.fetch_add (1, std::memory_order_relaxed);
        return false;
    }

    // Slots are freed in order, so when the last slot a message needs is free
    // for its position, so are the ones before it. The compare-exchange
    // reserves all of them at once against other adding threads.
    size_t position = writePosition.load (std::memory_order_relaxed);

    for (;;)
    {
        const size_t last = position + needed - 1;
        const size_t sequence = slots[last & mask].sequence.load (std::memory_order_acquire);
        const auto difference = (std::ptrdiff_t) (sequence - last);

        if (difference == 0)
        {
            if (writePosition.compare_exchange_weak (position, position + needed, std::memory_order_relaxed))
                break;
        }
        else if (difference < 0)
        {
            dropped.fetch_add (1, std::memory_order_relaxed);
            return false;
        }
        else
        {
            position = writePosition.load (std::memory_order_relaxed);
        }
    }

    for (size_t i = 0; i < needed; ++i)
    {
        auto& slot = slots[(position + i) & mask];
        const size_t offset = i * bytesPerSlot;
        std::memcpy (slot.bytes, data + offset, jmin (bytesPerSlot, size - offset));
        slot.messageSize = (uint32) size;
        slot.tag = tag;
    }

    // The first slot is published last: whoever sees it sees the whole message.
    for (size_t i = needed; --i > 0;)
        slots[(position + i) & mask].sequence.store (position + i + 1, std::memory_order_release);

    slots[position & mask].sequence.store (position + 1, std::memory_order_release);
    return true;
}

bool MidiOutputQueue::pop (MemoryBlock& message, size_t* position, uint32* tag)
{
    auto& first = slots[readPosition & mask];

    if (first.sequence.load (std::memory_order_acquire) != readPosition + 1)
        return false;

    const size_t size = first.messageSize;

    if (tag != nullptr)
        *tag = first.tag;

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
