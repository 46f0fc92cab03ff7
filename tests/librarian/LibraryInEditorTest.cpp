// The library page inside the editor, with the simulated instrument: the bank
// read, a slot renamed and sent, the bank saved as a file and restored.
#include <gtest/gtest.h>
#include "PluginAudioProcessorEditor.h"
#include "PluginProcessor.h"
#include "PanelLibrarian.h"
#include "ProgressWindow.h"
#include "BankImage.h"
#include "SimulatedDulox.h"
#include "ScriptedDialogs.h"
#include "LibraryFixture.h"
#include "TestHome.h"

using namespace juce;

namespace
{
    struct LibraryInEditor : ::testing::Test
    {
        void SetUp() override
        {
            TestHome::wipeConfig();
            HostInfo::setOverride ({}, {});
            OrvoPluginAudioProcessor::setActiveInstanceId (-1);
            PluginAudioProcessorEditor::setPresencePipeName ("dulox-library-test-" + String (Random::getSystemRandom().nextInt64()));
            dulox = std::make_unique<SimulatedDulox>();
            processor = std::make_unique<PluginAudioProcessor>();
            editor.reset (static_cast<PluginAudioProcessorEditor*> (processor->createEditor()));
            page = editor->getLibrarianPage();
            page->setDialogs (&dialogs);
        }

        void TearDown() override
        {
            if (page != nullptr)
                page->setDialogs (nullptr);

            editor.reset();
            processor.reset();
            dulox.reset();
        }

        static bool pumpUntil (std::function<bool()> done, int timeoutMs = 300000)
        {
            const auto deadline = Time::getMillisecondCounter() + (uint32) timeoutMs;

            while (! done())
            {
                if (Time::getMillisecondCounter() > deadline)
                    return false;

                MessageManager::getInstance()->runDispatchLoopUntil (5);
            }

            return true;
        }

        // The processor's look at the ports, as its timer takes it.
        void pollDevices()
        {
            processor->timerCallback (PluginAudioProcessor::devicePollTimer);
        }

        ScriptedDialogs dialogs;
        std::unique_ptr<SimulatedDulox> dulox;
        std::unique_ptr<PluginAudioProcessor> processor;
        std::unique_ptr<PluginAudioProcessorEditor> editor;
        PanelLibrarian* page = nullptr;
    };
}

TEST_F (LibraryInEditor, GetRenameSendExportImport)
{
    ASSERT_NE (page, nullptr);
    ASSERT_NE (page->progressWindow, nullptr);
    auto& bank = *page->hardwareBank;

    // GET: the instrument answers, the bank becomes the 128 slot files.
    page->getBank_k->triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return page->bankConversation->isTimerRunning (BankConversation::connectTimer) && page->hardwareAnswered; }));
    page->bankConversation->timerCallback (BankConversation::connectTimer);
    ASSERT_TRUE (pumpUntil ([&] { return page->bankReceived.load(); }));
    ASSERT_TRUE (pumpUntil ([&] { return bank.getNumRows() == 128; }));
    EXPECT_EQ (bank.getPresetName (33), "Slot 033");

    // Rename slot 33 and SEND it.
    bank.setPresetName (33, "Deep/Bass 2.0");
    bank.reloadFolder();
    page->sendBank_k->triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return dulox->slot (33).getPresetName() == "Deep#Bass 2_0"; }));

    // EXPORT: the instrument's bank into a file.
    const auto bankFile = TestHome::getHome().getChildFile ("in editor").getChildFile ("Dulox Bank.syx");
    bankFile.getParentDirectory().createDirectory();
    dialogs.fileAnswers.push_back (bankFile);
    page->exportBank_k->triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return bankFile.existsAsFile(); }));
    EXPECT_EQ (bankFile.getSize(), (int64) BankImage::size);

    // IMPORT it back after the instrument changed.
    dulox->setSlot (33, SimulatedDulox::makePreset ("Changed"));
    dialogs.fileAnswers.push_back (bankFile);
    page->importBank_k->triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return page->bankConversation->isTimerRunning (BankConversation::restoreTimer); }));
    EXPECT_TRUE (page->progressWindow->isVisible());

    for (int tick = 1; tick <= 2; ++tick)
        page->bankConversation->timerCallback (BankConversation::restoreTimer);

    ASSERT_TRUE (pumpUntil ([&] { return dulox->slot (33).getPresetName() == "Deep#Bass 2_0"; }));
}

