#include <gtest/gtest.h>
#include "PresetCategories.h"
#include "LibraryTestFiles.h"
#include "BinaryData.h"
#include "CategoriesEditor.h"
#include "DataPaths.h"
#include "../ScriptedDialogs.h"
#include "InChildProcess.h"

using namespace juce;

namespace
{
    File writeDefaultCategories (const File& folder)
    {
        auto file = folder.getChildFile ("PresetCategories.xml");
        file.replaceWithData (BinaryData::PresetCategories_xml, (size_t) BinaryData::PresetCategories_xmlSize);
        return file;
    }
}

TEST (PresetCategories, RenamingTheFifthRowChangesOnlyCategoryFiveOnDisk)
{
    auto file = writeDefaultCategories (LibraryTestFiles::freshFolder ("categories"));
    PresetCategories categories;
    ASSERT_TRUE (categories.load (file));
    ASSERT_EQ (categories.getNumCategories(), 32);

    const int n = categories.getTagNumber (4);
    ASSERT_EQ (n, 5);
    ASSERT_TRUE (categories.rename (n, "Glass Lead").wasOk());

    PresetCategories reread;
    ASSERT_TRUE (reread.load (file));
    ASSERT_EQ (reread.getNumCategories(), 32);

    for (int i = 0; i < 32; ++i)
    {
        PresetCategories original;
        original.load (writeDefaultCategories (LibraryTestFiles::freshFolder ("defaults")));
        EXPECT_EQ (reread.getName (i), i == 4 ? String ("Glass Lead") : original.getName (i)) << i;
    }

    // No temporary file is left beside it.
    EXPECT_EQ (file.getParentDirectory().getNumberOfChildFiles (File::findFiles), 1);
}

TEST (PresetCategories, TheTagDecidesWhichElementARowRenames)
{
    auto file = LibraryTestFiles::freshFolder ("shuffled").getChildFile ("PresetCategories.xml");
    file.replaceWithText ("<CATEGORIES><CATEGORY3 Name=\"C\"/><CATEGORY1 Name=\"A\"/><CATEGORY2 Name=\"B\"/></CATEGORIES>");

    PresetCategories categories;
    ASSERT_TRUE (categories.load (file));
    ASSERT_TRUE (categories.rename (categories.getTagNumber (0), "Renamed").wasOk());
    ASSERT_TRUE (categories.load (file));
    EXPECT_EQ (categories.getName (0), "C");
    EXPECT_EQ (categories.getName (2), "Renamed");
}

TEST (PresetCategories, ADamagedOrMissingFileIsNeverWritten)
{
    auto folder = LibraryTestFiles::freshFolder ("damaged");
    auto file = writeDefaultCategories (folder);
    PresetCategories categories;
    ASSERT_TRUE (categories.load (file));

    // Damaged after it was read: the rename refuses and the bytes stay.
    file.replaceWithText ("<CATEGORIES><CATEGORY1 Name=");
    EXPECT_TRUE (categories.rename (1, "X").failed());
    EXPECT_EQ (file.loadFileAsString(), "<CATEGORIES><CATEGORY1 Name=");

    // Damaged when read: nothing loaded, nothing written.
    PresetCategories fresh;
    EXPECT_FALSE (fresh.load (file));
    EXPECT_EQ (fresh.getNumCategories(), 0);
    EXPECT_TRUE (fresh.rename (1, "X").failed());
    EXPECT_EQ (file.loadFileAsString(), "<CATEGORIES><CATEGORY1 Name=");
}

TEST (PresetCategories, NamesForPresetsFallBackToTheFirstAndEmptyNamesAreKept)
{
    auto file = writeDefaultCategories (LibraryTestFiles::freshFolder ("fallback"));
    PresetCategories categories;
    ASSERT_TRUE (categories.load (file));
    EXPECT_EQ (categories.getNameForPreset (4), "Soft Lead");
    EXPECT_EQ (categories.getNameForPreset (40), "Keys");

    ASSERT_TRUE (categories.rename (2, "").wasOk());
    ASSERT_TRUE (categories.load (file));
    EXPECT_EQ (categories.getName (1), "");
    EXPECT_EQ (categories.getNumCategories(), 32);
}

