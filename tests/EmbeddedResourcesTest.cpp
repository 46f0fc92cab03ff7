/*
 * Checks the resources compiled into the binary: the rule that turns a file name into its lookup
 * identifier, that every file in the source resources folder is found under that identifier with
 * the same bytes, that unknown names give nothing, and that the text tables, images and fonts
 * decode to their expected contents. The identifier rule and getNamedResource are tested together,
 * so a file added to the folder fails here unless the rule's identifier finds its embedded copy.
 */
#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include "ResourceNames.h"
#include "BinaryData.h"

using namespace juce;

namespace
{
    // Decodes exactly size bytes, so the text ends where the resource ends whatever follows it in
    // memory.
    String resourceText (const char* data, int size) { return String::fromUTF8 (data, size); }
    // DULOX_SOURCE_DIR comes from the build; the files on disk are read to compare them with their
    // embedded copies.
    File resourcesFolder() { return File (DULOX_SOURCE_DIR).getChildFile ("resources"); }
}

TEST (EmbeddedResources, IdentifierRule)
{
    // Hyphens and parentheses are dropped, and spaces and dots become underscores:
    // "Knob-A-big.png" loses both hyphens to give KnobAbig, and its dot gives KnobAbig_png.
    const struct { const char* file; const char* id; } cases[] = {
        { "Switch-rectangle On.png",        "Switchrectangle_On_png" },
        { "Switch-rectangle Off.png",       "Switchrectangle_Off_png" },
        { "Factory Presets.zip",            "Factory_Presets_zip" },
        { "Dulox MidiPortHandler(x64).exe", "Dulox_MidiPortHandlerx64_exe" },
        { "Chickenhead-big-3.png",          "Chickenheadbig3_png" },
        { "Knob-A-big.png",                 "KnobAbig_png" },
    };

    for (auto& c : cases)
        EXPECT_EQ (ResourceNames::identifierForFileName (c.file), c.id);
}

TEST (EmbeddedResources, EveryResourceFileIsFoundByItsIdentifier)
{
    int count = 0;

    for (auto& f : resourcesFolder().findChildFiles (File::findFiles, false))
    {
        // Files whose names begin with a dot are skipped, so they need no embedded copy.
        if (f.getFileName().startsWithChar ('.'))
            continue;

        // Starts at -1 so a lookup that leaves the size unset fails the comparison below.
        int size = -1;
        auto* data = BinaryData::getNamedResource (ResourceNames::identifierForFileName (f.getFileName()).toRawUTF8(), size);
        ASSERT_NE (data, nullptr) << f.getFileName();

        MemoryBlock onDisk;
        f.loadFileAsData (onDisk);
        // Comparing whole blocks checks length and content at once.
        EXPECT_EQ (MemoryBlock (data, (size_t) size), onDisk) << f.getFileName();
        ++count;
    }

    // A floor on the count keeps an empty or wrong folder from passing with no file checked.
    EXPECT_GE (count, 18);
}

TEST (EmbeddedResources, UnknownNamesGiveNothing)
{
    // Besides unknown and empty names, a null pointer and an identifier the rule itself produces
    // are also expected to give no data.
    for (auto* name : { "NoSuchResource_png", "", (const char*) nullptr, "Dulox_MidiPortHandlerx64_exe" })
    {
        // Starts nonzero so each call must set the size to zero itself.
        int size = 123;
        EXPECT_EQ (BinaryData::getNamedResource (name, size), nullptr);
        EXPECT_EQ (size, 0);
    }
}

