/*
 * Tests the library page's actions: naming a new folder, sharing, searching, sorting, editing
 * categories, loading a preset by double-click, drops and drags, keeping the selection across
 * rebuilds, and the delete question. Each test builds a page on the processor fixture's processor,
 * with four presets in the user folder and scripted dialogs that record each question and take
 * answers on demand. Clicks go through click(), which returns only after the posted click and
 * everything it posted have been handled; asynchronous results are awaited with pumpUntil.
 * LibrarySelection adds a folder whose file listing order is the reverse of its name order, so a
 * selection tied to row positions rather than files shows up.
 */
#include "ProcessorFixture.h"
#include "PanelLibrarian.h"
#include "PresetsDisplay.h"
#include "Presetsbrowser.h"
#include "CategoriesEditor.h"
#include "PanelShare.h"
#include "HardwareBank.h"
#include "BankConversation.h"
#include "MidiOutputSender.h"
#include "DataPaths.h"
#include "../ScriptedDialogs.h"
#include "LibraryTestFiles.h"
#include "PostedMessages.h"

using namespace juce;
using namespace LibraryTestFiles;

namespace
{
    struct LibraryPageActions : ProcessorFixture
    {
        void SetUp() override
        {
            ProcessorFixture::SetUp();
            // Every path the tests check (library root, user folder, categories file) derives from
            // the processor's own data folder, so the page and the tests look at the same files.
            dataFolder = processor->dataFolder;
            root = DataPaths::getPresetsLibraryFolder (dataFolder);
            user = DataPaths::getUserPresetsFolder (dataFolder);

            // The last argument is the preset's category number; SWEEP's category is the one the
            // sorting and renaming tests below expect as "Soft Lead".
            writePreset (user.getChildFile ("Warm Pad.syx"), "Warm Pad", 0);
            writePreset (user.getChildFile ("Bass Line.syx"), "Bass Line", 8);
            writePreset (user.getChildFile ("Pad Sweep.syx"), "SWEEP", 4);   // a category with "pad" does not count
            writePreset (user.getChildFile ("Soft Keys.syx"), "Soft Keys", 0);

            page = std::make_unique<PanelLibrarian> (processor.get());
            dialogs = std::make_unique<ScriptedDialogs>();
            page->setDialogs (dialogs.get());
            page->setVisible (true);
            // Loads the user folder into the table; the rows come out sorted by name, as the
            // sorting test's first check shows.
            table().loadData (user);
            // Drops whatever the processor sent while the page was built, so a test reads only
            // what its own actions sent.
            ports.takeSent();
        }

        void TearDown() override
        {
            page.reset();
            ProcessorFixture::TearDown();
        }

        PresetsDisplay& table()     { return *page->presetsDisplay; }
        Presetsbrowser& browser()   { return *page->presetsBrowser; }

        StringArray names()
        {
            StringArray result;
            for (int row = 0; row < table().getNumRows(); ++row)
                result.add (table().getRow (row)->getStringAttribute ("name"));
            return result;
        }

        // Clicks a button the way the framework delivers a click: later, as
        // a posted message. Returns once the click, and what it posted, has
        // been handled.
        void click (Button& b)
        {
            b.triggerClick();
            ASSERT_TRUE (PostedMessages::pumpUntilHandled());
        }

        // Linear scan over the current rows; returns the first row whose name matches, or -1 when
        // none does.
        int rowOf (const String& name)
        {
            for (int row = 0; row < table().getNumRows(); ++row)
                if (table().getRow (row)->getStringAttribute ("name") == name)
                    return row;
            return -1;
        }

        File dataFolder, root, user;
        std::unique_ptr<PanelLibrarian> page;
        std::unique_ptr<ScriptedDialogs> dialogs;
    };
}

