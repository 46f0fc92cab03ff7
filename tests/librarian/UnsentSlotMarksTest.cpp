// The marks of slots holding unsent changes belong to the bank folder: they
// are shared by every process on the same data folder (another plug-in
// instance or the standalone app), taken over from where earlier versions
// kept them, and a mark that cannot be saved is reported. The other process
// is this test program run a second time (the child test at the end),
// pointed at this process's configuration folder.
#include "LibraryFixture.h"
#include "InChildProcess.h"
#include <cstdlib>

using namespace juce;

namespace
{
    constexpr const char* childConfigVariable = "DULOX_UNSENT_CHILD_CONFIG";

    File slotFile (const File& folder, int slot) { return folder.getChildFile (BankImage::slotFileName (slot)); }

    bool holds (const File& file, const MemoryBlock& bytes)
    {
        MemoryBlock content;
        return file.existsAsFile() && file.loadFileAsData (content) && content.getSize() == bytes.getSize()
                 && (bytes.isEmpty() || std::memcmp (content.getData(), bytes.getData(), bytes.getSize()) == 0);
    }

    // Runs the child test in a second process on this process's data folder
    // and preferences: it puts "My Pad" into slot 5 and marks it unsent.
    ::testing::AssertionResult markSlotFiveInAnotherProcess()
    {
        StringPairArray environment;
        environment.set (childConfigVariable, TestHome::getConfigHome().getFullPathName());
        const auto child = ChildRun::run (ChildRun::thisTestOnly ("UnsentSlotsChild.MarksSlotFive"), environment);

        if (! child.exitedWith (0) || ! child.output.contains ("[  PASSED  ] 1 test"))
            return ::testing::AssertionFailure() << "the second process " << child.describe() << ":\n" << child.output;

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
            instrumentGoesTo (5);
            ignoreUnused (p);
        }

        void instrumentGoesTo (int slot)
        {
            const auto before = dulox.received().size();
            dulox.sendProgramChange (slot);
            ASSERT_TRUE (pumpUntil ([&]
            {
                const auto all = dulox.received();
                return std::any_of (all.begin() + (long) std::min (before, all.size()), all.end(),
                                    [slot] (auto& m) { return isSysex (m, { 0xF0, 0x04, 0x18, 0x06, 0x04, slot }); });
            }));
            // The dump on its way back, then what the page posts about it.
            ASSERT_TRUE (dulox.waitUntilIdle());
            ASSERT_TRUE (pumpPosted());
        }

        int bankRequests() { return countReceived ([] (auto& m) { return isSysex (m, { 0xF0, 0x04, 0x18, 0x06, 0x00 }); }); }

        // The copies of damaged marks files kept in the bank folder.
        Array<File> keptMarkFiles() const
        {
            return folder.findChildFiles (File::findFiles, false, ".unsent-slots (damaged)*");
        }

        // A new run of the editor on a bank folder whose slots 5 and 9 hold
        // unsent changes ("My Pad", "My Lead") and whose marks file then
        // holds `damaged`; the other slots hold "Bank n". The user answers
        // the notice with `noticeAnswer`. Returns the marks file as it was
        // before it was damaged.
        String startWithDamagedMarks (const MemoryBlock& damaged, int noticeAnswer = 0)
        {
            writeSlotFiles (makeBankDump());
            SimulatedDulox::makePreset ("My Pad").writePresetToFile (slotFile (folder, 5));
            SimulatedDulox::makePreset ("My Lead").writePresetToFile (slotFile (folder, 9));
            bank().rowModified[5] = true;
            bank().rowModified[9] = true;

            const auto markFile = folder.getChildFile (UnsentSlots::markFileName);
            const auto whole = markFile.loadFileAsString();

            closePage();
            processor.reset();
            {
                // Written in place (an empty block would delete the file).
                FileOutputStream out (markFile);
                out.setPosition (0);
                out.truncate();

                if (! damaged.isEmpty())
                    out.write (damaged.getData(), damaged.getSize());
            }

            dialogs.messages.clear();
            dialogs.questionAnswer = noticeAnswer;
            processor = std::make_unique<PluginAudioProcessor>();
            makePage();
            pumpPosted();   // the notice, and the user's answer
            return whole;
        }

