// Benchmarks of the processor's core: the preset codec, the parameter table,
// the reader of the data folder's files and the processor's start-up.
#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include "PluginProcessor.h"
#include "SysexReader.h"
#include "OrvoParametersManager.h"
#include "BoundedXml.h"
#include "PreferencesFile.h"
#include "TestHome.h"
#include "FirstInProcess.h"
#include "BinaryData.h"

using namespace juce;

static void BuildPresetImage (benchmark::State& state)
{
    SysexReader reader;
    reader.setPresetName ("Bench Preset");

    for (auto _ : state)
    {
        // Bumping one preset value each pass gives every encoding a changed input; the uint16 cast
        // wraps it from 65535 back to 0.
        reader.preset[40] = (uint16) (reader.preset[40] + 1);
        reader.fillMemoryFromPreset();
        benchmark::DoNotOptimize (reader.getImage().getData());
    }
}
BENCHMARK (BuildPresetImage);

static void DecodePresetImage (benchmark::State& state)
{
    // The image is built once before timing, so each pass times only the decoding of that same
    // image into a second reader, and the source stays untouched.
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
        // The table is built and destroyed inside the loop, so each pass times a full parse of the
        // embedded CSV plus the table's destruction.
        OrvoParametersManager table (BinaryData::PARAMETERS_csv, BinaryData::PARAMETERS_csvSize);
        benchmark::DoNotOptimize (table.getNumParameters());
    }
}
BENCHMARK (ParseParameterTable)->Unit (benchmark::kMicrosecond);

// A preferences file holding a text with a long run of pasted control
// characters (vertical tabs), read as at start: the time grows with the
// file's length.
static void ReadPreferencesWithControlCharacterRun (benchmark::State& state)
{
    // The attribute value is state.range (0) vertical tabs inside a fixed preferences element, so
    // at 25000 the text is 25000 characters plus the markup; each registered argument doubles the
    // one before.
    const auto text = "<PROPERTIES><VALUE name=\"shareBody\" val=\"" + std::string ((size_t) state.range (0), '\v') + "\"/></PROPERTIES>";
    const BoundedXml::Limits limits { PreferencesFile::maxFileSize, PreferencesFile::maxFileDepth };

    for (auto _ : state)
    {
        auto reading = BoundedXml::parse (text.data(), text.size(), limits);
        benchmark::DoNotOptimize (reading.root.get());
    }

    // The run length is the N that Complexity() fits across the four arguments; bytes processed is
    // iterations times the whole text's length, reported as a rate.
    state.SetComplexityN (state.range (0));
    state.SetBytesProcessed ((int64_t) state.iterations() * (int64_t) text.size());
}
BENCHMARK (ReadPreferencesWithControlCharacterRun)->Arg (25000)->Arg (50000)->Arg (100000)->Arg (200000)->Unit (benchmark::kMillisecond)->Complexity();

static void ConstructProcessorWithExistingDataFolder (benchmark::State& state)
{
    // The config is wiped and one processor built and dropped before timing, so a first start's
    // one-off work stays out of the loop and each timed construction meets what the warm-up left.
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
        // The wipe runs with the timer paused, so each timed construction starts from an empty
        // config without the wipe's own cost.
        state.PauseTiming();
        TestHome::wipeConfig();
        state.ResumeTiming();

        PluginAudioProcessor processor;
        benchmark::DoNotOptimize (processor.instanceId);
    }
}
BENCHMARK (FirstStartUnpackingFactoryPresets)->Unit (benchmark::kMillisecond);

//==============================================================================
// A port backend whose output only counts what it is handed.
namespace
{
    // Adds each message's raw size to a counter held by reference, which must outlive the port.
    struct CountingOutput final : MidiOutputPort
    {
        explicit CountingOutput (std::atomic<int64>& b) : bytes (b) {}
        void sendMessageNow (const MidiMessage& m) override { bytes += m.getRawDataSize(); }
        std::atomic<int64>& bytes;
    };

    struct NoInput final : MidiInputPort
    {
        void start() override {}
        void stop() override {}
    };