TEST_F (LibraryPageActions, NewFolderTakesTheLegalNameAndRefusesInvalidOrTakenNames)
{
    // typed is the dialog's text, confirmed whether OK was pressed, created the folder expected in
    // the root, error the expected error text; null means no folder, or no error.
    struct Case { const char* typed; bool confirmed; const char* created; const char* error; };
    const Case cases[] = {
        { "a/b.c",            true,  "a#b_c", nullptr },
        { "\xc3\xa9\xc3\xa8", true,  nullptr, "The name you entered is invalid.\nPlease choose a different name." },
        { "User",             true,  nullptr, "The folder name you are using already exists.\nPlease choose a different name." },
        { "Never",            false, nullptr, nullptr },
    };

    for (auto& c : cases)
    {
        // Each case starts with the timer stopped, so the check at the end shows whether this
        // case's answer started it.
        page->stopTimer (PanelLibrarian::reselectFolderTimer);
        // With nothing selected in the tree the new folder goes into the library root, where the
        // cases look for it.
        browser().tree->deselectAllFiles();
        click (*page->newFolder_k);
        ASSERT_EQ (dialogs->texts.size(), 1u);
        EXPECT_EQ (dialogs->texts.front().request.title, "New Folder");
        EXPECT_EQ (dialogs->texts.front().request.message, "Please enter a name for the folder:");
        // Counted before answering, so a refused or cancelled name can be shown to create no
        // folder at all.
        const auto before = root.findChildFiles (File::findDirectories, false).size();
        // "a/b.c" comes out as "a#b_c": the slash becomes '#' and the dot '_'; "User" is refused
        // because that name is already taken in the root.
        dialogs->answerText (c.confirmed, String::fromUTF8 (c.typed));

        if (c.created != nullptr)
            EXPECT_TRUE (root.getChildFile (c.created).isDirectory());
        else
            EXPECT_EQ (root.findChildFiles (File::findDirectories, false).size(), before) << c.typed;

        if (c.error != nullptr)
        {
            ASSERT_EQ (dialogs->messages.size(), 1u) << c.typed;
            EXPECT_EQ (dialogs->messages.front().options.getTitle(), "Error");
            EXPECT_EQ (dialogs->messages.front().options.getMessage(), c.error);
            // Dismisses the error so the next check can prove no second message was raised.
            dialogs->pressMessageButton (0);
        }

        EXPECT_TRUE (dialogs->messages.empty());
        // The timer runs exactly when OK was pressed, even when the name was then refused; Cancel
        // leaves it stopped.
        EXPECT_EQ (page->isTimerRunning (PanelLibrarian::reselectFolderTimer), c.confirmed) << c.typed;
    }
}

TEST_F (LibraryPageActions, ShareNeedsASelectionAndTakesTheRowsInOrder)
{
    click (*page->sharePresets_k);
    ASSERT_EQ (dialogs->messages.size(), 1u);
    EXPECT_EQ (dialogs->messages.front().options.getMessage(), "Please select some presets first !");
    EXPECT_FALSE (page->panelShare->isVisible());
    dialogs->pressMessageButton (0);

    // A stale list from an earlier share: the size check below proves the click replaces it rather
    // than appending to it.
    page->panelShare->filesToShare = { File ("/old/one.syx") };
    SparseSet<int> rows;
    // SparseSet ranges are half-open, so { 0, 3 } selects rows 0, 1 and 2.
    rows.addRange ({ 0, 3 });
    table().table.setSelectedRows (rows);
    click (*page->sharePresets_k);

    ASSERT_EQ (page->panelShare->filesToShare.size(), 3);

    // The files keep the table's row order.
    for (int row = 0; row < 3; ++row)
        EXPECT_EQ (page->panelShare->filesToShare[row].getFullPathName(), table().getRow (row)->getStringAttribute ("path"));

    EXPECT_TRUE (page->panelShare->isVisible());
    EXPECT_TRUE (dialogs->messages.empty());
}