        // The marks file of slots 5 and 9, damaged in the ways files are
        // found damaged.
        static std::vector<std::pair<String, MemoryBlock>> damagedMarkFiles (const String& whole)
        {
            const auto bytes = [] (const String& text) { return MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()); };

            const auto element = whole.lastIndexOfChar ('<');
            String oneBracket (whole);
            oneBracket = oneBracket.substring (0, element) + "{" + oneBracket.substring (element + 1);

            String nested ("<modifiedRows row5=\"1\" row9=\"1\">");
            nested << String::repeatedString ("<a>", 1000) << String::repeatedString ("</a>", 1000) << "</modifiedRows>";

            return {
                { "cut in half",        bytes (whole.substring (0, whole.length() / 2)) },
                { "empty",              {} },
                { "one < changed",      bytes (oneBracket) },
                { "nested too deep",    bytes (nested) },
                // 300 KB of opening tags: a parser that follows them all
                // runs out of stack.
                { "300 KB deeply nested", bytes ("<modifiedRows>" + String::repeatedString ("<a>", 100000)) },
                { "an empty question-mark tag", bytes ("<modifiedRows row5=\"1\" row9=\"1\"><??>></modifiedRows>") },
                // A quote inside a comment inside a tag, then 15 KB of
                // opening tags.
                { "nested behind a quote in a comment", bytes ("<modifiedRows row5=\"1\" row9=\"1\"><a <!-- \" -->>"
                                                               + String::repeatedString ("<a>", 5000)) },
            };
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

// A marks file that cannot be read is kept aside and the user is told; until
// the user decides, no slot file is replaced as if it had been sent: slot
// dumps leave every slot file alone, GET asks first, and a new mark neither
// erases the copy nor makes the lost marks count as none. It runs in a
// process of its own, ended if reading a damaged file hangs.
TEST_F (UnsentSlotMarks, ADamagedMarksFileIsKeptAsideAndNoSlotIsReplacedUntilTheUserDecides)
{
    DULOX_IN_CHILD_PROCESS (600000);

    const auto marksOfFiveAndNine = [this]
    {
        const auto elsewhere = TestHome::getHome().getChildFile ("marks of 5 and 9");
        elsewhere.deleteRecursively();
        UnsentSlots::update (elsewhere, [] (UnsentSlots::Marks& m) { m[5] = m[9] = true; });
        return elsewhere.getChildFile (UnsentSlots::markFileName).loadFileAsString();
    }();

    for (auto& [what, damaged] : damagedMarkFiles (marksOfFiveAndNine))
    {
        SCOPED_TRACE (what);
        closePage();
        processor.reset();
        TestHome::wipeConfig();
        processor = std::make_unique<PluginAudioProcessor>();
        makePage();
        page->autoSend_k->setToggleState (false, dontSendNotification);

        ASSERT_EQ (startWithDamagedMarks (damaged), marksOfFiveAndNine);

        // Kept aside, byte for byte, and the user is told where.
        const auto kept = keptMarkFiles();
        EXPECT_EQ (kept.size(), 1);
        EXPECT_TRUE (holds (kept[0], damaged));
        EXPECT_EQ (dialogs.messages.size(), 1u);

        if (! dialogs.messages.empty())
            EXPECT_TRUE (dialogs.messages.front().contains (kept[0].getFullPathName())) << dialogs.messages.front();

        // The instrument's own slots leave the slot files alone, the one
        // marked before and one that was not.
        instrumentGoesTo (5);
        instrumentGoesTo (20);
        EXPECT_EQ (fileName (5), "My Pad");
        EXPECT_EQ (fileName (20), "Bank 20");
        EXPECT_EQ (dialogs.messages.size(), 1u);

        // A new mark keeps the copy and the lost marks stay unknown.
        bank().rowModified[7] = true;
        EXPECT_TRUE (bank().rowModified[7]);
        EXPECT_EQ (keptMarkFiles().size(), 1);
        EXPECT_TRUE (holds (kept[0], damaged));

        // Also while no page is open.
        closePage();
        processor->requestPreset (9);
        ASSERT_TRUE (instrumentQuiet());
        EXPECT_EQ (fileName (9), "My Lead");
        makePage();
        ASSERT_TRUE (pumpPosted());

        // GET asks first; cancelled, it requests nothing.
        dialogs.messages.clear();
        dialogs.questionAnswer = 0;
        page->getBank_k->triggerClick();
        ASSERT_TRUE (pumpUntil ([this] { return ! dialogs.messages.empty(); }));
        ASSERT_TRUE (pumpPosted());   // the answer
        ASSERT_TRUE (instrumentQuiet());
        EXPECT_TRUE (dialogs.messages.back().contains ("GET replaces")) << dialogs.messages.back();
        EXPECT_FALSE (page->bankConversation->isTimerRunning (BankConversation::connectTimer));
        EXPECT_EQ (bankRequests(), 0);
        EXPECT_EQ (fileName (5), "My Pad");

        for (auto& f : keptMarkFiles())
            f.deleteFile();
    }
}

// The user settles marks that were lost: every slot marked unsent, the lost
// marks forgotten, or the instrument's whole bank taken by GET.
TEST_F (UnsentSlotMarks, TheUserSettlesLostMarks)
{
    const MemoryBlock empty;

    {
        SCOPED_TRACE ("every slot marked unsent");
        startWithDamagedMarks (empty, 1);
        EXPECT_TRUE (pumpUntil ([this] { return bank().rowModified.count() == 128; })) << bank().rowModified.count();

        dialogs.messages.clear();
        page->getBank_k->triggerClick();
        ASSERT_TRUE (pumpUntil ([this] { return ! dialogs.messages.empty(); }));
        EXPECT_TRUE (dialogs.messages.back().contains ("128 changed slots")) << dialogs.messages.back();
        pumpFor (100);
    }

    {
        SCOPED_TRACE ("lost marks forgotten");
        closePage();
        processor.reset();
        TestHome::wipeConfig();
        processor = std::make_unique<PluginAudioProcessor>();
        makePage();
        startWithDamagedMarks (empty, 2);
        ASSERT_TRUE (pumpUntil ([this] { return ! bank().rowModified.marksLost(); }));

        EXPECT_FALSE (bank().rowModified[5]);
        instrumentGoesTo (20);
        EXPECT_EQ (fileName (20), "Slot 020");

        // GET no longer asks.
        dialogs.messages.clear();
        page->getBank_k->triggerClick();
        ASSERT_TRUE (pumpUntil ([this] { return page->bankConversation->isTimerRunning (BankConversation::connectTimer); }));
        EXPECT_TRUE (dialogs.messages.empty());
        pumpFor (1100);
    }

    {
        SCOPED_TRACE ("the whole bank taken by GET");
        closePage();
        processor.reset();
        TestHome::wipeConfig();
        processor = std::make_unique<PluginAudioProcessor>();
        makePage();
        startWithDamagedMarks (empty, 0);
        ASSERT_EQ (dialogs.messages.size(), 1u);

        connectAndRequestBank();
        ASSERT_TRUE (pumpUntil ([this] { return page->bankReceived.load() && ! overlayShown() && bank().getNumRows() == 128; }));
        EXPECT_TRUE (pumpUntil ([this] { return fileName (5) == "Slot 005" && ! bank().rowModified[5]; }))
            << fileName (5) << ", mark " << (bool) bank().rowModified[5];

        // The marks are known again: a slot dump is stored, and GET does not ask.
        SimulatedDulox::makePreset ("Newer").writePresetToFile (slotFile (folder, 20));
        instrumentGoesTo (20);
        EXPECT_EQ (fileName (20), "Slot 020");
        dialogs.messages.clear();
        page->getBank_k->triggerClick();
        ASSERT_TRUE (pumpUntil ([this] { return page->bankConversation->isTimerRunning (BankConversation::connectTimer); }));
        EXPECT_TRUE (dialogs.messages.empty());
        pumpFor (1100);
    }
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
