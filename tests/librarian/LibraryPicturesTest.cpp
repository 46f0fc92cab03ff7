// Renders the library page with its preset table and folder tree, its
// category editor and its share form into <build dir>/pictures/ for a person
// to look at, and checks that the parts are drawn.
#include "ProcessorFixture.h"
#include "PanelLibrarian.h"
#include "PresetsDisplay.h"
#include "Presetsbrowser.h"
#include "CategoriesEditor.h"
#include "PanelShare.h"
#include "HardwareBank.h"
#include "BankConversation.h"
#include "DataPaths.h"
#include "../ScriptedDialogs.h"
#include "LibraryTestFiles.h"
#include "BankImage.h"
#include "GuiTestUtils.h"

using namespace juce;
using namespace GuiTest;

namespace
{
    // The editor makes LookAndFeel_V3 the default while it is open.
    struct EditorDefaultLook
    {
        // The V3 look is installed before any page exists, so every component the fixture builds
        // picks it up; the destructor clears it so tests that follow draw with the framework's own
        // default.
        EditorDefaultLook()  { LookAndFeel::setDefaultLookAndFeel (&look); }
        ~EditorDefaultLook() { LookAndFeel::setDefaultLookAndFeel (nullptr); }
        LookAndFeel_V3 look;
    };

    // The members are declared with look and dialogs before page, so both are built before the
    // page and outlive it, and the page's pointer to dialogs stays valid until the page is reset.
    struct LibraryPictures : ProcessorFixture
    {
        void SetUp() override
        {
            ProcessorFixture::SetUp();
            const auto root = DataPaths::getPresetsLibraryFolder (processor->dataFolder);
            const auto user = DataPaths::getUserPresetsFolder (processor->dataFolder);
            // The nested and plain folders give the tree rows of its own beside the user folder;
            // the wait below asks for at least five rows.
            root.getChildFile ("Live Set").getChildFile ("Encores").createDirectory();
            root.getChildFile ("Sound Design").createDirectory();

            // Eight presets, one per row, which is the count PresetTableAndFolderTree asserts.
            const std::pair<const char*, int> presets[] = { { "Warm Pad", 0 }, { "Bass Line", 8 }, { "Glass Bells", 3 },
                                                            { "Sync Lead", 7 }, { "Deep Sub", 11 }, { "Brass Stab", 12 },
                                                            { "Evolving Drone", 14 }, { "Soft Keys", 0 } };
            for (auto& [name, category] : presets)
                LibraryTestFiles::writePreset (user.getChildFile (String (name) + ".syx"), name, category);

            // Set before the page is constructed, pointing the browser at the folder the presets
            // were just written to.
            processor->preferences->setValue ("LibrarianBrowserFolder", user.getFullPathName());
            page = std::make_unique<PanelLibrarian> (processor.get());
            page->setDialogs (&dialogs);
            page->applyLookAndFeel();
            page->setVisible (true);
            page->display();

            // The result is not checked, so a timeout shows only in each test's own assertions; it
            // also waits for the folder-reselect timer to stop, so the picture is not taken
            // mid-change.
            pumpUntil ([this] { return page->presetsBrowser->tree->getNumRowsInTree() >= 5
                                       && ! page->isTimerRunning (PanelLibrarian::reselectFolderTimer); });
            page->presetsDisplay->table.selectRow (2);
            // This file is the one the table draws as loaded, the gold row checked in
            // PresetTableAndFolderTree.
            page->currentPresetFile = user.getChildFile ("Sync Lead.syx");
            // Redraws the rows so the new selection and loaded file appear before the pause.
            page->presetsDisplay->table.updateContent();
            pumpFor (50);
        }

        void TearDown() override
        {
            // Destroyed before the base fixture tears down, while the processor it was given still
            // exists.
            page.reset();
            ProcessorFixture::TearDown();
        }

