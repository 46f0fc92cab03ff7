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

        static bool pumpUntil (std::function<bool()> done, int timeoutMs = 8000)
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
