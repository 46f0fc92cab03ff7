/*
 * Tests the parameter table that OrvoParametersManager builds from a semicolon-separated CSV
 * resource: row order and names, per-row properties kept as text, host values limited to 0..1,
 * value texts, the default program bank and how the parser treats malformed rows. Each test builds
 * its own table through makeTable, so no state passes between tests. One test reads values on the
 * test thread while a second thread keeps setting them.
 */
#include <gtest/gtest.h>
#include "OrvoParametersManager.h"
#include "BinaryData.h"
#include <atomic>
#include <thread>

using namespace juce;

namespace
{
    OrvoParametersManager makeTable()
    {
        return OrvoParametersManager (BinaryData::PARAMETERS_csv, BinaryData::PARAMETERS_csvSize);
    }

    // Unknown names give -1, as the lookups below expect.
    int row (OrvoParametersManager& t, const char* name) { return t.getParameterIDFromName (name); }
}

TEST (ParametersManager, RowsFollowTheTable)
{
    auto table = makeTable();
    ASSERT_EQ (table.getNumParameters(), 46);

    for (int i = 0; i < 46; ++i)
    {
        auto child = table.getParameterTree().getChild (i);
        // A row's ID property matches its position, and its tree child is typed by the parameter
        // name.
        EXPECT_EQ (child["ID"].toString().getIntValue(), i);
        EXPECT_EQ (child.getType().toString(), table.getParameterName (i));
        EXPECT_EQ (table.getValue (i), 0.0f);
        EXPECT_EQ (table.getHostValue (i), 0.0f);
    }

    EXPECT_EQ (table.getParameterName (0), "VolumeEGAttack");
    EXPECT_EQ (table.getParameterName (45), "VcfEgHold");
    // Asking for a row past the last one gives an empty name.
    EXPECT_EQ (table.getParameterName (46), "");
    EXPECT_EQ (table.getParameterIDFromName ("FilterCutoffFreq"), 16);
    // Name lookup is case-sensitive: the lower-case spelling of row 16 is not found.
    EXPECT_EQ (table.getParameterIDFromName ("filtercutofffreq"), -1);
    EXPECT_EQ (table.getParameterIDFromName ("Nothing"), -1);

    // Every property starts as the field's text without quotes.
    auto cutoff = table.getParameterTree().getChild (16);
    EXPECT_EQ (cutoff["Description"].toString(), "Filter Cutoff Freq.");
    EXPECT_EQ (cutoff["MidiCCMSB"].toString(), "19");
    EXPECT_EQ (cutoff["MidiCCLSB"].toString(), "51");
    EXPECT_EQ (cutoff["Unit"].toString(), "");
    // The item list is kept verbatim, bars and trailing space included.
    EXPECT_EQ (table.getParameterTree().getChild (27)["Type"].toString().getLastCharacters (8), "|1/64T| ");
}