        EditorDefaultLook look;
        ScriptedDialogs dialogs;
        std::unique_ptr<PanelLibrarian> page;
    };
}

TEST_F (LibraryPictures, PresetTableAndFolderTree)
{
    ASSERT_EQ (page->presetsDisplay->getNumRows(), 8);
    const auto image = snapshot (*page);
    savePicture (image, "LibraryPage-Presets");

    const auto tableArea = page->presetsDisplay->getBounds();
    EXPECT_TRUE (areaHasColour (image, tableArea, Colour (200, 150, 50), 40));   // names and categories
    EXPECT_TRUE (areaHasColour (image, tableArea, Colours::gold, 30));           // the loaded row
    EXPECT_TRUE (areaHasColour (image, page->presetsBrowser->getBounds(), Colour (0xfff5f5f5), 40));
}

TEST_F (LibraryPictures, CategoryEditor)
{
    page->editCategories_k->triggerClick();
    pumpFor (50);
    ASSERT_TRUE (page->categoriesEditor->isVisible());
    const auto image = snapshot (*page);
    savePicture (image, "LibraryPage-Categories");

    EXPECT_TRUE (areaHasColour (image, page->categoriesEditor->getBounds(), Colour (0xfff5f5f5), 30));
}

TEST_F (LibraryPictures, ShareForm)
{
    page->panelShare->getSenderField().setText ("me@example.org");
    page->panelShare->setVisible (true);
    pumpFor (50);
    const auto image = snapshot (*page);
    savePicture (image, "LibraryPage-Share");

    EXPECT_TRUE (areaHasColour (image, page->panelShare->getSendButton().getBounds(), Colours::white, 60));
}

// SEND cut short by an unplug, with the longest count the bank table can
// show: the words fit the table and are drawn over it.
TEST_F (LibraryPictures, SendStoppedOverTheBankTable)
{
    // Every slot is marked unsent; the count drops as slots go out, which is how the wait below
    // sees that sending began.
    auto& marks = page->bankConversation->unsentSlots;

    for (int slot = 0; slot < 128; ++slot)
    {
        LibraryTestFiles::writePreset (processor->hardwareBankFolder.getChildFile (BankImage::slotFileName (slot)),
                                       "Bank " + String (slot), slot % 32);
        ASSERT_TRUE (marks.set (slot, true));
    }

    page->hardwareBank->reloadFolder();
    page->sendBank_k->triggerClick();
    // Waiting for the first slot to leave makes the unplug land in the middle of the send.
    ASSERT_TRUE (pumpUntil ([&] { return marks.count() < 128; }));
    // Empty input and output lists stand for the instrument being unplugged.
    ports.setPorts ({}, {});
    // The slot-write timer stopping is the sign that the send gave up.
    ASSERT_TRUE (pumpUntil ([this] { return ! page->bankConversation->isTimerRunning (BankConversation::slotWriteTimer); }));

    auto& status = *page->hardwareBank->statusLabel;
    ASSERT_TRUE (status.isVisible());
    ASSERT_TRUE (status.getText().startsWith ("HARDWARE DISCONNECTED\nSEND STOPPED\n")) << status.getText();
    const auto image = snapshot (*page);
    savePicture (image, "LibraryPage-SendStopped");

    // The room a line can use is the label's area minus its border; each line must fit its width,
    // and the height must hold at least the three lines the text starts with.
    const auto room = status.getBorderSize().subtractedFrom (status.getLocalBounds());

    for (auto& line : StringArray::fromLines (status.getText()))
        EXPECT_LE (status.getFont().getStringWidthFloat (line), (float) room.getWidth()) << line;

    EXPECT_GE (room.getHeight(), roundToInt (3 * status.getFont().getHeight()));
    // This light grey must still show inside the bank table, so the status words are drawn over
    // the table rather than hiding it.
    EXPECT_TRUE (areaHasColour (image, page->hardwareBank->getBoundsInParent(), Colour (0xFFDCDCDC), 30));
}
