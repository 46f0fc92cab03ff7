#include "Filmstrips.h"
#include "BinaryData.h"

using namespace juce;

struct Filmstrips::Decoder : Thread
{
    explicit Decoder (Filmstrips& s) : Thread ("Filmstrip decoder"), store (s) {}
    void run() override { store.decodeRemaining (*this); }
    Filmstrips& store;
};

Filmstrips::Filmstrips() = default;

// The last holder is going: the decoder stops after the strip it is
// decoding, if any (the images are decoded whole or not at all).
Filmstrips::~Filmstrips()
{
    std::unique_ptr<Decoder> stopping;
    {
        std::lock_guard<std::mutex> l (lock);
        stopping = std::move (decoder);
        stopped = true;
    }

    if (stopping != nullptr)
        stopping->stopThread (-1);
}

const void* Filmstrips::dataOf (Id id, size_t& size)
{
    const char* data = nullptr;
    int bytes = 0;

    switch (id)
    {
        case knobBBig:          data = BinaryData::KnobBbig_png;          bytes = BinaryData::KnobBbig_pngSize; break;
        case knobABig:          data = BinaryData::KnobAbig_png;          bytes = BinaryData::KnobAbig_pngSize; break;
        case knobBSmall:        data = BinaryData::KnobBsmall_png;        bytes = BinaryData::KnobBsmall_pngSize; break;
        case knobASmall:        data = BinaryData::KnobAsmall_png;        bytes = BinaryData::KnobAsmall_pngSize; break;
        case chickenheadSmall3: data = BinaryData::Chickenheadsmall3_png; bytes = BinaryData::Chickenheadsmall3_pngSize; break;
        case chickenheadSmall6: data = BinaryData::Chickenheadsmall6_png; bytes = BinaryData::Chickenheadsmall6_pngSize; break;
        case chickenheadBig3:   data = BinaryData::Chickenheadbig3_png;   bytes = BinaryData::Chickenheadbig3_pngSize; break;
        case chickenheadBig6:   data = BinaryData::Chickenheadbig6_png;   bytes = BinaryData::Chickenheadbig6_pngSize; break;
        case chickenheadBig8:   data = BinaryData::Chickenheadbig8_png;   bytes = BinaryData::Chickenheadbig8_pngSize; break;
        case numStrips:         break;
    }

    size = (size_t) bytes;
    return data;
}

void Filmstrips::startBackgroundDecoding()
{
    std::lock_guard<std::mutex> l (lock);

    if (decoder != nullptr || stopped)
        return;

    decoder = std::make_unique<Decoder> (*this);
    decoder->startThread();
}

Image Filmstrips::decode (Id id) const
{
    size_t size = 0;
    const auto* data = dataOf (id, size);
    MemoryInputStream stream (data, size, false);
    return PNGImageFormat().decodeImage (stream);
}

Image Filmstrips::get (Id id)
{
    jassert (id >= 0 && id < numStrips);
    std::unique_lock<std::mutex> l (lock);
    auto& slot = slots[id];

    for (;;)
    {
        if (slot.state == Slot::State::decoded)
            return slot.image;

        if (slot.state == Slot::State::waiting)
            break;

        decodedOne.wait (l);
    }

    slot.state = Slot::State::decoding;
    l.unlock();
    auto image = decode (id);
    l.lock();

    slot.state = Slot::State::decoded;
    slot.image = image;
    decodedOne.notify_all();
    return slot.image;
}

bool Filmstrips::isDecoded (Id id) const
{
    std::lock_guard<std::mutex> l (lock);
    return slots[id].state == Slot::State::decoded;
}

void Filmstrips::decodeRemaining (Thread& thread)
{
    for (int i = 0; i < numStrips && ! thread.threadShouldExit(); ++i)
    {
        {
            std::lock_guard<std::mutex> l (lock);

            if (slots[i].state != Slot::State::waiting)
                continue;
        }

        get ((Id) i);
    }
}
