// The library page as a whole: construction, layout, pictures, and the bank
// round trip with the simulated instrument.
#include "LibraryFixture.h"
#include "BinaryData.h"

using namespace juce;

namespace
{
    struct LibraryPage : LibraryFixture
    {
        // Renders the page (and the overlay over it, when shown) as the editor
        // shows them, and writes the picture for a person to look at.
        Image snapshot (const String& name)
        {
            Component window;
            window.setSize (880, 620);
            window.addAndMakeVisible (*page);
            page->setBounds (0, 76, 880, 544);
            window.addChildComponent (*page->progressWindow);
            page->progressWindow->setBounds (window.getLocalBounds());

            auto image = window.createComponentSnapshot (window.getLocalBounds());
            const File folder (DULOX_PICTURES_DIR);
            folder.createDirectory();
            auto file = folder.getChildFile ("library-" + name + ".png");
            file.deleteFile();
            FileOutputStream out (file);
            PNGImageFormat().writeImageToStream (image, out);

            window.removeChildComponent (page->progressWindow.get());
            window.removeChildComponent (page.get());
            return image;
        }
    };
}

TEST_F (LibraryPage, AutoSendFollowsItsPreferenceWithoutAClick)
{
    struct Case { const char* stored; bool on; };
    const Case cases[] = { { "0", false }, { "1", true }, { "7", true }, { "", false }, { "yes", false } };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.stored);
        closePage();
        processor->preferences->setValue ("AutoSend", c.stored);
        processor->preferences->setValue ("SearchSubfolders", "1");
        dulox.clearReceived();
        makePage();
        EXPECT_EQ (page->autoSend_k->getToggleState(), c.on);
        EXPECT_FALSE (page->searchSubfolders_k->getToggleState());
        ASSERT_TRUE (pumpPosted());
        ASSERT_TRUE (instrumentQuiet());
        EXPECT_TRUE (dulox.received().empty());   // no click ran, nothing was sent
    }
}

TEST_F (LibraryPage, LayoutAndStartingState)
{
    EXPECT_EQ (page->getBounds(), Rectangle<int> (0, 0, 880, 544));
    EXPECT_EQ (page->categoryHeader_k->getBounds(), Rectangle<int> (294, 76, 146, 12));
    EXPECT_EQ (page->presetHeader_k->getBounds(), Rectangle<int> (443, 77, 149, 12));
    EXPECT_EQ (page->panelShare->getBounds(), page->getLocalBounds());
    EXPECT_EQ (page->hardwareBank->getBounds(), Rectangle<int> (621, 89, 241, 444));
    EXPECT_EQ (page->getBank_k->getBounds(), Rectangle<int> (632, 28, 62, 32));
    EXPECT_EQ (bank().table.getRowHeight(), 27);

    EXPECT_TRUE (page->sortPreset_k->getToggleState());
    EXPECT_FALSE (page->sortCategory_k->getToggleState());
    EXPECT_FLOAT_EQ (page->sortCategory_k->getAlpha(), 0.4f);
    EXPECT_FALSE (page->categoriesEditor->isVisible());
    EXPECT_FALSE (page->panelShare->isVisible());
    EXPECT_FALSE (bank().progressBar->isVisible());
    EXPECT_TRUE (page->autoSend_k->getClickingTogglesState());

    // Children in creation order; the header areas lie above the share panel.
    const Component* expected[] = { page->presetsDisplay.get(), page->categoriesEditor.get(), page->autoSend_k.get(),
                                    page->presetsBrowser.get(), page->hardwareBank.get(), page->search_k.get() };

    for (int i = 0; i < 6; ++i)
        EXPECT_EQ (page->getChildComponent (i), expected[i]) << i;

    EXPECT_GT (page->getIndexOfChildComponent (page->presetHeader_k.get()), page->getIndexOfChildComponent (page->panelShare.get()));
    EXPECT_EQ (page->getBank_k->getName(), "new button");
    EXPECT_EQ (page->search_k->getName(), "new text editor");
}

TEST_F (LibraryPage, LookAndFeelsAreAppliedOnce)
{
    auto* treeViewport = page->presetsBrowser->tree->getViewport();
    EXPECT_EQ (&treeViewport->getLookAndFeel(), &page->fileBrowserScrollBarLookAndFeel);   // before the first call
    page->applyLookAndFeel();
    EXPECT_EQ (&bank().table.getViewport()->getLookAndFeel(), &page->scrollBarLookAndFeel);
    EXPECT_TRUE (page->lookAndFeelApplied);

    bank().table.getViewport()->setLookAndFeel (nullptr);
    page->applyLookAndFeel();   // a second call changes nothing
    EXPECT_NE (&bank().table.getViewport()->getLookAndFeel(), &page->scrollBarLookAndFeel);
}

TEST_F (LibraryPage, HidingAndShowingThePageRescansTheBankFolder)
{
    writeSlotFiles (makeBankDump());
    bankFolder().getChildFile ("127.syx").deleteFile();
    EXPECT_EQ (bank().getNumSlotFiles(), 128);
    page->fadeOutAndHide();
    EXPECT_EQ (bank().getNumSlotFiles(), 127);

    bankFolder().getChildFile ("126.syx").deleteFile();
    page->setVisible (true);
    EXPECT_EQ (bank().getNumSlotFiles(), 126);
    EXPECT_EQ (bank().getNumRows(), 128);   // the missing slots are rows still
}

