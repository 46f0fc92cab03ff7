// A processor whose ports lead to FakeMidiPorts, in a fresh temporary home,
// with the host detection back to normal.
#pragma once

#include <gtest/gtest.h>
#include "PluginProcessor.h"
#include "FakeMidiPorts.h"
#include "TestHome.h"

struct ProcessorFixture : ::testing::Test
{
    void SetUp() override
    {
        TestHome::wipeConfig();
        HostInfo::setOverride ({}, {});
        OrvoPluginAudioProcessor::setActiveInstanceId (-1);
        ports.setPorts ({ "Orvo Dulox" }, { "Orvo Dulox" });
        processor = std::make_unique<PluginAudioProcessor>();
        ASSERT_TRUE (processor->isMidiOutputOpen());
        ports.takeSent();
        processor->uiNeedsRefresh = false;
    }

    void TearDown() override
    {
        processor.reset();
        HostInfo::setOverride ({}, {});
    }

    int index (const char* name) const { return processor->parametersManager.getParameterIDFromName (name); }

    int structureId (const char* name) const
    {
        return processor->parametersManager.getProperty (index (name), "StructureID").toString().getIntValue();
    }

    // Pumps the message loop until done() holds or the time is up.
    static bool pumpUntil (std::function<bool()> done, int timeoutMs = 5000)
    {
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

        while (! done())
        {
            if (juce::Time::getMillisecondCounter() > deadline)
                return false;

            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        }

        return true;
    }

    FakeMidiPorts ports;
    std::unique_ptr<PluginAudioProcessor> processor;
};
