#include <gtest/gtest.h>
#include "PluginProcessor.h"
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
