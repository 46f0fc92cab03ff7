/*
 * Routes the program's MIDI outputs through a model of the wire to a simulated instrument, for
 * tests that ask for it through the environment. install makes the shared Rig and registers
 * ModelledBackend as the port factory. Each output that backend opens becomes a ModelledOutput:
 * its SequencerMidiOutput passes events to a Sink, which feeds the KernelMidiBridge and forwards
 * each newly written stretch of the wire to a Receiver, which rebuilds messages for the
 * instrument's own port. The bridge's GatedWireClock advances wire time only as the output sleeps,
 * and can stall it against a byte budget. Inputs and port names come straight from the
 * instrument's ports, and the rig exists only between install and uninstall.
 */
#include "ModelledInstrumentPorts.h"
#include "KernelMidiBridge.h"
#include "ScriptedMidiPorts.h"
#include "SequencerMidiOutput.h"
#include "SimulatedDulox.h"
#include <alsa/asoundlib.h>
#include <mutex>

using namespace juce;

namespace
{
    String environment (const char* name)
    {
        // An unset variable and one set to nothing both give an empty string, so callers only test
        // for emptiness.
        auto* value = std::getenv (name);
        return value != nullptr ? String (value) : String();
    }

    // Wire time that passes only while the output waits (and as long, when
    // the test asks for the wire's real pace), held while the bridge has
    // taken the budget the test wrote.
    class GatedWireClock final : public WireClock
    {
    public:
        double now() override
        {
            const std::lock_guard<std::mutex> l (mutex);
            return time;
        }

        void sleepFor (double seconds) override
        {
            // Waits in 2 ms steps while the budget holds, giving up after 30000 steps (about 60
            // s), so a budget file left in place cannot stall the wire for good.
            for (int i = 0; i < 30000 && held(); ++i)
                Thread::sleep (2);

            if (realTime)
                Thread::sleep (jmax (0, roundToInt (seconds * 1000.0)));

            const std::lock_guard<std::mutex> l (mutex);
            // The requested wait is added even after a hold, and a negative request adds nothing.
            time += jmax (0.0, seconds);
        }

        std::function<size_t()> bytesTaken;

    private:
        bool held() const
        {
            const File budgetFile (environment ("DULOX_PH_WIRE_BUDGET"));

            // The file is read again on every check, so a test can write, change or delete it
            // while the output is stalled, and the wire moves on at the next step.
            if (environment ("DULOX_PH_WIRE_BUDGET").isEmpty() || ! budgetFile.existsAsFile())
                return false;

            const auto text = budgetFile.loadFileAsString().trim();
            // Anything other than a plain non-negative integer, such as "-5" or "12x", releases
            // the wire, as does a clock with no bytesTaken yet. With "100" in the file, the wire
            // stalls once the bridge has taken 100 bytes or more.
            return text.containsOnly ("0123456789") && text.isNotEmpty()
                    && bytesTaken != nullptr && bytesTaken() >= (size_t) text.getLargeIntValue();
        }

        std::mutex mutex;
        double time = 0;
        const bool realTime = environment ("DULOX_PH_WIRE_REAL_TIME").isNotEmpty();
    };

    // Puts the bytes on the wire back together into messages for the
    // instrument, as its MIDI receiver does.
    class Receiver
    {
    public:
        explicit Receiver (std::unique_ptr<MidiOutputPort> instrumentPort) : instrument (std::move (instrumentPort)) {}

        void take (const uint8* data, size_t size)
        {
            for (size_t i = 0; i < size; ++i)
            {
                const auto byte = data[i];

                // System real-time bytes are delivered alone at once and leave any half-built
                // message as it was, since they may fall inside one.
                if (byte >= 0xF8)
                {
                    deliver (&byte, 1);
                    continue;
                }

                if (byte == 0xF0 || (byte >= 0x80 && byte != 0xF7))
                {
                    pending.assign (1, byte);
                    // Sysex has no fixed length and ends on 0xF7. Other messages take their length
                    // from the status byte: 0xB0 gives 3, so 0xB0 0x1E 0x05 is delivered on its
                    // third byte.
                    expected = byte == 0xF0 ? 0 : MidiMessage::getMessageLengthFromFirstByte (byte);
                }
                else if (! pending.empty())
                {
                    // A data byte with nothing pending is dropped, so data sent under running
                    // status after a delivered message reaches no one.
                    pending.push_back (byte);
                }

                if (pending.empty())
                    continue;

                const bool complete = pending[0] == 0xF0 ? byte == 0xF7 : (int) pending.size() == expected;

                if (complete)
                {
                    deliver (pending.data(), pending.size());
                    pending.clear();
                }
            }
        }

