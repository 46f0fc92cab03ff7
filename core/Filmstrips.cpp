/*
 * Holds one slot per strip, each waiting, decoding or decoded, under one mutex, with a condition
 * variable that wakes waiters whenever a strip is stored. A thread claims a waiting strip under
 * the lock, decodes it outside the lock, then stores it through finishDecoding. In this way get on
 * the message thread and the decoder threads share the work without decoding any strip twice.
 */
#include "Filmstrips.h"
#include "BinaryData.h"
#include "PictureRows.h"

using namespace juce;

struct Filmstrips::Decoder : Thread
{
    explicit Decoder (Filmstrips& s) : Thread ("Filmstrip decoder"), store (s) {}
    // Returns when no strip is waiting or the thread is asked to exit, which ends the thread.
    void run() override { store.decodeRemaining (*this); }
    Filmstrips& store;
};

Filmstrips::Filmstrips() = default;

// The last holder is going: the decoders stop after the strips they are
// decoding, if any (the images are decoded whole or not at all).
Filmstrips::~Filmstrips()
{
    std::vector<std::unique_ptr<Decoder>> stopping;
    {
        std::lock_guard<std::mutex> l (lock);
        // The decoders are taken out under the lock but stopped outside it, because they take the
        // same lock to claim and store strips and could not finish otherwise. stopped keeps
        // startBackgroundDecoding from starting new ones.
        stopping = std::move (decoders);
        stopped = true;
    }

    // All decoders are signalled before any is waited for, so they wind down side by side;
    // stopThread (-1) waits with no time limit.
    for (auto& d : stopping)
        d->signalThreadShouldExit();

    for (auto& d : stopping)
        d->stopThread (-1);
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

    // An id without data, numStrips included, gives null and size 0.
    size = (size_t) bytes;
    return data;
}

int Filmstrips::backgroundDecoderCount()
{
    // One or two CPUs give one thread, three or more give two.
    return jlimit (1, 2, SystemStats::getNumCpus() - 1);
}

void Filmstrips::startBackgroundDecoding()
{
    std::lock_guard<std::mutex> l (lock);

    if (decodersStarted || stopped)
        return;

    decodersStarted = true;

    for (int i = backgroundDecoderCount(); --i >= 0;)
    {
        decoders.push_back (std::make_unique<Decoder> (*this));
        decoders.back()->startThread();
    }
}

Image Filmstrips::decode (Id id) const
{
    size_t size = 0;
    const auto* data = dataOf (id, size);
    return PictureRows::decode (data, size);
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

        // A strip in decoding belongs to another thread: this waits until some finishDecoding
        // notifies, then looks again.
        decodedOne.wait (l);
    }

    slot.state = Slot::State::decoding;
    l.unlock();
    // The strip is decoded outside the lock so other strips can be claimed meanwhile, and the
    // second get then returns it. An image that failed to decode is still stored as decoded, so it
    // is not tried again.
    finishDecoding (id, decode (id));
    return get (id);
}

void Filmstrips::finishDecoding (Id id, const Image& image)
{
    std::lock_guard<std::mutex> l (lock);
    slots[id].state = Slot::State::decoded;
    slots[id].image = image;
    decodedOne.notify_all();
}

bool Filmstrips::isDecoded (Id id) const
{
    std::lock_guard<std::mutex> l (lock);
    return slots[id].state == Slot::State::decoded;
}

// Each decoder takes the first strip no thread has begun, so that several
// decoders never wait for one another.
void Filmstrips::decodeRemaining (Thread& thread)
{
    while (! thread.threadShouldExit())
    {
        int next = numStrips;
        {
            std::lock_guard<std::mutex> l (lock);

            for (int i = 0; i < numStrips && next == numStrips; ++i)
                if (slots[i].state == Slot::State::waiting)
                    next = i;

            if (next == numStrips)
                return;

            slots[next].state = Slot::State::decoding;
        }

        finishDecoding ((Id) next, decode ((Id) next));
    }
}
