// Loads the built VST3 bundles through the framework's own VST3 hosting, as a
// host would.
#include "DisplayPresence.h"
#include <gtest/gtest.h>
#include <map>
#include <dlfcn.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include "ChildRun.h"
#include "DataPaths.h"
#include "TestHome.h"
#include "SingleInstanceLock.h"
#include "SysexReader.h"
#include "Vst3ProjectHost.h"
#include "InChildProcess.h"
#include <csignal>
#include <sys/wait.h>

using namespace juce;

namespace
{
    std::unique_ptr<AudioPluginInstance> loadPlugin (const String& bundlePath, String& error)
    {
        AudioPluginFormatManager formats;
        formats.addDefaultFormats();

        for (auto* format : formats.getFormats())
        {
            if (format->getName() != "VST3")
                continue;

            OwnedArray<PluginDescription> found;
            format->findAllTypesForFile (found, File (bundlePath).getFullPathName());

            if (found.isEmpty())
            {
                error = "no plug-in found in " + bundlePath;
                return {};
            }

            return formats.createPluginInstance (*found[0], 44100.0, 512, error);
        }

        error = "no VST3 format";
        return {};
    }

    // A fresh home whose plug-ins open the ports themselves: the port-handler
    // program's pipe and single-instance lock are shared by the whole
    // machine, so only the tests made for it start the program.
    void freshHomeWithDirectAccess()
    {
        TestHome::wipeConfig();
        auto prefs = DataPaths::openPreferences ("Dulox Editor", "Dulox");
        prefs->setValue ("pluginMIDIPort", "directAccess");
        prefs->save();
    }

    struct PluginHosting : ::testing::TestWithParam<std::pair<const char*, const char*>> {};
}

TEST_P (PluginHosting, LoadsWithItsParametersAndData)
{
    freshHomeWithDirectAccess();
    const auto [bundle, name] = GetParam();

    String error;
    auto plugin = loadPlugin (bundle, error);
    ASSERT_NE (plugin, nullptr) << error;
    EXPECT_EQ (plugin->getName(), name);
    EXPECT_EQ (plugin->getPluginDescription().isInstrument, String (name).endsWith ("-VI"));

    // One stereo input and one stereo output, on from the start.
    EXPECT_EQ (plugin->getTotalNumInputChannels(), 2);
    EXPECT_EQ (plugin->getTotalNumOutputChannels(), 2);

    auto& params = plugin->getParameters();
    ASSERT_GE (params.size(), 46);

    const StringArray someNames { "VolumeEGAttack", "FilterCutoffFreq", "LFOClockDivider", "VcfEgHold" };
    const int someIndexes[] = { 0, 16, 27, 45 };

    // Parameter n is VST3 parameter n, so saved projects keep their values.
    for (int i = 0; i < someNames.size(); ++i)
    {
        EXPECT_EQ (params[someIndexes[i]]->getName (100), someNames[i]);
        auto* hosted = dynamic_cast<HostedAudioProcessorParameter*> (params[someIndexes[i]]);
        ASSERT_NE (hosted, nullptr);
        EXPECT_EQ (hosted->getParameterID(), String (someIndexes[i]));
    }

    // What the host learns of a parameter besides its value.
    EXPECT_TRUE (params[10]->isDiscrete());
    EXPECT_EQ (params[10]->getNumSteps(), 2);
    EXPECT_EQ (params[10]->getText (0.0f, 100), "Saw");
    EXPECT_EQ (params[10]->getText (1.0f, 100), "Square");
    EXPECT_FLOAT_EQ (params[10]->getValueForText ("Square"), 1.0f);
    EXPECT_EQ (params[27]->getNumSteps(), 21);
    EXPECT_FLOAT_EQ (params[27]->getDefaultValue(), 9.0f / 20.0f);
    EXPECT_FLOAT_EQ (params[2]->getDefaultValue(), 1.0f);
    EXPECT_FALSE (params[16]->isDiscrete());

    // A host hands parameter changes to the plug-in with the next block; the
    // audio passes through.
    plugin->prepareToPlay (44100.0, 512);
    AudioBuffer<float> audio (2, 512);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 512; ++i)
            audio.setSample (ch, i, std::sin ((float) i * 0.05f + (float) ch));

    const AudioBuffer<float> input (audio);
    MidiBuffer midi;
    params[27]->setValueNotifyingHost (1.0f);
    params[16]->setValueNotifyingHost (0.5f);
    plugin->processBlock (audio, midi);

    for (int ch = 0; ch < 2; ++ch)
        EXPECT_EQ (memcmp (audio.getReadPointer (ch), input.getReadPointer (ch), 512 * sizeof (float)), 0) << ch;

    EXPECT_EQ (params[27]->getCurrentValueAsText(), "1/64T");
    EXPECT_NEAR (params[16]->getValue(), 0.5f, 1.0e-4f);
    EXPECT_EQ (params[16]->getCurrentValueAsText(), "0.500 ");

    const auto data = DataPaths::getDataFolder ("Dulox");
    EXPECT_TRUE (data.getChildFile ("PresetCategories.xml").existsAsFile());
    EXPECT_EQ (DataPaths::getFactoryPresetsFolder (data).findChildFiles (File::findFiles, false, "*.syx").size(), 50);
    EXPECT_TRUE (DataPaths::getHardwareBankFolder (data).isDirectory());

    auto prefs = DataPaths::openPreferences ("Dulox Editor", "Dulox");
    EXPECT_EQ (prefs->getValue ("KnobBehavior"), "Vertical");
    EXPECT_EQ (prefs->getValue ("RELEASE_MODE"), "1");
}