// The share form's fields are filled when the form is first shown, not while
// the page is built (laying out their texts slowed the editor's first open);
// what the user then sees is the same: the stored texts, else the defaults.
TEST_F (LibraryPageActions, TheShareFormFillsItsFieldsWhenFirstShown)
{
    // Stored before the page is rebuilt, so the new page's form has a saved sender to show.
    processor->preferences->setValue ("shareSenderEmail", "me@example.org");
    // Replaces the page made in SetUp; the old page is destroyed first by the assignment.
    page = std::make_unique<PanelLibrarian> (processor.get());
    page->setDialogs (dialogs.get());
    page->setVisible (true);
    table().loadData (user);

    auto& form = *page->panelShare;
    std::vector<TextEditor*> fields;

    for (auto* child : form.getChildren())
        if (auto* field = dynamic_cast<TextEditor*> (child))
            fields.push_back (field);

    // The form's four text editors in child order: sender, an empty field, subject and body.
    ASSERT_EQ (fields.size(), 4u);

    for (auto* field : fields)
        EXPECT_TRUE (field->isEmpty()) << "a field was filled while the page was built";

    SparseSet<int> rows;
    rows.addRange ({ 0, 1 });
    table().table.setSelectedRows (rows);
    click (*page->sharePresets_k);
    ASSERT_TRUE (form.isVisible());

    EXPECT_EQ (fields[0]->getText(), "me@example.org");
    // No stored text was given for this field, and it is expected to stay empty.
    EXPECT_EQ (fields[1]->getText(), "");
    EXPECT_EQ (fields[2]->getText(), PanelShare::defaultSubject);
    EXPECT_EQ (fields[3]->getText(), PanelShare::defaultBody);
}

TEST_F (LibraryPageActions, SearchIsByNameIgnoringCaseAndTheCrossClearsIt)
{
    // The search runs after the text changes, not within this call, hence the wait. "PAD" matches
    // only "Warm Pad": the file "Pad Sweep.syx" holds a preset named SWEEP, so the search goes by
    // preset name, not file name.
    page->search_k->setText ("PAD", true);
    ASSERT_TRUE (pumpUntil ([this] { return table().getNumRows() == 1; }));
    EXPECT_EQ (names(), (StringArray { "Warm Pad" }));

    // Clearing empties the box and brings all four rows back.
    click (*page->clearSearch_k);
    ASSERT_TRUE (pumpUntil ([this] { return table().getNumRows() == 4; }));
    EXPECT_EQ (page->search_k->getText(), "");
    EXPECT_EQ (table().getNumRows(), 4);
}

TEST_F (LibraryPageActions, HeaderClicksSortAndEachFurtherClickReverses)
{
    // Name order ignores case: "Soft Keys" sorts before "SWEEP" because 'o' comes before 'w'. Full
    // opacity marks the active sort button, 0.4 the other.
    EXPECT_EQ (names(), (StringArray { "Bass Line", "Soft Keys", "SWEEP", "Warm Pad" }));
    EXPECT_FLOAT_EQ (page->sortPreset_k->getAlpha(), 1.0f);
    EXPECT_FLOAT_EQ (page->sortCategory_k->getAlpha(), 0.4f);

    auto categories = [this]
    {
        StringArray result;
        for (int row = 0; row < table().getNumRows(); ++row)
            result.add (table().getRow (row)->getStringAttribute ("category"));
        return result;
    };

    // Selected before sorting so the test can show the selection follows SWEEP's row wherever it
    // moves.
    table().table.selectRow (rowOf ("SWEEP"));

    // The header and the arrow beside it do the same; each click reverses.
    click (*page->categoryHeader_k);
    EXPECT_FLOAT_EQ (page->sortCategory_k->getAlpha(), 1.0f);
    EXPECT_FLOAT_EQ (page->sortPreset_k->getAlpha(), 0.4f);
    EXPECT_EQ (categories(), (StringArray { "Keys", "Keys", "Soft Bass", "Soft Lead" }));
    EXPECT_EQ (table().getRow (table().table.getSelectedRow())->getStringAttribute ("name"), "SWEEP");

    // A second click, now on the arrow, reverses the category order and the selection still
    // follows SWEEP.
    click (*page->sortCategory_k);
    EXPECT_EQ (categories(), (StringArray { "Soft Lead", "Soft Bass", "Keys", "Keys" }));
    EXPECT_EQ (table().getRow (table().table.getSelectedRow())->getStringAttribute ("name"), "SWEEP");
}

