// A host's plug-in scanner makes an instance of each plug-in and opens its
// view, only to list them. That instance talks to nothing and starts
// nothing: no port-handler program, no link, no port, no presence pipe, and
// it takes the instrument from nobody. The scanners are processes of their
// own, known by their program's name: each runs here as a copy of a test
// host (tests/porthandler/ScannerHost.cpp) under that name.

#include <gtest/gtest.h>
#include <filesystem>
#include "DataPaths.h"
#include "HostInfo.h"
#include "ProgramHarness.h"
#include "RuntimeFolder.h"
#include "TestHome.h"
#include "SpawnedProcess.h"

using namespace juce;
using namespace ProgramHarness;

namespace
{
    // A copy of a test program under another file name: the plug-in reads
    // the running program's path, which a symbolic link would not change.
    File copyOfProgramNamed (const File& program, const String& name)
    {
        const auto folder = TestHome::getHome().getChildFile ("scanners-" + String (Random::getSystemRandom().nextInt64()));
        folder.createDirectory();
        const auto copy = folder.getChildFile (name);
        std::error_code error;
        std::filesystem::copy_file (program.getFullPathName().toStdString(), copy.getFullPathName().toStdString(), error);
        copy.setExecutePermission (true);
        return error ? File() : copy;
    }

    // Processes running the port-handler program the instances write into
    // the data folder.
    int numPortHandlerProgramsRunning()
    {
        const auto program = DataPaths::getDataFolder ("Dulox").getChildFile ("Dulox MidiPortHandler(x64).exe").getFullPathName().toStdString();
        int count = 0;

        std::error_code listing;

        for (const auto& entry : std::filesystem::directory_iterator ("/proc", listing))
        {
            std::error_code error;
            const auto target = std::filesystem::read_symlink (entry.path() / "exe", error);

            if (! error && target.string() == program)
                ++count;
        }

        return count;
    }

    struct NamedProcess
    {
        NamedProcess (const StringArray& arguments, const File& statusFile) : status (statusFile)
        {
            started = process.start (arguments, 0);
        }

        ~NamedProcess()
        {
            if (process.isRunning())
                process.kill();
        }

        StringArray state() const  { return StringArray::fromTokens (status.loadFileAsString(), " ", ""); }

        // The last field, which may hold spaces.
        String hostPath() const    { return status.loadFileAsString().fromFirstOccurrenceOf (" ", false, false).fromFirstOccurrenceOf (" ", false, false); }

        bool quit()
        {
            status.getSiblingFile (status.getFileName() + ".quit").create();
            return process.waitForProcessToFinish (eventWaitMs) && process.getExitCode() == 0;
        }

        const File status;
        SpawnedProcess process;
        bool started = false;
    };

    File scannerTestStatusFile (const String& label)
    {
        return TestHome::getHome().getChildFile ("host-" + label + "-" + String (Random::getSystemRandom().nextInt64()));
    }
}

TEST (PluginScanner, TheNamesOfTheScannersAreKnown)
{
    const struct { const char* path; bool scanner; } cases[] = {
        { "/usr/lib/ardour7/ardour-vst3-scanner",            true },
        { "/usr/local/lib/qtractor/qtractor_plugin_scan",    true },
        { "/usr/lib/carla/carla-discovery-native",           true },
        { "/usr/lib/carla/carla-discovery-posix64",          true },
        { "C:/Program Files/Host/vst2xscanner.exe",          true },
        { "/opt/host/bin/vst2xscanner",                      true },
        // The hosts themselves, and names that only resemble a scanner's.
        { "/usr/lib/ardour7/ardour-7.3.0",                   false },
        { "/usr/bin/qtractor",                               false },
        { "/usr/bin/carla",                                  false },
        { "/usr/lib/qtractor_plugin_scan/host",              false },
        { "/tmp/qtractor_plugin",                            false },
    };

    for (auto& c : cases)
        EXPECT_EQ (HostInfo::isPluginScannerPath (c.path), c.scanner) << c.path;
}