TEST_F (LibraryPage, ThePageShowsTheBackgroundAtFullOpacity)
{
    // As the editor shows the page: with the library's scroll bars.
    page->applyLookAndFeel();
    const auto image = snapshot ("empty-bank");

    // None of the framework's blue scroll bars on the lists.
    int blue = 0;

    for (auto* list : { (Component*) page->presetsDisplay.get(), (Component*) page->presetsBrowser.get(), (Component*) page->hardwareBank.get() })
    {
        const auto area = list->getBounds().translated (0, 76);

        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
            {
                const auto c = image.getPixelAt (x, y);
                blue += (c.getBlue() > 120 && c.getBlue() > c.getRed() + 50 && c.getBlue() > c.getGreen() + 20) ? 1 : 0;
            }
    }

    EXPECT_EQ (blue, 0);
    const auto background = ImageCache::getFromMemory (BinaryData::PanelLibrarian_preset_manager_page_backmin_png,
                                                       BinaryData::PanelLibrarian_preset_manager_page_backmin_pngSize);
    // A point of the page's own area, away from every child: the picture's row + 76.
    EXPECT_EQ (image.getPixelAt (5, 76 + 300), background.getPixelAt (5, 76 + 300));
    EXPECT_EQ (image.getPixelAt (600, 76 + 10), background.getPixelAt (600, 76 + 10));
}

TEST_F (LibraryPage, Pictures)
{
    writeSlotFiles (makeBankDump ("Preset "));
    bank().rowModified[2] = true;
    page->currentPresetFile = bankFolder().getChildFile ("001.syx");
    bank().table.selectRow (4);
    page->applyLookAndFeel();
    bank().statusLabel->setVisible (false);
    bank().table.updateContent();
    const auto full = snapshot ("full-bank");

    // A name cell of the bank table draws the slot's name in amber.
    bool amber = false;

    for (int x = 621 + 60; x < 621 + 200 && ! amber; ++x)
        for (int y = 76 + 89; y < 76 + 89 + 27 && ! amber; ++y)
            amber = full.getPixelAt (x, y).getRed() > 150 && full.getPixelAt (x, y).getBlue() < 100;

    EXPECT_TRUE (amber);

    // GET as the user starts it: the table has no rows while the bank
    // arrives, and the overlay shows how much has come.
    dulox.setBankDumpPause (150);
    connectAndRequestBank();
    ASSERT_TRUE (pumpUntil ([this] { return processor->sysexBytesSoFar.load() > 0; }));

    for (int tick = 0; tick < 4; ++tick)
        page->bankConversation->timerCallback (BankConversation::receiveTimer);

    // The bar takes up its value on its own timer.
    EXPECT_TRUE (pumpUntil ([this] { return page->progressWindow->progress > 0.0; }));
    EXPECT_TRUE (overlayShown());
    EXPECT_EQ (bank().getNumRows(), 0);
    snapshot ("transfer-in-progress");

    dulox.setBankDumpPause (0);
    ASSERT_TRUE (pumpUntil ([this] { return page->bankReceived.load(); }));
    pumpFor (100);

    bank().statusLabel->setText ("HARDWARE DISCONNECTED", dontSendNotification);
    bank().statusLabel->setVisible (true);
    page->progressWindow->setVisible (false);
    snapshot ("disconnected");
}

TEST_F (LibraryPage, GetRenameSendExportImportEndToEnd)
{
    // GET: the instrument's bank becomes the slot files.
    connectAndRequestBank();
    ASSERT_TRUE (pumpUntil ([this] { return page->bankReceived.load(); }));
    EXPECT_EQ (bank().getPresetName (20), "Slot 020");

    // Rename slot 20 and SEND it.
    bank().setPresetName (20, "Warm Strings");
    bank().reloadFolder();
    page->sendBank_k->triggerClick();
    ASSERT_TRUE (pumpUntil ([this] { return dulox.slot (20).getPresetName() == "Warm Strings"; }));
    ASSERT_TRUE (pumpUntil ([this] { return ! bank().rowModified[20]; }));

    // EXPORT from the instrument into a file.
    const auto bankFile = TestHome::getHome().getChildFile ("round trip").getChildFile ("Dulox Bank.syx");
    bankFile.getParentDirectory().createDirectory();
    dialogs.fileAnswers.push_back (bankFile);
    page->exportBank_k->triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return bankFile.existsAsFile(); }));
    ASSERT_EQ (bankFile.getSize(), (int64) BankImage::size);

    // Change the instrument, then IMPORT the file back.
    dulox.setSlot (20, SimulatedDulox::makePreset ("Changed"));
    dialogs.fileAnswers.push_back (bankFile);
    page->importBank_k->triggerClick();
    ASSERT_TRUE (pumpUntil ([this] { return page->bankConversation->isTimerRunning (BankConversation::restoreTimer); }));

    for (int tick = 1; tick <= 101; ++tick)
        page->bankConversation->timerCallback (BankConversation::restoreTimer);

    ASSERT_TRUE (pumpUntil ([this] { return dulox.slot (20).getPresetName() == "Warm Strings"; }));

    // The read-back after the restore.
    ASSERT_TRUE (pumpUntil ([this] { return page->hardwareAnswered.load(); }));
    page->bankReceived = false;
    page->bankConversation->timerCallback (BankConversation::connectTimer);
    ASSERT_TRUE (pumpUntil ([this] { return page->bankReceived.load(); }));
    EXPECT_EQ (bank().getPresetName (20), "Warm Strings");
    EXPECT_FALSE (page->restoreRunning);   // the read-back ended the restore
}
