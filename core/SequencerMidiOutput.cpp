#include "SequencerMidiOutput.h"
#include <alsa/asoundlib.h>
#include <cerrno>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>

using namespace juce;

namespace
{
    struct SystemClock final : WireClock
    {
        double now() override
        {
            return std::chrono::duration<double> (std::chrono::steady_clock::now().time_since_epoch()).count();
        }

        void sleepFor (double seconds) override
        {
            std::this_thread::sleep_for (std::chrono::duration<double> (seconds));
        }
    };

    // One sequencer client and port of our own, subscribed to the device's
    // port, as the framework's output opens one.
    class AlsaSequencerSink final : public SequencerEventSink
    {
    public:
        ~AlsaSequencerSink() override
        {
            if (seq != nullptr)
                snd_seq_close (seq);
        }

        bool open (int destClient, int destPort, const String& portName)
        {
            if (snd_seq_open (&seq, "default", SND_SEQ_OPEN_OUTPUT, 0) < 0)
            {
                seq = nullptr;
                return false;
            }

            if (auto* app = JUCEApplicationBase::getInstance())
                snd_seq_set_client_name (seq, app->getApplicationName().toRawUTF8());
            else
                snd_seq_set_client_name (seq, "JUCE");

            port = snd_seq_create_simple_port (seq, portName.toRawUTF8(), SND_SEQ_PORT_CAP_READ,
                                               SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);

            client = snd_seq_client_id (seq);
            dest.client = (unsigned char) destClient;
            dest.port = (unsigned char) destPort;
            return port >= 0 && client >= 0 && snd_seq_connect_to (seq, port, destClient, destPort) >= 0;
        }

        // When the device goes, the kernel deletes its client's ports and
        // every subscription to them, ours too; the device that comes back
        // (often under the same client and port numbers) has none. So our
        // subscription tells whether the device we connected to is still
        // there. The query is an ioctl of its own: it shares no state with
        // an output on the sender thread.
        bool isConnected() override
        {
            snd_seq_port_subscribe_t* subscription = nullptr;
            snd_seq_port_subscribe_alloca (&subscription);
            const snd_seq_addr_t sender { (unsigned char) client, (unsigned char) port };
            snd_seq_port_subscribe_set_sender (subscription, &sender);
            snd_seq_port_subscribe_set_dest (subscription, &dest);
            const int result = snd_seq_get_port_subscription (seq, subscription);

            // Only a definite "no such subscription" counts as gone.
            return ! (result == -ENOENT || result == -EINVAL);
        }

        String getDeviceIdentity() override
        {
            return "seq:" + String (dest.client) + ":" + String (dest.port);
        }

        bool output (snd_seq_event& event) override
        {
            snd_seq_ev_set_source (&event, (unsigned char) port);
            snd_seq_ev_set_subs (&event);
            snd_seq_ev_set_direct (&event);
            return snd_seq_event_output_direct (seq, &event) >= 0;
        }

    private:
        snd_seq_t* seq = nullptr;
        int port = -1, client = -1;
        snd_seq_addr_t dest {};
    };
}

WireClock& WireClock::system()
{
    static SystemClock clock;
    return clock;
}

//==============================================================================
struct SequencerMidiOutput::Encoder
{
    Encoder()  { snd_midi_event_new (16, &parser); }
    ~Encoder() { if (parser != nullptr) snd_midi_event_free (parser); }
    snd_midi_event_t* parser = nullptr;
};

//==============================================================================
struct SequencerMidiOutput::DeviceWire
{
    std::mutex lock;           // held for a calculation, never while waiting
    double ahead = 0;          // bytes handed over and not yet drained by the wire
    double aheadSince = 0;     // when ahead was last brought up to date
};

std::shared_ptr<SequencerMidiOutput::DeviceWire> SequencerMidiOutput::deviceWireFor (const String& identity, double now)
{
    const auto fresh = [now]
    {
        auto wire = std::make_shared<DeviceWire>();
        wire->aheadSince = now;
        return wire;
    };

    if (identity.isEmpty())
        return fresh();

    // Kept for the process's life: one small record per device ever opened.
    static std::mutex registryLock;
    static std::map<String, std::shared_ptr<DeviceWire>> devices;
    const std::lock_guard<std::mutex> l (registryLock);
    auto& wire = devices[identity];

    if (wire == nullptr)
        wire = fresh();

    return wire;
}