// Any text is a name, a pasted control character too: what is written is
// read back as it was given, and a file an earlier version wrote with such
// a name (a character reference XML itself does not allow) keeps every name.
TEST (PresetCategories, NamesHoldingControlCharactersAreWrittenAndReadBackWithEveryOtherName)
{
    const String names[] = { "Warm\vPads", "Pads \x1b[1m", "Form\ffeed", "Bell\x01\x02\x1f", "Tab\tand\r\nline",
                             String::fromUTF8 ("\xef\xb7\x90 noncharacter \xc3\xa9") };
    auto file = writeDefaultCategories (LibraryTestFiles::freshFolder ("control"));

    PresetCategories original;
    ASSERT_TRUE (original.load (file));

    for (int i = 0; i < (int) std::size (names); ++i)
    {
        SCOPED_TRACE (names[i].toRawUTF8());
        PresetCategories categories;
        ASSERT_TRUE (categories.load (file));
        ASSERT_TRUE (categories.rename (i + 1, names[i]).wasOk());
    }

    PresetCategories reread;
    ASSERT_TRUE (reread.load (file)) << file.loadFileAsString();
    ASSERT_EQ (reread.getNumCategories(), 32);

    for (int i = 0; i < 32; ++i)
        EXPECT_EQ (reread.getName (i), i < (int) std::size (names) ? names[i] : original.getName (i)) << i;

    // As an earlier version wrote such names.
    auto old = LibraryTestFiles::freshFolder ("control-old").getChildFile ("PresetCategories.xml");
    old.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<CATEGORIES>\n"
                         "  <CATEGORY1 Name=\"Bass\"/>\n  <CATEGORY19 Name=\"Warm&#11;Pads\"/>\n"
                         "  <CATEGORY20 Name=\"Pads &#27;[1m\"/>\n  <CATEGORY21 Name=\"&#x1F;&#12;\"/>\n</CATEGORIES>\n");
    PresetCategories earlier;
    ASSERT_TRUE (earlier.load (old));
    EXPECT_FALSE (earlier.isDamaged());
    ASSERT_EQ (earlier.getNumCategories(), 4);
    EXPECT_EQ (earlier.getName (0), "Bass");
    EXPECT_EQ (earlier.getName (1), "Warm\vPads");
    EXPECT_EQ (earlier.getName (2), "Pads \x1b[1m");
    EXPECT_EQ (earlier.getName (3), "\x1f\f");
}

// A rename that would make the file larger than the reader takes is
// refused, saying so, and the file stays as it was; a file of exactly the
// largest size is written and read back.
TEST (PresetCategories, ARenameLargerThanTheFileMayBeIsRefusedAndTheFileKept)
{
    auto file = writeDefaultCategories (LibraryTestFiles::freshFolder ("bound"));
    PresetCategories categories;
    ASSERT_TRUE (categories.load (file));
    ASSERT_TRUE (categories.rename (5, {}).wasOk());
    const auto fitting = (int) (PresetCategories::maxFileSize - file.getSize());

    struct Case { const char* what; String name; bool fits; };
    const Case cases[] = {
        { "exactly as large as the file may be", String::repeatedString ("x", fitting),     true },
        { "one byte more",                       String::repeatedString ("x", fitting + 1), false },
        // Each of these letters takes eight bytes in the file.
        { "160,000 pasted letters",              String::repeatedString (String::fromUTF8 ("\xe9\x9f\xb3"), 160000), false },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto before = file.loadFileAsString();
        const auto renamed = categories.rename (5, c.name);
        EXPECT_EQ (renamed.wasOk(), c.fits) << renamed.getErrorMessage();

        if (! c.fits)
        {
            EXPECT_TRUE (renamed.getErrorMessage().contains (file.getFullPathName())
                         && renamed.getErrorMessage().contains ("too long")) << renamed.getErrorMessage();
            EXPECT_TRUE (file.loadFileAsString() == before);
        }

        PresetCategories reread;
        ASSERT_TRUE (reread.load (file));
        EXPECT_EQ (reread.getNumCategories(), 32);
        EXPECT_TRUE (reread.getName (4) == String::repeatedString ("x", fitting));
    }
}

namespace
{
    struct CategoryEditors : ::testing::Test
    {
        void SetUp() override
        {
            TestHome::wipeConfig();
            auto dataFolder = DataPaths::getDataFolder ("Dulox");
            dataFolder.createDirectory();
            file = DataPaths::getPresetCategoriesFile (dataFolder);
        }

        std::unique_ptr<CategoriesEditor> openEditor()
        {
            auto editor = std::make_unique<CategoriesEditor> (nullptr);
            editor->dialogs = &dialogs;
            editor->setBounds (0, 0, 230, 400);
            MessageManager::getInstance()->runDispatchLoopUntil (20);
            return editor;
        }

        File file;
        ScriptedDialogs dialogs;
    };
}

TEST_F (CategoryEditors, TwoEditorsKeepEachOthersRenames)
{
    file.replaceWithData (BinaryData::PresetCategories_xml, (size_t) BinaryData::PresetCategories_xmlSize);
    auto first = openEditor(), second = openEditor();

    first->changeName (1, "From The First");
    second->changeName (2, "From The Second");

    PresetCategories onDisk;
    ASSERT_TRUE (onDisk.load (file));
    EXPECT_EQ (onDisk.getName (0), "From The First");
    EXPECT_EQ (onDisk.getName (1), "From The Second");
    EXPECT_EQ (onDisk.getNumCategories(), 32);
    EXPECT_EQ (second->categories.getName (0), "From The First");   // it shows what is on disk now
    EXPECT_TRUE (dialogs.messages.empty());
}

