// A plug-in loaded by a host runs its connection through the port-handler
// program it carries, under the product's real names (one test at a time).

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include "DataPaths.h"
#include "PortHandlerPipe.h"
#include "ProgramHarness.h"
#include "TestHome.h"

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