// The editor's category selector reads the category file too: a file nested
// 100,000 levels deep must not take the editor down.
TEST_F (LibraryInEditor, TheEditorOpensOnADeeplyNestedCategoryFile)
{
    page->setDialogs (nullptr);
    editor.reset();
    processor->presetCategoriesFile.replaceWithText ("<CATEGORIES>" + String::repeatedString ("<a>", 100000));

    editor.reset (static_cast<PluginAudioProcessorEditor*> (processor->createEditor()));
    page = editor->getLibrarianPage();
    page->setDialogs (&dialogs);
    editor->updateCategoryAndPresetSelectors();
    MessageManager::getInstance()->runDispatchLoopUntil (100);

    EXPECT_TRUE (processor->presetCategoriesFile.loadFileAsString().startsWith ("<CATEGORIES><a><a>"));
}

// SEND cut short by an unplug: the bank table says that SEND stopped and how
// many slots are still unsent, through the port polls that find the
// instrument gone and back, until the user's next SEND or GET.
TEST_F (LibraryInEditor, ASendCutByAnUnplugSaysSoUntilTheNextSendOrGet)
{
    auto& bank = *page->hardwareBank;
    auto& status = *bank.statusLabel;
    auto& marks = page->bankConversation->unsentSlots;
    constexpr int numMarked = 8;

    for (const bool nextIsSend : { true, false })
    {
        SCOPED_TRACE (nextIsSend ? "then SEND" : "then GET");
        LibraryFixture::writeSlotFixtures (processor->hardwareBankFolder, LibraryFixture::makeBankDump ("Changed "));

        for (int slot = 0; slot < numMarked; ++slot)
            ASSERT_TRUE (marks.set (slot, true));

        bank.reloadFolder();

        // The instrument goes once two slots reached it and lost their marks.
        page->sendBank_k->triggerClick();
        ASSERT_TRUE (pumpUntil ([&] { return marks.count() <= numMarked - 2; }));
        dulox->setPluggedIn (false);
        ASSERT_TRUE (pumpUntil ([&] { return ! page->bankConversation->isTimerRunning (BankConversation::slotWriteTimer); }));

        const int unsent = marks.count();
        ASSERT_GT (unsent, 0);
        ASSERT_LE (unsent, numMarked - 2);
        const auto stopped = "HARDWARE DISCONNECTED\nSEND STOPPED\n" + String (unsent) + (unsent == 1 ? " SLOT" : " SLOTS") + " STILL UNSENT";
        const auto showsStopped = [&] { return status.isVisible() && status.getText() == stopped; };
        EXPECT_TRUE (showsStopped()) << status.getText();

        // The polls find the instrument gone, then nothing new.
        pollDevices();
        EXPECT_FALSE (page->hardwareAnswered.load());
        EXPECT_TRUE (showsStopped()) << "after the unplug's poll: " << status.getText();
        pollDevices();
        EXPECT_TRUE (showsStopped()) << "after a poll while unplugged: " << status.getText();

        // Back: the ports open again and the instrument answers.
        dulox->setPluggedIn (true);
        pollDevices();
        ASSERT_TRUE (pumpUntil ([&] { return page->hardwareAnswered.load() && ! processor->setupPageNeedsRecall.load(); }));
        EXPECT_TRUE (showsStopped()) << "after the instrument came back: " << status.getText();
        pollDevices();
        EXPECT_TRUE (showsStopped()) << "after a poll with the instrument back: " << status.getText();
        EXPECT_EQ (marks.count(), unsent);

        if (nextIsSend)
        {
            page->sendBank_k->triggerClick();
            ASSERT_TRUE (pumpUntil ([&] { return marks.count() == 0 && ! page->bankConversation->isTimerRunning (BankConversation::slotWriteTimer); }));
        }
        else
        {
            // GET asks first (the scripted answer cancels): the words go at the click.
            page->getBank_k->triggerClick();
            ASSERT_TRUE (pumpUntil ([&] { return ! dialogs.messages.empty(); }));
            dialogs.messages.clear();
            EXPECT_EQ (marks.count(), unsent);
        }

        EXPECT_FALSE (showsStopped()) << status.getText();
        EXPECT_FALSE (status.isVisible()) << status.getText();
    }
}
