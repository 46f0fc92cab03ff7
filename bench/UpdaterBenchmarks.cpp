// Benchmarks of the firmware updater: checking an archive's digests, and the
// paced sender's real pacing against its pause formula.
#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include "FirmwareUpdater.h"
#include "SysexSender.h"
#include <juce_cryptography/juce_cryptography.h>

using namespace juce;

namespace
{
    MemoryBlock image (size_t bytes)
    {
        MemoryBlock data (bytes, false);
        Random random (1);

        for (size_t i = 0; i < bytes; ++i)
            static_cast<uint8*> (data.getData())[i] = (uint8) random.nextInt (128);

        return data;
    }

    MemoryBlock archiveOf (const MemoryBlock& firmware)
    {
        const String listing = SHA256 (firmware).toHexString() + "  dulox-fw-1.0.0.syx\n";
        ZipFile::Builder builder;
        builder.addEntry (new MemoryInputStream (firmware, true), 9, "dulox-fw-1.0.0.syx", Time::getCurrentTime());
        builder.addEntry (new MemoryInputStream (listing.toRawUTF8(), listing.getNumBytesAsUTF8(), true), 9, "dulox-fw-1.0.0.sha", Time::getCurrentTime());

        MemoryOutputStream out;
        builder.writeToStream (out, nullptr);
        return out.getMemoryBlock();
    }

    struct NullOutput final : MidiOutputPort
    {
        void sendMessageNow (const MidiMessage&) override {}
    };
}

// The start-up check of one archive holding a 1 MB image.
static void CheckArchiveOf1MB (benchmark::State& state)
{
    const auto archive = archiveOf (image (1024 * 1024));

    for (auto _ : state)
    {
        MemoryInputStream in (archive, false);
        benchmark::DoNotOptimize (FirmwareUpdater::checkFirmwareFile (in));
    }

    state.SetBytesProcessed ((int64_t) state.iterations() * 1024 * 1024);
}
BENCHMARK (CheckArchiveOf1MB)->Unit (benchmark::kMillisecond);

// Sends a 100 KB image at real pace; "ratio" is the time taken over the sum
// of the formula's pauses (1.0 is exact).
static void SenderPacingOf100KB (benchmark::State& state)
{
    const auto firmware = image (100 * 1024);
    double expected = 0;

    for (auto n : SysexSender::packetsFor ((int) firmware.getSize(), 256, 0))
        expected += SysexSender::pauseFor (n, 0.082f);

    double ratio = 0;

    for (auto _ : state)
    {
        NullOutput output;
        SysexSender sender (&output, &firmware, 256, 0.082f, 0);
        const auto start = Time::getMillisecondCounterHiRes();
        sender.startThread();

        while (! sender.isFinished())
            Thread::sleep (1);

        ratio = (Time::getMillisecondCounterHiRes() - start) / expected;
    }

    state.counters["ratio"] = ratio;
    state.counters["formula_ms"] = expected;
}
BENCHMARK (SenderPacingOf100KB)->Iterations (1)->Unit (benchmark::kMillisecond);

int main (int argc, char** argv)
{
    ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