INSTANTIATE_TEST_SUITE_P (Variants, PluginHosting,
                          ::testing::Values (std::pair { DULOX_VI_BUNDLE, "Dulox Editor-VI" },
                                             std::pair { DULOX_PLAIN_BUNDLE, "Dulox Editor" }),
                          [] (const auto& info) { return std::string (info.index == 0 ? "Instrument" : "Plain"); });

TEST_P (PluginHosting, StateRoundTripsBetweenInstances)
{
    freshHomeWithDirectAccess();
    const auto [bundle, name] = GetParam();
    ignoreUnused (name);

    String error;
    auto first = loadPlugin (bundle, error);
    ASSERT_NE (first, nullptr) << error;

    first->prepareToPlay (44100.0, 512);
    AudioBuffer<float> audio (jmax (first->getTotalNumInputChannels(), first->getTotalNumOutputChannels()), 512);
    MidiBuffer midi;

    // Values the preset image holds exactly: 14-bit words, list items.
    first->getParameters()[16]->setValueNotifyingHost (4095.0f / 16383.0f);
    first->getParameters()[27]->setValueNotifyingHost (9.0f / 20.0f);
    first->getParameters()[34]->setValueNotifyingHost (1.0f);

    // Values between two items: the project restores the item the user heard.
    const std::map<int, String> betweenItems { { 22, "EG reset" }, { 25, "Sample & Hold" }, { 32, "7 semi" }, { 35, "On" } };

    for (auto& [index, text] : betweenItems)
        first->getParameters()[index]->setValueNotifyingHost (0.75f);

    first->processBlock (audio, midi);

    MemoryBlock state;
    first->getStateInformation (state);

    // The host keeps the plug-in's own state inside its container: the
    // 381-byte preset image and the settings element, 434 bytes.
    auto container = AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    ASSERT_NE (container, nullptr);
    {
        MemoryBlock component;
        ASSERT_TRUE (component.fromBase64Encoding (container->getChildElementAllSubText ("IComponent", {})));
        ASSERT_GE (component.getSize(), 434u);
        auto* b = static_cast<const uint8*> (component.getData());
        EXPECT_EQ (b[0], 0xF0);
        EXPECT_EQ (b[380], 0xF7);
        EXPECT_EQ (String::fromUTF8 (reinterpret_cast<const char*> (b + 389), 44), "<PLUGINSETTINGS pluginInstanceIsActive=\"1\"/>");
    }

    auto second = loadPlugin (bundle, error);
    ASSERT_NE (second, nullptr) << error;
    second->setStateInformation (state.getData(), (int) state.getSize());
    second->prepareToPlay (44100.0, 512);
    second->processBlock (audio, midi);

    for (int i = 0; i < 46; ++i)
    {
        if (betweenItems.count (i) == 0)
        {
            EXPECT_NEAR (second->getParameters()[i]->getValue(), first->getParameters()[i]->getValue(), 1.0e-6f) << i;
        }

        EXPECT_EQ (second->getParameters()[i]->getCurrentValueAsText(), first->getParameters()[i]->getCurrentValueAsText()) << i;
    }

    for (auto& [index, text] : betweenItems)
        EXPECT_EQ (second->getParameters()[index]->getCurrentValueAsText(), text) << index;

    EXPECT_EQ (second->getParameters()[27]->getCurrentValueAsText(), "1/2T");
    EXPECT_EQ (second->getParameters()[34]->getCurrentValueAsText(), "On");

    MemoryBlock again;
    second->getStateInformation (again);
    EXPECT_EQ (again, state);
}

