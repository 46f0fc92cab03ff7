// The product's MIDI output on Linux, on the ALSA sequencer. The kernel's
// bridge from a sequencer port to a hardware MIDI port writes each event into
// the port's output buffer (4,096 bytes) and drops, without telling the
// sender, an event that does not fit in what is free; the buffer drains at
// the wire's 31,250 baud. So this output
// - sends a long System Exclusive message as several SysEx events of at most
//   256 bytes (one message for the instrument: the bytes pass through as
//   they are), and
// - keeps count of what it handed over against what the wire has drained
//   since, and waits (on its caller's thread: a sender thread) before an
//   event that would not fit. The count belongs to the device, as the
//   buffer does: an output opened again on the same device in this process
//   starts from what the one before left ahead of the wire.
// - hands a short message (a controller, a note) over only when little is
//   ahead of the wire: while it waits here a newer value of its controller
//   can still replace it (MidiOutputSender), and it never waits behind more
//   than a few dozen messages in the kernel's buffer.
// A lone message leaves at once; a 46,625-byte bank takes the wire's 15 s.
#pragma once

#include "MidiPortBackend.h"

struct snd_seq_event;

// Where the events go: the sequencer, or a stand-in in tests.
class SequencerEventSink
{
public:
    virtual ~SequencerEventSink() = default;

    // Hands one event over at once, to the port's subscribers; false when
    // the sequencer refused it.
    virtual bool output (snd_seq_event& event) = 0;

    // Whether the connection to the device still stands (see
    // MidiOutputPort::isConnected). Any thread may ask while another one
    // outputs.
    virtual bool isConnected() { return true; }

    // Names the device whose buffer the events fill, the same for every
    // sink to that device; empty when unknown (the output then counts on
    // its own, from an empty buffer).
    virtual juce::String getDeviceIdentity() { return {}; }
};

// The time the output paces by.
class WireClock
{
public:
    virtual ~WireClock() = default;
    virtual double now() = 0;                   // seconds, steady
    virtual void sleepFor (double seconds) = 0;

    static WireClock& system();
};

class SequencerMidiOutput final : public MidiOutputPort
{
public:
    static constexpr int maxSysexEvent = 256;
    static constexpr int kernelBufferSize = 4096;
    static constexpr double wireBytesPerSecond = 3125.0;   // 31,250 baud, 10 bits a byte

    // What the output keeps ahead of the wire at most: the kernel's buffer
    // less one event's worth, for a clock and a drain that do not quite agree.
    static constexpr int defaultAheadLimit = kernelBufferSize - maxSysexEvent;

    // What a short message waits behind at most: about 40 ms of wire.
    static constexpr int shortMessageAheadLimit = 128;

    explicit SequencerMidiOutput (std::unique_ptr<SequencerEventSink>,
                                  WireClock& clock = WireClock::system(),
                                  int aheadLimit = defaultAheadLimit);
    ~SequencerMidiOutput() override;

    // Opens an output to the sequencer port with the framework's identifier
    // ("client-port"), subscribed as the framework's own output does; null
    // when there is no sequencer or no such port.
    static std::unique_ptr<SequencerMidiOutput> open (const juce::String& identifier, const juce::String& portName);

    void sendMessageNow (const juce::MidiMessage&) override;
    void sendWatched (const juce::MidiMessage&, Progress&) override;
    bool isConnected() override  { return sink->isConnected(); }

    // Events the sequencer refused, since the output was opened.
    int getNumRefused() const noexcept { return refused.load(); }

private:
    bool hand (snd_seq_event& event, int numBytes);
    void waitForRoom (int numBytes, int limit);

    std::unique_ptr<SequencerEventSink> sink;
    WireClock& clock;
    const int aheadLimit;

    // What is ahead of the device's wire: bytes handed over and not yet
    // drained, as of a time. Shared by every output to the device.
    struct DeviceWire;
    std::shared_ptr<DeviceWire> deviceWire;
    static std::shared_ptr<DeviceWire> deviceWireFor (const juce::String& identity, double now);

    struct Encoder;
    std::unique_ptr<Encoder> encoder;

    std::atomic<int> refused { 0 };

    JUCE_DECLARE_NON_COPYABLE (SequencerMidiOutput)
};