// Each scanner makes its instance and opens its view while no program runs:
// none is started and no presence pipe appears. Then the user's own host
// starts one and reaches the instrument while the scanners' instances still
// live; they never link, and each ends cleanly.
TEST (PluginScanner, AScannersInstanceAndItsViewTalkToNothingAndStartNothing)
{
    TestHome::wipeConfig();
    Environment env;
    env.set ("DULOX_PH_OUTPUTS", "Orvo Dulox Out");
    env.set ("DULOX_PH_INPUTS", "Orvo Dulox In");
    env.set ("DULOX_PH_KEEPALIVE_MS", "2000");

    {
        auto prefs = DataPaths::openPreferences ("Dulox Editor", "Dulox");
        prefs->setValue ("pluginMIDIPort", "pipeConnection");
        prefs->setValue ("DefaultMidiOutput", "Orvo Dulox Out");
        prefs->setValue ("DefaultMidiInput", "Orvo Dulox In");
        ASSERT_TRUE (prefs->save());
    }

    ASSERT_EQ (numPortHandlerProgramsRunning(), 0);
    std::vector<std::unique_ptr<NamedProcess>> scanners;
    StringArray presencePipes;

    for (auto* name : { "qtractor_plugin_scan", "ardour-vst3-scanner", "carla-discovery-native", "vst2xscanner" })
    {
        SCOPED_TRACE (name);
        const auto copy = copyOfProgramNamed (File (DULOX_SCANNER_HOST), name);
        ASSERT_TRUE (copy.existsAsFile());

        const auto presence = "dulox-test-scan-" + String (Random::getSystemRandom().nextInt64());
        presencePipes.add (RuntimeFolder::pathFor (presence));
        const auto status = scannerTestStatusFile (name);
        scanners.push_back (std::make_unique<NamedProcess> (StringArray { copy.getFullPathName(), status.getFullPathName(), env.pipeName,
                                                                     programUnderTest().getFullPathName(), presence },
                                                       status));
        auto& scanner = *scanners.back();
        ASSERT_TRUE (scanner.started);
        // A copy of a large program, started beside other work, may take
        // minutes to make its instance: the wait ends when it has, or when
        // the scanner has ended.
        waitUntil ([&] { return scanner.state().size() >= 3 || ! scanner.process.isRunning(); }, 240000);
        ASSERT_GE (scanner.state().size(), 3) << "the scanner made no instance";

        // The instance saw the scanner by its program's path.
        EXPECT_EQ (scanner.hostPath(), copy.getFullPathName());

        // The program is started, if at all, before the instance's
        // construction returns (and the view's creation with it).
        EXPECT_EQ (numPortHandlerProgramsRunning(), 0) << "the port-handler program was started";
        EXPECT_EQ (scanner.state()[0], "0") << "the instance linked to the program";
        EXPECT_FALSE (File (presencePipes.strings.getLast() + "_in").exists()) << "the view made its presence pipe";
        EXPECT_EQ (env.logLines().joinIntoString (" | "), "") << "the program heard from the instance";
    }

    // The user's own host, under its own name: it starts the program and
    // reaches the instrument while the scanners' instances live.
    const auto host = copyOfProgramNamed (File (DULOX_ACTIVE_PLACE_HOST), "qtractor");
    const auto hostStatus = scannerTestStatusFile ("qtractor");
    NamedProcess user (StringArray { host.getFullPathName(), hostStatus.getFullPathName(), "30", "0", env.pipeName,
                                programUnderTest().getFullPathName() },
                  hostStatus);
    ASSERT_TRUE (user.started);

    const auto aScannerLinked = [&]
    {
        for (auto& s : scanners)
            if (s->state()[0] == "1")
                return true;

        return false;
    };

    EXPECT_TRUE (waitUntil ([&] { return ! env.logLinesStartingWith ("out b0 1e ").isEmpty() || aScannerLinked(); }))
        << "the user's host never reached the instrument";
    EXPECT_FALSE (env.logLinesStartingWith ("out b0 1e ").isEmpty()) << "the user's host did not reach the instrument";
    EXPECT_FALSE (aScannerLinked()) << "a scanner's instance linked to the program";

    for (auto& s : scanners)
        EXPECT_TRUE (s->quit()) << "a scanner did not end cleanly";

    EXPECT_TRUE (user.quit());

    // One program, the user's host's, started.
    const auto starts = env.logLinesStartingWith ("start ");
    EXPECT_EQ (starts.size(), 1) << starts.joinIntoString (" | ");

    for (auto& line : starts)
        EXPECT_TRUE (waitUntil ([&] { return env.exited (line.fromFirstOccurrenceOf (" ", false, false).getIntValue()); }));

    for (auto& pipe : presencePipes)
        EXPECT_FALSE (File (pipe + "_in").exists()) << pipe;

    env.expectCleanErrors();
}