// A project whose plug-in state ends in a damaged settings element: the host
// restores the sound without the settings and goes on. The host is a process
// of its own, ended if restoring hangs.
TEST_P (PluginHosting, ADamagedSettingsElementLeavesTheSoundAndTheHostGoesOn)
{
    DULOX_IN_CHILD_PROCESS (600000);

    freshHomeWithDirectAccess();
    const auto [bundle, name] = GetParam();
    ignoreUnused (name);

    String error;
    auto first = loadPlugin (bundle, error);
    ASSERT_NE (first, nullptr) << error;
    first->getParameters()[16]->setValueNotifyingHost (4095.0f / 16383.0f);
    first->getParameters()[27]->setValueNotifyingHost (1.0f);

    MemoryBlock state;
    first->getStateInformation (state);
    auto container = AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    ASSERT_NE (container, nullptr);
    auto* component = container->getChildByName ("IComponent");
    ASSERT_NE (component, nullptr);

    MemoryBlock saved;
    ASSERT_TRUE (saved.fromBase64Encoding (component->getAllSubText()));
    ASSERT_GE (saved.getSize(), 381u);

    struct Case { const char* what; String settings; };
    const Case cases[] = {
        { "an empty question-mark tag", "<PLUGINSETTINGS><??>>" },
        { "50,000 deep (150 KB)",                   "<PLUGINSETTINGS>" + String::repeatedString ("<a>", 50000) },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        // The preset image, then the settings in the framework's binary
        // XML form: a marker, the text's length, the text.
        MemoryOutputStream damaged;
        damaged.write (saved.getData(), 381);
        damaged.writeInt ((int) 0x21324356);
        damaged.writeInt ((int) c.settings.getNumBytesAsUTF8());
        damaged.write (c.settings.toRawUTF8(), c.settings.getNumBytesAsUTF8());

        component->deleteAllTextElements();
        component->addTextElement (damaged.getMemoryBlock().toBase64Encoding());
        MemoryBlock project;
        AudioProcessor::copyXmlToBinary (*container, project);

        auto second = loadPlugin (bundle, error);
        ASSERT_NE (second, nullptr) << error;
        second->setStateInformation (project.getData(), (int) project.getSize());

        EXPECT_EQ (second->getParameters()[16]->getCurrentValueAsText(), first->getParameters()[16]->getCurrentValueAsText());
        EXPECT_EQ (second->getParameters()[27]->getCurrentValueAsText(), "1/64T");

        // It saves a whole state again.
        MemoryBlock again;
        second->getStateInformation (again);
        EXPECT_GT (again.getSize(), 434u);
    }
}

//==============================================================================
// Needs a display: run under xvfb-run (the ctest entry plugin_editor_on_display
// does). The bundles open the fixed presence pipe, so it runs on its own.
TEST (HostedEditor, OpensInARealWindowForEachBundle)
{
    if (! DisplayPresence::exists())
        GTEST_SKIP() << "no display";

    // Xvfb runs without a window manager, so some window properties fail with
    // an X error; without a handler of its own Xlib ends the process.
    using Handler = int (*) (void*, void*);

    if (auto* xlib = dlopen ("libX11.so.6", RTLD_LAZY))
        if (auto* setHandler = reinterpret_cast<Handler (*) (Handler)> (dlsym (xlib, "XSetErrorHandler")))
            setHandler ([] (void*, void*) { return 0; });

    const auto pump = [] (int ms) { MessageManager::getInstance()->runDispatchLoopUntil (ms); };

    for (const auto* bundle : { DULOX_VI_BUNDLE, DULOX_PLAIN_BUNDLE })
    {
        SCOPED_TRACE (bundle);
        freshHomeWithDirectAccess();
        String error;
        auto active = loadPlugin (bundle, error);
        ASSERT_NE (active, nullptr) << error;

        for (int round = 0; round < 2; ++round)   // open, close, open again
        {
            std::unique_ptr<AudioProcessorEditor> editor (active->createEditorIfNeeded());
            ASSERT_NE (editor, nullptr);
            editor->addToDesktop (ComponentPeer::windowHasTitleBar);
            editor->setVisible (true);
            pump (400);
            EXPECT_TRUE (editor->isShowing());
            EXPECT_EQ (editor->getWidth(), 880);
            EXPECT_EQ (editor->getHeight(), 620);

            if (round == 1)
            {
                // Resident memory with one editor open, for the record.
                const auto statm = File ("/proc/self/statm").loadFileAsString();
                const auto pages = StringArray::fromTokens (statm, " ", "")[1].getLargeIntValue();
                RecordProperty ("ResidentMegabytes", (int) (pages * 4096 / (1024 * 1024)));
                std::cout << "resident with one editor open: " << pages * 4096 / (1024 * 1024) << " MB" << std::endl;
            }
        }

        // A second instance of the same bundle is not the active one: its
        // editor opens too, covered by the "already running" notice (what the
        // notice looks like is checked headless; the host sees the plug-in's
        // window only as an embedded one).
        auto second = loadPlugin (bundle, error);
        ASSERT_NE (second, nullptr) << error;
        const auto show = [] (AudioProcessorEditor& e)
        {
            e.addToDesktop (ComponentPeer::windowHasTitleBar);
            e.setVisible (true);
        };

        std::unique_ptr<AudioProcessorEditor> first (active->createEditorIfNeeded());
        show (*first);
        std::unique_ptr<AudioProcessorEditor> other (second->createEditorIfNeeded());
        ASSERT_NE (other, nullptr);
        show (*other);

        pump (400);
        EXPECT_TRUE (first->isShowing());
        EXPECT_TRUE (other->isShowing());

        other.reset();
        first.reset();
        pump (50);
    }
}

