/*
 * Tests for Presetsbrowser, run against a freshly wiped config with a library root that holds
 * Factory Presets, User and Mine. SetUp builds the browser and then pumps the message loop until
 * the background listing has filled the tree, because the tree's rows arrive asynchronously. The
 * tests cover the right-click menu for each kind of folder, and how rename and new-folder turn
 * typed names into legal folder names or refuse them. They also check that loose files stay out of
 * the tree and that symbolic links are shown without being followed round in a loop.
 */
#include <gtest/gtest.h>
#include "Presetsbrowser.h"
#include "DataPaths.h"
#include "LibraryTestFiles.h"
#include <unistd.h>

using namespace juce;

namespace
{
    struct PresetsbrowserTest : ::testing::Test
    {
        void SetUp() override
        {
            TestHome::wipeConfig();
            // The three folders are created before the browser exists, so its first listing
            // already sees them.
            root = DataPaths::getPresetsLibraryFolder (DataPaths::getDataFolder ("Dulox"));
            root.getChildFile ("Factory Presets").createDirectory();
            root.getChildFile ("User").createDirectory();
            root.getChildFile ("Mine").createDirectory();
            browser = std::make_unique<Presetsbrowser> (nullptr);
            browser->setBounds (0, 0, 264, 446);
            waitForListing();
        }

        // Waits until the listing thread has read the folders and the tree
        // shows them.
        void waitForListing()
        {
            // The loop also stops at this two-minute ceiling, so a stuck listing fails the
            // expectations that follow instead of hanging the run.
            const auto deadline = Time::getMillisecondCounter() + 120000;

            do
                MessageManager::getInstance()->runDispatchLoopUntil (20);
            // Pumping continues while the list is still loading, while the tree has fewer rows
            // than the list has files, or while the list is empty; the empty check keeps a pass
            // made before loading has begun from ending the wait.
            while ((browser->folderList.isStillLoading() || browser->tree->getNumRowsInTree() < browser->folderList.getNumFiles()
                    || browser->folderList.getNumFiles() == 0)
                   && Time::getMillisecondCounter() < deadline);
        }

        // Flattens a menu into "id:text" strings such as "3:Open Folder Location", so a whole
        // menu, IDs and order included, compares in one EXPECT_EQ.
        static StringArray itemTexts (const PopupMenu& menu)
        {
            StringArray texts;
            for (PopupMenu::MenuItemIterator it (menu); it.next();)
                texts.add (String (it.getItem().itemID) + ":" + it.getItem().text);
            return texts;
        }

        File root;
        std::unique_ptr<Presetsbrowser> browser;
    };
}

TEST_F (PresetsbrowserTest, EachKindOfFolderHasItsOwnMenu)
{
    // Named like the factory folder but placed inside Mine, so the case shows that the menu
    // depends on where a folder sits and not only on its name.
    auto nested = root.getChildFile ("Mine").getChildFile ("Factory Presets");
    nested.createDirectory();

    struct Case { File folder; StringArray items; };
    // Factory Presets only opens its location, User adds New folder, and Mine and folders inside
    // it also get Delete and Rename.
    const Case cases[] = {
        { root.getChildFile ("Factory Presets"), { "3:Open Folder Location" } },
        { root.getChildFile ("User"),            { "3:Open Folder Location", "1:New folder" } },
        { root.getChildFile ("Mine"),            { "3:Open Folder Location", "1:New folder", "4:Delete", "2:Rename" } },
        { nested,                                { "3:Open Folder Location", "1:New folder", "4:Delete", "2:Rename" } },
    };

    for (auto& c : cases)
        EXPECT_EQ (itemTexts (browser->buildFolderMenu (c.folder)), c.items) << c.folder.getFullPathName();
}

TEST_F (PresetsbrowserTest, RenamingTakesTheLegalNameAndRefusesEmptyOrTakenNames)
{
    auto mine = root.getChildFile ("Mine");

    // A name taken by a sibling, the folder's own name, and the UTF-8 name are all refused, and
    // Mine must still exist after all three.
    EXPECT_TRUE (browser->renameFolder (mine, "User").failed());
    EXPECT_TRUE (browser->renameFolder (mine, "Mine").failed());
    EXPECT_TRUE (browser->renameFolder (mine, String::fromUTF8 ("\xc3\xa9\xc3\xa8")).failed());
    EXPECT_TRUE (mine.isDirectory());

    // The dot becomes an underscore, so Mine is renamed to My_Folder and the old path is gone.
    EXPECT_TRUE (browser->renameFolder (mine, "My.Folder").wasOk());
    EXPECT_TRUE (root.getChildFile ("My_Folder").isDirectory());
    EXPECT_FALSE (mine.exists());
}

