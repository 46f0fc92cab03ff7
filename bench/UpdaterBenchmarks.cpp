// Benchmarks of the firmware updater: checking an archive's digests, the
// paced sender's real pacing against its pause formula, and the cost of an
// updater left waiting for an instrument.
#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include "FirmwareUpdater.h"
#include "SysexSender.h"
#include "AlsaErrorLog.h"
#include "UpdaterBinaryData.h"
#include "UpdaterLog.h"
#include <sys/resource.h>
#include <juce_cryptography/juce_cryptography.h>

using namespace juce;

namespace
{
    // An image of System Exclusive messages of 256 bytes.
    MemoryBlock image (size_t bytes)
    {
        MemoryBlock data (bytes, false);
        auto* b = static_cast<uint8*> (data.getData());
        Random random (1);

        for (size_t i = 0; i < bytes; ++i)
            b[i] = (uint8) random.nextInt (128);

        for (size_t start = 0; start < bytes; start += 256)
        {
            b[start] = 0xF0;
            b[jmin (bytes, start + 256) - 1] = 0xF7;
        }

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

namespace
{
    double cpuSeconds()
    {
        rusage usage {};
        getrusage (RUSAGE_SELF, &usage);
        return (double) usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6
             + (double) usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
    }
}

// The updater left running for 10 s with the system's real MIDI ports: on a
// computer without any (or without the sequencer) it polls for the
// instrument. "cpu_percent" is the share of one core the whole process used;
// "alsa_log_lines" the log lines the MIDI library's errors left.
static void IdleUpdaterWithoutPorts (benchmark::State& state)
{
    const auto home = File::getSpecialLocation (File::tempDirectory).getNonexistentChildFile ("dulox-bench-", {});
    home.createDirectory();
    // The log goes into a home of its own, removed afterwards.
    const auto previousHome = SystemStats::getEnvironmentVariable ("HOME", {});
    const auto previousConfig = SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {});
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    setenv ("XDG_CONFIG_HOME", home.getChildFile (".config").getFullPathName().toRawUTF8(), 1);
    UpdaterLog::create ("Dulox");
    AlsaErrorLog::install();

    double percent = 0;

    for (auto _ : state)
    {
        const auto definitions = BoundedXml::parse (UpdaterData::StateMachines_xml, (size_t) UpdaterData::StateMachines_xmlSize,
                                                    FirmwareUpdater::definitionsLimits);
        FirmwareUpdater updater ("Dulox", definitions.root.get(), {}, nullptr);
        const auto cpuBefore = cpuSeconds();
        const auto start = Time::getMillisecondCounterHiRes();
        updater.startThread();
        // No window: the runner needs no message thread while no port can
        // be opened (pumping here would itself spin every millisecond).
        Thread::sleep (10000);
        percent = (cpuSeconds() - cpuBefore) * 100000.0 / (Time::getMillisecondCounterHiRes() - start);
        updater.stopThread (5000);
    }

    AlsaErrorLog::uninstall();
    const auto log = UpdaterLog::fileFor ("Dulox").loadFileAsString();
    UpdaterLog::release();
    setenv ("HOME", previousHome.toRawUTF8(), 1);

    if (previousConfig.isEmpty())
        unsetenv ("XDG_CONFIG_HOME");
    else
        setenv ("XDG_CONFIG_HOME", previousConfig.toRawUTF8(), 1);

    home.deleteRecursively();

    state.counters["cpu_percent"] = percent;
    StringArray alsaLines;

    for (auto& line : StringArray::fromLines (log))
        if (line.contains ("ALSA"))
            alsaLines.add (line.fromFirstOccurrenceOf ("ALSA", true, false));

    state.counters["alsa_log_lines"] = alsaLines.size();
    state.SetLabel (alsaLines.joinIntoString (" | ").toStdString());
}
BENCHMARK (IdleUpdaterWithoutPorts)->Iterations (1)->Unit (benchmark::kMillisecond);

int main (int argc, char** argv)
{
    ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
