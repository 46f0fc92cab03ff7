// A stand-in for what lies behind a sequencer port on Linux when the device
// is a hardware MIDI port (USB or DIN), which this machine's kernel lacks.
//
// The rule comes from the kernel's seq_midi bridge: it turns each sequencer
// event into MIDI bytes and writes them into the port's rawmidi output
// buffer, 4,096 bytes by default, which drains at the wire's 31,250 baud
// (3,125 bytes/s). An event whose bytes do not fit in the free space is
// dropped whole; the kernel logs "MIDI output buffer overrun" and the sender
// gets no error. The bridge here follows that rule on a clock of the test's
// choosing, and counts what it dropped.
#pragma once

#include "SequencerMidiOutput.h"
#include <juce_audio_basics/juce_audio_basics.h>
#include <condition_variable>
#include <mutex>

// Wire time that passes only when the output sleeps: a bank that takes 15 s
// on a real wire takes no time in a test. hold() makes the next sleep wait
// until release(), to catch the output in the middle of a message.
class SimulatedWireClock final : public WireClock
{
public:
    double now() override;
    void sleepFor (double seconds) override;

    void hold();
    void release();
    bool waitUntilSleeping (int timeoutMs);   // true when a sleep waits on hold
    double totalSlept();

private:
    std::mutex mutex;
    std::condition_variable changed;
    double time = 0, slept = 0;
    bool held = false, sleeping = false;
};

class KernelMidiBridge
{
public:
    static constexpr int bufferSize = 4096;
    static constexpr double drainBytesPerSecond = 3125.0;

    explicit KernelMidiBridge (WireClock& clock);
    ~KernelMidiBridge();

    // One event as the sequencer delivers it to the bridge.
    void receive (const snd_seq_event& event);

    // A sink that hands the output's events to this bridge. Every sink of
    // one bridge names the same device, and no other bridge's.
    std::unique_ptr<SequencerEventSink> makeSink();

    juce::MemoryBlock wire() const;     // every byte that went into the buffer, in order
    int getNumDropped() const;          // events dropped for want of room
    int getDroppedBytes() const;
    size_t getBytesSeen() const;        // in events kept or dropped
    int getNumEvents() const;
    int getLargestEvent() const;
    double getHighestFill() const;
    double getEmptyAt() const;          // on the clock: when the wire will have taken every byte kept
    double getLastEventAt() const;      // on the clock: when the latest event came in

private:
    WireClock& clock;
    const juce::String identity;
    mutable std::mutex mutex;
    struct Decoder;
    std::unique_ptr<Decoder> decoder;
    std::vector<juce::uint8> arrived;
    double fill = 0, fillSince = 0, highestFill = 0, lastEventAt = 0;
    int dropped = 0, droppedBytes = 0, events = 0, largest = 0;
    size_t seen = 0;
};
