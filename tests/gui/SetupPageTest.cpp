/*
 * Tests the setup page built on the processor: the layout and items of its global menus, what
 * picking an item sends to the instrument and stores, the bytes of the command buttons and the
 * request timers they start, how missing or failing ports are shown, the recall of stored values,
 * and how the page draws. The fixture builds a fresh page after the processor for each test and
 * drains what construction sent. sentHex drains and formats each later send, and savedValue reads
 * the preferences file on disk rather than the values held in memory. Tests call stopTimer and
 * timerCallback directly to drive the page's timers without waiting.
 */
#include "ProcessorFixture.h"
#include "PanelPreferences.h"
#include "PreferencesComboboxe.h"
#include "NumSlider.h"
#include "GuiTestHelpers.h"
#include "PictureCache.h"
#include "BinaryData.h"

using namespace juce;

namespace
{
    struct SetupPage : ProcessorFixture
    {
        // The page needs the processor, so it is built after the base setup; draining leaves each
        // test with an empty send list.
        void SetUp() override
        {
            ProcessorFixture::SetUp();
            page = std::make_unique<PanelPreferences> (processor.get());
            ports.takeSent();
        }

        void TearDown() override
        {
            // The page goes before the processor it points to is torn down.
            page.reset();
            ProcessorFixture::TearDown();
        }

        // Picks the item with this text as a user would.
        static void pick (ComboBox& box, const String& text)
        {
            // Selects the first item with matching text and notifies synchronously, so the page
            // has reacted before pick returns.
            for (int i = 0; i < box.getNumItems(); ++i)
                if (box.getItemText (i) == text)
                    return box.setSelectedItemIndex (i, sendNotificationSync);

            // FAIL returns only from this helper; the calling test carries on.
            FAIL() << "no item " << text;
        }

        // Drains the captured sends, so each call returns only what was sent since the previous
        // one.
        std::vector<String> sentHex() { return GuiTestHelpers::hex (ports.takeSent()); }

        // What the preferences file on disk holds for the key.
        String savedValue (const String& key) const
        {
            // Reads the file itself, so only values already written to disk show; an unreadable
            // file or a missing key gives "(absent)".
            if (auto xml = parseXML (processor->preferences->getFile()))
                for (auto* v : xml->getChildWithTagNameIterator ("VALUE"))
                    if (v->getStringAttribute ("name") == key)
                        return v->getStringAttribute ("val");

            return "(absent)";
        }

        std::unique_ptr<PanelPreferences> page;
    };

    // Compared byte for byte with what the page sends.
    const String globalsRequest ("F0 04 18 06 05 00 00 00 00 00 00 00 00 00 00 00 F7");
}

TEST_F (SetupPage, GlobalsMenusOneRowEachAtTheirPlaces)
{
    // Top edge of each of the 17 rows, mostly 26 pixels apart; row 5 to row 6 goes from 140 to
    // 167, a step of 27.
    const int rowY[] = { 36, 62, 88, 114, 140, 167, 193, 219, 245, 271, 297, 323, 349, 375, 401, 427, 453 };
    const auto& boxes = page->getGlobalCombos();
    ASSERT_EQ (boxes.size(), 17);

    struct Row { int index; const char* name; int items; const char* first; const char* last; };
    // Item ids run from 1 up to the item count, so MIDI_IN_TRANSPOSE's 49 items go from "-24" to
    // "24", and the last has id 49.
    const Row rows[] = {
        { 0, "RELEASE_MODE", 2, "Linked decay/release", "Independent decay/release" },
        { 2, "PolyVoiceMax", 17, "OFF", "16" },
        { 3, "PolyVoiceNumber", 16, "1", "16" },
        { 7, "MIDI_CH_IN", 16, "1", "16" },
        { 13, "14BIT_OUTPUT", 2, "Off", "On" },
        { 15, "MIDI_IN_TRANSPOSE", 49, "-24", "24" },
    };

    for (const auto& r : rows)
    {
        auto* box = boxes[r.index];
        SCOPED_TRACE (r.name);
        EXPECT_EQ (box->getName(), r.name);
        EXPECT_EQ (box->getBounds(), Rectangle<int> (390, rowY[r.index], 135, 17));
        EXPECT_EQ (box->getNumItems(), r.items);
        EXPECT_EQ (box->getItemText (0), r.first);
        EXPECT_EQ (box->getItemText (r.items - 1), r.last);
        EXPECT_EQ (box->getItemId (r.items - 1), r.items);
        // Nothing is selected on a new page, so each box shows this placeholder.
        EXPECT_EQ (box->getText(), " _ _ _ _ _ _ _ _ _ ");
        EXPECT_EQ (box->getParentComponent(), page.get());
    }

    EXPECT_EQ (boxes[1]->getTooltip(), "Keyboard Priority");
}

