// The knob and switch filmstrips, decoded once and shared by every
// look-and-feel that draws them, for as long as anything holds this object
// (through juce::SharedResourcePointer<Filmstrips>, as FilmstripHandle does).
//
// Decoding all of them takes longer than opening a window should, so nothing
// decodes them up front on the message thread: a processor starts background
// decoders when it is built (a few threads, each taking the next strip no one
// has begun, the main page's strips first, so that those decode side by
// side), and a look-and-feel asks for its own strip at its first paint.
// Whichever thread comes first decodes a strip; a paint waits only for the
// strip it draws, never for the others. A strip is handed out only once it is
// whole.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <condition_variable>
#include <mutex>
#include <vector>

class Filmstrips
{
public:
    // In the order the background decoder takes them: the main page, the
    // extended page, the under-the-wood page.
    enum Id
    {
        knobBBig, knobABig,
        knobBSmall, knobASmall, chickenheadSmall3, chickenheadSmall6,
        chickenheadBig3, chickenheadBig6, chickenheadBig8,
        numStrips
    };

    Filmstrips();

    // Stops the background decoders after the strips they are decoding.
    ~Filmstrips();

    // Decodes, on threads of their own, every strip that no one has begun.
    // Acts once per object; returns at once.
    void startBackgroundDecoding();

    // How many threads startBackgroundDecoding uses: the two strips of the
    // main page side by side, leaving a core to the host.
    static int backgroundDecoderCount();

    // The decoded strip (an invalid image when its data cannot be decoded).
    // Decodes it on the calling thread when no thread has begun it; waits
    // while another thread decodes it.
    juce::Image get (Id id);

    bool isDecoded (Id id) const;

    // The embedded PNG data of a strip.
    static const void* dataOf (Id id, size_t& size);

private:
    struct Slot
    {
        enum class State { waiting, decoding, decoded };
        State state = State::waiting;
        juce::Image image;
    };

    struct Decoder;

    juce::Image decode (Id id) const;
    void decodeRemaining (juce::Thread& thread);
    void finishDecoding (Id id, const juce::Image& image);

    mutable std::mutex lock;
    std::condition_variable decodedOne;
    Slot slots[numStrips];
    bool stopped = false;
    std::vector<std::unique_ptr<Decoder>> decoders;
    bool decodersStarted = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Filmstrips)
};

// One look-and-feel's strip: fetched from the shared store at the first
// paint and kept from then on. Message thread only.
class FilmstripHandle
{
public:
    explicit FilmstripHandle (Filmstrips::Id stripId) : id (stripId) {}

    const juce::Image& image()
    {
        if (! fetched)
        {
            strip = filmstrips->get (id);
            fetched = true;
        }

        return strip;
    }

private:
    juce::SharedResourcePointer<Filmstrips> filmstrips;
    Filmstrips::Id id;
    juce::Image strip;
    bool fetched = false;
};
