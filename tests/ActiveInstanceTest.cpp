#include <gtest/gtest.h>
#include "PluginProcessor.h"
#include "PluginAudioProcessorEditor.h"
#include "PanelMain.h"
#include "FakeMidiPorts.h"
#include "TestHome.h"

using namespace juce;

namespace
{
    struct ActiveInstance : ::testing::Test
    {
        void SetUp() override
        {
            TestHome::wipeConfig();
            OrvoPluginAudioProcessor::setActiveInstanceId (-1);
            ports.setPorts ({ "Orvo Dulox" }, { "Orvo Dulox" });
        }

        static MemoryBlock stateOf (PluginAudioProcessor& p) { MemoryBlock m; p.getStateInformation (m); return m; }

        // The mean brightness of what the component paints, 0 to 1: the
        // notice darkens the whole window.
        static float brightness (Component& c)
        {
            const auto picture = c.createComponentSnapshot (c.getLocalBounds());
            double sum = 0.0;
            int count = 0;

            for (int y = 0; y < picture.getHeight(); y += 4)
                for (int x = 0; x < picture.getWidth(); x += 4, ++count)
                    sum += picture.getPixelAt (x, y).getBrightness();

            return count > 0 ? (float) (sum / count) : 0.0f;
        }

        FakeMidiPorts ports;
    };
}

TEST_F (ActiveInstance, FirstEditorTakesThePlace)
{
    auto a = std::make_unique<PluginAudioProcessor>();
    auto b = std::make_unique<PluginAudioProcessor>();
    EXPECT_TRUE (a->instanceIsActive);
    EXPECT_TRUE (b->instanceIsActive);   // every instance counts as active until it makes an editor

    std::unique_ptr<AudioProcessorEditor> editorA (a->createEditor());
    std::unique_ptr<AudioProcessorEditor> editorB (b->createEditor());
    EXPECT_TRUE (a->instanceIsActive);
    EXPECT_FALSE (b->instanceIsActive);

    // Reopening the holder's editor keeps it active.
    editorA.reset();
    editorA.reset (a->createEditor());
    EXPECT_TRUE (a->instanceIsActive);

    // When the holder closes, the place is free for the next editor.
    editorA.reset();
    a.reset();
    EXPECT_EQ (OrvoPluginAudioProcessor::getActiveInstanceId(), -1);
    EXPECT_FALSE (b->instanceIsActive);
    editorB.reset();
    editorB.reset (b->createEditor());
    EXPECT_TRUE (b->instanceIsActive);
}

TEST_F (ActiveInstance, InactiveInstanceOpensNoPort)
{
    PluginAudioProcessor p;
    p.deactivate();
    EXPECT_FALSE (p.openMidiIn ("Orvo Dulox"));
    EXPECT_FALSE (p.openMidiOut ("Orvo Dulox"));
}

TEST_F (ActiveInstance, ClosingEveryInstanceLeavesNothingBehind)
{
    const int before = OrvoPluginAudioProcessor::getNumLiveInstances();

    {
        PluginAudioProcessor a, b, c;
        std::unique_ptr<AudioProcessorEditor> editor (b.createEditor());
        EXPECT_EQ (OrvoPluginAudioProcessor::getNumLiveInstances(), before + 3);
    }

    EXPECT_EQ (OrvoPluginAudioProcessor::getNumLiveInstances(), before);
    EXPECT_EQ (OrvoPluginAudioProcessor::getActiveInstanceId(), -1);
}

// However an instance loses the active place, it sends the instrument
// nothing from then on: not host automation, not requests, not echoed MIDI.
// Once it holds the place again it is heard at once.
TEST_F (ActiveInstance, InactiveInstanceSendsNothing)
{
    struct Case
    {
        const char* label;
        bool byEditor;   // else by another instance's restored state
    };

    for (auto c : { Case { "another editor holds the place", true }, Case { "another instance restored an active state", false } })
    {
        SCOPED_TRACE (c.label);
        OrvoPluginAudioProcessor::setActiveInstanceId (-1);
        auto a = std::make_unique<PluginAudioProcessor>();
        auto b = std::make_unique<PluginAudioProcessor>();
        std::unique_ptr<AudioProcessorEditor> editorA, editorB;

        if (c.byEditor)
        {
            editorB.reset (b->createEditor());
            editorA.reset (a->createEditor());
        }
        else
        {
            editorA.reset (a->createEditor());
            ASSERT_TRUE (a->instanceIsActive);
            const auto state = stateOf (*b);
            b->setStateInformation (state.getData(), (int) state.getSize());
        }

        ASSERT_FALSE (a->instanceIsActive);
        ASSERT_TRUE (b->instanceIsActive);
        ports.takeSent();

        const int cutoff = a->parametersManager.getParameterIDFromName ("FilterCutoffFreq");

        for (int i = 0; i < 20; ++i)
            a->setParameter (cutoff, (float) i / 20.0f);

        a->sendMidiMessage (MidiMessage::controllerEvent (1, 74, 1));
        a->requestPanelSound();
        const uint8 note[] = { 0x90, 60, 100 };
        a->sendMidiMessageWithoutWaiting (note, 3);
        MessageManager::getInstance()->runDispatchLoopUntil (50);
        EXPECT_EQ (ports.takeSent().size(), 0u);

        // The place comes back once b has gone and a's editor is made again.
        editorB.reset();
        b.reset();
        editorA.reset();
        editorA.reset (a->createEditor());
        ASSERT_TRUE (a->instanceIsActive);
        ports.takeSent();
        a->sendMidiMessage (MidiMessage::controllerEvent (1, 74, 2));
        EXPECT_EQ (ports.takeSent().size(), 1u);
    }
}