    private:
        void deliver (const uint8* bytes, size_t size)
        {
            ScriptedMidiPorts::log ("instrument " + String ((int) size) + " " + String::toHexString (bytes, (int) jmin ((size_t) 6, size)));
            instrument->sendMessageNow (MidiMessage (bytes, (int) size, 0.0));
        }

        std::unique_ptr<MidiOutputPort> instrument;
        std::vector<uint8> pending;
        int expected = 0;
    };

    struct Rig
    {
        SimulatedDulox instrument;
        std::unique_ptr<MidiPortBackend> instrumentPorts = MidiPortBackend::create();   // the instrument's own
    };

    // Shared by every backend and output the factory makes; it is null outside install and
    // uninstall, and the backend's methods rely on it being set.
    Rig*& rig()  { static Rig* r = nullptr; return r; }

    // The sink of one opened output: the bridge, and behind it the instrument.
    struct Line
    {
        explicit Line (std::unique_ptr<MidiOutputPort> instrumentPort) : receiver (std::move (instrumentPort))
        {
            // Lets the clock's hold compare the budget with the bytes this output's bridge has
            // taken.
            clock.bytesTaken = [this] { return bridge.getBytesSeen(); };
        }

        GatedWireClock clock;
        // Declared after clock, so the clock is built before the bridge that is handed it.
        KernelMidiBridge bridge { clock };
        Receiver receiver;
        // The count of wire bytes already passed to the receiver. wire() returns everything
        // written so far, so only the part past kept is forwarded.
        size_t kept = 0;
    };

    class ModelledOutput final : public MidiOutputPort
    {
    public:
        explicit ModelledOutput (std::unique_ptr<MidiOutputPort> instrumentPort)
            : line (std::make_shared<Line> (std::move (instrumentPort)))
        {
            struct Sink final : SequencerEventSink
            {
                explicit Sink (std::shared_ptr<Line> l) : line (std::move (l)) {}

                bool output (snd_seq_event& event) override
                {
                    line->bridge.receive (event);
                    const auto wire = line->bridge.wire();

                    if (wire.getSize() > line->kept)
                    {
                        line->receiver.take (static_cast<const uint8*> (wire.getData()) + line->kept, wire.getSize() - line->kept);
                        line->kept = wire.getSize();
                    }

                    ScriptedMidiPorts::log ("wire " + String ((int64) line->kept) + " " + String (line->bridge.getNumDropped()));
                    return true;
                }

                std::shared_ptr<Line> line;
            };

            output = std::make_unique<SequencerMidiOutput> (std::make_unique<Sink> (line), line->clock);
        }

        void sendMessageNow (const MidiMessage& m) override                 { output->sendMessageNow (m); }
        void sendWatched (const MidiMessage& m, Progress& progress) override { output->sendWatched (m, progress); }

    private:
        std::shared_ptr<Line> line;
        std::unique_ptr<SequencerMidiOutput> output;
    };

    class ModelledBackend final : public MidiPortBackend
    {
    public:
        StringArray getInputNames() override   { return rig()->instrumentPorts->getInputNames(); }
        StringArray getOutputNames() override  { return rig()->instrumentPorts->getOutputNames(); }

        std::unique_ptr<MidiInputPort> openInput (int index, MidiInputCallback* callback) override
        {
            return rig()->instrumentPorts->openInput (index, callback);
        }

        std::unique_ptr<MidiOutputPort> openOutput (int index) override
        {
            auto instrumentPort = rig()->instrumentPorts->openOutput (index);

            // An instrument port that fails to open yields no output and no open-out log line.
            if (instrumentPort == nullptr)
                return {};

            ScriptedMidiPorts::log ("open-out " + String (index));
            return std::make_unique<ModelledOutput> (std::move (instrumentPort));
        }
    };
}

bool ModelledInstrumentPorts::isWanted()
{
    return environment ("DULOX_PH_MODEL").isNotEmpty();
}

void ModelledInstrumentPorts::install()
{
    rig() = new Rig();
    MidiPortBackend::setFactory ([] { return std::make_unique<ModelledBackend>(); });
}

void ModelledInstrumentPorts::uninstall()
{
    // The factory is cleared before the rig is deleted, so no backend is made after the rig has
    // gone.
    MidiPortBackend::setFactory (nullptr);
    delete rig();
    rig() = nullptr;
}
