// Benchmarks of the processor's core: the preset codec, the parameter table
// and the processor's start-up.
#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include "PluginProcessor.h"
#include "SysexReader.h"
#include "OrvoParametersManager.h"
#include "TestHome.h"
#include "BinaryData.h"

using namespace juce;

static void BuildPresetImage (benchmark::State& state)
{
    SysexReader reader;
    reader.setPresetName ("Bench Preset");

    for (auto _ : state)
    {
        reader.preset[40] = (uint16) (reader.preset[40] + 1);
        reader.fillMemoryFromPreset();
        benchmark::DoNotOptimize (reader.getImage().getData());
    }
}
BENCHMARK (BuildPresetImage);

static void DecodePresetImage (benchmark::State& state)
{
    SysexReader source;
    source.setPresetName ("Bench Preset");
    source.fillMemoryFromPreset();
    const auto image = source.getImage();
    SysexReader reader;

    for (auto _ : state)
    {
        reader.fillPresetFromMemory (image);
        benchmark::DoNotOptimize (reader.preset.data());
    }
}
BENCHMARK (DecodePresetImage);

static void ParseParameterTable (benchmark::State& state)
{
    for (auto _ : state)
    {
        OrvoParametersManager table (BinaryData::PARAMETERS_csv, BinaryData::PARAMETERS_csvSize);
        benchmark::DoNotOptimize (table.getNumParameters());
    }
}
BENCHMARK (ParseParameterTable)->Unit (benchmark::kMicrosecond);

static void ConstructProcessorWithExistingDataFolder (benchmark::State& state)
{
    TestHome::wipeConfig();
    { PluginAudioProcessor warmUp; }

    for (auto _ : state)
    {
        PluginAudioProcessor processor;
        benchmark::DoNotOptimize (processor.instanceId);
    }
}
BENCHMARK (ConstructProcessorWithExistingDataFolder)->Unit (benchmark::kMillisecond);

static void FirstStartUnpackingFactoryPresets (benchmark::State& state)
{
    for (auto _ : state)
    {
        state.PauseTiming();
        TestHome::wipeConfig();
        state.ResumeTiming();

        PluginAudioProcessor processor;
        benchmark::DoNotOptimize (processor.instanceId);
    }
}
BENCHMARK (FirstStartUnpackingFactoryPresets)->Unit (benchmark::kMillisecond);

int main (int argc, char** argv)
{
    TestHome::setUp();
    int result = 0;

    {
        ScopedJuceInitialiser_GUI juce;
        benchmark::Initialize (&argc, argv);

        if (benchmark::ReportUnrecognizedArguments (argc, argv))
            result = 1;
        else
            benchmark::RunSpecifiedBenchmarks();

        benchmark::Shutdown();
    }

    TestHome::tearDown();
    return result;
}
