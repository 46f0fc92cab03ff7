// Benchmarks of the sound pages: building the three pages (with their
// pictures decoded for the first time, and again while another editor's pages
// hold them) and painting a whole page.
#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include "PluginProcessor.h"
#include "PanelMain.h"
#include "PanelUnderTheWood.h"
#include "PanelExtended.h"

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

// The pictures are decoded anew each time: what the first editor of a
// process pays. The first run also pays for touching the decoded pictures'
// fresh memory; later runs show the decoding alone.
static void ConstructThreePagesDecodingPictures (benchmark::State& state)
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
BENCHMARK (ConstructThreePagesDecodingPictures)->Name ("ConstructThreePagesFirstInProcess")->Iterations (1)->Unit (benchmark::kMillisecond);
BENCHMARK (ConstructThreePagesDecodingPictures)->Name ("ConstructThreePagesDecodingAgain")->Iterations (5)->Unit (benchmark::kMillisecond);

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