    struct CountingPorts final : MidiPortBackend
    {
        explicit CountingPorts (std::atomic<int64>& b) : bytes (b) {}
        StringArray getInputNames() override  { return { "Orvo Dulox" }; }
        StringArray getOutputNames() override { return { "Orvo Dulox" }; }
        std::unique_ptr<MidiInputPort> openInput (int, MidiInputCallback*) override { return std::make_unique<NoInput>(); }
        std::unique_ptr<MidiOutputPort> openOutput (int) override { return std::make_unique<CountingOutput> (bytes); }
        std::atomic<int64>& bytes;
    };

    // Shared by every processor made through makeConnectedProcessor; SetParameterToPort reads it
    // and resets it to zero.
    std::atomic<int64> bytesSent { 0 };

    std::unique_ptr<PluginAudioProcessor> makeConnectedProcessor()
    {
        // The factory is set only around the construction and cleared right after, so this
        // processor gets counting ports while the setting does not stay in place for later code.
        MidiPortBackend::setFactory ([] { return std::make_unique<CountingPorts> (bytesSent); });
        auto processor = std::make_unique<PluginAudioProcessor>();
        MidiPortBackend::setFactory (nullptr);
        return processor;
    }
}

// One host change of the cutoff (a 14-bit pair) down to the bytes the port gets.
static void SetParameterToPort (benchmark::State& state)
{
    TestHome::wipeConfig();
    auto processor = makeConnectedProcessor();
    float value = 0.0f;

    for (auto _ : state)
    {
        // Steps by 1/4096 from 0 up to exactly 1.0, a power-of-two step that adds without
        // rounding, then returns to 0, so each cycle sends 4097 values.
        value = value >= 1.0f ? 0.0f : value + 1.0f / 4096.0f;
        processor->setParameter (16, value);
    }

    // Divides every byte the ports counted since the last reset, including any sent while the
    // processor was built, by the iterations: 3000 bytes over 1000 calls gives 3.
    state.counters["bytes/change"] = benchmark::Counter ((double) bytesSent.exchange (0) / (double) state.iterations());
}
BENCHMARK (SetParameterToPort);

// A burst of 1000 changes spread over every parameter.
static void SetParameterBurstOf1000 (benchmark::State& state)
{
    TestHome::wipeConfig();
    auto processor = makeConnectedProcessor();
    const int numParameters = processor->getNumParameters();
    int round = 0;

    for (auto _ : state)
    {
        ++round;

        // Indices cycle over every parameter, so numParameters must be above zero; values are
        // 0..999 over 999, within [0, 1], and round shifts them each pass: round 1 gives 11/999 at
        // i 0 and 48/999 at i 1.
        for (int i = 0; i < 1000; ++i)
            processor->setParameter (i % numParameters, (float) ((i * 37 + round * 11) % 1000) / 999.0f);
    }

    state.SetItemsProcessed (state.iterations() * 1000);
}
BENCHMARK (SetParameterBurstOf1000)->Unit (benchmark::kMicrosecond);

double measureFirstThreePages();
double measureFirstThreePagesDesktopReady();

int main (int argc, char** argv)
{
    TestHome::setUp();
    int result = 0;

    {
        ScopedJuceInitialiser_GUI juce;

        // Checked before benchmark::Initialize: a child started with --measure-first=<name> runs
        // that one measurement and ends with 0, and an unknown name also ends with 0 after
        // printing it.
        if (FirstInProcess::runIfAsked (argc, argv, { { "pages", measureFirstThreePages },
                                                      { "pages-desktop-ready", measureFirstThreePagesDesktopReady } }))
        {
            TestHome::tearDown();
            return 0;
        }

        benchmark::Initialize (&argc, argv);

        // Initialize removes the flags it knows; any left over are reported and the program
        // returns 1 without running benchmarks.
        if (benchmark::ReportUnrecognizedArguments (argc, argv))
            result = 1;
        else
            benchmark::RunSpecifiedBenchmarks();

        benchmark::Shutdown();
    }

    TestHome::tearDown();
    return result;
}
