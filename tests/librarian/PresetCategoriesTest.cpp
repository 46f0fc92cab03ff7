#include <gtest/gtest.h>
#include "PresetCategories.h"
#include "LibraryTestFiles.h"
#include "BinaryData.h"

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
