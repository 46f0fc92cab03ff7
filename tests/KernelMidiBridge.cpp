/*
 * Models the kernel's path from a sequencer event into a hardware port's rawmidi buffer, on a
 * clock the test controls. SimulatedWireClock moves time only inside sleepFor, and hold/release
 * let a test freeze a sleeper in the middle of a message. Each event a sink hands over is turned
 * into bytes; the buffer's fill is drained for the wire time since the previous event, and the
 * event is then either appended to the wire record or dropped whole. All counters sit under one
 * mutex, so the test thread can read them while the output thread delivers.
 */
#include "KernelMidiBridge.h"
#include <alsa/asoundlib.h>
#include <chrono>

using namespace juce;

double SimulatedWireClock::now()
{
    const std::lock_guard<std::mutex> lock (mutex);
    return time;
}

void SimulatedWireClock::sleepFor (double seconds)
{
    std::unique_lock<std::mutex> lock (mutex);
    sleeping = true;
    // Announces the sleep before waiting, so waitUntilSleeping can return while hold keeps this
    // sleep from finishing.
    changed.notify_all();
    // The wait gives up the mutex, letting release() and the other calls run; no time passes until
    // hold is lifted.
    changed.wait (lock, [this] { return ! held; });
    sleeping = false;
    // Negative durations count as zero, so the clock never goes backwards.
    time += jmax (0.0, seconds);
    slept += jmax (0.0, seconds);
}

void SimulatedWireClock::hold()
{
    const std::lock_guard<std::mutex> lock (mutex);
    held = true;
}

void SimulatedWireClock::release()
{
    const std::lock_guard<std::mutex> lock (mutex);
    held = false;
    changed.notify_all();
}

bool SimulatedWireClock::waitUntilSleeping (int timeoutMs)
{
    std::unique_lock<std::mutex> lock (mutex);
    // True only while a sleeper is parked on hold; once released, the sleeper clears sleeping as
    // it wakes, so a later call waits for the next sleep.
    return changed.wait_for (lock, std::chrono::milliseconds (timeoutMs), [this] { return sleeping && held; });
}

double SimulatedWireClock::totalSlept()
{
    const std::lock_guard<std::mutex> lock (mutex);
    return slept;
}

//==============================================================================
struct KernelMidiBridge::Decoder
{
    Decoder()
    {
        snd_midi_event_new (64, &parser);
        // Every message with its status byte, so that the wire reads as the
        // messages handed over, byte for byte.
        snd_midi_event_no_status (parser, 1);
    }

    ~Decoder() { snd_midi_event_free (parser); }
    snd_midi_event_t* parser = nullptr;
};

KernelMidiBridge::KernelMidiBridge (WireClock& c)
    : clock (c),
      identity ([]
      {
          // Shared by every bridge in the process, so each bridge gets a distinct name: the first
          // "model bridge 1", the second "model bridge 2".
          static std::atomic<int> bridgesMade { 0 };
          return "model bridge " + String (++bridgesMade);
      }()),
      decoder (std::make_unique<Decoder>())
{
    // The buffer starts empty at the clock's current time, and draining is measured from here.
    fillSince = clock.now();
}

KernelMidiBridge::~KernelMidiBridge() = default;

void KernelMidiBridge::receive (const snd_seq_event& event)
{
    std::vector<uint8> bytes;

    if (event.type == SND_SEQ_EVENT_SYSEX)
    {
        // SysEx data pass through as they are.
        const auto* data = static_cast<const uint8*> (event.data.ext.ptr);
        bytes.assign (data, data + event.data.ext.len);
    }
    else
    {
        unsigned char buffer[64];
        // The decoder takes a non-const event, so it works on a copy.
        auto copy = event;
        const long size = snd_midi_event_decode (decoder->parser, buffer, (long) sizeof (buffer), &copy);

        // When decoding yields nothing, the event is still counted, with zero bytes.
        if (size > 0)
            bytes.assign (buffer, buffer + size);
    }

    // Read before locking, so the clock's own lock is never taken under the bridge's.
    const double now = clock.now();
    const std::lock_guard<std::mutex> lock (mutex);
    // Drains what the wire sent since the previous event, never below zero. E.g. fill 4000 at t=0
    // and an event at t=0.1 s: 4000 - 312.5 = 3687.5; 500 more bytes would make 4187.5 > 4096 and
    // be dropped, while 400 would fit.
    fill = jmax (0.0, fill - (now - fillSince) * drainBytesPerSecond);
    fillSince = now;
    // Bytes seen, the event count, the arrival time and the largest size all include dropped
    // events as well as kept ones.
    seen += bytes.size();
    ++events;
    lastEventAt = now;
    largest = jmax (largest, (int) bytes.size());

    if (fill + (double) bytes.size() > (double) bufferSize)
    {
        // "MIDI output buffer overrun": the whole event is lost.
        ++dropped;
        droppedBytes += (int) bytes.size();
        return;
    }

    fill += (double) bytes.size();
    highestFill = jmax (highestFill, fill);
    arrived.insert (arrived.end(), bytes.begin(), bytes.end());
}

std::unique_ptr<SequencerEventSink> KernelMidiBridge::makeSink()
{
    struct Sink final : SequencerEventSink
    {
        explicit Sink (KernelMidiBridge& b) : bridge (b) {}
        // Every event is reported as accepted, kept or dropped, as the kernel gives the sender no
        // error.
        bool output (snd_seq_event& event) override { bridge.receive (event); return true; }
        String getDeviceIdentity() override         { return bridge.identity; }
        KernelMidiBridge& bridge;
    };

    return std::make_unique<Sink> (*this);
}

MemoryBlock KernelMidiBridge::wire() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return { arrived.data(), arrived.size() };
}

int KernelMidiBridge::getNumDropped() const    { const std::lock_guard<std::mutex> lock (mutex); return dropped; }
int KernelMidiBridge::getDroppedBytes() const  { const std::lock_guard<std::mutex> lock (mutex); return droppedBytes; }
size_t KernelMidiBridge::getBytesSeen() const  { const std::lock_guard<std::mutex> lock (mutex); return seen; }
int KernelMidiBridge::getNumEvents() const     { const std::lock_guard<std::mutex> lock (mutex); return events; }
int KernelMidiBridge::getLargestEvent() const  { const std::lock_guard<std::mutex> lock (mutex); return largest; }
double KernelMidiBridge::getHighestFill() const { const std::lock_guard<std::mutex> lock (mutex); return highestFill; }
double KernelMidiBridge::getLastEventAt() const { const std::lock_guard<std::mutex> lock (mutex); return lastEventAt; }
// When the drain would reach zero if no more events came: fill 3125 at fillSince 2.0 gives 3.0.
double KernelMidiBridge::getEmptyAt() const    { const std::lock_guard<std::mutex> lock (mutex); return fillSince + fill / drainBytesPerSecond; }