TEST_F (SetupPage, ConstructionStoresNotConnectedAndShowsTheOptions)
{
    page.reset();
    processor->preferences->setValue ("HardwareIsConnected", true);
    processor->preferences->setValue ("MidiPortWarnings", true);
    processor->preferences->setValue ("EchoMIDIFromHost", false);
    processor->preferences->setValue ("KnobBehavior", "Horizontal");
    processor->preferences->saveIfNeeded();

    // Construction writes HardwareIsConnected as "0" to the file on disk and fills the option
    // menus from the stored values without sending anything.
    page = std::make_unique<PanelPreferences> (processor.get());

    EXPECT_EQ (savedValue ("HardwareIsConnected"), "0");
    EXPECT_EQ (page->getPortWarningsCombo()->getText(), "On");
    EXPECT_EQ (page->getEchoCombo()->getText(), "Off");
    EXPECT_EQ (page->getKnobBehaviourCombo()->getText(), "Horizontal");
    // "Horizontal" is shown as text with no item selected.
    EXPECT_EQ (page->getKnobBehaviourCombo()->getSelectedId(), 0);
    EXPECT_EQ (page->getEditorVersionLabel()->getText(), "EDITOR VERSION : 1.0.0");
    EXPECT_EQ (page->getMidiInputCombo()->getText(), "Orvo Dulox");
    EXPECT_TRUE (ports.takeSent().empty());
}

