// The audio callback: a 512-sample stereo block carrying 16 MIDI events from
// the host, with the host-MIDI echo off and on.
#include <benchmark/benchmark.h>
#include "PluginProcessor.h"
#include "TestHome.h"

using namespace juce;

namespace
{
    // Counts the bytes of each message instead of sending it anywhere.
    struct DiscardingOutput final : MidiOutputPort
    {
        void sendMessageNow (const MidiMessage& m) override { bytes += m.getRawDataSize(); }
        std::atomic<int64> bytes { 0 };
    };

    struct IdleInput final : MidiInputPort
    {
        void start() override {}
        void stop() override {}
    };

    struct DiscardingPorts final : MidiPortBackend
    {
        StringArray getInputNames() override  { return { "Orvo Dulox" }; }
        StringArray getOutputNames() override { return { "Orvo Dulox" }; }
        // Whatever index is asked for, the backend opens an idle input or a discarding output.
        std::unique_ptr<MidiInputPort> openInput (int, MidiInputCallback*) override { return std::make_unique<IdleInput>(); }
        std::unique_ptr<MidiOutputPort> openOutput (int) override { return std::make_unique<DiscardingOutput>(); }
    };

    void processBlockWithHostMidi (benchmark::State& state, bool echo)
    {
        TestHome::wipeConfig();
        // The factory is in place only while the processor is built, so its ports are these
        // discarding ones; it is cleared straight afterwards.
        MidiPortBackend::setFactory ([] { return std::make_unique<DiscardingPorts>(); });
        PluginAudioProcessor processor;
        MidiPortBackend::setFactory (nullptr);

        // The echo preference is set before prepareToPlay.
        processor.preferences->setValue ("EchoMIDIFromHost", echo);
        processor.prepareToPlay (44100.0, 512);

        AudioBuffer<float> audio (2, 512);
        audio.clear();
        MidiBuffer midi;

        // Even i gives a note-on and odd i gives the matching note-off, 32 samples apart: i=0 is
        // note 48 on at 0 and i=1 is note 48 off at 32, up to i=15 at 480, all inside the
        // 512-sample block.
        for (int i = 0; i < 16; ++i)
            midi.addEvent (i % 2 == 0 ? MidiMessage::noteOn (1, 48 + i, (uint8) 100)
                                      : MidiMessage::noteOff (1, 47 + i), i * 32);

        for (auto _ : state)
        {
            processor.processBlock (audio, midi);
            benchmark::DoNotOptimize (audio.getReadPointer (0));
        }

        // Items are MIDI events, so the reported rate is per event.
        state.SetItemsProcessed (state.iterations() * 16);
    }
}

static void ProcessBlockEchoOff (benchmark::State& state) { processBlockWithHostMidi (state, false); }
BENCHMARK (ProcessBlockEchoOff);

static void ProcessBlockEchoOn (benchmark::State& state)  { processBlockWithHostMidi (state, true); }
BENCHMARK (ProcessBlockEchoOn);