TEST_F (LibraryPageActions, EditCategoriesSwapsTheTablesAndBack)
{
    click (*page->editCategories_k);
    EXPECT_TRUE (page->categoriesEditor->isVisible());
    EXPECT_FALSE (table().isVisible());
    // Sharing is disabled while the categories editor replaces the presets table, and enabled
    // again once it is gone.
    EXPECT_FALSE (page->sharePresets_k->isEnabled());

    click (*page->editCategories_k);
    EXPECT_FALSE (page->categoriesEditor->isVisible());
    EXPECT_TRUE (table().isVisible());
    EXPECT_TRUE (page->sharePresets_k->isEnabled());
}

TEST_F (LibraryPageActions, RenamingACategoryRowRewritesItsElementAndTheTableFollows)
{
    auto& editor = *page->categoriesEditor;
    // Gives the editor a size so its table lays out rows and has a cell component to return.
    editor.setBounds (290, 89, 320, 444);
    editor.table.updateContent();
    // TableListBox takes the column id first: this is column 1 of row 4, the row that holds "Soft
    // Lead".
    auto* cell = dynamic_cast<CategoriesEditor::LabelCustomComponent*> (editor.table.getCellComponent (1, 4));
    ASSERT_NE (cell, nullptr);
    EXPECT_EQ (cell->label.getText(), "Soft Lead");

    // A synchronous notification runs the label's listener within this call; the presets table
    // updates later, hence the wait.
    cell->label.setText ("Glass Lead", sendNotificationSync);
    ASSERT_TRUE (pumpUntil ([this] { return rowOf ("SWEEP") >= 0 && table().getRow (rowOf ("SWEEP"))->getStringAttribute ("category") == "Glass Lead"; }));

    const auto xml = XmlDocument::parse (DataPaths::getPresetCategoriesFile (dataFolder));
    ASSERT_NE (xml, nullptr);
    // Row 4 is stored as element CATEGORY5, and CATEGORY4 keeps "Bells", so only the renamed
    // element is rewritten.
    EXPECT_EQ (xml->getChildByName ("CATEGORY5")->getStringAttribute ("Name"), "Glass Lead");
    EXPECT_EQ (xml->getChildByName ("CATEGORY4")->getStringAttribute ("Name"), "Bells");
    EXPECT_EQ (table().getRow (rowOf ("SWEEP"))->getStringAttribute ("category"), "Glass Lead");
    // The page raises this flag after the rename, so the renamed category reaches the selectors
    // too.
    EXPECT_TRUE (page->refreshSelectors.load());
}

