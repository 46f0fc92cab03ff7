// The standalone app's processor and window content, headless: its own
// preferences, no instance bookkeeping, one edit-buffer request, the
// instrument's controllers applied without an echo, and the presence probe
// against a real second process.

#include <gtest/gtest.h>
#include "MainComponent.h"
#include "PluginAudioProcessorEditor.h"
#include "PresenceProbe.h"
#include "OrvoAutomationTimers.h"
#include "DataPaths.h"
#include "FakeMidiPorts.h"
#include "ScriptedDialogs.h"
#include "GuiTestUtils.h"
#include "TestHome.h"
#include <sys/stat.h>
#include "SpawnedProcess.h"

using namespace juce;

namespace
{
    const String editBufferRequest ("f0 04 18 06 03 00 00 00 00 00 00 00 00 00 00 00 f7");
    const String globalsRequest ("f0 04 18 06 05 00 00 00 00 00 00 00 00 00 00 00 f7");

    StringArray hexOf (const std::vector<MidiMessage>& messages)
    {
        StringArray result;

        for (auto& m : messages)
            result.add (String::toHexString (m.getRawData(), m.getRawDataSize()));

        return result;
    }

    // A pipe's two FIFOs with nobody serving them, as a host that crashed
    // with a plug-in editor open leaves them: a look waits out its time-out.
    void makeAbandonedPipe (const String& path)
    {
        ASSERT_EQ (::mkfifo ((path + "_in").toRawUTF8(), 0600), 0);
        ASSERT_EQ (::mkfifo ((path + "_out").toRawUTF8(), 0600), 0);
    }

    void removePipeFiles (const String& path)
    {
        File (path + "_in").deleteFile();
        File (path + "_out").deleteFile();
    }

    bool pipeFilesExist (const String& path)
    {
        return File (path + "_in").exists() && File (path + "_out").exists();
    }

    struct CallbackTimer : Timer
    {
        std::function<void()> onTick;
        void timerCallback() override { onTick(); }
    };

    struct Standalone : ::testing::Test
    {
        void SetUp() override
        {
            TestHome::wipeConfig();
            HostInfo::setOverride ({}, {});
            // In the test's own folder, so a killed plug-in editor leaves
            // nothing behind.
            PluginAudioProcessorEditor::setPresencePipeName (TestHome::getHome().getChildFile ("presence-" + String (Random::getSystemRandom().nextInt64()))
                                                                                 .getFullPathName());
            PluginAudioProcessorEditor::setDialogsForNewEditors (&dialogs);
        }

        void TearDown() override
        {
            PluginAudioProcessorEditor::setDialogsForNewEditors (nullptr);
            HostInfo::setOverride ({}, {});
        }

        // The editor's first probe has closed the app's own pipe and its look
        // has ended (about 2.5 s after the start, later on a busy machine).
        static bool firstProbeDone (Component* content)
        {
            auto* editor = dynamic_cast<PluginAudioProcessorEditor*> (content);
            return editor != nullptr && editor->getPresenceProbe() != nullptr
                     && ! pipeFilesExist (PluginAudioProcessorEditor::getPresencePipeName())
                     && ! editor->getPresenceProbe()->isLooking();
        }

        FakeMidiPorts ports;
        ScriptedDialogs dialogs;
    };
}