TEST (ParametersManager, HostValuesAreLimitedAndRowsChecked)
{
    auto table = makeTable();
    table.setHostValue (16, 1.7f);
    EXPECT_EQ (table.getValue (16), 1.0f);
    table.setHostValue (16, -3.0f);
    EXPECT_EQ (table.getValue (16), 0.0f);
    // NaN is stored as 0, not propagated.
    table.setHostValue (16, std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ (table.getValue (16), 0.0f);

    // Rows outside 0..45 are ignored when set and read back as 0.
    table.setHostValue (46, 0.5f);
    table.setHostValue (-1, 0.5f);
    table.setValue (46, 3.0f);
    EXPECT_EQ (table.getHostValue (-1), 0.0f);
    EXPECT_EQ (table.getHostValue (46), 0.0f);

    // Row 27 has 21 items, so 20 intervals; 9/20 selects item 9.
    table.setHostValue (27, 9.0f / 20.0f);
    EXPECT_FLOAT_EQ (table.getValue (27), 9.0f);
    EXPECT_FLOAT_EQ (table.convertTo01 (32, 2.0f), 2.0f / 7.0f);
    EXPECT_FLOAT_EQ (table.convertFrom01 (25, 0.6f), 3.0f);
}

// The host reads values while the instrument's changes set them on the MIDI
// thread: every value read is one that was set, whole.
TEST (ParametersManager, ValuesAreReadWhileAnotherThreadSetsThem)
{
    auto table = makeTable();
    const int rows = table.getNumParameters();
    std::atomic<bool> stop { false };

    std::thread midi ([&]
    {
        // Each full sweep over the rows alternates every value between 1 and 0, so any value read
        // should be exactly one of the two.
        for (int i = 0; ! stop; ++i)
            table.setHostValue (i % rows, (i / rows) % 2 == 0 ? 1.0f : 0.0f);
    });

    int outOfRange = 0;

    for (int i = 0; i < 20000; ++i)
    {
        const float v = table.getHostValue (i % rows);
        // A value outside 0..1 would mean a read saw a partly written value.
        outOfRange += v >= 0.0f && v <= 1.0f ? 0 : 1;
        // The text is fetched only to run the formatting alongside the writer; its result is not
        // checked.
        table.getParameterText (i % rows);
    }

    stop = true;
    midi.join();
    EXPECT_EQ (outOfRange, 0);
}

TEST (ParametersManager, ValueTexts)
{
    auto table = makeTable();

    const struct { const char* name; float host; const char* text; } cases[] = {
        { "FilterCutoffFreq", 0.5f,        "0.500 " },
        { "FilterCutoffFreq", 1.0f,        "1.000 " },
        { "VolumeEGAttack",   0.0f,        "0.000 " },
        { "LfoShape",         0.6f,        "Ramp" },
        { "LfoShape",         0.8f,        "Sample & Hold" },
        { "LFOClockDivider",  1.0f,        "1/64T" },
        { "LFOClockDivider",  9.0f / 20,   "1/2T" },
        { "LFOClockDivider",  0.0f,        "4 Bars" },
        { "LFOClockDivider",  3.0f / 20,   "1 Bar +1/2" },
        { "BendUpAmount",     0.0f,        "off" },
        { "BendUpAmount",     1.0f,        "24 semi" },
        { "Glide",            1.0f,        "On" },
        { "Glide",            0.0f,        "Off" },
        { "TriggerMode",      0.5f,        "multi-trigger" },
        { "VCO1Waveform",     1.0f,        "Square" },
        { "GlideType",        1.0f,        "Exponential" },
        { "KeyPriority",      0.5f,        "High Note" },
    };

    for (auto& c : cases)
    {
        // Cases look rows up by name, so they still hold if the table's order changes.
        const int r = row (table, c.name);
        table.setHostValue (r, c.host);
        EXPECT_EQ (table.getParameterText (r), c.text) << c.name << " at " << c.host;
    }
}

TEST (ParametersManager, ProgramBankTreeHoldsDefaults)
{
    auto table = makeTable();
    auto programs = table.getProgramBankTree();
    ASSERT_EQ (programs.getType().toString(), "PROGRAMS");
    auto defaults = programs.getChildWithName ("Default");
    ASSERT_TRUE (defaults.isValid());

    // Defaults store 14-bit words such as 16383 as raw numbers, while list items are stored as
    // 0..1 positions such as 9/20.
    EXPECT_EQ ((float) defaults["VolumeEGSustain"], 16383.0f);
    EXPECT_EQ ((float) defaults["TriggerMode"], 0.0f);
    EXPECT_FLOAT_EQ ((float) defaults["LFOClockDivider"], 9.0f / 20.0f);
    EXPECT_FLOAT_EQ ((float) defaults["BendUpAmount"], 2.0f / 7.0f);
    ASSERT_EQ (defaults.getNumChildren(), 2);
    EXPECT_EQ (defaults.getChild (0).getType().toString(), "SETUPA");
    EXPECT_EQ (defaults.getChild (1).getType().toString(), "SETUPB");
    EXPECT_EQ ((float) defaults.getChild (1)["VolumeEGSustain"], 16383.0f);
}

TEST (ParametersManager, ParserSkipsBadRowsAndKeepsMissingFields)
{
    // Covers a header with a space, a name with a space, an empty line, single quotes, a row cut
    // short, and a last line with no line feed.
    const char table[] =
        "\"ID\";\"Name\";\"Min\";\"Max\";\"bad column\";\"Type\"\n"
        "0;\"Good\";0;1;x;\"float\"\n"
        "1;\"has blank\";0;1;x;\"float\"\n"
        "\n"
        "2;'Short';0\n"
        "3;\"Last\";0;5;x;\"|a| |b c|\"";   // no final line feed

    auto tree = OrvoParametersManager::createValueTreeFromCsvBinary (table, (int) sizeof (table) - 1);
    // The blank line and the row whose name has a space are dropped; the header column with a
    // space yields no property.
    ASSERT_EQ (tree.getNumChildren(), 3);
    EXPECT_EQ (tree.getChild (0).getType().toString(), "Good");
    EXPECT_FALSE (tree.getChild (0).hasProperty ("bad column"));
    EXPECT_EQ (tree.getChild (1).getType().toString(), "Short");
    EXPECT_TRUE (tree.getChild (1).hasProperty ("Max"));
    // A field missing from a short row still exists, as an empty property.
    EXPECT_EQ (tree.getChild (1)["Max"].toString(), "");
    EXPECT_EQ (tree.getChild (2)["Type"].toString(), "|a| |b c|");

    OrvoParametersManager manager (table, (int) sizeof (table) - 1);
    manager.setHostValue (2, 0.2f);
    // The result fits 0.2 scaled over Min 0 to Max 5, giving 1, which is the second bar-delimited
    // item, including its inner space.
    EXPECT_EQ (manager.getParameterText (2), "b c");
}
