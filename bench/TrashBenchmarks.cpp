// Benchmarks of a DELETE into the desktop trash: one preset moved there
// while the trash already holds none, 5,000 or 20,000 items, each with its
// record. The items have names of their own, or all one name (numbered as
// trash keepers number them: "Cold.syx", "Cold.2.syx", ...). A DELETE
// should cost the same whatever the trash holds.
#include <benchmark/benchmark.h>
#include <juce_core/juce_core.h>
#include "DesktopTrash.h"
#include "TestHome.h"
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

using namespace juce;

namespace
{
    bool writeSmallFile (const File& file, const std::string& text)
    {
        const int fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);

        if (fd < 0)
            return false;

        const bool written = ::write (fd, text.data(), text.size()) == (ssize_t) text.size();
        return ::close (fd) == 0 && written;
    }

    // A trash of that many items, each a small file with its record.
    bool fillTrash (const File& trash, int count, bool oneName)
    {
        const auto files = trash.getChildFile ("files"), info = trash.getChildFile ("info");

        if (! files.createDirectory() || ! info.createDirectory())
            return false;

        for (int i = 0; i < count; ++i)
        {
            const auto name = oneName ? (i == 0 ? String ("Cold.syx") : "Cold." + String (i + 1) + ".syx")
                                      : "Preset " + String (i) + ".syx";
            const auto record = "[Trash Info]\nPath=/home/user/Presets/" + name.replace (" ", "%20")
                              + "\nDeletionDate=2026-01-01T10:00:00\n";

            if (! writeSmallFile (files.getChildFile (name), std::string (381, '\x01'))
                 || ! writeSmallFile (info.getChildFile (name + ".trashinfo"), record.toStdString()))
                return false;
        }

        return true;
    }
}

// Arguments: the number of items in the trash; 1 when they all have the
// deleted preset's name.
static void DeleteIntoTrashHolding (benchmark::State& state)
{
    const auto count = (int) state.range (0);
    const bool oneName = state.range (1) != 0;
    const auto dataHome = TestHome::getHome().getChildFile ("bench-trash-home");
    const auto trash = dataHome.getChildFile ("Trash");
    const auto preset = TestHome::getHome().getChildFile ("bench-trash-presets").getChildFile ("Cold.syx");
    dataHome.deleteRecursively();
    preset.getParentDirectory().createDirectory();
    setenv ("XDG_DATA_HOME", dataHome.getFullPathName().toRawUTF8(), 1);

    if (! fillTrash (trash, count, oneName))
    {
        state.SkipWithError ("the trash could not be filled");
        return;
    }

    for (auto _ : state)
    {
        state.PauseTiming();
        const bool made = writeSmallFile (preset, std::string (381, '\x02'));
        state.ResumeTiming();

        const auto result = DesktopTrash::moveToTrash (preset);

        state.PauseTiming();

        if (! made || result.failed())
        {
            state.SkipWithError (made ? result.getErrorMessage().toRawUTF8() : "the preset could not be written");
            break;
        }

        // With names of their own the preset took its own name, which is
        // freed again: the trash holds as many items at every turn. Of one
        // name it took a numbered one, and the trash grows by one a turn.
        if (! oneName)
        {
            trash.getChildFile ("files/Cold.syx").deleteFile();
            trash.getChildFile ("info/Cold.syx.trashinfo").deleteFile();
        }

        state.ResumeTiming();
    }

    unsetenv ("XDG_DATA_HOME");
    dataHome.deleteRecursively();
}
BENCHMARK (DeleteIntoTrashHolding)->Args ({ 0, 0 })->Args ({ 5000, 0 })->Args ({ 20000, 0 })->Args ({ 5000, 1 })->Args ({ 20000, 1 })
    ->ArgNames ({ "items", "oneName" })
    ->Unit (benchmark::kMicrosecond)->UseRealTime();