//==============================================================================
TEST_F (Standalone, ProcessorAsksForTheSoundOnceWhenAnOutputIsOpenAndKeepsItsOwnPreferences)
{
    const int instancesBefore = OrvoPluginAudioProcessor::getNumLiveInstances();
    const int lastNumberBefore = OrvoPluginAudioProcessor::getLastInstanceNumber();

    for (bool withPorts : { true, false })
    {
        SCOPED_TRACE (withPorts ? "ports present" : "no ports");
        TestHome::wipeConfig();
        ports.setPorts (withPorts ? StringArray ("Orvo Dulox") : StringArray(), withPorts ? StringArray ("Orvo Dulox") : StringArray());
        ports.takeSent();

        {
            PluginAudioProcessor processor (PluginAudioProcessor::Variant::standalone);
            EXPECT_EQ (processor.getName(), "Dulox Editor Standalone");
            EXPECT_EQ (processor.modelName, "Dulox");
            EXPECT_EQ (processor.connectionMode, LinkMode::directAccess);
            EXPECT_TRUE (processor.instanceIsActive);
            EXPECT_EQ (OrvoPluginAudioProcessor::getNumLiveInstances(), instancesBefore);
            EXPECT_EQ (OrvoPluginAudioProcessor::getLastInstanceNumber(), lastNumberBefore);

            EXPECT_EQ (hexOf (ports.takeSent()).joinIntoString ("|"), withPorts ? editBufferRequest : String());
            EXPECT_EQ (processor.isMidiOutputOpen(), withPorts);
        }

        EXPECT_EQ (OrvoPluginAudioProcessor::getNumLiveInstances(), instancesBefore);

        // Its own file, beside the plug-ins' one, with the same defaults.
        auto prefs = DataPaths::openPreferences ("Dulox Editor Standalone", "Dulox");
        EXPECT_EQ (prefs->getValue ("pluginMIDIPort"), "pipeConnection");
        EXPECT_EQ (prefs->getFile().getFileName(), "Dulox Editor Standalone.prefs");
        EXPECT_FALSE (DataPaths::getPreferencesFile ("Dulox Editor", "Dulox").exists());
        EXPECT_FALSE (DataPaths::getDataFolder ("Dulox").getChildFile ("Dulox MidiPortHandler(x64).exe").exists());
    }
}

TEST_F (Standalone, ControllersFromTheInstrumentAreAppliedAndNotSentBack)
{
    ports.setPorts ({ "Orvo Dulox" }, { "Orvo Dulox" });

    for (auto host : { HostInfo::Host::other, HostInfo::Host::abletonLive })
    {
        SCOPED_TRACE ((int) host);
        HostInfo::setOverride (host, {});
        PluginAudioProcessor processor (PluginAudioProcessor::Variant::standalone);
        ports.takeSent();

        // A 7-bit parameter: its controller sets it directly.
        int row = -1, controller = -1;
        auto& table = processor.parametersManager;

        for (int i = 0; i < table.getNumParameters() && row < 0; ++i)
            if (table.getProperty (i, "MidiCCLSB").toString().getIntValue() <= 0
                 && table.getProperty (i, "MidiCCMSB").toString().getIntValue() > 0
                 && ! table.getProperty (i, "Type").toString().containsChar ('|'))
            {
                row = i;
                controller = table.getProperty (i, "MidiCCMSB").toString().getIntValue();
            }

        ASSERT_GE (row, 0);
        const auto before = processor.getParameters()[row]->getValue();

        {
            const ScopedLock sl (ports.state->lock);
            ASSERT_NE (ports.state->inputCallback, nullptr);
            ports.state->inputCallback->handleIncomingMidiMessage (nullptr, MidiMessage::controllerEvent (1, controller, before < 0.5f ? 120 : 5));
        }

        // Applied at once on the delivering thread, even where a plug-in in
        // Live would post it.
        EXPECT_NE (processor.getParameters()[row]->getValue(), before);
        EXPECT_TRUE (ports.takeSent().empty());
        GuiTest::pumpFor (100);
        EXPECT_TRUE (ports.takeSent().empty());
    }
}