TEST_F (LibraryPageActions, DoubleClickLoadsSendsAndAsksForTheEditBufferExceptInLogic)
{
    struct Case { HostInfo::Host host; bool asks; };

    for (auto c : { Case { HostInfo::Host::other, true }, Case { HostInfo::Host::logic, false } })
    {
        HostInfo::setOverride (c.host, {});
        // Drops what the previous case sent, so the first message below is this case's preset.
        ports.takeSent();
        const int row = rowOf ("Bass Line");
        const auto file = File (table().getRow (row)->getStringAttribute ("path"));

        const auto now = Time::getCurrentTime();
        // The argument 2 is the click count, making this event a double click.
        const MouseEvent click (Desktop::getInstance().getMainMouseSource(), {}, ModifierKeys (ModifierKeys::leftButtonModifier),
                                1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &table(), &table(), now, {}, now, 2, false);
        table().cellDoubleClicked (row, 2, click);

        // The page is done once its timer has no request left to send and
        // what it sent has left: the request for the edit buffer, if it
        // asks, follows the preset on that timer.
        ASSERT_TRUE (pumpUntil ([this] { return ! page->bankConversation->isTimerRunning (BankConversation::syncTimer); }));
        // Waits until what the page queued has left the output, so the whole exchange is in the
        // sent list.
        ASSERT_TRUE (MidiOutputSender::waitUntilAllSent (30000));

        const auto sent = ports.takeSent();
        ASSERT_FALSE (sent.empty());
        const auto& editBuffer = sent.front();
        // The preset goes first, as a full preset image of presetImageSize bytes.
        ASSERT_EQ (editBuffer.getRawDataSize(), SysexReader::presetImageSize);
        EXPECT_EQ (editBuffer.getRawData()[4], 0x03);

        // Anything after the preset that is a SysEx under 40 bytes counts as a request rather than
        // a preset; one should appear for the other host and none for Logic.
        const bool asked = std::any_of (sent.begin() + 1, sent.end(), [] (const MidiMessage& m)
                                        { return m.isSysEx() && m.getRawDataSize() < 40; });
        EXPECT_EQ (asked, c.asks);
        EXPECT_EQ (page->currentPresetFile.get(), file);
        EXPECT_EQ (table().activeRow, row);
        // The page remembers the folder the preset came from in the preferences.
        EXPECT_EQ (processor->preferences->getValue ("PresetSelectorFolder"), user.getFullPathName());
        EXPECT_TRUE (table().rowMatchLoadedFile (table().getFileId (row)));
    }
}

TEST_F (LibraryPageActions, DropsBelowTheFolderRowsLandInTheLibraryRootAndNeverOverwrite)
{
    auto mine = root.getChildFile ("Mine");
    mine.createDirectory();
    // An older preset already sits in the root under the same file name, so the drop below must
    // pick another name.
    writePreset (root.getChildFile ("Warm Pad.syx"), "Older Pad");
    const auto pad = user.getChildFile ("Warm Pad.syx");

    // An index of -1 is a drop below the folder rows; the file is moved, not copied, and lands as
    // "Warm Pad copy 1.syx" while the older file keeps its preset.
    browser().tree->dropDescription ("\"PresetsDisplay:" + pad.getFullPathName() + "\"", -1);

    EXPECT_FALSE (pad.exists());
    EXPECT_EQ (SysexReader (root.getChildFile ("Warm Pad.syx")).getPresetName(), "Older Pad");
    EXPECT_EQ (SysexReader (root.getChildFile ("Warm Pad copy 1.syx")).getPresetName(), "Warm Pad");

    // Dropped on the panel beside the rows: the tree loses its selection and
    // the drop lands in the root as well.
    const auto keys = user.getChildFile ("Soft Keys.syx");
    // The same drag text, this time delivered to the browser panel itself rather than the tree.
    DragAndDropTarget::SourceDetails details (var ("\"PresetsDisplay:" + keys.getFullPathName() + "\""), nullptr, {});
    browser().itemDragEnter (details);
    browser().itemDropped (details);
    EXPECT_TRUE (root.getChildFile ("Soft Keys.syx").existsAsFile());
    EXPECT_FALSE (browser().tree->draggedOverBackground);

    // Slot numbers from a drag text are checked before use.
    browser().tree->dropDescription ("HardwareBank-1 HardwareBank200 HardwareBank7", -1);
    EXPECT_EQ (root.findChildFiles (File::findFiles, false).size(), 3);
}

TEST_F (LibraryPageActions, ADragOfSlotsThatEndsElsewhereLeavesNoHighlight)
{
    // Leaves both highlights on as a drag would; the drag-end timer alone must clear them 50 ms
    // later.
    table().bankDragHover = true;
    browser().tree->setIsDraggedOverBackground (true);
    page->startTimer (PanelLibrarian::dragEndTimer, 50);
    ASSERT_TRUE (pumpUntil ([this] { return ! page->isTimerRunning (PanelLibrarian::dragEndTimer); }));

    EXPECT_FALSE (table().bankDragHover);
    EXPECT_FALSE (browser().tree->draggedOverBackground);
}