TEST_F (CategoryEditors, ADamagedFileIsReportedKeptAndTheDefaultListOffered)
{
    const String damaged ("<CATEGORIES><CATEGORY1 Name=");
    file.replaceWithText (damaged);
    auto editor = openEditor();

    ASSERT_EQ (dialogs.messages.size(), 1u);
    const auto text = dialogs.messages.front().options.getMessage();
    EXPECT_TRUE (text.contains (file.getFullPathName()) && text.contains ("damaged")) << text;
    EXPECT_EQ (file.loadFileAsString(), damaged);

    dialogs.pressMessageButton (1);   // the default list
    EXPECT_EQ (editor->getNumRows(), 32);
    PresetCategories onDisk;
    ASSERT_TRUE (onDisk.load (file));
    EXPECT_EQ (onDisk.getName (0), "Keys");

    // The damaged file is still there for the user to look at.
    const auto kept = file.getParentDirectory().findChildFiles (File::findFiles, false, "PresetCategories*damaged*");
    ASSERT_EQ (kept.size(), 1);
    EXPECT_EQ (kept[0].loadFileAsString(), damaged);
}

TEST_F (CategoryEditors, KeepingTheDamagedFileChangesNothing)
{
    const String damaged ("not xml at all");
    file.replaceWithText (damaged);
    auto editor = openEditor();
    ASSERT_EQ (dialogs.messages.size(), 1u);
    dialogs.pressMessageButton (0);
    EXPECT_EQ (file.loadFileAsString(), damaged);
    EXPECT_EQ (file.getParentDirectory().getNumberOfChildFiles (File::findFiles), 1);
}

// A file nested deeper or grown larger than a category list ever is counts
// as damaged: told and offered the default list like any damaged file, and
// never a crash or a hang of the parser (the test runs in a process of its
// own, ended if it hangs).
TEST_F (CategoryEditors, AFileTooDeepOrTooBigIsDamagedAndNeverACrash)
{
    DULOX_IN_CHILD_PROCESS (300000);

    String defaults (BinaryData::PresetCategories_xml, (size_t) BinaryData::PresetCategories_xmlSize);
    const auto withInside = [&] (const String& inside) { return defaults.replace ("</CATEGORIES>", inside + "</CATEGORIES>"); };

    struct Case { const char* what; String text; };
    const Case cases[] = {
        { "nested too deep",      withInside ("<CATEGORY33 Name=\"Deep\">" + String::repeatedString ("<a>", 1000)
                                                + String::repeatedString ("</a>", 1000) + "</CATEGORY33>") },
        { "too big",              withInside ("<!--" + String::repeatedString ("x", 2 * 1024 * 1024) + "-->") },
        // 300 KB of opening tags: a parser that follows them all runs out
        // of stack.
        { "300 KB deeply nested", "<CATEGORIES>" + String::repeatedString ("<a>", 100000) },
        { "an empty question-mark tag", "<CATEGORIES><CATEGORY Name=\"Bass\"/><??>></CATEGORIES>" },
        // A quote inside a comment inside a tag, then 1 MiB of opening tags.
        { "1 MiB nested behind a quote in a comment", "<CATEGORIES><a <!-- \" -->>" + String::repeatedString ("<a>", 349000) },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        file.getParentDirectory().deleteRecursively();
        file.getParentDirectory().createDirectory();
        file.replaceWithData (c.text.toRawUTF8(), c.text.getNumBytesAsUTF8());

        PresetCategories categories;
        EXPECT_FALSE (categories.load (file));
        EXPECT_TRUE (categories.isDamaged());
        EXPECT_TRUE (categories.rename (1, "X").failed());

        dialogs.messages.clear();
        auto editor = openEditor();
        EXPECT_TRUE (file.loadFileAsString() == c.text);

        if (dialogs.messages.size() != 1u)
        {
            ADD_FAILURE() << "told " << dialogs.messages.size() << " times";
            continue;
        }

        const auto text = dialogs.messages.front().options.getMessage();
        EXPECT_TRUE (text.contains (file.getFullPathName()) && text.contains ("damaged")) << text;

        dialogs.pressMessageButton (1);   // the default list
        EXPECT_EQ (editor->getNumRows(), 32);
        const auto kept = file.getParentDirectory().findChildFiles (File::findFiles, false, "PresetCategories*damaged*");
        ASSERT_EQ (kept.size(), 1);
        EXPECT_TRUE (kept[0].loadFileAsString() == c.text);
    }
}
