// The marks of slots holding unsent changes belong to the bank folder: they
// are shared by every process on the same data folder (another plug-in
// instance or the standalone app), taken over from where earlier versions
// kept them, and a mark that cannot be saved is reported. The other process
// is this test program run a second time (the child test at the end),
// pointed at this process's configuration folder.
#include "LibraryFixture.h"
#include <cstdlib>

using namespace juce;

namespace
{
    constexpr const char* childConfigVariable = "DULOX_UNSENT_CHILD_CONFIG";

    File slotFile (const File& folder, int slot) { return folder.getChildFile (BankImage::slotFileName (slot)); }

    // Runs the child test in a second process on this process's data folder
    // and preferences: it puts "My Pad" into slot 5 and marks it unsent.
    ::testing::AssertionResult markSlotFiveInAnotherProcess()
    {
        setenv (childConfigVariable, TestHome::getConfigHome().getFullPathName().toRawUTF8(), 1);

        ChildProcess child;
        const bool started = child.start (StringArray { File::getSpecialLocation (File::currentExecutableFile).getFullPathName(),
                                                        "--gtest_filter=UnsentSlotsChild.MarksSlotFive" });
        unsetenv (childConfigVariable);

        if (! started)
            return ::testing::AssertionFailure() << "the second process did not start";

        const auto output = child.readAllProcessOutput();

        if (! child.waitForProcessToFinish (60000))
            return ::testing::AssertionFailure() << "the second process did not end";

        if (child.getExitCode() != 0 || ! output.contains ("[  PASSED  ] 1 test"))
            return ::testing::AssertionFailure() << "the second process failed:\n" << output;

        return ::testing::AssertionSuccess();
    }

    struct UnsentSlotMarks : LibraryFixture
    {
        void SetUp() override { LibraryFixture::SetUp(); folder = bankFolder(); }

        String fileName (int slot) { return SysexReader (slotFile (folder, slot)).getPresetName(); }

        File folder;

        // The instrument goes to slot 5 and the processor asks for its dump.
        void instrumentGoesToSlotFive (PluginAudioProcessor& p)
        {
            const auto before = dulox.received().size();
            dulox.sendProgramChange (5);
            ASSERT_TRUE (pumpUntil ([&]
            {
                const auto all = dulox.received();
                return std::any_of (all.begin() + (long) std::min (before, all.size()), all.end(),
                                    [] (auto& m) { return isSysex (m, { 0xF0, 0x04, 0x18, 0x06, 0x04, 0x05 }); });
            }));
            pumpFor (300);   // the dump on its way back
            ignoreUnused (p);
        }
    };
}

// A plug-in marks slot 5; the standalone app, with preferences of its own,
// must still keep slot 5's file when the instrument dumps its own slot 5.
TEST_F (UnsentSlotMarks, TheStandaloneKeepsASlotMarkedByAPlugin)
{
    writeSlotFiles (makeBankDump());
    closePage();
    processor.reset();

    auto standalone = std::make_unique<PluginAudioProcessor> (OrvoPluginAudioProcessor::Variant::standalone);
    ASSERT_TRUE (markSlotFiveInAnotherProcess());
    ASSERT_EQ (fileName (5), "My Pad");

    instrumentGoesToSlotFive (*standalone);
    EXPECT_EQ (fileName (5), "My Pad");

    standalone.reset();
    processor = std::make_unique<PluginAudioProcessor>();
    makePage();
    EXPECT_TRUE (bank().rowModified[5]);
}

// A second plug-in instance that is merely open while the first marks slot 5
// must neither miss the mark nor wipe it when it closes.
TEST_F (UnsentSlotMarks, AnOpenInstanceNeitherMissesNorWipesAMark)
{
    writeSlotFiles (makeBankDump());
    ASSERT_FALSE (bank().rowModified[5]);

    ASSERT_TRUE (markSlotFiveInAnotherProcess());
    EXPECT_TRUE (bank().rowModified[5]);

    instrumentGoesToSlotFive (*processor);
    EXPECT_EQ (fileName (5), "My Pad");

    // This instance closes; the next run of the editor still keeps the slot.
    closePage();
    processor.reset();
    processor = std::make_unique<PluginAudioProcessor>();

    instrumentGoesToSlotFive (*processor);
    EXPECT_EQ (fileName (5), "My Pad");

    makePage();
    EXPECT_TRUE (bank().rowModified[5]);
}

// Marks that an earlier version kept in the preferences move into the bank
// folder once, added to the marks found there; the old key goes.
TEST_F (UnsentSlotMarks, MarksInThePreferencesMoveIntoTheBankFolder)
{
    closePage();
    ASSERT_TRUE (UnsentSlots::update (folder, [] (UnsentSlots::Marks& m) { m[9] = true; }).isEmpty());

    XmlElement old (UnsentSlots::preferenceKey);
    old.setAttribute ("row5", "1");
    old.setAttribute ("row6", "0");
    processor->preferences->setValue (UnsentSlots::preferenceKey, &old);
    processor->preferences->saveIfNeeded();
    processor.reset();

    processor = std::make_unique<PluginAudioProcessor>();
    const auto marks = UnsentSlots::read (folder);

    for (int slot = 0; slot < 128; ++slot)
        EXPECT_EQ (marks[(size_t) slot], slot == 5 || slot == 9) << slot;

    EXPECT_FALSE (processor->preferences->containsKey (UnsentSlots::preferenceKey));
    PropertiesFile reread (processor->preferences->getFile(), PropertiesFile::Options());
    EXPECT_FALSE (reread.containsKey (UnsentSlots::preferenceKey));

    makePage();
    EXPECT_TRUE (bank().rowModified[5]);
}

// A mark that cannot be written is shown, and no temporary file stays.
TEST_F (UnsentSlotMarks, AMarkThatCannotBeSavedIsReported)
{
    writeSlotFiles (makeBankDump());
    bank().rowModified[3] = true;

    // A folder where the marks file goes: the new file cannot replace it
    // (also for root, who may write anywhere).
    const auto markFile = folder.getChildFile (UnsentSlots::markFileName);
    ASSERT_TRUE (markFile.deleteFile());
    ASSERT_TRUE (markFile.createDirectory());

    bank().rowModified[5] = true;

    EXPECT_TRUE (status().isVisible());
    EXPECT_EQ (status().getText(), "COULDN'T SAVE THE UNSENT-SLOT MARKS");
    EXPECT_FALSE (bank().rowModified[5]);
    EXPECT_EQ (folder.getNumberOfChildFiles (File::findFiles, String (UnsentSlots::markFileName) + ".tmp*"), 0);
}

// The second process: runs only when started by the tests above.
TEST (UnsentSlotsChild, MarksSlotFive)
{
    const auto* config = std::getenv (childConfigVariable);

    if (config == nullptr)
        GTEST_SKIP() << "runs only as the second process of UnsentSlotMarks";

    setenv ("XDG_CONFIG_HOME", config, 1);
    OrvoPluginAudioProcessor::setActiveInstanceId (-1);

    auto processor = std::make_unique<PluginAudioProcessor>();
    auto page = std::make_unique<PanelLibrarian> (processor.get());
    const auto file = slotFile (processor->hardwareBankFolder, 5);

    auto preset = SimulatedDulox::makePreset ("My Pad");
    ASSERT_TRUE (preset.writePresetToFile (file));
    page->hardwareBank->rowModified[5] = true;

    page.reset();
    processor.reset();
}
