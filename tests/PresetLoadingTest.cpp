/*
 * Tests loading sounds into the processor. Factory .syx files load without sending MIDI and set
 * every parameter from its word. Reloading the same sound leaves the refresh flag alone, words out
 * of range are limited, and a missing file or a folder changes nothing. A load asked to send sends
 * only the controllers that changed. The second half installs a hook that records host notices. It
 * checks that each notice arrives on the message thread, that only a load flags a project change,
 * and that a processor already destroyed gets none.
 */
#include <gtest/gtest.h>
#include "ProcessorFixture.h"
#include "DataPaths.h"
#include "HostViewHooks.h"
#include <thread>

using namespace juce;

namespace
{
    struct PresetLoading : ProcessorFixture
    {
        // Sorted so that an index such as [3] or [7] names the same file on every run.
        Array<File> factoryPresets() const
        {
            auto files = DataPaths::getFactoryPresetsFolder (processor->dataFolder).findChildFiles (File::findFiles, false, "*.syx");
            files.sort();
            return files;
        }

        // The row's StructureID, used as the index of that parameter's word in a preset's word
        // array.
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
        // takeSent drains what the fake ports recorded, so each file is checked on its own: a load
        // with send set to false must send nothing.
        EXPECT_TRUE (ports.takeSent().empty()) << file.getFileName();

        const SysexReader onDisk (file);
        MemoryBlock fileBytes;
        file.loadFileAsData (fileBytes);
        // Both the raw byte image and the decoded words must match what is on disk.
        EXPECT_EQ (processor->panelSound->getImage(), fileBytes) << file.getFileName();
        EXPECT_EQ (processor->panelSound->preset, onDisk.preset) << file.getFileName();

        // Every parameter follows its word.
        for (int i = 0; i < processor->getNumParameters(); ++i)
        {
            // A float parameter's value is its word divided by 16383, the largest 14-bit value, so
            // 16383 gives 1.0 and 8192 about 0.50003. Other parameters hold the raw word.
            const auto w = onDisk.preset[(size_t) structureId (i)];
            const bool isFloat = processor->parametersManager.getProperty (i, "Type") == "float";

            if (isFloat)
                EXPECT_NEAR (processor->getParameter (i), w / 16383.0f, 1.0e-6f) << i;
            else
                EXPECT_FLOAT_EQ (processor->parametersManager.getValue (i), (float) w) << file.getFileName() << " " << i;
        }
    }

    // The selector folder follows the folder the last file was loaded from, and that folder is
    // also stored in the preferences.
    EXPECT_EQ (processor->getPresetSelectorFolder(), files[0].getParentDirectory());
    EXPECT_EQ (processor->preferences->getValue ("PresetSelectorFolder"), files[0].getParentDirectory().getFullPathName());
}

TEST_F (PresetLoading, LoadingTheSamePresetTwiceChangesNothing)
{
    const auto file = factoryPresets()[3];
    processor->loadPreset (file, false);
    EXPECT_TRUE (processor->uiNeedsRefresh);

    // The flag is cleared by hand; loading an identical sound must not set it again.
    processor->uiNeedsRefresh = false;
    processor->loadPreset (file, false);
    EXPECT_FALSE (processor->uiNeedsRefresh);
}

TEST_F (PresetLoading, WordsBeyondARangeAreLimited)
{
    SysexReader preset;
    const int keyPriority = processor->parametersManager.getParameterIDFromName ("KeyPriority");
    const int glide = processor->parametersManager.getParameterIDFromName ("Glide");
    // Words 0 to 2 fit a three-item list, so 3 is limited to 2, which reads as 1.0 when
    // normalized; on/off limits 5 to 1.
    preset.preset[(size_t) structureId (keyPriority)] = 3;   // the list has 3 items
    preset.preset[(size_t) structureId (glide)] = 5;         // on/off
    preset.fillMemoryFromPreset();

    processor->loadPreset (preset, false);
    EXPECT_FLOAT_EQ (processor->getParameter (keyPriority), 1.0f);
    EXPECT_FLOAT_EQ (processor->parametersManager.getValue (keyPriority), 2.0f);
    // The stored words are the limited values, not the ones in the file.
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
    // Neither a missing file nor a folder may move the selector folder, change the words or ask
    // for a refresh.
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
    // The cutoff is a 14-bit pair: controller 19, then 51 (19 + 32, the low-byte controller in the
    // MIDI convention). Glide follows. Words left unchanged send nothing.
    ASSERT_EQ (sent.size(), 3u);   // 14-bit cutoff pair, then glide (in word order)
    EXPECT_EQ (sent[0].getControllerNumber(), 19);
    EXPECT_EQ (sent[1].getControllerNumber(), 51);
    EXPECT_EQ (sent[2].getControllerNumber(), 65);
    EXPECT_TRUE (processor->sendToHardware);
}

