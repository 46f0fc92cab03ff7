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
