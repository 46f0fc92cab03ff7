// Loads the built VST3 bundles through the framework's own VST3 hosting, as a
// host would.
#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include "DataPaths.h"
#include "TestHome.h"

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

    struct PluginHosting : ::testing::TestWithParam<std::pair<const char*, const char*>> {};
}

TEST_P (PluginHosting, LoadsWithItsParametersAndData)
{
    TestHome::wipeConfig();
    const auto [bundle, name] = GetParam();

    String error;
    auto plugin = loadPlugin (bundle, error);
    ASSERT_NE (plugin, nullptr) << error;
    EXPECT_EQ (plugin->getName(), name);

    auto& params = plugin->getParameters();
    ASSERT_GE (params.size(), 46);

    const StringArray someNames { "VolumeEGAttack", "FilterCutoffFreq", "LFOClockDivider", "VcfEgHold" };
    const int someIndexes[] = { 0, 16, 27, 45 };

    for (int i = 0; i < someNames.size(); ++i)
        EXPECT_EQ (params[someIndexes[i]]->getName (100), someNames[i]);

    // A host hands parameter changes to the plug-in with the next block.
    plugin->prepareToPlay (44100.0, 512);
    AudioBuffer<float> audio (jmax (plugin->getTotalNumInputChannels(), plugin->getTotalNumOutputChannels()), 512);
    MidiBuffer midi;
    params[27]->setValueNotifyingHost (1.0f);
    params[16]->setValueNotifyingHost (0.5f);
    plugin->processBlock (audio, midi);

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
