// Benchmarks of the preset library: listing a large folder into the preset
// table, searching it as the user types, and the natural sort of names.
#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include "PresetsDisplay.h"
#include "PresetFileRules.h"
#include "SysexReader.h"
#include "TestHome.h"
#include <filesystem>
#include <fstream>

using namespace juce;

namespace
{
    constexpr int numPresets = 10000;

    // One folder of 10,000 presets, written once per run.
    File getLargeFolder()
    {
        static const File folder = []
        {
            auto f = TestHome::getHome().getChildFile ("bench-library");
            f.deleteRecursively();
            f.createDirectory();
            const char* words[] = { "Bass", "Lead", "Pad", "Keys", "Brass", "Sweep", "Pluck", "Drone" };

            for (int i = 0; i < numPresets; ++i)
            {
                SysexReader preset;
                preset.setPresetName (String (words[i % 8]) + " " + String (i));
                preset.setPresetCategory (i % 32);
                preset.writePresetToFile (f.getChildFile ("Preset " + String (i) + ".syx"));
            }

            return f;
        }();

        return folder;
    }
}

// What the standard library takes to list the folder and read every file.
static void ReadLargeFolderRaw (benchmark::State& state)
{
    const auto path = getLargeFolder().getFullPathName().toStdString();

    for (auto _ : state)
    {
        size_t total = 0;

        for (auto& entry : std::filesystem::directory_iterator (path))
        {
            std::ifstream in (entry.path(), std::ios::binary);
            char buffer[SysexReader::presetImageSize];
            in.read (buffer, sizeof (buffer));
            total += (size_t) in.gcount();
        }

        benchmark::DoNotOptimize (total);
    }
}
BENCHMARK (ReadLargeFolderRaw)->Unit (benchmark::kMillisecond);

static void ListLargeFolderIntoTable (benchmark::State& state)
{
    PresetsDisplay table (nullptr);
    const auto folder = getLargeFolder();

    for (auto _ : state)
    {
        table.loadData (folder);
        benchmark::DoNotOptimize (table.getNumRows());
    }

    state.counters["rows"] = table.getNumRows();
}
BENCHMARK (ListLargeFolderIntoTable)->Unit (benchmark::kMillisecond);

// One keystroke: the search text grows by one letter and the rows follow.
static void SearchLargeTableKeystroke (benchmark::State& state)
{
    PresetsDisplay table (nullptr);
    table.loadData (getLargeFolder());
    const StringArray texts { "b", "ba", "bas", "bass", "bass 1" };
    int i = 0;

    for (auto _ : state)
    {
        table.applySearch (texts[i++ % texts.size()]);
        benchmark::DoNotOptimize (table.getNumRows());
    }
}
BENCHMARK (SearchLargeTableKeystroke)->Unit (benchmark::kMillisecond);

static void NaturalSortOfNames (benchmark::State& state)
{
    PresetsDisplay table (nullptr);
    table.loadData (getLargeFolder());

    for (auto _ : state)
    {
        table.sortOrderChanged (2, (state.iterations() & 1) == 0);
        benchmark::DoNotOptimize (table.getNumRows());
    }
}
BENCHMARK (NaturalSortOfNames)->Unit (benchmark::kMillisecond);
