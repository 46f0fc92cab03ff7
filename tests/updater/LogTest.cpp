#include "UpdaterLog.h"
#include "AlsaErrorLog.h"
#include <juce_audio_devices/juce_audio_devices.h>
#include <gtest/gtest.h>
#include <thread>

using namespace juce;

TEST (Log, FileNameAndWelcomeLine)
{
    const struct { const char* device; const char* file; } cases[] {
        { "Dulox", "ofu-dulox" },
        { "Pelanor CV", "ofu-pelanorcv" },
        { "A\tB C", "ofu-a\tbc" },
    };

    for (auto& c : cases)
    {
        auto file = UpdaterLog::fileFor (c.device);
        EXPECT_EQ (file.getFileName(), c.file);
        EXPECT_EQ (file.getParentDirectory().getFileName(), "Orvo Firmware Updater");
        EXPECT_EQ (file.getParentDirectory().getParentDirectory(),
                   File::getSpecialLocation (File::userApplicationDataDirectory));
    }

    auto file = UpdaterLog::fileFor ("Dulox");
    file.getParentDirectory().deleteRecursively();

    UpdaterLog::create ("Dulox");
    ofu_log ("hello");
    UpdaterLog::release();
    ofu_log ("after release");

    const auto lines = StringArray::fromLines (file.loadFileAsString());
    EXPECT_TRUE (lines.contains ("Orvo Firmware Updater for Dulox v1.0.0"));
    EXPECT_TRUE (lines.contains (String::repeatedString ("*", 58)));

    const auto last = lines[lines.size() - 2];    // the text ends with a line end
    EXPECT_TRUE (last.endsWith (" - hello")) << last;
    EXPECT_TRUE (last.matchesWildcard ("????-??-??T??:??:?? - hello", false)) << last;
    EXPECT_TRUE (file.loadFileAsString().endsWith ("hello\r\n"));
}

TEST (Log, AnOversizedFileKeepsItsEndFromALineBreak)
{
    auto file = UpdaterLog::fileFor ("Dulox");
    file.getParentDirectory().createDirectory();

    // 2,000,000 bytes; the first line break at or after byte 951,424 lies at 951,500.
    MemoryBlock content (2000000, false);
    content.fillWith ('a');
    static_cast<char*> (content.getData())[951500] = '\n';
    static_cast<char*> (content.getData())[1500000] = '\n';
    file.replaceWithData (content.getData(), content.getSize());

    UpdaterLog::create ("Dulox");
    UpdaterLog::release();

    MemoryBlock trimmed;
    file.loadFileAsData (trimmed);
    const auto* t = static_cast<const char*> (trimmed.getData());
    ASSERT_GT (trimmed.getSize(), 2000000u - 951500u);
    EXPECT_EQ (t[0], '\n');
    EXPECT_EQ (t[1], 'a');
    EXPECT_EQ (t[2000000 - 951500 - 1], 'a');
    EXPECT_EQ (String (t + (2000000 - 951500), 2), "\r\n");    // the banner follows

    // A file of exactly 1 MiB keeps every byte.
    MemoryBlock exact ((size_t) UpdaterLog::maxInitialSize, false);
    exact.fillWith ('b');
    file.replaceWithData (exact.getData(), exact.getSize());
    UpdaterLog::create ("Dulox");
    UpdaterLog::release();
    MemoryBlock kept;
    file.loadFileAsData (kept);
    EXPECT_EQ (MemoryBlock (kept.getData(), exact.getSize()), exact);
}

TEST (Log, ALineRacingTheReleaseIsWrittenWholeOrNotAtAll)
{
    auto file = UpdaterLog::fileFor ("Dulox");
    file.getParentDirectory().deleteRecursively();
    UpdaterLog::create ("Dulox");

    const String line = String::repeatedString ("x", 300);
    std::atomic<bool> go { true };
    std::thread writer ([&] { while (go) ofu_log (line); });

    Thread::sleep (20);
    UpdaterLog::release();
    go = false;
    writer.join();

    for (auto& l : StringArray::fromLines (file.loadFileAsString()))
        if (l.contains ("xxx"))
            EXPECT_TRUE (l.endsWith (" - " + line));
}

// Without the MIDI sequencer every port listing fails in the system's MIDI
// library; the updater lists its ports every second, and the failure reaches
// its log once.
TEST (Log, TheMidiLibrarysErrorIsLoggedOnce)
{
    if (File ("/dev/snd/seq").exists())
        GTEST_SKIP() << "this computer has a MIDI sequencer";

    UpdaterLog::create ("Dulox");
    AlsaErrorLog::install();

    auto alsaLines = []
    {
        StringArray lines;

        for (auto& line : StringArray::fromLines (UpdaterLog::fileFor ("Dulox").loadFileAsString()))
            if (line.contains ("ALSA"))
                lines.add (line);

        return lines;
    };

    MidiInput::getAvailableDevices();
    const auto afterOne = alsaLines();

    for (int i = 0; i < 20; ++i)
        MidiInput::getAvailableDevices();

    const auto afterMany = alsaLines();
    AlsaErrorLog::uninstall();
    UpdaterLog::release();

    EXPECT_EQ (afterMany, afterOne);
    EXPECT_TRUE (afterOne.joinIntoString ("\n").contains ("/dev/snd/seq")) << afterOne.joinIntoString ("\n");
}