//==============================================================================
// Whatever thread loads a sound, the host hears of it on the message thread
// (through what the plug-in's format wrapper installs): a load marks the
// project changed, a state the host restores does not, and a processor that
// closes gets no notice of a load made just before.
namespace
{
    // Collects host notices for its own lifetime. The hook takes a plain function, so the list
    // lives in a function-local static. It is cleared at both ends so each test sees only its own
    // notices.
    struct HostNoticeRecord
    {
        struct Notice { const AudioProcessor* processor; bool projectChanged; bool onMessageThread; };

        static std::vector<Notice>& notices()
        {
            static std::vector<Notice> list;
            return list;
        }

        static void record (AudioProcessor& p, bool projectChanged)
        {
            // Records which processor the notice is for, whether it flags a project change, and
            // whether the call runs on the message thread.
            notices().push_back ({ &p, projectChanged, MessageManager::getInstance()->isThisTheMessageThread() });
        }

        HostNoticeRecord()  { notices().clear(); HostViewHooks::install (record); }
        ~HostNoticeRecord() { HostViewHooks::install (nullptr); notices().clear(); }
    };

    // Every message posted before this returns has been delivered.
    void deliverPostedMessages()
    {
        std::atomic<bool> reached { false };
        // Messages are handled in the order posted, so once this marker has run, every earlier
        // post has been delivered.
        MessageManager::callAsync ([&reached] { reached = true; });
        ProcessorFixture::pumpUntil ([&reached] { return reached.load(); }, 60000);
        // A failed ASSERT here only leaves this helper, not the calling test.
        ASSERT_TRUE (reached.load());
    }
}

TEST_F (PresetLoading, ARestoreIsTheHostsOwnAndAClosedProcessorHearsOfNoLoad)
{
    const HostNoticeRecord record;
    auto& notices = HostNoticeRecord::notices();
    const auto file = factoryPresets()[7];

    // The host's own restore, of another sound than the one loaded.
    processor->loadPreset (file, false);
    MemoryBlock state;
    processor->getStateInformation (state);
    processor->loadPreset (factoryPresets()[8], false);
    deliverPostedMessages();
    // Notices from the two loads are drained and cleared, so only the restore's notice is counted.
    notices.clear();
    processor->setStateInformation (state.getData(), (int) state.getSize());
    // Waits for the first notice, then drains the queue so that a second notice would also be
    // counted.
    ASSERT_TRUE (pumpUntil ([&] { return notices.size() >= 1; }));
    deliverPostedMessages();

    ASSERT_EQ (notices.size(), 1u);
    EXPECT_FALSE (notices[0].projectChanged);
    EXPECT_TRUE (notices[0].onMessageThread);
    EXPECT_EQ (notices[0].processor, static_cast<const AudioProcessor*> (processor.get()));

    // A load, then the processor closes before the message thread comes to
    // the notice.
    notices.clear();
    // The thread is joined, so the load has finished and posted its notice. The processor is
    // destroyed before the message loop runs again.
    std::thread ([&] { processor->loadPreset (file, false); }).join();
    processor.reset();
    deliverPostedMessages();
    EXPECT_TRUE (notices.empty());
}

TEST_F (PresetLoading, ALoadMarksTheProjectChangedOnTheMessageThread)
{
    const HostNoticeRecord record;
    auto& notices = HostNoticeRecord::notices();

    for (const bool fromAnotherThread : { false, true })
    {
        SCOPED_TRACE (fromAnotherThread ? "another thread" : "the message thread");
        notices.clear();
        // A different file each round means each load changes the sound.
        const auto file = factoryPresets()[fromAnotherThread ? 11 : 12];

        if (fromAnotherThread)
            std::thread ([&] { processor->loadPreset (file, false); }).join();
        else
            processor->loadPreset (file, false);

        // Waits for the notice, then drains the queue so that a duplicate would make the count 2.
        ASSERT_TRUE (pumpUntil ([&] { return ! notices.empty(); }));
        deliverPostedMessages();
        ASSERT_EQ (notices.size(), 1u);
        EXPECT_TRUE (notices[0].projectChanged);
        EXPECT_TRUE (notices[0].onMessageThread);
        EXPECT_EQ (notices[0].processor, static_cast<const AudioProcessor*> (processor.get()));
    }
}
