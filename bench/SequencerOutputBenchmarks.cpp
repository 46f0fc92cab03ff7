// The product's output into a port that follows the kernel's rule
// (KernelMidiBridge, on the real clock):
// - a bank restore's wall time against the wire's own time (46,625 bytes at
//   3,125 bytes/s);
// - how soon a knob move after a quiet spell reaches the sequencer;
// - the longest wait of the message thread under host automation (50
//   parameters at 1 kHz on the message thread, each sweeping once in 20 s, as hosts pass automation to
//   the controller on their GUI thread) while bank restores pace out; the
//   run lasts DULOX_AUTOMATION_SECONDS (60 unless set).
#include <benchmark/benchmark.h>
#include "PluginProcessor.h"
#include "SequencerMidiOutput.h"
#include "KernelMidiBridge.h"
#include "TestHome.h"
#include <thread>

using namespace juce;

namespace
{
    struct IdleInput final : MidiInputPort
    {
        void start() override {}
        void stop() override {}
    };

    struct BridgedPorts final : MidiPortBackend
    {
        explicit BridgedPorts (KernelMidiBridge& b) : bridge (b) {}
        StringArray getInputNames() override  { return { "Orvo Dulox" }; }
        StringArray getOutputNames() override { return { "Orvo Dulox" }; }
        std::unique_ptr<MidiInputPort> openInput (int, MidiInputCallback*) override { return std::make_unique<IdleInput>(); }
        std::unique_ptr<MidiOutputPort> openOutput (int) override { return std::make_unique<SequencerMidiOutput> (bridge.makeSink()); }
        KernelMidiBridge& bridge;
    };

    struct Rig
    {
        Rig()
        {
            TestHome::wipeConfig();
            MidiPortBackend::setFactory ([this] { return std::make_unique<BridgedPorts> (bridge); });
            processor = std::make_unique<PluginAudioProcessor>();
            MidiPortBackend::setFactory (nullptr);
        }

        KernelMidiBridge bridge { WireClock::system() };
        std::unique_ptr<PluginAudioProcessor> processor;
    };

    MidiMessage bank()
    {
        std::vector<uint8> bytes (46625, 0x21);
        bytes.front() = 0xF0;
        bytes.back() = 0xF7;
        return MidiMessage (bytes.data(), (int) bytes.size());
    }

    double now() { return WireClock::system().now(); }
}

static void BankRestoreAgainstWireTime (benchmark::State& state)
{
    Rig rig;
    const double wireTime = 46625 / KernelMidiBridge::drainBytesPerSecond;
    double lastRatio = 0, handedSeconds = 0, wireDoneSeconds = 0;

    for (auto _ : state)
    {
        Thread::sleep (1500);   // the buffer empties from what came before
        const size_t before = rig.bridge.getBytesSeen();
        const double start = now();
        rig.processor->sendMidiMessage (bank());

        while (rig.bridge.getBytesSeen() < before + 46625)
            Thread::sleep (1);

        handedSeconds = now() - start;
        wireDoneSeconds = rig.bridge.getEmptyAt() - start;
        lastRatio = wireDoneSeconds / wireTime;
        state.SetIterationTime (wireDoneSeconds);
    }

    state.counters["wire_s"] = wireTime;
    state.counters["handed_over_s"] = handedSeconds;
    state.counters["wire_done_s"] = wireDoneSeconds;
    state.counters["ratio"] = lastRatio;
    state.counters["dropped_events"] = rig.bridge.getNumDropped();
    state.counters["largest_event"] = rig.bridge.getLargestEvent();
}
BENCHMARK (BankRestoreAgainstWireTime)->Iterations (1)->UseManualTime()->Unit (benchmark::kSecond);