TEST (EmbeddedResources, TextTablesAreExact)
{
    // Exact sizes catch any change to the files, including a change of line endings that the
    // content checks might miss.
    EXPECT_EQ (BinaryData::PARAMETERS_csvSize, 3744);
    EXPECT_EQ (BinaryData::PREFERENCES_csvSize, 2791);
    EXPECT_EQ (BinaryData::PresetCategories_xmlSize, 1070);

    const auto parameters = resourceText (BinaryData::PARAMETERS_csv, BinaryData::PARAMETERS_csvSize);
    // The CSV tables must use bare newlines, unlike the XML below, which keeps carriage returns.
    EXPECT_FALSE (parameters.containsChar ('\r'));
    EXPECT_TRUE (parameters.endsWithChar ('\n'));
    EXPECT_TRUE (parameters.startsWith ("\"ID\";\"Name\";\"Description\";\"SysexID\";\"StructureID\";\"Min\";\"Max\";\"Default\";"
                                        "\"Unit\";\"Decimal\";\"Type\";\"Value\";\"MidiCCMSB\";\"MidiCCLSB\";\"MidiStepSize\";\"MidiOffset\"\n"));
    EXPECT_TRUE (parameters.contains ("\n16;\"FilterCutoffFreq\";\"Filter Cutoff Freq.\";17;34;0;1;16383;;3;\"float\";;19;51;;\n"));
    EXPECT_TRUE (parameters.contains ("\n34;\"Glide\";\"Glide\";38;55;0;1;0;;0;\"|Off| |On|\";;65;;64;\n"));
    EXPECT_TRUE (parameters.endsWith ("\n45;\"VcfEgHold\";\"Vcf Eg Hold\";63;80;0;1;0;;3;\"float\";;105;;;\n"));

    auto* prefs = reinterpret_cast<const uint8*> (BinaryData::PREFERENCES_csv);
    const uint8 start[] = { 0x22, 0xEF, 0xBB, 0xBF, 0x49, 0x44, 0x22 };
    // Compared as raw bytes before decoding, so the check does not depend on how fromUTF8 treats
    // the leading bytes.
    EXPECT_EQ (memcmp (prefs, start, sizeof (start)), 0);
    const auto preferences = resourceText (BinaryData::PREFERENCES_csv, BinaryData::PREFERENCES_csvSize);
    EXPECT_FALSE (preferences.containsChar ('\r'));
    EXPECT_TRUE (preferences.contains ("\n0;\"RELEASE_MODE\";2;0;\"Release Mode\";0;1;2;\"ComboBox\";"
                                       "\"\"\"Linked decay/release\"\" \"\"Independent decay/release\"\"\";\"Hardware\";\"Release Mode\"\n"));
    // Row 3 must come before row 2: the rows keep the file's order and are not sorted by their
    // first column.
    EXPECT_TRUE (preferences.contains ("\n3;\"PolyVoiceMax\";13;6;") && preferences.indexOf ("\n3;\"PolyVoiceMax\"") < preferences.indexOf ("\n2;\"PolyVoiceNumber\""));

    const auto categories = resourceText (BinaryData::PresetCategories_xml, BinaryData::PresetCategories_xmlSize);
    EXPECT_TRUE (categories.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<CATEGORIES>\r\n  <CATEGORY1 Name=\"Keys\"/>\r\n"));
    EXPECT_TRUE (categories.endsWith ("  <CATEGORY32 Name=\"User14\"/>\r\n</CATEGORIES>\r\n"));
    auto xml = parseXML (categories);
    // parseXML gives null on input it cannot parse, so the child elements are only read after this
    // assertion.
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getNumChildElements(), 32);
    // Index 11 is the twelfth category element in document order.
    EXPECT_EQ (xml->getChildElement (11)->getStringAttribute ("Name"), "Sub Bass");
}

TEST (EmbeddedResources, ImagesHaveTheirPixelSizes)
{
    const struct { const char* id; int w, h; } cases[] = {
        { "BrowserFolder_png", 29, 23 },        { "BrowserFolderSelected_png", 29, 23 },
        { "Chickenheadbig3_png", 94, 294 },     { "Chickenheadbig6_png", 94, 588 },
        { "Chickenheadbig8_png", 94, 784 },     { "Chickenheadsmall3_png", 64, 204 },
        { "Chickenheadsmall6_png", 64, 408 },   { "KnobAbig_png", 122, 16896 },
        { "KnobAsmall_png", 110, 14848 },       { "KnobBbig_png", 100, 13568 },
        { "KnobBsmall_png", 68, 9216 },         { "SliderCap_png", 18, 38 },
    };

    for (auto& c : cases)
    {
        int size = 0;
        auto* data = BinaryData::getNamedResource (c.id, size);
        ASSERT_NE (data, nullptr) << c.id;
        // The format is detected from the data itself; a resource that fails to decode stops this
        // case before its sizes are compared.
        auto image = ImageFileFormat::loadFrom (data, (size_t) size);
        ASSERT_TRUE (image.isValid()) << c.id;
        EXPECT_EQ (image.getWidth(), c.w) << c.id;
        EXPECT_EQ (image.getHeight(), c.h) << c.id;
    }
}

TEST (EmbeddedResources, FontsLoad)
{
    for (auto [data, size] : { std::pair { BinaryData::Digital_ttf, BinaryData::Digital_ttfSize },
                               std::pair { BinaryData::Futura_ttf, BinaryData::Futura_ttfSize } })
    {
        // The typeface is built from the embedded bytes, and a positive width for digits shows
        // that it has usable glyphs.
        auto typeface = Typeface::createSystemTypefaceFor (data, (size_t) size);
        ASSERT_NE (typeface, nullptr);
        EXPECT_GT (typeface->getStringWidth ("0123"), 0.0f);
    }
}