//==============================================================================
// A host started with no DISPLAY (a render server, a DAW's session tool) while
// an X server answers at ":0": the framework's default when DISPLAY is unset.
// The test runs again in a child process inside private network and mount
// namespaces (as root: `unshare -n -m`), where ":0" is a server of its own
// whose socket nobody else sees. The child is the host: it loads two
// instances of each bundle with no DISPLAY, then ends the server and goes
// on. Xlib ends a process whose display connection breaks, so a host that
// connected would not survive the server; the server's audit trail names
// every client that connected.
namespace
{
    const char* const displayServerPid = "DULOX_DISPLAY_SERVER_PID";
    const char* const displayServerLog = "DULOX_DISPLAY_SERVER_LOG";

    void playSomeBlocks (AudioPluginInstance& plugin)
    {
        plugin.prepareToPlay (44100.0, 512);
        AudioBuffer<float> audio (jmax (plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels()), 512);
        MidiBuffer midi;

        for (int block = 0; block < 4; ++block)
        {
            audio.clear();
            plugin.getParameters()[16]->setValueNotifyingHost ((float) block / 4.0f);
            plugin.processBlock (audio, midi);
        }
    }
}

TEST (HeadlessHost, NeverConnectsToADisplayItWasNotGiven)
{
    if (getenv (displayServerPid) == nullptr)
    {
        const auto folder = TestHome::getHome().getChildFile ("display-server");
        ASSERT_TRUE (folder.createDirectory());

        // ":0" is a server of this namespace's own: a tmpfs over the socket
        // folder (the abstract socket is the network namespace's) and over
        // the folder of compiled keymaps, whose names hold the display
        // number; no lock file. The server writes its number to the pipe
        // once it accepts clients.
        const String script =
            "mkdir -p -m 1777 /tmp/.X11-unix && mount -t tmpfs -o mode=1777 tmpfs /tmp/.X11-unix || exit 77\n"
            "[ ! -d /var/lib/xkb ] || mount -t tmpfs tmpfs /var/lib/xkb || exit 77\n"
            "command -v Xvfb > /dev/null || { echo 'no Xvfb'; exit 77; }\n"
            "mkfifo \"$2/ready\" || exit 1\n"
            "Xvfb :0 -nolock -displayfd 3 -audit 4 -nolisten tcp 3> \"$2/ready\" 2> \"$2/server.log\" &\n"
            "read number < \"$2/ready\" || { cat \"$2/server.log\"; exit 1; }\n"
            "exec env " + String (displayServerPid) + "=$! " + String (displayServerLog) + "=\"$2/server.log\" \"$0\" --gtest_filter=\"$1\"\n";

        const auto run = ChildRun::run ({ "/usr/bin/unshare", "-n", "-m", "--propagation", "private", "/bin/sh", "-c", script,
                                          File::getSpecialLocation (File::currentExecutableFile).getFullPathName(),
                                          "HeadlessHost.NeverConnectsToADisplayItWasNotGiven", folder.getFullPathName() },
                                        {}, { "DISPLAY" }, 600000);

        if (run.exitedWith (77) || (run.exitedWith (1) && run.output.contains ("unshare failed")))
            GTEST_SKIP() << "no private namespaces or no Xvfb here: " << run.output;

        EXPECT_TRUE (run.exitedWith (0) && run.output.contains ("[  PASSED  ] 1 test"))
            << "the host " << run.describe() << ":\n" << run.output;
        return;
    }

    // Every test process is given a display that no server answers; this
    // host is started with none at all.
    unsetenv ("DISPLAY");
    const auto server = (pid_t) String (getenv (displayServerPid)).getIntValue();
    const File serverLog (String (getenv (displayServerLog)));
    freshHomeWithDirectAccess();

    std::vector<std::unique_ptr<AudioPluginInstance>> instances;

    const auto loadAndPlay = [&instances] (const char* bundle)
    {
        String error;
        auto plugin = loadPlugin (bundle, error);
        ASSERT_NE (plugin, nullptr) << error;
        playSomeBlocks (*plugin);
        instances.push_back (std::move (plugin));
    };

    for (const auto* bundle : { DULOX_VI_BUNDLE, DULOX_PLAIN_BUNDLE })
        for (int i = 0; i < 2; ++i)
            loadAndPlay (bundle);

    ASSERT_EQ (instances.size(), 4u);

    // The user's session ends: its server goes away.
    ASSERT_EQ (::kill (server, SIGTERM), 0);
    int status = 0;
    ASSERT_EQ (::waitpid (server, &status, 0), server);

    const auto trail = serverLog.loadFileAsString();
    EXPECT_FALSE (trail.contains ("connected")) << trail;

    // The host goes on: a new instance of each variant plays, and every
    // instance is released.
    for (const auto* bundle : { DULOX_VI_BUNDLE, DULOX_PLAIN_BUNDLE })
        loadAndPlay (bundle);

    MessageManager::getInstance()->runDispatchLoopUntil (200);

    for (auto& plugin : instances)
        plugin->releaseResources();

    instances.clear();
}