// A host keeps an editor it has made and shows it again (hides and shows
// its window, or the editor itself) instead of asking for a new one. Shown
// again while the place is free, the editor takes it as a new one would: the
// notice goes, the window follows the processor again and a knob move
// reaches the instrument. While another instance holds the place, showing
// it again changes nothing.
TEST_F (ActiveInstance, AnEditorShownAgainTakesTheFreePlace)
{
    struct Case
    {
        const char* label;
        bool hideTheWindow;   // else the editor itself
    };

    for (auto c : { Case { "the host hides and shows its window", true }, Case { "the host hides and shows the editor", false } })
    {
        SCOPED_TRACE (c.label);
        OrvoPluginAudioProcessor::setActiveInstanceId (-1);
        auto a = std::make_unique<PluginAudioProcessor>();
        auto b = std::make_unique<PluginAudioProcessor>();
        Component hostWindow;
        hostWindow.setSize (880, 620);
        hostWindow.setVisible (true);

        std::unique_ptr<AudioProcessorEditor> editorA (a->createEditor());
        std::unique_ptr<AudioProcessorEditor> editorB (b->createEditor());
        auto& shownB = dynamic_cast<PluginAudioProcessorEditor&> (*editorB);
        hostWindow.addAndMakeVisible (shownB);
        ASSERT_FALSE (b->instanceIsActive);
        ASSERT_NE (shownB.getWarningWindow(), nullptr);

        Component& hidden = c.hideTheWindow ? hostWindow : (Component&) shownB;
        const auto hideAndShow = [&]
        {
            hidden.setVisible (false);
            MessageManager::getInstance()->runDispatchLoopUntil (20);
            hidden.setVisible (true);
            MessageManager::getInstance()->runDispatchLoopUntil (100);
        };

        // The holder is still there: nothing changes.
        hideAndShow();
        EXPECT_FALSE (b->instanceIsActive);
        EXPECT_NE (shownB.getWarningWindow(), nullptr);
        const auto noticeBrightness = brightness (shownB);

        // The holder goes; the host shows the editor it kept.
        hidden.setVisible (false);
        editorA.reset();
        a.reset();
        ASSERT_EQ (OrvoPluginAudioProcessor::getActiveInstanceId(), -1);
        hideAndShow();

        EXPECT_TRUE (b->instanceIsActive);
        EXPECT_EQ (OrvoPluginAudioProcessor::getActiveInstanceId(), b->instanceId);
        EXPECT_EQ (shownB.getWarningWindow(), nullptr);
        EXPECT_TRUE (shownB.isTimerRunning (PluginAudioProcessorEditor::pollTimer));

        // The window paints the sound's controls, not the notice: a knob
        // moved on it reaches the instrument.
        Slider* knob = nullptr;

        for (auto* child : shownB.getMainPage()->getChildren())
            if ((knob = dynamic_cast<Slider*> (child)) != nullptr)
                break;

        ASSERT_NE (knob, nullptr);
        ports.takeSent();
        knob->setValue (knob->getValue() == knob->getMaximum() ? knob->getMinimum() : knob->getMaximum(), sendNotificationSync);
        std::vector<MidiMessage> sent;

        for (const auto end = Time::getMillisecondCounter() + 20000; sent.empty() && Time::getMillisecondCounter() < end;)
        {
            MessageManager::getInstance()->runDispatchLoopUntil (10);

            for (auto& m : ports.takeSent())
                sent.push_back (m);
        }

        EXPECT_FALSE (sent.empty()) << "a knob move on the editor shown again did not reach the instrument";
        EXPECT_GT (brightness (shownB), noticeBrightness + 0.05f) << "the editor shown again still paints the notice";

        hostWindow.removeChildComponent (&shownB);
        editorB.reset();
    }
}