TEST_F (PresetsbrowserTest, NewFoldersGoIntoTheSelectedFolderOrTheRoot)
{
    // With nothing selected, each new folder lands in the root: "a/b.c" becomes "a#b_c", with the
    // slash turned into '#' and the dot into '_'. The rows run in order against the same root, and
    // "User" is refused because that folder already exists.
    struct Case { const char* typed; bool ok; const char* created; };
    const Case cases[] = {
        { "a/b.c",            true,  "a#b_c" },
        { "\xc3\xa9\xc3\xa8", false, nullptr },
        { "User",             false, nullptr },
        { "Fresh",            true,  "Fresh" },
    };

    for (auto& c : cases)
    {
        const auto result = browser->createFolder (String::fromUTF8 (c.typed));
        EXPECT_EQ (result.wasOk(), c.ok) << c.typed;

        if (c.created != nullptr)
            EXPECT_TRUE (root.getChildFile (c.created).isDirectory()) << c.created;
    }

    // The two refusals carry different messages, one for a name with no legal form and one for a
    // name already present.
    EXPECT_EQ (browser->createFolder (String::fromUTF8 ("\xc3\xa9")).getErrorMessage(),
               "The name you entered is invalid.\nPlease choose a different name.");
    EXPECT_EQ (browser->createFolder ("User").getErrorMessage(),
               "The folder name you are using already exists.\nPlease choose a different name.");

    // Once Mine is selected, the new folder goes inside it rather than into the root.
    browser->tree->setSelectedFile (root.getChildFile ("Mine"));
    ASSERT_EQ (browser->tree->getNumSelectedFiles(), 1);
    EXPECT_TRUE (browser->createFolder ("Inside").wasOk());
    EXPECT_TRUE (root.getChildFile ("Mine/Inside").isDirectory());
}

TEST_F (PresetsbrowserTest, TheTreeListsFoldersOnly)
{
    // A preset written straight into the root must not become a row; the refresh and wait make the
    // check see a listing taken after the file exists.
    LibraryTestFiles::writePreset (root.getChildFile ("Loose.syx"), "Loose");
    browser->folderList.refresh();
    waitForListing();

    StringArray names;
    for (int i = 0; i < browser->folderList.getNumFiles(); ++i)
        names.add (browser->folderList.getFile (i).getFileName());

    // Sorted, because this test checks membership, not listing order.
    names.sort (true);
    EXPECT_EQ (names, (StringArray { "Factory Presets", "Mine", "User" }));
}

TEST_F (PresetsbrowserTest, ALinkBackIntoTheTreeIsShownButNeverFollowed)
{
    // The browser is destroyed first so that every link exists before the next browser lists
    // anything.
    browser.reset();
    auto link = [] (const File& at, const char* target) { ASSERT_EQ (::symlink (target, at.getFullPathName().toRawUTF8()), 0); };
    // Targets resolve from the link's own folder: Up and Mine/Back both reach the root's parent,
    // and Here reaches the root.
    link (root.getChildFile ("Up"), "..");
    link (root.getChildFile ("Here"), ".");
    link (root.getChildFile ("Mine/Back"), "../..");
    root.getChildFile ("Mine/Pads").createDirectory();
    // Two folders linking to each other: one step across is shown, the way back is not followed.
    link (root.getChildFile ("Mine/Pads/ToUser"), "../../User");
    link (root.getChildFile ("User/ToPads"), "../Mine/Pads");

    browser = std::make_unique<Presetsbrowser> (nullptr);
    browser->setBounds (0, 0, 264, 446);

    auto rows = [this]
    {
        StringArray paths;

        // Each row's unique name with the root prefix stripped, so the row for root + "/Mine/Pads"
        // reads "Mine/Pads".
        for (int row = 0; row < browser->tree->getNumRowsInTree(); ++row)
            paths.add (browser->tree->getItemOnRow (row)->getUniqueName().fromFirstOccurrenceOf (root.getFullPathName() + "/", false, false));

        return paths;
    };

    // Up, Here and Back appear as rows with nothing listed under them. From Pads, ToUser shows
    // ToPads, but ToPads is not opened again, and the same holds starting from User.
    const StringArray expected { "Factory Presets", "Here", "Mine", "Mine/Back", "Mine/Pads", "Mine/Pads/ToUser",
                                 "Mine/Pads/ToUser/ToPads", "Up", "User", "User/ToPads", "User/ToPads/ToUser" };

    // Generous: the rows come from the listing thread, folder by folder.
    const auto deadline = Time::getMillisecondCounter() + 120000;

    // The rows themselves are polled rather than the loading state, since the tree fills folder by
    // folder.
    while (rows() != expected && Time::getMillisecondCounter() < deadline)
        MessageManager::getInstance()->runDispatchLoopUntil (20);

    // Compared as joined strings, so a mismatch prints every row in order.
    EXPECT_EQ (rows().joinIntoString (", "), expected.joinIntoString (", "));
}
