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
        // A function-local static: the lambda runs on the first call only, deleting, recreating
        // and filling the folder; e.g. i 9 writes "Preset 9.syx" named "Lead 9" in category 9.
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

        // Reads up to presetImageSize bytes of each file into a stack buffer; gcount adds what was
        // actually read, so a shorter file adds its own length.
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
        // Each pass reloads the whole folder into the same table; the rows counter reports the
        // last load.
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
        // The five texts cycle, so four passes in five narrow the search by a letter and the fifth
        // goes from "bass 1" back to "b", widening it again.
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
        // Column id 2 is re-sorted each pass; the ascending flag follows the parity of
        // state.iterations().
        table.sortOrderChanged (2, (state.iterations() & 1) == 0);
        benchmark::DoNotOptimize (table.getNumRows());
    }
}
BENCHMARK (NaturalSortOfNames)->Unit (benchmark::kMillisecond);

//==============================================================================
// The same work on the library page itself, as the user meets it: the page's
// sort buttons, search field, folder tree and loaded-row marking take part.
#include "PanelLibrarian.h"
#include "Presetsbrowser.h"
#include "FileTreeBrowser.h"
#include "PluginProcessor.h"
#include "PresetsDisplay.h"

namespace
{
    // Every request is dropped and its callback never called, so nothing the page asks through
    // these is shown or answered.
    struct SilentDialogs : Dialogs
    {
        void showMenu (const PopupMenu&, const PopupMenu::Options&, std::function<void (int)>) override {}
        void askForText (const TextRequest&, std::function<void (bool, const String&)>) override {}
        void showMessage (const MessageBoxOptions&, std::function<void (int)>) override {}
        void chooseFile (const FileRequest&, std::function<void (const Array<File>&)>) override {}
    };

    // A processor and its library page showing the large folder, sorted by
    // name as the page starts.
    struct PageRig
    {
        PageRig()
        {
            page = std::make_unique<PanelLibrarian> (&processor);
            page->setDialogs (&dialogs);
            page->setVisible (true);
            table().loadData (getLargeFolder());
        }

        // The page holds the processor's and dialogs' addresses, so it must go first; resetting it
        // here does that before any member is destroyed, as the declaration order, page last, also
        // would.
        ~PageRig()
        {
            page.reset();
        }

        PresetsDisplay& table() { return *page->presetsDisplay; }

        // setText is called with false and updateSearch then called directly, so the search runs
        // inside this call rather than through a change notification.
        void type (const String& text)
        {
            page->search_k->setText (text, false);
            page->updateSearch();
        }

        SilentDialogs dialogs;
        PluginAudioProcessor processor;
        std::unique_ptr<PanelLibrarian> page;
    };
}

static void PageLoadLargeFolder (benchmark::State& state)
{
    PageRig rig;

    for (auto _ : state)
    {
        rig.table().reload();
        benchmark::DoNotOptimize (rig.table().getNumRows());
    }
}
// The max statistic appears only when the run is repeated, as with --benchmark_repetitions.
BENCHMARK (PageLoadLargeFolder)->Unit (benchmark::kMillisecond)->ComputeStatistics ("max", [] (const std::vector<double>& v) { return *std::max_element (v.begin(), v.end()); });

static void PageSearchKeystroke (benchmark::State& state)
{
    PageRig rig;
    const StringArray texts { "b", "ba", "bas", "bass", "bass 1" };
    int i = 0;

    for (auto _ : state)
    {
        rig.type (texts[i++ % texts.size()]);
        benchmark::DoNotOptimize (rig.table().getNumRows());
    }
}
BENCHMARK (PageSearchKeystroke)->Unit (benchmark::kMillisecond)->ComputeStatistics ("max", [] (const std::vector<double>& v) { return *std::max_element (v.begin(), v.end()); });

static void PageClearSearch (benchmark::State& state)
{
    PageRig rig;

    for (auto _ : state)
    {
        // The long search is typed with the timer paused, so only clearing it back to the full
        // list is timed.
        state.PauseTiming();
        rig.type ("bass 1");
        state.ResumeTiming();
        rig.type ({});
        benchmark::DoNotOptimize (rig.table().getNumRows());
    }
}
BENCHMARK (PageClearSearch)->Unit (benchmark::kMillisecond)->ComputeStatistics ("max", [] (const std::vector<double>& v) { return *std::max_element (v.begin(), v.end()); });

// A click on a sort button with rows selected all over the table.
static void PageSortWithSelection (benchmark::State& state)
{
    PageRig rig;
    const int selected = (int) state.range (0);
    SparseSet<int> rows;
    // Spreads the selection evenly: 10,000 rows and 1000 selected give step 10, rows 0, 10 up to
    // 9990; 5000 give step 2. jmax keeps the step at 1 when more rows are asked for than exist.
    const int step = jmax (1, rig.table().getNumRows() / selected);

    for (int r = 0, n = 0; r < rig.table().getNumRows() && n < selected; r += step, ++n)
        rows.addRange ({ r, r + 1 });

    rig.table().table.setSelectedRows (rows);
    int i = 0;

    for (auto _ : state)
    {
        // Even passes use sortCategory_k and odd ones sortPreset_k; the toggle is flipped without
        // notification and the button handed to buttonClicked directly.
        auto& button = (i++ & 1) == 0 ? *rig.page->sortCategory_k : *rig.page->sortPreset_k;
        button.setToggleState (! button.getToggleState(), dontSendNotification);
        rig.page->buttonClicked (&button);
        benchmark::DoNotOptimize (rig.table().table.getNumSelectedRows());
    }

    // Reports how many rows remain selected after the last sort.
    state.counters["selected"] = rig.table().table.getNumSelectedRows();
}
BENCHMARK (PageSortWithSelection)->Arg (1000)->Arg (5000)->Unit (benchmark::kMillisecond)->ComputeStatistics ("max", [] (const std::vector<double>& v) { return *std::max_element (v.begin(), v.end()); });