namespace
{
    // Four presets in a folder of the library of their own, chosen in the
    // folder tree, the page sorting them by name. The files list in the
    // opposite order to the names, so that rows laid out in listing order and
    // rows sorted by name differ.
    struct LibrarySelection : LibraryPageActions
    {
        void SetUp() override
        {
            LibraryPageActions::SetUp();
            folder = root.getChildFile ("Selection");
            folder.createDirectory();
            // Aaron lives outside the library folder and is dropped into the table by one of the
            // selection cases.
            other = freshFolder ("elsewhere");
            writeFolder();
            writePreset (other.getChildFile ("Aaron.syx"), "Aaron", 1);

            auto& tree = *browser().tree;
            browser().folderList.refresh();
            // The tree can only select the folder once the folder list has finished loading, so
            // the selection is retried on each pass until it holds.
            ASSERT_TRUE (pumpUntil ([&]
            {
                if (browser().folderList.isStillLoading())
                    return false;
                tree.setSelectedFile (folder);
                return tree.getNumSelectedFiles() == 1 && tree.getSelectedFile (0) == folder;
            }));
            // Selecting the folder in the tree also loads it into the table.
            ASSERT_EQ (table().currentFolder, folder);
        }

        // The four presets, and nothing else, in the folder.
        void writeFolder()
        {
            // Cases paste copies and drop files into the folder; clearing them first gives every
            // case the same four rows.
            for (auto& f : folder.findChildFiles (File::findFiles, false))
                f.deleteFile();

            writePreset (fileOf ("Alpha"), "Alpha", 8);
            writePreset (fileOf ("Bravo"), "Bravo", 4);
            writePreset (fileOf ("Charlie"), "Charlie", 0);
            writePreset (fileOf ("Delta"), "Delta", 2);
        }

        File fileOf (const String& name) const
        {
            const StringArray names { "Delta", "Charlie", "Bravo", "Alpha" };
            // The number prefixes reverse the order: Delta is "1 Delta.syx" and Alpha "4
            // Alpha.syx", so the files list as Delta, Charlie, Bravo, Alpha while the table sorts
            // them Alpha, Bravo, Charlie, Delta.
            return folder.getChildFile (String (names.indexOf (name) + 1) + " " + name + ".syx");
        }

        void select (StringArray namesToSelect)
        {
            SparseSet<int> rows;
            for (auto& name : namesToSelect)
                rows.addRange ({ rowOf (name), rowOf (name) + 1 });
            table().table.setSelectedRows (rows);
        }

        StringArray selectedPaths()
        {
            StringArray paths;
            const auto rows = table().table.getSelectedRows();
            for (int i = 0; i < rows.size(); ++i)
                paths.add (table().getRow (rows[i])->getStringAttribute ("path"));
            // Sorted so the comparison ignores the order in which rows were selected.
            paths.sort (false);
            return paths;
        }

        File folder, other;
    };
}

