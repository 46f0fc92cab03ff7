// Renders the whole editor on each of its five pages, with the "already
// running" notice, and the setup page after the instrument reported its
// globals, into <build dir>/pictures/ for a person to look at; checks that
// none of them comes out blank.
#include "EditorFixture.h"
#include <set>

using namespace juce;

namespace
{
    using EditorPictures = EditorFixture;

    int distinctColours (const Image& image, Rectangle<int> area)
    {
        std::set<uint32> seen;

        for (int y = area.getY(); y < area.getBottom(); y += 2)
            for (int x = area.getX(); x < area.getRight(); x += 2)
                seen.insert (image.getPixelAt (x, y).getARGB());

        return (int) seen.size();
    }

    Image picture (Component& c, const String& name)
    {
        auto image = GuiTest::snapshot (c);
        GuiTest::savePicture (image, name);
        return image;
    }
}

TEST_F (EditorPictures, EveryPageAndTheNotices)
{
    openEditor();
    const char* names[] = { "editor-main", "editor-under-the-wood", "editor-extended", "editor-library", "editor-setup" };

    for (int page = 0; page < 5; ++page)
    {
        editor->getTab (page)->setToggleState (true, sendNotificationSync);
        editor->updateParametersFromFilter();
        const auto image = picture (*editor, names[page]);

        EXPECT_EQ (image.getWidth(), 880);
        EXPECT_GT (distinctColours (image, { 0, 0, 880, 76 }), 20) << names[page];      // the header
        EXPECT_GT (distinctColours (image, { 0, 76, 880, 544 }), 20) << names[page];    // the page
    }

    editor->setUiActive (false);
    const auto covered = picture (*editor, "editor-inactive-notice");
    EXPECT_GT (distinctColours (covered, { 0, 0, 880, 620 }), 10);
}

TEST_F (EditorPictures, SetupPageAfterTheInstrumentReported)
{
    auto& prefs = *processor->preferences;
    prefs.setValue ("currentPanel", "Setup");
    openEditor();

    // What the processor stores from a globals reply and a CV mapping reply.
    const std::pair<const char*, int> globals[] = {
        { "RELEASE_MODE", 1 }, { "KB_PRIORITY", 2 }, { "PolyVoiceMax", 16 }, { "PolyVoiceNumber", 0 },
        { "KNOB_MODE", 0 }, { "LOAD_PRESET_VOL", 0 }, { "LOAD_PRESET_MWHL", 1 }, { "MIDI_CH_IN", 0 },
        { "MIDI_CH_OUT", 0 }, { "SYSEX_ID", 1 }, { "TRIPLETS_ENABLE", 0 }, { "Program_Change_Send", 0 },
        { "Program_Change_Receive", 1 }, { "14BIT_OUTPUT", 1 }, { "Echo_DIN_USB", 0 }, { "MIDI_IN_TRANSPOSE", 24 },
        { "MIDI_CC_Filter", 1 } };

    for (const auto& g : globals)
        prefs.setValue (g.first, g.second);

    prefs.setValue ("FirmwareVersion", "1.0.0");
    {
        const ScopedLock sl (processor->cvMappingLock);
        processor->cvMappingNames[0] = "Mod Wheel";
        processor->cvMappingNames[1] = "Filter Cutoff Freq.";
        processor->cvMappingNames[2] = "Default";
    }

    processor->setupPageNeedsRecall = true;
    editor->timerCallback (PluginAudioProcessorEditor::pollTimer);
    editor->timerCallback (PluginAudioProcessorEditor::setupRecallTimer);

    auto* page = editor->getPreferencesPage();
    EXPECT_EQ (page->getGlobalCombo ("MIDI_IN_TRANSPOSE")->getText(), "0");
    EXPECT_EQ (page->getCvMappingCombo (0)->getText(), "Mod Wheel");

    const auto image = picture (*editor, "editor-setup-after-globals");
    EXPECT_GT (distinctColours (image, { 0, 76, 880, 544 }), 20);

    // The menus' amber text is drawn on the page.
    bool amber = false;
    const auto box = page->getGlobalCombo ("KNOB_MODE")->getBounds().translated (0, 76);

    for (int y = box.getY(); y < box.getBottom() && ! amber; ++y)
        for (int x = box.getX(); x < box.getRight() && ! amber; ++x)
            amber = image.getPixelAt (x, y).getRed() > 150 && image.getPixelAt (x, y).getBlue() < 90;

    EXPECT_TRUE (amber);
}

// The names in the header's two display fields, in the display face: every
// letter must be readable (look at the pictures). The preset field shows its text
// as tall and with as much ink as the same text drawn whole in the field's
// font: a field that cuts off the tops of the preset's letters (an A reading
// as an H) or puts another face in fails.
TEST_F (EditorPictures, HeaderNames)
{
    openEditor();
    const Colour amber (200, 150, 50);

    const auto isInk = [] (Colour c) { return c.getRed() > 120 && c.getBlue() < 90; };

    struct Ink { int rows = 0, pixels = 0; };

    const auto inkIn = [&] (const Image& image, Rectangle<int> area)
    {
        Ink ink;

        for (int y = area.getY(); y < area.getBottom(); ++y)
        {
            int inRow = 0;

            for (int x = area.getX(); x < area.getRight(); ++x)
                inRow += isInk (image.getPixelAt (x, y)) ? 1 : 0;

            ink.rows += inRow > 0 ? 1 : 0;
            ink.pixels += inRow;
        }

        return ink;
    };

    const auto inkOfWholeText = [&] (const Font& font, const String& text)
    {
        const auto whole = GuiTest::render (400, 80, Colours::black, [&] (Graphics& g)
        {
            g.setColour (amber);
            g.setFont (font);
            g.drawSingleLineText (text, 10, 50);
        });
        return inkIn (whole, whole.getBounds());
    };

    struct Case { const char* category; const char* preset; const char* picture; };

    for (auto c : { Case { "KEYS", "WARM PAD 02", "editor-header-warm-pad" },
                    Case { "KEYS", "(no name)", "editor-header-no-name" } })
    {
        auto* category = editor->getCategorySelector();
        auto* preset = editor->getPresetSelector();
        category->setText (c.category, dontSendNotification);
        preset->setText (c.preset, dontSendNotification);
        const auto header = GuiTest::snapshot (*editor).getClippedImage ({ 0, 0, 880, 76 });
        GuiTest::savePicture (header, c.picture);

        EXPECT_TRUE (GuiTest::areaHasColour (header, category->getBounds(), amber, 40)) << c.picture;
        EXPECT_TRUE (GuiTest::areaHasColour (header, preset->getBounds(), amber, 60)) << c.picture;

        // (The category's label fits its text into its own height, so there
        // the face is drawn whole at a smaller size.)
        const auto field = preset->selector->getBounds().translated (preset->getX(), preset->getY()).expanded (0, 4);
        const auto shown = inkIn (header, field);
        const auto whole = inkOfWholeText (preset->lookAndFeel->getFont(), c.preset);
        EXPECT_GE (shown.rows, whole.rows) << c.picture << ": the letters lose rows";
        EXPECT_GE (shown.pixels, whole.pixels * 9 / 10) << c.picture << ": the letters lose ink";
    }
}
