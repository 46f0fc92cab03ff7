// Benchmarks of the editor window: opening it (constructor to first paint),
// one idle tick of its 50 ms poll, and a refresh of the visible page after
// every parameter changed.
#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include "PluginProcessor.h"
#include "PluginAudioProcessorEditor.h"
#include "TestHome.h"
#include "FirstInProcess.h"

using namespace juce;

namespace
{
    std::unique_ptr<PluginAudioProcessor> processor;

    PluginAudioProcessorEditor* openAndPaint()
    {
        auto* editor = static_cast<PluginAudioProcessorEditor*> (processor->createEditor());
        Image image (Image::ARGB, editor->getWidth(), editor->getHeight(), true);
        Graphics g (image);
        editor->paintEntireComponent (g, true);
        return editor;
    }
}

// The first editor of a process, opened as soon as its processor exists (a
// host usually leaves more time): from the editor's constructor to its first
// paint. Each repetition is a fresh process.
static double measureFirstEditorOpen()
{
    const auto start = Time::getMillisecondCounterHiRes();
    std::unique_ptr<PluginAudioProcessorEditor> editor (openAndPaint());
    return Time::getMillisecondCounterHiRes() - start;
}
DULOX_FIRST_IN_PROCESS (EditorOpenFirstInProcess, "editor");

// The same with the framework's desktop object made before timing (see the
// page benchmarks: made first, it may wait up to 200 ms for "gsettings").
static double measureFirstEditorOpenDesktopReady()
{
    Desktop::getInstance();
    return measureFirstEditorOpen();
}
DULOX_FIRST_IN_PROCESS (EditorOpenFirstInProcessDesktopReady, "editor-desktop-ready");

static void EditorOpenWarm (benchmark::State& state)
{
    for (auto _ : state)
        delete openAndPaint();
}
BENCHMARK (EditorOpenWarm)->Unit (benchmark::kMillisecond);

static void EditorIdlePollTick (benchmark::State& state)
{
    std::unique_ptr<PluginAudioProcessorEditor> editor (openAndPaint());

    // Past the start-up ticks and the one-off port check.
    for (int i = 0; i < 40; ++i)
        editor->timerCallback (PluginAudioProcessorEditor::pollTimer);

    for (auto _ : state)
        editor->timerCallback (PluginAudioProcessorEditor::pollTimer);
}
BENCHMARK (EditorIdlePollTick)->Unit (benchmark::kMicrosecond);

static void EditorRefreshAfterEveryParameterChanged (benchmark::State& state)
{
    std::unique_ptr<PluginAudioProcessorEditor> editor (openAndPaint());
    editor->switchEditorPanel (0);
    const int count = processor->parametersManager.getNumParameters();
    float v = 0.0f;

    for (auto _ : state)
    {
        state.PauseTiming();
        v = v > 0.5f ? 0.1f : 0.9f;

        for (int i = 0; i < count; ++i)
            processor->setParameter (i, v);

        state.ResumeTiming();
        editor->updateParametersFromFilter();
    }
}
BENCHMARK (EditorRefreshAfterEveryParameterChanged)->Unit (benchmark::kMillisecond);

int main (int argc, char** argv)
{
    TestHome::setUp();
    PluginAudioProcessorEditor::setPresencePipeName ("dulox-bench-" + String (Random::getSystemRandom().nextInt64()));

    {
        ScopedJuceInitialiser_GUI juce;
        processor = std::make_unique<PluginAudioProcessor>();

        if (FirstInProcess::runIfAsked (argc, argv, { { "editor", measureFirstEditorOpen },
                                                      { "editor-desktop-ready", measureFirstEditorOpenDesktopReady } }))
        {
            processor.reset();
            TestHome::tearDown();
            return 0;
        }

        benchmark::Initialize (&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        processor.reset();
    }

    TestHome::tearDown();
    return 0;
}