TEST_F (SetupPage, GlobalChoiceSendsItsCommandThenAsksAgain)
{
    struct Case { const char* name; const char* item; const char* command; };
    const Case cases[] = {
        { "KNOB_MODE", "Relative", "F0 04 18 23 01 00 02 00 F7" },
        { "MIDI_IN_TRANSPOSE", "24", "F0 04 18 23 12 00 30 00 F7" },
        { "MIDI_CH_IN", "16", "F0 04 18 23 02 00 0F 00 F7" },
        { "PolyVoiceMax", "OFF", "F0 04 18 23 06 00 00 00 F7" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Stopping the guard before each pick makes the check at 612 prove that this pick
        // restarted it.
        page->stopTimer (PanelPreferences::guardTimer);
        pick (*page->getGlobalCombo (c.name), c.item);
        // Every pick sends the item's command and then asks for all the globals again.
        EXPECT_EQ (sentHex(), (std::vector<String> { c.command, globalsRequest }));
        EXPECT_TRUE (page->isTimerRunning (PanelPreferences::guardTimer));
    }

    // The channel is stored as value - 1 and saved at once.
    EXPECT_EQ (savedValue ("MIDI_CH_IN"), "15");
    // The instrument's own settings are stored only when it reports them.
    EXPECT_EQ (processor->preferences->getValue ("KNOB_MODE"), "");
}

TEST_F (SetupPage, EditorOptionsAreStoredAndAskForTheGlobals)
{
    pick (*page->getEchoCombo(), "On");
    EXPECT_EQ (processor->preferences->getValue ("EchoMIDIFromHost"), "1");
    EXPECT_EQ (sentHex(), std::vector<String> { globalsRequest });

    pick (*page->getKnobBehaviourCombo(), "Rotary");
    EXPECT_EQ (processor->preferences->getValue ("KnobBehavior"), "Rotary");

    pick (*page->getPortWarningsCombo(), "Off");
    EXPECT_EQ (processor->preferences->getValue ("MidiPortWarnings"), "0");
}

TEST_F (SetupPage, CvMappingChoiceSendsTheTargetsParameter)
{
    // One pick sends one parameter message and starts both the mapping-request timer and the guard
    // timer.
    pick (*page->getCvMappingCombo (0), "Mod Wheel");
    EXPECT_EQ (sentHex(), std::vector<String> { "F0 04 18 18 00 00 00 00 00 00 00 00 00 00 01 00 78 41 F7" });
    EXPECT_TRUE (page->isTimerRunning (PanelPreferences::cvMappingRequestTimer));
    EXPECT_TRUE (page->isTimerRunning (PanelPreferences::guardTimer));

    pick (*page->getCvMappingCombo (2), "Glide");
    pick (*page->getCvMappingCombo (2), "Default");
    const auto sent = sentHex();
    ASSERT_EQ (sent.size(), 2u);
    EXPECT_TRUE (sent[1].endsWith ("01 00 7B 00 F7")) << sent[1];

    // Firing the request timer by hand sends one mapping request and stops the timer, so it asks
    // only once.
    page->timerCallback (PanelPreferences::cvMappingRequestTimer);
    EXPECT_EQ (sentHex(), std::vector<String> { "F0 04 18 22 01 00 00 00 00 00 00 00 00 00 01 00 F7" });
    EXPECT_FALSE (page->isTimerRunning (PanelPreferences::cvMappingRequestTimer));
}

TEST_F (SetupPage, CommandButtonsSendTheirBytes)
{
    using C = PanelPreferences::Command;
    // timer2 and timer3 say whether the globals and CV-mapping request timers run after the click;
    // both are stopped first, so a true value proves this click started them.
    struct Case { C button; const char* bytes; bool timer2; bool timer3; };
    const Case cases[] = {
        { C::noteCalibrationStart, "F0 04 18 12 10 6E F7", false, false },
        { C::noteCalibrationStop, "F0 04 18 13 F7", false, false },
        { C::pitchCv1V, "F0 04 18 19 01 F7", false, false },
        { C::pitchCv4V, "F0 04 18 1A 01 F7", false, false },
        { C::restoreCvCalibration, "F0 04 18 24 F7", false, false },
        { C::restoreCvMapping, "F0 04 18 18 00 00 00 00 00 00 00 00 00 00 01 00 78 00 79 00 7B 00 F7", false, true },
        { C::restoreGlobals, "F0 04 18 1D F7", true, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.bytes);
        page->stopTimer (PanelPreferences::globalsRequestTimer);
        page->stopTimer (PanelPreferences::cvMappingRequestTimer);
        page->buttonClicked (page->getCommandButton (c.button));
        EXPECT_EQ (sentHex(), std::vector<String> { c.bytes });
        EXPECT_EQ (page->isTimerRunning (PanelPreferences::globalsRequestTimer), c.timer2);
        EXPECT_EQ (page->isTimerRunning (PanelPreferences::cvMappingRequestTimer), c.timer3);
    }
}

TEST_F (SetupPage, FailedPortStaysRedAndSavesNothing)
{
    processor->midiOutputNames.add ("Ghost");   // listed, but the system cannot open it
    page->fillMidiPortCombos();
    processor->preferences->setValue ("DefaultMidiOutput", "Orvo Dulox");

    // When the port fails to open, its text turns red and the saved output stays as it was.
    pick (*page->getMidiOutputCombo(), "Ghost");
    EXPECT_EQ (page->getMidiOutputCombo()->findColour (ComboBox::textColourId), Colours::red);
    EXPECT_EQ (processor->preferences->getValue ("DefaultMidiOutput"), "Orvo Dulox");

    // Styling later keeps the failure visible.
    page->applyLookAndFeel();
    EXPECT_EQ (page->getMidiOutputCombo()->findColour (ComboBox::textColourId), Colours::red);

    // Picking a port that opens restores the page's text colour and sets PreferencesShouldFade.
    pick (*page->getMidiOutputCombo(), "Orvo Dulox");
    EXPECT_EQ (page->getMidiOutputCombo()->findColour (ComboBox::textColourId), PanelPreferences::textColour);
    EXPECT_TRUE (processor->preferences->getBoolValue ("PreferencesShouldFade", false));
    EXPECT_EQ (processor->preferences->getValue ("DefaultMidiOutput"), "Orvo Dulox");
}

TEST_F (SetupPage, MissingSavedInputIsShownRedAndDisconnected)
{
    // A saved input name that the port list no longer holds keeps its text but turns red, and the
    // firmware label reads Disconnected.
    page->getMidiInputCombo()->setText ("Unplugged", dontSendNotification);
    page->fillMidiPortCombos();

    EXPECT_EQ (page->getMidiInputCombo()->getText(), "Unplugged");
    EXPECT_EQ (page->getMidiInputCombo()->findColour (ComboBox::textColourId), Colours::red);
    EXPECT_EQ (page->getFirmwareLabel()->getText(), "FIRMWARE VERSION : Disconnected");
    EXPECT_EQ (page->getMidiOutputCombo()->getText(), "Orvo Dulox");
    EXPECT_EQ (page->getMidiOutputCombo()->getNumItems(), 1);
}

TEST_F (SetupPage, RecallShowsStoredValuesWithoutSending)
{
    auto& prefs = *processor->preferences;
    prefs.setValue ("KNOB_MODE", 20);          // no such item
    prefs.setValue ("MIDI_CH_IN", 15);
    prefs.setValue ("SYSEX_ID", "");           // empty: the first item
    prefs.removeValue ("KB_PRIORITY");         // absent: the first item
    prefs.setValue ("FirmwareVersion", "1.2.3");
    processor->cvMappingNames[0] = "Mod Wheel";
    processor->cvMappingNames[2] = "Glide";

    // Recall selects items from the stored values and sends nothing: a value with no item selects
    // nothing (id 0, empty text), MIDI_CH_IN's stored 15 shows "16", and an empty or absent value
    // selects the first item.
    page->recallSettingsFromPrefs();

    EXPECT_EQ (page->getGlobalCombo ("KNOB_MODE")->getSelectedId(), 0);
    EXPECT_EQ (page->getGlobalCombo ("KNOB_MODE")->getText(), "");
    EXPECT_EQ (page->getGlobalCombo ("MIDI_CH_IN")->getText(), "16");
    EXPECT_EQ (page->getGlobalCombo ("SYSEX_ID")->getText(), "0");
    EXPECT_EQ (page->getGlobalCombo ("KB_PRIORITY")->getSelectedId(), 1);
    EXPECT_EQ (page->getFirmwareLabel()->getText(), "FIRMWARE VERSION : 1.2.3");
    EXPECT_EQ (page->getCvMappingCombo (0)->getText(), "Mod Wheel");
    EXPECT_EQ (page->getCvMappingCombo (2)->getSelectedId(), 8);
    EXPECT_TRUE (ports.takeSent().empty());
}

TEST_F (SetupPage, RecallWaitsForTheGuardAndIgnoresABrokenReply)
{
    auto& prefs = *processor->preferences;
    prefs.setValue ("KNOB_MODE", 0);
    // The pick starts the guard, so a recall during it leaves the picked item in place.
    pick (*page->getGlobalCombo ("KNOB_MODE"), "Relative");

    page->recallSettingsFromPrefs();   // within 200 ms of the change
    EXPECT_EQ (page->getGlobalCombo ("KNOB_MODE")->getText(), "Relative");

    // Firing the guard by hand ends it; a firmware text starting "Invalid sysex" is shown, but the
    // globals are not recalled from it, while a valid version lets the stored 0 show "Snap".
    page->timerCallback (PanelPreferences::guardTimer);
    prefs.setValue ("FirmwareVersion", "Invalid sysex: 182");
    page->recallSettingsFromPrefs();
    EXPECT_EQ (page->getFirmwareLabel()->getText(), "FIRMWARE VERSION : Invalid sysex: 182");
    EXPECT_EQ (page->getGlobalCombo ("KNOB_MODE")->getText(), "Relative");

    prefs.setValue ("FirmwareVersion", "1.0.0");
    page->recallSettingsFromPrefs();
    EXPECT_EQ (page->getGlobalCombo ("KNOB_MODE")->getText(), "Snap");
}

TEST_F (SetupPage, LookIsAppliedOnce)
{
    auto* box = page->getGlobalCombo ("KB_PRIORITY");
    // The first call replaces the default look; the second must keep the colours set since then,
    // here the blue arrow.
    page->applyLookAndFeel();
    auto* look = &box->getLookAndFeel();
    EXPECT_NE (look, &LookAndFeel::getDefaultLookAndFeel());

    box->setColour (ComboBox::arrowColourId, Colours::blue);
    page->applyLookAndFeel();
    EXPECT_EQ (box->findColour (ComboBox::arrowColourId), Colours::blue);
}

TEST (SetupWidgets, SmallComboBoxDoesNothing)
{
    PreferencesComboboxe widget;
    // Default bounds are 100 by 17, and with no items the arrow buttons change nothing.
    EXPECT_EQ (widget.getBounds(), Rectangle<int> (0, 0, 100, 17));
    widget.getUpButton()->triggerClick();
    widget.getDownButton()->triggerClick();
    GuiTestHelpers::pump (20);
    EXPECT_EQ (widget.getComboBox()->getText(), "");
    EXPECT_EQ (widget.getComboBox()->getTextWhenNothingSelected(), "Please choose...");
    EXPECT_EQ (widget.getComboBox()->getTextWhenNoChoicesAvailable(), "(no choices)");
    EXPECT_EQ (widget.getComboBox()->getNumItems(), 0);
}

TEST (SetupWidgets, NumSliderClampsAndShowsWholeNumbers)
{
    struct Case { float min, max, value, stored; const char* text; };
    // The stored value is clamped to the range, while the text shows the whole number with its
    // unit: 12.7 is kept as 12.7 but shown as "12 ms".
    const Case cases[] = {
        { 0.0f, 100.0f, 12.7f, 12.7f, "12 ms" },
        { 5.0f, 100.0f, -3.0f, 5.0f, "5 ms" },
        { 0.0f, 100.0f, 250.0f, 100.0f, "100 ms" },
        { 10.0f, 2.0f, 5.0f, 2.0f, "2 ms" },   // crossed limits: the maximum wins
    };

    for (const auto& c : cases)
    {
        NumSlider slider (c.min, c.max, "ms");
        slider.setValue (c.value, true);
        EXPECT_FLOAT_EQ (slider.getValue(), c.stored);
        EXPECT_EQ (slider.getValueLabel()->getText(), c.text);
    }
}

namespace
{
    // Linearises each sRGB channel, then weights the three into a luminance from 0 for black to 1
    // for white.
    double luminance (Colour c)
    {
        auto channel = [] (uint8 v)
        {
            const double s = v / 255.0;
            return s <= 0.03928 ? s / 12.92 : std::pow ((s + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel (c.getRed()) + 0.7152 * channel (c.getGreen()) + 0.0722 * channel (c.getBlue());
    }

    // The lighter luminance over the darker, each plus 0.05: white on black gives 1.05 / 0.05 =
    // 21, and two equal colours give 1.
    double contrast (Colour a, Colour b)
    {
        const auto la = luminance (a), lb = luminance (b);
        return (jmax (la, lb) + 0.05) / (jmin (la, lb) + 0.05);
    }
}

// The version texts are readable on the panel behind them (4.5 : 1 at least),
// and the restore button lies inside its section with air below it.
TEST_F (SetupPage, VersionTextsAreLegibleAndTheRestoreButtonClearsItsFrame)
{
    // The page is given its full size before the snapshot, so the positions checked below are
    // painted.
    page->setBounds (0, 76, 880, 544);
    auto* restore = page->getCommandButton (PanelPreferences::Command::restoreGlobals);
    restore->setVisible (false);   // the picture behind it
    const auto image = GuiTest::snapshot (*page);

    for (auto* label : { page->getEditorVersionLabel(), page->getFirmwareLabel() })
    {
        // The panel just left of the text, where nothing is written.
        const auto behind = image.getPixelAt (label->getX() - 3, label->getBounds().getCentreY());
        // At least 4.5 against the panel pixel beside the text.
        EXPECT_GE (contrast (label->findColour (Label::textColourId), behind), 4.5) << label->getText();
    }

    // Down the middle of the button and below it: the section's frame (its
    // lightest line) comes at least 4 rows below the button's bottom.
    const auto button = restore->getBounds();
    const int x = button.getRight() - 6;   // right of the caption
    int frameRow = -1;

    // Scans from 3 rows above the button downward and stops at the first pixel brighter than 0.28;
    // if there is none, frameRow stays -1 and the check fails.
    for (int y = button.getY() - 3; y < image.getHeight() && frameRow < 0; ++y)
        if (image.getPixelAt (x, y).getBrightness() > 0.28f)
            frameRow = y;

    EXPECT_GE (frameRow, button.getBottom() + 4);
}

// The command buttons' pictures are decoded with the page's background, at its
// first paint, not while an editor opened on another page is being built; once
// painted, every button shows its picture.
TEST_F (SetupPage, CommandButtonsGetTheirPicturesAtTheFirstPaint)
{
    using C = PanelPreferences::Command;
    const C commands[] = { C::noteCalibrationStart, C::noteCalibrationStop, C::pitchCv1V, C::pitchCv4V,
                           C::restoreCvCalibration, C::restoreCvMapping, C::restoreGlobals };

    // The fixture's page goes first, so its pictures become unused and are released; otherwise the
    // cache would still hold them and the checks below would prove nothing.
    page.reset();
    PictureCache::releaseUnused();
    page = std::make_unique<PanelPreferences> (processor.get());
    page->setBounds (0, 76, 880, 544);

    // Construction and setBounds alone have not decoded the pictures.
    EXPECT_FALSE (PictureCache::holds (BinaryData::resource_PanelPreferences_buttonnotecalibrationstartOff_png));
    EXPECT_FALSE (PictureCache::holds (BinaryData::resource_PanelPreferences_buttonrestoredefaultglobalsettingsOn_png));

    // The snapshot is the page's first paint.
    const auto image = GuiTest::snapshot (*page);

    for (auto c : commands)
    {
        auto* button = page->getCommandButton (c);
        ASSERT_NE (button, nullptr);
        EXPECT_TRUE (button->getNormalImage().isValid()) << button->getBounds().toString();
        EXPECT_TRUE (button->getDownImage().isValid()) << button->getBounds().toString();
    }

    // The first picture of the page already shows them: without the button,
    // its place looks different.
    auto* start = page->getCommandButton (C::noteCalibrationStart);
    // With the start button hidden, a second snapshot is compared pixel by pixel within the
    // button's bounds.
    start->setVisible (false);
    const auto without = GuiTest::snapshot (*page);
    int differing = 0;

    for (int y = start->getY(); y < start->getBottom(); ++y)
        for (int x = start->getX(); x < start->getRight(); ++x)
            differing += image.getPixelAt (x, y) != without.getPixelAt (x, y) ? 1 : 0;

    // More than a quarter of the button's pixels must differ: a 100 by 40 button needs over 1000.
    EXPECT_GT (differing, start->getWidth() * start->getHeight() / 4);
}

