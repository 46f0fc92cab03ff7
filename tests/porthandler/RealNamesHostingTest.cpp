// A plug-in loaded by a host runs its connection through the port-handler
// program it carries, under the product's real names (one test at a time).

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include "DataPaths.h"
#include "PortHandlerPipe.h"
#include "ProgramHarness.h"
#include "TestHome.h"
#include <fcntl.h>
#include <iostream>
#include <unistd.h>

using namespace juce;
using namespace ProgramHarness;

namespace
{
    std::unique_ptr<AudioPluginInstance> loadPlugin (const String& bundlePath, String& error)
    {
        AudioPluginFormatManager formats;
        formats.addDefaultFormats();
        OwnedArray<PluginDescription> found;

        for (auto* format : formats.getFormats())
            if (format->getName() == "VST3")
                format->findAllTypesForFile (found, bundlePath);

        if (found.isEmpty())
        {
            error = "no plug-in in " + bundlePath;
            return {};
        }

        return formats.createPluginInstance (*found[0], 44100.0, 512, error);
    }
}

TEST (RealNamesHosting, ThePluginStartsItsProgramAndLinksThroughIt)
{
    const String pipeName ("Dulox MidiPorthandler pipe");
    // A program an earlier test started ends within 10 s of its last client.
    ASSERT_TRUE (waitUntil ([&] { return ! PortHandlerPipe::serverIsRunning (pipeName); }, 15000))
        << "a port-handler program keeps running on this machine";
    TestHome::wipeConfig();

    String error;
    auto plugin = loadPlugin (DULOX_VI_BUNDLE, error);
    ASSERT_NE (plugin, nullptr) << error;

    // The plug-in wrote the program it carries and started it.
    const auto program = DataPaths::getDataFolder ("Dulox").getChildFile ("Dulox MidiPortHandler(x64).exe");
    MemoryBlock written, carried;
    ASSERT_TRUE (program.loadFileAsData (written));
    ASSERT_TRUE (File (DULOX_EMBEDDED_PORT_HANDLER).loadFileAsData (carried));
    EXPECT_TRUE (written == carried);
    EXPECT_FALSE (DataPaths::getDataFolder ("Dulox").getChildFile ("Dulox MidiPortHandler(x86).exe").exists());
    EXPECT_EQ (DataPaths::openPreferences ("Dulox Editor", "Dulox")->getValue ("pluginMIDIPort"), "pipeConnection");

    // The program serves the pipe and the plug-in holds it (a program slower
    // to start than the constructor may wait is picked up from the message
    // loop).
    PortHandlerPipe::ClientLock another;
    EXPECT_TRUE (waitUntil ([&] { return PortHandlerPipe::serverIsRunning (pipeName); }));
    EXPECT_TRUE (waitUntil ([&] { return PortHandlerPipe::clientIsConnected (pipeName); }));
    EXPECT_FALSE (another.tryAcquire (pipeName)) << "the plug-in does not hold the program's pipe";

    // The plug-in leaves with "quit": the program ends at its next keep-alive.
    plugin.reset();
    EXPECT_TRUE (another.tryAcquire (pipeName));
    another.release();
    EXPECT_TRUE (waitUntil ([&] { return ! PortHandlerPipe::serverIsRunning (pipeName); }, 15000))
        << "the program still runs 15 s after its plug-in left";
}

namespace
{
    // Standard error goes into a file while one lives: what a loaded
    // module logs without a display.
    struct StandardErrorCapture
    {
        StandardErrorCapture() : file (TestHome::getHome().getChildFile ("stderr-" + String (Random::getSystemRandom().nextInt64())))
        {
            std::cerr.flush();
            saved = ::dup (2);
            const int fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            ::dup2 (fd, 2);
            ::close (fd);
        }

        ~StandardErrorCapture()
        {
            std::cerr.flush();
            ::dup2 (saved, 2);
            ::close (saved);
        }

        int count (const String& text) const
        {
            const auto all = file.loadFileAsString();
            int n = 0;

            for (int i = all.indexOf (text); i >= 0; i = all.indexOf (i + 1, text))
                ++n;

            return n;
        }

        const File file;
        int saved = -1;
    };
}

// Both variants loaded by one host are two modules, each with its own
// instances, but there is one instrument and the program serves one of
// them. The one loaded second is told once that the other has it, and
// takes the program over within a few seconds once the other has gone.
TEST (RealNamesHosting, BothVariantsInOneHostShareTheInstrument)
{
    const String pipeName ("Dulox MidiPorthandler pipe");
    const String told ("This one takes over as soon as the other lets go of it.");

    for (auto order : { std::pair { DULOX_VI_BUNDLE, DULOX_PLAIN_BUNDLE }, std::pair { DULOX_PLAIN_BUNDLE, DULOX_VI_BUNDLE } })
    {
        SCOPED_TRACE (String (order.first) + " first");
        ASSERT_TRUE (waitUntil ([&] { return ! PortHandlerPipe::serverIsRunning (pipeName); }, 15000))
            << "a port-handler program keeps running on this machine";
        TestHome::wipeConfig();
        StandardErrorCapture capture;

        String error;
        auto first = loadPlugin (order.first, error);
        ASSERT_NE (first, nullptr) << error;
        ASSERT_TRUE (waitUntil ([&] { return PortHandlerPipe::clientIsConnected (pipeName); }));

        auto second = loadPlugin (order.second, error);
        ASSERT_NE (second, nullptr) << error;
        EXPECT_TRUE (waitUntil ([&] { return capture.count (told) >= 1; }, 20000))
            << "the variant loaded second was not told that the other has the instrument";
        waitUntil ([] { return false; }, 2000);
        EXPECT_EQ (capture.count (told), 1);

        // The first goes: its "quit" leaves the program waiting a keep-alive
        // interval for the next client, and the second joins it.
        first.reset();
        EXPECT_TRUE (waitUntil ([&] { return PortHandlerPipe::clientIsConnected (pipeName); }, 20000))
            << "the variant loaded second never took the program over";
        PortHandlerPipe::ClientLock another;
        EXPECT_FALSE (another.tryAcquire (pipeName));
        another.release();
        EXPECT_EQ (capture.count (told), 1);

        second.reset();
    }

    EXPECT_TRUE (waitUntil ([&] { return ! PortHandlerPipe::serverIsRunning (pipeName); }, 15000));
}