TEST_F (LibrarySelection, TheSelectionFollowsItsFilesAcrossEveryRebuild)
{
    struct Case { const char* what; std::function<void (LibrarySelection&)> act; };
    const Case cases[] = {
        { "reload",               [] (LibrarySelection& t) { t.table().reload(); } },
        { "page shown",           [] (LibrarySelection& t) { t.page->setVisible (false); t.page->setVisible (true); t.page->display();
                                                             // the folder tree is read again and its folder selected again
                                                             EXPECT_TRUE (t.pumpUntil ([&t] { return ! t.page->isTimerRunning (PanelLibrarian::reselectFolderTimer); })); } },
        { "search keystroke",     [] (LibrarySelection& t) { t.page->search_k->setText ("a", true); t.pumpUntil ([] { return false; }, 30); } },
        { "search cleared",       [] (LibrarySelection& t) { t.page->search_k->setText ("r", true); t.pumpUntil ([] { return false; }, 30);
                                                             // "r" leaves only Bravo and Charlie; clearing the
                                                             // search must bring back the hidden selected rows
                                                             // too, Alpha among them.
                                                             t.click (*t.page->clearSearch_k);
                                                             EXPECT_TRUE (t.pumpUntil ([&t] { return t.table().getNumRows() == 4; })); } },
        { "copy and paste",       [] (LibrarySelection& t) { t.table().copySelection(); t.table().pastePresets(); } },
        { "sort by category",     [] (LibrarySelection& t) { t.click (*t.page->sortCategory_k); } },
        { "sort by name, down",   [] (LibrarySelection& t) { t.click (*t.page->sortPreset_k); } },
        { "drop from elsewhere",  [] (LibrarySelection& t) {
              t.table().itemDropped (DragAndDropTarget::SourceDetails (var ("\"PresetsDisplay:" + t.other.getChildFile ("Aaron.syx").getFullPathName() + "\""),
                                                                      nullptr, {}), 0); } },
        { "category change",      [] (LibrarySelection& t) { t.table().setCategoryId (t.rowOf ("Delta"), 31); } },
    };

    for (auto& c : cases)
    {
        for (auto selection : { StringArray { "Bravo" }, StringArray { "Alpha", "Charlie" } })
        {
            // Rewritten and reloaded each round, so a paste, drop or category change from the
            // previous round leaves nothing behind.
            writeFolder();
            table().loadData (folder);
            select (selection);
            StringArray expected;
            for (auto& name : selection)
                expected.add (fileOf (name).getFullPathName());
            expected.sort (false);

            c.act (*this);
            EXPECT_EQ (selectedPaths().joinIntoString ("\n"), expected.joinIntoString ("\n")) << c.what << " with " << selection.joinIntoString (",");

            // What the user acts on next is what they picked.
            table().copySelection();
            auto copied = table().clipboard;
            copied.sort (false);
            EXPECT_EQ (copied.joinIntoString ("\n"), expected.joinIntoString ("\n")) << c.what;

            // Clears both the box and the table's own search text, so the next round loads all
            // four rows.
            page->search_k->setText ({}, false);
            table().searchText.clear();
        }
    }
}

TEST_F (LibrarySelection, TheDeleteQuestionSaysHowManyAndNamesAFew)
{
    struct Case { StringArray selected; const char* question; };
    // One preset is named in quotes; two are listed one per line.
    const Case cases[] = {
        { { "Bravo" },                     "The preset \"Bravo\" will be deleted.\n\nAre you sure ?" },
        { { "Alpha", "Delta" },            "These 2 presets will be deleted:\nAlpha\nDelta\n\nAre you sure ?" },
    };

    for (auto& c : cases)
    {
        select (c.selected);
        table().deleteKeyPressed (0);
        ASSERT_EQ (dialogs->messages.size(), 1u);
        EXPECT_EQ (dialogs->messages.front().options.getMessage(), c.question);
        // Button 0 cancels, so no file is deleted between cases.
        dialogs->pressMessageButton (0);   // Cancel
    }

    // Four more presets make eight, enough that the question gives only the count, without a list
    // of names.
    for (int i = 0; i < 4; ++i)
        writePreset (folder.getChildFile ("More " + String (i) + ".syx"), "More " + String (i));

    table().reload();
    SparseSet<int> all;
    all.addRange ({ 0, table().getNumRows() });
    table().table.setSelectedRows (all);
    table().deleteKeyPressed (0);
    ASSERT_EQ (dialogs->messages.size(), 1u);
    EXPECT_EQ (dialogs->messages.front().options.getMessage(), "These 8 presets will be deleted.\n\nAre you sure ?");
    dialogs->pressMessageButton (0);
    // Cancelled again, so all eight files are still there.
    EXPECT_EQ (folder.getNumberOfChildFiles (File::findFiles), 8);
}
