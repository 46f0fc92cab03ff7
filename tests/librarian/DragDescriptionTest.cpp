#include <gtest/gtest.h>
#include "DragDescription.h"

using namespace juce;

namespace
{
    struct Case
    {
        const char* description;
        DragDescription::Kind kind;
        std::vector<const char*> paths;
        std::vector<int> slots;
    };

    using K = DragDescription::Kind;

    const Case cases[] =
    {
        // preset files, quoted, blanks inside a path kept
        { "\"PresetsDisplay:/tmp/My Presets/Soft Pad.syx\"", K::presetFiles, { "/tmp/My Presets/Soft Pad.syx" }, {} },
        { "\"PresetsDisplay:/a/b c.syx\" \"PresetsDisplay:/d e/f.syx\"", K::presetFiles, { "/a/b c.syx", "/d e/f.syx" }, {} },
        // the prefix is found without regard to case once the kind is settled
        { "\"PresetsDisplay:/x.syx\" \"presetsdisplay:/y.syx\"", K::presetFiles, { "/x.syx", "/y.syx" }, {} },
        // a token without the prefix names no file
        { "\"PresetsDisplay:/x.syx\" stray", K::presetFiles, { "/x.syx", "" }, {} },
        // bank slots in description order, any white space between them
        { "HardwareBank5 HardwareBank12", K::bankSlots, {}, { 5, 12 } },
        { "HardwareBank3\tHardwareBank4\r\nHardwareBank5", K::bankSlots, {}, { 3, 4, 5 } },
        { "HardwareBank007", K::bankSlots, {}, { 7 } },
        // numbers as the reader sees them; ranges are the readers' business
        { "HardwareBank-3 HardwareBank200 HardwareBankx HardwareBank12abc", K::bankSlots, {}, { -3, 200, 0, 12 } },
        { "HardwareBank99999999999999", K::bankSlots, {}, { std::numeric_limits<int>::max() } },
        // the kind is decided in exact case
        { "hardwarebank5", K::unknown, {}, {} },
        { "presetsdisplay:/x.syx", K::unknown, {}, {} },
        // foreign items and categories name nothing
        { "CategoriesEditor:3 CategoriesEditor:4", K::unknown, {}, {} },
        { "/home/user/file.syx", K::unknown, {}, {} },
        { "", K::unknown, {}, {} },
        { "   ", K::unknown, {}, {} },
    };
}

TEST (DragDescription, ReadsEveryKindOfDescription)
{
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.description);
        const auto d = DragDescription::parse (c.description);
        EXPECT_EQ (d.kind, c.kind);

        if (c.kind == K::presetFiles)
        {
            ASSERT_EQ (d.filePaths.size(), (int) c.paths.size());

            for (size_t i = 0; i < c.paths.size(); ++i)
                EXPECT_EQ (d.filePaths[(int) i], String (c.paths[i]));
        }

        EXPECT_EQ (d.slots, c.slots);
    }
}

TEST (DragDescription, TokensKeepQuotedRunsAndNeverComeOutEmpty)
{
    const auto tokens = DragDescription::tokenise ("  a \"b c\"\t\td  ");
    EXPECT_EQ (tokens, StringArray ({ "a", "\"b c\"", "d" }));
}

TEST (DragDescription, WritersAndReaderAgree)
{
    StringArray items;
    items.add (DragDescription::presetFileItem (File ("/tmp/a b/c.syx")));
    items.add (DragDescription::presetFileItem (File ("/tmp/d.syx")));
    const auto text = DragDescription::join (items);
    EXPECT_EQ (text, "\"PresetsDisplay:/tmp/a b/c.syx\" \"PresetsDisplay:/tmp/d.syx\"");
    EXPECT_EQ (DragDescription::parse (text).filePaths, StringArray ({ "/tmp/a b/c.syx", "/tmp/d.syx" }));

    const auto slots = DragDescription::join ({ DragDescription::bankSlotItem (5), DragDescription::bankSlotItem (12) });
    EXPECT_EQ (slots, "HardwareBank5 HardwareBank12");
    EXPECT_EQ (DragDescription::join ({ DragDescription::categoryItem (1) }), "CategoriesEditor:1");
}