//==============================================================================
TEST_F (Standalone, TheWindowContentHoldsTheEditorWhichAsksOnlyForTheGlobals)
{
    ports.setPorts ({ "Orvo Dulox" }, { "Orvo Dulox" });
    auto content = std::make_unique<MainComponent>();
    content->setSize (880, 620);

    auto* editor = dynamic_cast<PluginAudioProcessorEditor*> (content->getEditor());
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getBounds(), Rectangle<int> (0, 0, 880, 620));
    EXPECT_EQ (editor->getAudioProcessor(), static_cast<AudioProcessor*> (&content->getProcessor()));
    EXPECT_TRUE (editor->isTimerRunning (PluginAudioProcessorEditor::presenceProbeTimer));
    EXPECT_EQ (editor->getTimerInterval (PluginAudioProcessorEditor::presenceProbeTimer), 2000);

    // The processor's one edit-buffer request, then the editor's globals
    // request: no second sound request, no connection step (its All Notes
    // Off and bank status).
    EXPECT_EQ (hexOf (ports.takeSent()).joinIntoString ("|"), editBufferRequest + "|" + globalsRequest);

    GuiTest::pumpFor (300);
    GuiTest::savePicture (GuiTest::snapshot (*content), "standalone-content");

    // The editor goes first; the processor then closes its ports.
    content.reset();
    EXPECT_EQ (ports.state->liveOutputs, 0);
    EXPECT_EQ (ports.state->liveInputs, 0);
}

TEST_F (Standalone, GivesWayToAPluginEditorThatAppearsAfterItsFirstProbe)
{
    auto content = std::make_unique<MainComponent>();
    auto* editor = dynamic_cast<PluginAudioProcessorEditor*> (content->getEditor());
    ASSERT_NE (editor, nullptr);

    // The first probe closes the standalone's own pipe and finds nobody.
    ASSERT_TRUE (GuiTest::pumpUntil ([&] { return firstProbeDone (editor); }));
    EXPECT_TRUE (dialogs.messages.empty());
    EXPECT_TRUE (editor->isTimerRunning (PluginAudioProcessorEditor::presenceProbeTimer));

    // A plug-in editor appears in another process: the next probe finds it.
    SpawnedProcess pluginEditor;
    ASSERT_TRUE (pluginEditor.start (StringArray { DULOX_PIPE_SERVER, "--pipe", PluginAudioProcessorEditor::getPresencePipeName() }, 0));

    EXPECT_TRUE (GuiTest::pumpUntil ([&] { return ! dialogs.messages.empty(); }));
    pluginEditor.kill();
    ASSERT_EQ (dialogs.messages.size(), 1u);
    EXPECT_EQ (dialogs.messages[0].options.getTitle(), "Warning : Orvo Dulox");
    EXPECT_EQ (dialogs.messages[0].options.getMessage(), "Editor Plug-in has been loaded,\n The Standalone will now quit.");
    EXPECT_EQ (dialogs.messages[0].options.getNumButtons(), 1);
    EXPECT_FALSE (editor->isTimerRunning (PluginAudioProcessorEditor::presenceProbeTimer));

    // Closing the notice quits.
    EXPECT_FALSE (MessageManager::getInstance()->hasStopMessageBeenSent());
    dialogs.pressMessageButton (0);
    EXPECT_TRUE (MessageManager::getInstance()->hasStopMessageBeenSent());
    content.reset();
}

TEST_F (Standalone, DoesNotProbeWhileTheInstrumentKeepsAChangeOpen)
{
    auto content = std::make_unique<MainComponent>();
    auto& processor = content->getProcessor();
    ASSERT_TRUE (GuiTest::pumpUntil ([&] { return firstProbeDone (content->getEditor()); }));

    SpawnedProcess pluginEditor;
    ASSERT_TRUE (pluginEditor.start (StringArray { DULOX_PIPE_SERVER, "--pipe", PluginAudioProcessorEditor::getPresencePipeName() }, 0));

    // Controller traffic keeps a change gesture open for 4 s: two probes
    // pass without looking.
    for (int i = 0; i < 40; ++i)
    {
        processor.automationTimers->startAutomation (0);
        GuiTest::pumpFor (100);
    }

    EXPECT_TRUE (dialogs.messages.empty());

    // Once the gesture has ended, the next probe finds the plug-in editor.
    EXPECT_TRUE (GuiTest::pumpUntil ([&] { return ! dialogs.messages.empty(); }));
    pluginEditor.kill();
    content.reset();
}

