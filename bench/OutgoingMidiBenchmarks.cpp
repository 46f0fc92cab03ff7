// The audio thread while a 46,625-byte bank dump is on a slow wire: host
// automation (setParameter) and the audio callback with the host-MIDI echo
// on. Each of 10,000 calls is timed on its own thread (not the message
// thread); the counters give the median and the worst call in microseconds.
#include <benchmark/benchmark.h>
#include "PluginProcessor.h"
#include "TestHome.h"
#include <thread>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>

using namespace juce;

namespace
{
    struct HeldWire
    {
        WaitableEvent dumpStarted, release { true };
    };

    // Every message takes the time it would at 31,250 baud (320 µs per
    // byte); the bank dump stays on the wire until the measurement ends.
    struct SlowOutput final : MidiOutputPort
    {
        explicit SlowOutput (std::shared_ptr<HeldWire> w) : wire (std::move (w)) {}

        void sendMessageNow (const MidiMessage& m) override
        {
            if (m.getRawDataSize() > 1000)
            {
                wire->dumpStarted.signal();
                wire->release.wait (-1);
                return;
            }

            std::this_thread::sleep_for (std::chrono::microseconds (320 * m.getRawDataSize()));
        }

        std::shared_ptr<HeldWire> wire;
    };

    struct IdleInput final : MidiInputPort
    {
        void start() override {}
        void stop() override {}
    };

    struct SlowPorts final : MidiPortBackend
    {
        explicit SlowPorts (std::shared_ptr<HeldWire> w) : wire (std::move (w)) {}
        StringArray getInputNames() override  { return { "Orvo Dulox" }; }
        StringArray getOutputNames() override { return { "Orvo Dulox" }; }
        std::unique_ptr<MidiInputPort> openInput (int, MidiInputCallback*) override { return std::make_unique<IdleInput>(); }
        std::unique_ptr<MidiOutputPort> openOutput (int) override { return std::make_unique<SlowOutput> (wire); }
        std::shared_ptr<HeldWire> wire;
    };

    void audioThreadDuringBankDump (benchmark::State& state, bool processBlockCalls)
    {
        constexpr int calls = 10000;

        TestHome::wipeConfig();
        auto wire = std::make_shared<HeldWire>();
        MidiPortBackend::setFactory ([wire] { return std::make_unique<SlowPorts> (wire); });
        PluginAudioProcessor processor;
        MidiPortBackend::setFactory (nullptr);

        processor.preferences->setValue ("EchoMIDIFromHost", true);
        processor.prepareToPlay (44100.0, 512);
        const int row = processor.parametersManager.getParameterIDFromName ("FilterVelocitySens");

        std::vector<uint8> dump (46625, 0x11);
        dump.front() = 0xF0;
        dump.back() = 0xF7;
        std::thread library ([&] { processor.sendMidiMessage (MidiMessage (dump.data(), (int) dump.size())); });
        wire->dumpStarted.wait (-1);

        AudioBuffer<float> audio (2, 512);
        audio.clear();
        MidiBuffer midi;
        midi.addEvent (MidiMessage::noteOn (1, 60, (uint8) 100), 0);
        midi.addEvent (MidiMessage::noteOff (1, 60), 256);

        std::vector<double> micros ((size_t) calls);

        // Context switches of the calling thread: a voluntary one means a call
        // waited (a lock, a sleep); an involuntary one is the scheduler taking
        // the core away, which says nothing about the code.
        long waits = 0, preemptions = 0, pageFaults = 0;
        bool realTimeGranted = false;

        for (auto _ : state)
        {
            std::thread audioThread ([&]
            {
                // A host runs its audio thread at real-time priority, above
                // the sender's; where that is not allowed the figure says so.
                sched_param realTime {};
                realTime.sched_priority = 50;
                realTimeGranted = pthread_setschedparam (pthread_self(), SCHED_FIFO, &realTime) == 0;

                rusage before {}, after {};
                getrusage (RUSAGE_THREAD, &before);

                for (int i = 0; i < calls; ++i)
                {
                    const auto start = std::chrono::steady_clock::now();

                    if (processBlockCalls)
                        processor.processBlock (audio, midi);
                    else
                        processor.setParameter (row, (float) (i % 128) / 127.0f);

                    micros[(size_t) i] = std::chrono::duration<double, std::micro> (std::chrono::steady_clock::now() - start).count();
                }

                getrusage (RUSAGE_THREAD, &after);
                waits = after.ru_nvcsw - before.ru_nvcsw;
                preemptions = after.ru_nivcsw - before.ru_nivcsw;
                pageFaults = after.ru_minflt - before.ru_minflt + after.ru_majflt - before.ru_majflt;
            });

            audioThread.join();

            double total = 0;

            for (auto m : micros)
                total += m;

            state.SetIterationTime (total / 1.0e6);
        }

        wire->release.signal();
        library.join();

        std::sort (micros.begin(), micros.end());
        state.counters["median_us"] = micros[micros.size() / 2];
        state.counters["worst_us"] = micros.back();
        state.counters["calls"] = calls;
        state.counters["queue_full"] = processor.getNumDroppedOutgoingMessages();
        state.counters["waits"] = (double) waits;
        state.counters["preemptions"] = (double) preemptions;
        state.counters["page_faults"] = (double) pageFaults;
        state.counters["real_time"] = realTimeGranted ? 1 : 0;
    }
}

static void SetParameterDuringBankDump (benchmark::State& state) { audioThreadDuringBankDump (state, false); }
BENCHMARK (SetParameterDuringBankDump)->Iterations (1)->UseManualTime()->Unit (benchmark::kMicrosecond);

static void ProcessBlockEchoDuringBankDump (benchmark::State& state) { audioThreadDuringBankDump (state, true); }
BENCHMARK (ProcessBlockEchoDuringBankDump)->Iterations (1)->UseManualTime()->Unit (benchmark::kMicrosecond);