static void KnobMoveAfterQuietSpell (benchmark::State& state)
{
    Rig rig;
    const int row = rig.processor->parametersManager.getParameterIDFromName ("FilterVelocitySens");
    std::vector<double> micros;
    int step = 0;

    for (auto _ : state)
    {
        Thread::sleep (200);   // quiet: the sender sleeps, the buffer is empty
        const int before = rig.bridge.getNumEvents();
        double reached = 0;

        std::thread host ([&]
        {
            const double start = now();
            rig.processor->setParameter (row, (float) (++step % 128) / 127.0f);

            while (rig.bridge.getNumEvents() == before)
                std::this_thread::yield();

            reached = now() - start;
        });
        host.join();

        micros.push_back (reached * 1.0e6);
        state.SetIterationTime (reached);
    }

    std::sort (micros.begin(), micros.end());
    state.counters["median_us"] = micros[micros.size() / 2];
    state.counters["worst_us"] = micros.back();
    state.counters["dropped_events"] = rig.bridge.getNumDropped();
}
BENCHMARK (KnobMoveAfterQuietSpell)->Iterations (50)->UseManualTime()->Unit (benchmark::kMicrosecond);

static void MessageThreadUnderAutomation (benchmark::State& state)
{
    const double seconds = jmax (1.0, String (std::getenv ("DULOX_AUTOMATION_SECONDS")).getDoubleValue() > 0
                                           ? String (std::getenv ("DULOX_AUTOMATION_SECONDS")).getDoubleValue() : 60.0);
    Rig rig;
    auto& processor = *rig.processor;
    processor.prepareToPlay (44100.0, 512);

    // 50 parameters that each send controllers.
    Array<int> rows;

    for (int i = 0; i < processor.parametersManager.getNumParameters() && rows.size() < 50; ++i)
        rows.add (i);

    std::atomic<bool> running { true };
    std::atomic<double> worstPosted { 0 };
    std::atomic<int> posted { 0 };

    // Posted calls measure how long the message thread keeps a message waiting.
    std::thread poster ([&]
    {
        while (running)
        {
            const double sent = now();
            ++posted;
            MessageManager::callAsync ([sent, &worstPosted]
            {
                const double waited = now() - sent;

                if (waited > worstPosted.load())
                    worstPosted = waited;
            });
            Thread::sleep (5);
        }
    });

    double worstTick = 0;
    long ticks = 0;

    for (auto _ : state)
    {
        const double start = now();
        double nextBank = start;

        while (now() - start < seconds)
        {
            // A bank restore keeps the wire busy the whole run.
            if (now() >= nextBank)
            {
                processor.sendMidiMessage (bank());
                nextBank = now() + 15.0;
            }

            const double tickStart = now();

            // Each parameter sweeps up and down once in 20 s: about what the
            // wire carries for 50 of them, with the banks on top.
            for (int r = 0; r < rows.size(); ++r)
            {
                const double phase = std::fmod ((double) ticks / 20000.0 + r / 50.0, 1.0);
                processor.setParameter (rows[r], (float) (phase < 0.5 ? 2.0 * phase : 2.0 - 2.0 * phase));
            }

            worstTick = jmax (worstTick, now() - tickStart);
            ++ticks;

            // The rest of the millisecond serves the message queue.
            const double rest = 0.001 - (now() - tickStart);
            MessageManager::getInstance()->runDispatchLoopUntil (jmax (0, (int) std::lround (rest * 1000.0)));
        }

        state.SetIterationTime (now() - start);
    }

    running = false;
    poster.join();
    MessageManager::getInstance()->runDispatchLoopUntil (50);

    state.counters["seconds"] = seconds;
    state.counters["ticks"] = (double) ticks;
    state.counters["worst_tick_ms"] = worstTick * 1000.0;
    state.counters["worst_posted_ms"] = worstPosted.load() * 1000.0;
    state.counters["queue_full"] = processor.getNumDroppedOutgoingMessages();
    state.counters["dropped_events"] = rig.bridge.getNumDropped();
}
BENCHMARK (MessageThreadUnderAutomation)->Iterations (1)->UseManualTime()->Unit (benchmark::kSecond);
