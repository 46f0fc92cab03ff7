// Benchmarks of the sound pages: building the three pages (the first time in
// a process, again once the backgrounds were let go, and while another
// editor's pages hold them) and painting a whole page.
#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include "PluginProcessor.h"
#include "PanelMain.h"
#include "PanelUnderTheWood.h"
#include "PanelExtended.h"
#include "FirstInProcess.h"

using namespace juce;

namespace
{
    struct ThreePages
    {
        explicit ThreePages (PluginAudioProcessor* processor)
            : underTheWood (processor), extended (processor), main (processor) {}

        PanelUnderTheWood underTheWood;
        PanelExtended extended;
        PanelMain main;
    };
}

static double timeFirstThreePages (PluginAudioProcessor& processor)
{
    const auto start = Time::getMillisecondCounterHiRes();
    {
        ThreePages pages (&processor);
        benchmark::DoNotOptimize (&pages);
    }
    return Time::getMillisecondCounterHiRes() - start;
}

// The first three pages of a process, built right after its processor: the
// pictures and fonts are met for the first time (each repetition is a fresh
// process; the knob pictures decode in the background meanwhile).
double measureFirstThreePages()
{
    PluginAudioProcessor processor;
    return timeFirstThreePages (processor);
}
DULOX_FIRST_IN_PROCESS (ConstructThreePagesFirstInProcess, "pages");

// The same with the framework's desktop object made before timing. Made for
// the first time, it asks the desktop session for its theme; where no
// session answers (no display, or no settings daemon, as on a build machine)
// it runs "gsettings" and waits up to 200 ms for it, whatever the program.
double measureFirstThreePagesDesktopReady()
{
    PluginAudioProcessor processor;
    Desktop::getInstance();
    return timeFirstThreePages (processor);
}
DULOX_FIRST_IN_PROCESS (ConstructThreePagesFirstInProcessDesktopReady, "pages-desktop-ready");

// The page backgrounds are decoded anew each time.
static void ConstructThreePagesDecodingAgain (benchmark::State& state)
{
    PluginAudioProcessor processor;

    for (auto _ : state)
    {
        state.PauseTiming();
        ImageCache::releaseUnusedImages();
        state.ResumeTiming();

        ThreePages pages (&processor);
        benchmark::DoNotOptimize (&pages);
    }
}
BENCHMARK (ConstructThreePagesDecodingAgain)->Iterations (5)->Unit (benchmark::kMillisecond);

// Another editor's pages hold the decoded pictures, which the new pages share.
static void ConstructThreePagesWarm (benchmark::State& state)
{
    PluginAudioProcessor processor;
    ThreePages otherEditor (&processor);

    for (auto _ : state)
    {
        ThreePages pages (&processor);
        benchmark::DoNotOptimize (&pages);
    }
}
BENCHMARK (ConstructThreePagesWarm)->Unit (benchmark::kMillisecond);

template <typename Page>
static void PaintWholePage (benchmark::State& state)
{
    PluginAudioProcessor processor;
    Page page (&processor);
    page.setBounds (0, 0, 880, 544);
    page.applyLookAndFeel();
    Image image (Image::ARGB, 880, 544, true);

    for (auto _ : state)
    {
        Graphics g (image);
        page.paintEntireComponent (g, false);
        benchmark::DoNotOptimize (image.getPixelData());
    }
}
BENCHMARK_TEMPLATE (PaintWholePage, PanelMain)->Unit (benchmark::kMicrosecond);
BENCHMARK_TEMPLATE (PaintWholePage, PanelUnderTheWood)->Unit (benchmark::kMicrosecond);
BENCHMARK_TEMPLATE (PaintWholePage, PanelExtended)->Unit (benchmark::kMicrosecond);