//==============================================================================
// Two tracks of the two variants in one host, that is two loaded modules,
// each with its own statics: the first made talks to the instrument, the
// other waits for it. The project is opened again: the waiting one's state
// says it did not hold the place. The first track is then removed (its
// instance released): the other takes the instrument within a look or two,
// in both orders of the variants.
TEST (TwoVariantsInOneHost, WhenTheHoldersTrackIsRemovedTheOtherTakesTheInstrument)
{
    const auto flagOf = [] (const MemoryBlock& state)
    {
        const auto at = (size_t) SysexReader::presetImageSize + 8 + (size_t) String ("<PLUGINSETTINGS pluginInstanceIsActive=\"").length();
        return state.getSize() > at ? static_cast<const char*> (state.getData())[at] : '?';
    };

    for (const bool viFirst : { true, false })
    {
        SCOPED_TRACE (viFirst ? "VI, then plain" : "plain, then VI");
        Vst3ProjectHost::freshHomeWithDirectAccess();
        Vst3ProjectHost firstModule (viFirst ? DULOX_VI_BUNDLE : DULOX_PLAIN_BUNDLE);
        Vst3ProjectHost secondModule (viFirst ? DULOX_PLAIN_BUNDLE : DULOX_VI_BUNDLE);
        ASSERT_TRUE (firstModule.isLoaded()) << firstModule.error;
        ASSERT_TRUE (secondModule.isLoaded()) << secondModule.error;

        auto holder = firstModule.create (true);
        auto other = secondModule.create (true);
        ASSERT_NE (holder, nullptr);
        ASSERT_NE (other, nullptr);

        // The other track's sound, made with the host's knob while it waits.
        other->setHostValue (16, 4095.0 / 16383.0);
        const auto saved = other->state();
        ASSERT_EQ (flagOf (saved), '0') << "the waiting instance's state says it held the place";
        ASSERT_EQ (flagOf (holder->state()), '1');

        // The project opened again gives the other track its state.
        other->restore (saved, true);

        SingleInstanceLock probe ("Dulox instrument");
        ASSERT_FALSE (probe.tryAcquire()) << "nobody holds the instrument";

        holder.reset();

        EXPECT_TRUE (Vst3ProjectHost::Instance::waitFor ([&] { return flagOf (other->state()) == '1'; }, 20000))
            << "the other track never took the instrument";
        EXPECT_FALSE (probe.tryAcquire()) << "the instrument was left free";

        other.reset();
    }
}