// Twenty presets dragged from the table onto a folder of the tree.
static void PageTreeDropOfTwenty (benchmark::State& state)
{
    PageRig rig;
    // The twenty sources live in a side folder outside the page's library and are written once
    // before timing.
    auto side = TestHome::getHome().getChildFile ("bench-side");
    side.deleteRecursively();
    side.createDirectory();
    Array<File> sources;

    for (int i = 0; i < 20; ++i)
    {
        SysexReader preset;
        preset.setPresetName ("Dropped " + String (i));
        sources.add (side.getChildFile ("Dropped " + String (i) + ".syx"));
        preset.writePresetToFile (sources.getLast());
    }

    String description;

    // The drop description lists each full path quoted with a "PresetsDisplay:" prefix, space
    // separated; trim drops the final space.
    for (auto& f : sources)
        description << "\"PresetsDisplay:" << f.getFullPathName() << "\" ";

    auto& tree = *rig.page->presetsBrowser->tree;
    // The target is taken once so the dropped files can be found there and put back.
    const auto target = tree.getDropFolder (false, -1);

    for (auto _ : state)
    {
        tree.dropDescription (description.trim(), -1);

        // With the timer paused each dropped file moves from the target back to the side folder,
        // so every pass drops the same twenty files.
        state.PauseTiming();
        for (auto& f : sources)
            target.getChildFile (f.getFileName()).moveFileTo (f);
        state.ResumeTiming();
    }
}
BENCHMARK (PageTreeDropOfTwenty)->Unit (benchmark::kMillisecond)->ComputeStatistics ("max", [] (const std::vector<double>& v) { return *std::max_element (v.begin(), v.end()); });

// The loaded preset is the last row: its marking is repainted.
static void PageRepaintLoadedRow (benchmark::State& state)
{
    PageRig rig;
    const int last = rig.table().getNumRows() - 1;
    // Makes the last row's file the current preset and the active row, so each pass repaints that
    // marking at the table's end.
    rig.page->currentPresetFile = File (rig.table().getRow (last)->getStringAttribute ("path"));
    rig.table().activeRow = last;

    for (auto _ : state)
        rig.page->repaintRowActive();
}
BENCHMARK (PageRepaintLoadedRow)->Unit (benchmark::kMillisecond)->ComputeStatistics ("max", [] (const std::vector<double>& v) { return *std::max_element (v.begin(), v.end()); });

//==============================================================================
// Opening the library page until its folder tree shows every folder, on a
// library of 122 folders, without and with links back into the tree
// ("Up -> ..", "Here -> ."). Arg 0: no links; arg 1: the links. The links are
// shown but not followed, so both should take about the same time.
#include "DataPaths.h"
#include <unistd.h>

static void PageOpenLibraryTree (benchmark::State& state)
{
    const bool withLoop = state.range (0) != 0;
    // The library root is wiped and rebuilt: two top folders plus twenty folders of five
    // subfolders each, so 2 + 20 + 100 = 122 rows, and the two links make 124.
    const auto root = DataPaths::getPresetsLibraryFolder (DataPaths::getDataFolder ("Dulox"));
    root.deleteRecursively();
    root.getChildFile ("Factory Presets").createDirectory();
    root.getChildFile ("User").createDirectory();

    for (int i = 0; i < 20; ++i)
        for (int j = 0; j < 5; ++j)
            root.getChildFile ("Folder " + String (i)).getChildFile ("Sub " + String (j)).createDirectory();

    int expectedRows = 2 + 20 + 100;

    if (withLoop)
    {
        ::symlink ("..", root.getChildFile ("Up").getFullPathName().toRawUTF8());
        ::symlink (".", root.getChildFile ("Here").getFullPathName().toRawUTF8());
        expectedRows += 2;
    }

    SilentDialogs dialogs;
    // One processor serves every pass; a fresh page is made each pass and its opening timed.
    PluginAudioProcessor processor;

    for (auto _ : state)
    {
        auto page = std::make_unique<PanelLibrarian> (&processor);
        page->setDialogs (&dialogs);
        auto& tree = *page->presetsBrowser->tree;
        const auto deadline = Time::getMillisecondCounter() + 60000;

        // The tree is counted between 1 ms turns of the message loop, so the timing includes the
        // loop work done while it fills, up to 60 s.
        while (tree.getNumRowsInTree() < expectedRows && Time::getMillisecondCounter() < deadline)
            MessageManager::getInstance()->runDispatchLoopUntil (1);

        // The test is !=, so a count above the expected one also ends the run with an error.
        if (tree.getNumRowsInTree() != expectedRows)
        {
            state.SkipWithError (("the tree did not settle on " + String (expectedRows) + " rows within 60 s: "
                                  + String (tree.getNumRowsInTree())).toRawUTF8());
            break;
        }

        // The page's destruction is left out of the timing.
        state.PauseTiming();
        page.reset();
        state.ResumeTiming();
    }

    // The links are removed after the run; with arg 0 they were never made.
    root.getChildFile ("Up").deleteFile();
    root.getChildFile ("Here").deleteFile();
}
// Wall-clock time is used because the waits in the dispatch loop are part of what is measured and
// may not show as CPU time.
BENCHMARK (PageOpenLibraryTree)->Arg (0)->Arg (1)->UseRealTime()->Unit (benchmark::kMillisecond)->ComputeStatistics ("max", [] (const std::vector<double>& v) { return *std::max_element (v.begin(), v.end()); });