SequencerMidiOutput::SequencerMidiOutput (std::unique_ptr<SequencerEventSink> s, WireClock& c, int limit)
    : sink (std::move (s)), clock (c), aheadLimit (jmax (maxSysexEvent, limit)),
      deviceWire (deviceWireFor (sink->getDeviceIdentity(), clock.now())),
      encoder (std::make_unique<Encoder>())
{
}

SequencerMidiOutput::~SequencerMidiOutput() = default;

std::unique_ptr<SequencerMidiOutput> SequencerMidiOutput::open (const String& identifier, const String& portName)
{
    const auto client = identifier.upToFirstOccurrenceOf ("-", false, false);
    const auto port = identifier.fromFirstOccurrenceOf ("-", false, false);

    if (! client.containsOnly ("0123456789") || ! port.containsOnly ("0123456789") || client.isEmpty() || port.isEmpty())
        return {};

    auto sink = std::make_unique<AlsaSequencerSink>();

    if (! sink->open (client.getIntValue(), port.getIntValue(), portName))
        return {};

    return std::make_unique<SequencerMidiOutput> (std::move (sink));
}

void SequencerMidiOutput::sendMessageNow (const MidiMessage& message)
{
    struct Always final : Progress
    {
        bool keepGoing() override { return true; }
        void handedOver (int, int) override {}
    } always;

    sendWatched (message, always);
}

void SequencerMidiOutput::sendWatched (const MidiMessage& message, Progress& progress)
{
    const auto* data = message.getRawData();
    const int size = message.getRawDataSize();

    if (size <= 0 || ! progress.keepGoing())
        return;

    if (data[0] == 0xF0)
    {
        for (int sent = 0; sent < size;)
        {
            if (sent > 0 && ! progress.keepGoing())
            {
                // The instrument is inside the message: end it, so that it
                // does not read what follows as part of it.
                static uint8 end = 0xF7;
                snd_seq_event_t event;
                snd_seq_ev_clear (&event);
                snd_seq_ev_set_sysex (&event, 1, &end);
                waitForRoom (1, aheadLimit);
                hand (event, 1);
                return;
            }

            const int numBytes = jmin (maxSysexEvent, size - sent);
            snd_seq_event_t event;
            snd_seq_ev_clear (&event);
            snd_seq_ev_set_sysex (&event, (unsigned int) numBytes, const_cast<uint8*> (data + sent));
            waitForRoom (numBytes, aheadLimit);

            if (! hand (event, numBytes))
                return;

            sent += numBytes;
            progress.handedOver (sent, size);
        }

        return;
    }

    // A short message: one event. The encoder is reset for each message, so
    // every event carries its status byte.
    auto* parser = encoder->parser;

    if (parser == nullptr)
        return;

    snd_midi_event_reset_encode (parser);
    long remaining = size;

    while (remaining > 0)
    {
        snd_seq_event_t event;
        snd_seq_ev_clear (&event);
        const long consumed = snd_midi_event_encode (parser, data, remaining, &event);

        if (consumed <= 0)
            break;

        data += consumed;
        remaining -= consumed;

        if (event.type != SND_SEQ_EVENT_NONE)
        {
            waitForRoom ((int) consumed, jmin (aheadLimit, shortMessageAheadLimit));
            hand (event, (int) consumed);
        }
    }

    snd_midi_event_reset_encode (parser);
    progress.handedOver (size, size);
}

bool SequencerMidiOutput::hand (snd_seq_event& event, int numBytes)
{
    if (! sink->output (event))
    {
        if (refused.fetch_add (1) == 0)
            Logger::writeToLog ("MIDI output: the sequencer refused an event");

        // The room taken for it is given back.
        const std::lock_guard<std::mutex> l (deviceWire->lock);
        deviceWire->ahead = jmax (0.0, deviceWire->ahead - numBytes);
        return false;
    }

    return true;
}

void SequencerMidiOutput::waitForRoom (int numBytes, int limit)
{
    for (;;)
    {
        double missing = 0;

        {
            const std::lock_guard<std::mutex> l (deviceWire->lock);
            auto& wire = *deviceWire;
            const double now = clock.now();
            wire.ahead = jmax (0.0, wire.ahead - (now - wire.aheadSince) * wireBytesPerSecond);
            wire.aheadSince = now;

            // The room is taken at once, so that another output to the
            // device counts it too.
            if (wire.ahead + numBytes <= limit + 0.5 || wire.ahead <= 0)
            {
                wire.ahead += numBytes;
                return;
            }

            missing = wire.ahead + numBytes - limit;
        }

        // At least one byte's time, so that rounding never makes it spin.
        clock.sleepFor (jmax (1.0, missing) / wireBytesPerSecond);
    }
}
