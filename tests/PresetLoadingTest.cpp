#include <gtest/gtest.h>
#include "ProcessorFixture.h"
#include "DataPaths.h"

using namespace juce;

namespace
{
    struct PresetLoading : ProcessorFixture
    {
        Array<File> factoryPresets() const
        {
            auto files = DataPaths::getFactoryPresetsFolder (processor->dataFolder).findChildFiles (File::findFiles, false, "*.syx");
            files.sort();
            return files;
        }

        int structureId (int row) const { return processor->parametersManager.getProperty (row, "StructureID").toString().getIntValue(); }
    };
}

TEST_F (PresetLoading, FactoryPresetsLoadSilentlyAndExactly)
{
    const auto files = factoryPresets();
    ASSERT_EQ (files.size(), 50);

    for (auto& file : files)
    {
        processor->loadPreset (file, false);
        EXPECT_TRUE (ports.takeSent().empty()) << file.getFileName();

        const SysexReader onDisk (file);
        MemoryBlock fileBytes;
        file.loadFileAsData (fileBytes);
        EXPECT_EQ (processor->panelSound->getImage(), fileBytes) << file.getFileName();
        EXPECT_EQ (processor->panelSound->preset, onDisk.preset) << file.getFileName();

        // Every parameter follows its word.
        for (int i = 0; i < processor->getNumParameters(); ++i)
        {
            const auto w = onDisk.preset[(size_t) structureId (i)];
            const bool isFloat = processor->parametersManager.getProperty (i, "Type") == "float";

            if (isFloat)
                EXPECT_NEAR (processor->getParameter (i), w / 16383.0f, 1.0e-6f) << i;
            else
                EXPECT_FLOAT_EQ (processor->parametersManager.getValue (i), (float) w) << file.getFileName() << " " << i;
        }
    }

    EXPECT_EQ (processor->getPresetSelectorFolder(), files[0].getParentDirectory());
    EXPECT_EQ (processor->preferences->getValue ("PresetSelectorFolder"), files[0].getParentDirectory().getFullPathName());
}

TEST_F (PresetLoading, LoadingTheSamePresetTwiceChangesNothing)
{
    const auto file = factoryPresets()[3];
    processor->loadPreset (file, false);
    EXPECT_TRUE (processor->uiNeedsRefresh);

    processor->uiNeedsRefresh = false;
    processor->loadPreset (file, false);
    EXPECT_FALSE (processor->uiNeedsRefresh);
}

TEST_F (PresetLoading, WordsBeyondARangeAreLimited)
{
    SysexReader preset;
    const int keyPriority = processor->parametersManager.getParameterIDFromName ("KeyPriority");
    const int glide = processor->parametersManager.getParameterIDFromName ("Glide");
    preset.preset[(size_t) structureId (keyPriority)] = 3;   // the list has 3 items
    preset.preset[(size_t) structureId (glide)] = 5;         // on/off
    preset.fillMemoryFromPreset();

    processor->loadPreset (preset, false);
    EXPECT_FLOAT_EQ (processor->getParameter (keyPriority), 1.0f);
    EXPECT_FLOAT_EQ (processor->parametersManager.getValue (keyPriority), 2.0f);
    EXPECT_EQ (processor->panelSound->preset[(size_t) structureId (keyPriority)], 2);
    EXPECT_EQ (processor->getParameter (glide), 1.0f);
    EXPECT_EQ (processor->panelSound->preset[(size_t) structureId (glide)], 1);
    EXPECT_TRUE (ports.takeSent().empty());
}

TEST_F (PresetLoading, MissingFileChangesNothing)
{
    const auto before = processor->preferences->getValue ("PresetSelectorFolder");
    const auto folderBefore = processor->getPresetSelectorFolder();
    const auto wordsBefore = processor->panelSound->preset;

    processor->loadPreset (processor->dataFolder.getChildFile ("nothing here.syx"), false);
    processor->loadPreset (processor->dataFolder, false);   // a folder is no preset

    EXPECT_EQ (processor->preferences->getValue ("PresetSelectorFolder"), before);
    EXPECT_EQ (processor->getPresetSelectorFolder(), folderBefore);
    EXPECT_EQ (processor->panelSound->preset, wordsBefore);
    EXPECT_FALSE (processor->uiNeedsRefresh);
}

TEST_F (PresetLoading, LoadingWithSendSendsOnlyWhatChanged)
{
    SysexReader preset;
    const int cutoff = processor->parametersManager.getParameterIDFromName ("FilterCutoffFreq");
    const int glide = processor->parametersManager.getParameterIDFromName ("Glide");
    preset.preset[(size_t) structureId (cutoff)] = 16383;
    preset.preset[(size_t) structureId (glide)] = 1;

    processor->loadPreset (preset, true);
    const auto sent = ports.takeSent();
    ASSERT_EQ (sent.size(), 3u);   // 14-bit cutoff pair, then glide (in word order)
    EXPECT_EQ (sent[0].getControllerNumber(), 19);
    EXPECT_EQ (sent[1].getControllerNumber(), 51);
    EXPECT_EQ (sent[2].getControllerNumber(), 65);
    EXPECT_TRUE (processor->sendToHardware);
}
