/*
 * Tests the parser that turns the semicolon-separated preferences table into a "DATA" tree with
 * one child per row, named after the row's Name cell. The first test reads the embedded table and
 * checks its row order and the eleven string properties on every row. The second test feeds a
 * small text, built to hit one parsing rule per line, and checks which rows survive and what their
 * cells become.
 */
#include <gtest/gtest.h>
#include "PanelPreferences.h"
#include "BinaryData.h"

using namespace juce;

TEST (PreferencesTable, EmbeddedTableGivesSeventeenRowsInFileOrder)
{
    auto tree = PanelPreferences::createValueTreeFromCsvBinary (BinaryData::PREFERENCES_csv, BinaryData::PREFERENCES_csvSize);
    ASSERT_EQ (tree.getType().toString(), "DATA");
    ASSERT_EQ (tree.getNumChildren(), 17);

    EXPECT_EQ (tree.getChild (0).getType().toString(), "RELEASE_MODE");
    EXPECT_EQ (tree.getChild (2).getType().toString(), "PolyVoiceMax");
    EXPECT_EQ (tree.getChild (3).getType().toString(), "PolyVoiceNumber");
    // A type name may begin with a digit, as this row's does.
    EXPECT_EQ (tree.getChild (13).getType().toString(), "14BIT_OUTPUT");

    const StringArray properties { "Name", "StructureID", "SysexID", "Description", "Min", "Max", "Default",
                                   "JuceControl", "Label", "Field", "Tooltip" };

    // Every row holds exactly these eleven properties, in column order, with no "ID" property. All
    // values are strings, even numeric cells such as Min and Max.
    for (auto child : tree)
    {
        EXPECT_EQ (child.getNumProperties(), properties.size()) << child.getType().toString();
        EXPECT_FALSE (child.hasProperty ("ID"));

        for (int i = 0; i < child.getNumProperties(); ++i)
        {
            EXPECT_EQ (child.getPropertyName (i).toString(), properties[i]);
            EXPECT_TRUE (child.getProperty (child.getPropertyName (i)).isString());
        }
    }

    auto channel = tree.getChildWithName ("MIDI_CH_IN");
    EXPECT_EQ (channel["StructureID"].toString(), "5");
    EXPECT_EQ (channel["SysexID"].toString(), "2");
    // The cell's outer quotes are stripped and its doubled quotes become single ones, so the two
    // quoted choices keep their own quotes.
    EXPECT_EQ (tree.getChild (0)["Label"].toString(), "\"Linked decay/release\" \"Independent decay/release\"");
    EXPECT_EQ (tree.getChildWithName ("Program_Change_Send")["Tooltip"].toString(), "PGM_CHG_RX_TX");
}

TEST (PreferencesTable, ParserRules)
{
    const char text[] =
        "\"ID\";\"Name\";\"Bad Column\";\"Label\"\n"
        "0;\"Good\";x;\"\"\"a\"\" \"\"b c\"\"\"\n"
        "1;\"not valid\";x;y\n"
        "\n"
        "2;\"Short\"\n"
        "3;\"Split;Here\";x;y\n"
        "4;\"Last\";x;\"tail\"";   // no final line feed

    // Subtracting 1 leaves out the terminating null, so the parser sees a text whose last row has
    // no line feed.
    auto tree = PanelPreferences::createValueTreeFromCsvBinary (text, (int) sizeof (text) - 1);
    // Of the six lines after the header, the row named "not valid" and the empty line give no
    // child.
    ASSERT_EQ (tree.getNumChildren(), 4);
    EXPECT_EQ (tree.getChild (0).getType().toString(), "Good");
    EXPECT_EQ (tree.getChild (0)["Label"].toString(), "\"a\" \"b c\"");
    EXPECT_FALSE (tree.getChild (0).hasProperty ("Bad Column"));
    EXPECT_EQ (tree.getChild (1).getType().toString(), "Short");
    // "Short" has only two cells, yet its Label still exists as an empty string.
    EXPECT_EQ (tree.getChild (1)["Label"].toString(), "");
    // Quotes do not protect a ";": the row is cut there and its fields move.
    EXPECT_EQ (tree.getChild (2).getType().toString(), "Split");
    // Split at each ";", the row gives 3 | "Split | Here" | x | y, so Name is Split, "Here" falls
    // in the dropped column and Label gets x.
    EXPECT_EQ (tree.getChild (2)["Label"].toString(), "x");
    EXPECT_EQ (tree.getChild (3).getType().toString(), "Last");
    EXPECT_EQ (tree.getChild (3)["Label"].toString(), "tail");
}