//==============================================================================
TEST_F (Standalone, TheMessageLoopRunsWhileTheProbeWaitsOnAPipe)
{
    const auto pipe = PluginAudioProcessorEditor::getPresencePipeName();
    auto content = std::make_unique<MainComponent>();
    auto* editor = dynamic_cast<PluginAudioProcessorEditor*> (content->getEditor());
    ASSERT_NE (editor, nullptr);
    ASSERT_NE (editor->getPresenceProbe(), nullptr);

    // The first look closes the app's own pipe; then an abandoned one lies
    // there, and every later look waits on it.
    ASSERT_TRUE (GuiTest::pumpUntil ([&] { return firstProbeDone (editor); }));
    makeAbandonedPipe (pipe);

    int ticksWhileLooking = 0;
    CallbackTimer counter;
    counter.onTick = [&] { if (editor->getPresenceProbe()->isLooking()) ++ticksWhileLooking; };
    counter.startTimer (5);

    // Timer callbacks go on running while a look waits.
    EXPECT_TRUE (GuiTest::pumpUntil ([&] { return ticksWhileLooking > 0; }));
    counter.stopTimer();
    std::cout << "timer callbacks while the probe looked: " << ticksWhileLooking << std::endl;
    EXPECT_GT (ticksWhileLooking, 0);
    EXPECT_TRUE (dialogs.messages.empty());

    content.reset();
    removePipeFiles (pipe);
}

TEST_F (Standalone, TheProbeReportsOnlyAServedPipeAndNothingOnceDestroyed)
{
    const auto served = TestHome::getHome().getChildFile ("served").getFullPathName();
    const auto abandoned = TestHome::getHome().getChildFile ("abandoned").getFullPathName();
    const auto missing = TestHome::getHome().getChildFile ("missing").getFullPathName();
    makeAbandonedPipe (abandoned);

    SpawnedProcess pluginEditor;
    ASSERT_TRUE (pluginEditor.start (StringArray { DULOX_PIPE_SERVER, "--pipe", served }, 0));
    ASSERT_TRUE (GuiTest::pumpUntil ([&] { return pipeFilesExist (served); }));

    int reached = 0;

    {
        PresenceProbe probe ([&] { ++reached; });

        // One look at a time; a missing or an abandoned pipe reaches nobody.
        for (auto& pipe : { missing, abandoned })
        {
            SCOPED_TRACE (pipe);
            EXPECT_TRUE (probe.look (pipe));
            EXPECT_FALSE (probe.look (served));
            EXPECT_TRUE (GuiTest::pumpUntil ([&] { return ! probe.isLooking(); }));
            EXPECT_EQ (reached, 0);
        }

        EXPECT_TRUE (probe.look (served));
        EXPECT_TRUE (GuiTest::pumpUntil ([&] { return ! probe.isLooking(); }));
        EXPECT_EQ (reached, 1);

        // Destroyed with a look under way: its answer is dropped.
        EXPECT_TRUE (probe.look (served));
    }

    {
        PresenceProbe probe ([&] { ++reached; });
        EXPECT_TRUE (probe.look (abandoned));
    }

    GuiTest::pumpFor (500);
    EXPECT_EQ (reached, 1);

    pluginEditor.kill();
    removePipeFiles (served);
    removePipeFiles (abandoned);
}

//==============================================================================
// The real app, run with its runtime folder refused in each way: it says why
// and ends with an error, instead of passing for a copy already running. A
// copy that really holds the lock still makes a second start end quietly.
#include "RefusedRuntimeFolders.h"

TEST (StandaloneApp, ARefusedRuntimeFolderIsSaidAndEndsWithAnError)
{
    RefusedRuntimeFolders::expectEachIsSaid (DULOX_STANDALONE_APP);
}

TEST (StandaloneApp, EndsQuietlyOnlyWhenAnotherCopyHoldsTheLock)
{
    RefusedRuntimeFolders::expectQuietEndWhileHeld (DULOX_STANDALONE_APP, "Dulox Editor Standalone");
}
