/*
 * Exercises the plugin editor through EditorFixture: each test calls openEditor, drives controls,
 * tabs, timers or dialogs directly, then checks what the host saw (host.take), what went to the
 * MIDI ports (ports.takeSent, sentHex), what landed in the preferences and which dialogs were
 * opened. Timers are stepped by calling timerCallback with a timer id, and posted messages are
 * flushed with PostedMessages::pumpUntilHandled. Where a real timer could fire in between on a
 * busy machine, the test stops it or pushes its interval out first. Presets are written to disk
 * with writePreset, so the selector and save paths read real files.
 */
#include "PictureCache.h"
#include "EditorFixture.h"
#include "OrvoAutomationTimers.h"
#include "BinaryData.h"
#include "DuloxSysex.h"
#include "PostedMessages.h"
#include <thread>

using namespace juce;

namespace
{
    // Outgoing messages in the form sentHex renders them; the construction cases compare whole
    // ordered sequences of these strings.
    const String allNotesOff ("B0 7B 00");
    const String globalsRequest ("F0 04 18 06 05 00 00 00 00 00 00 00 00 00 00 00 F7");
    const String cvMappingRequest ("F0 04 18 22 01 00 00 00 00 00 00 00 00 00 01 00 F7");
    const String editBufferRequest ("F0 04 18 06 03 00 00 00 00 00 00 00 00 00 00 00 F7");

    using Editor = EditorFixture;

    // Builds a preset image with the given name and category number, writes it to the file and
    // returns the same file, so a caller can keep it in one line.
    File writePreset (const File& file, const String& name, int category)
    {
        SysexReader p;
        p.setPresetName (name);
        p.setPresetCategory (category);
        // The image is built after the name and category are set, and that image is what the file
        // receives.
        p.fillMemoryFromPreset();
        // A fresh test folder may not exist yet; without it replaceWithData would have nowhere to
        // write.
        file.getParentDirectory().createDirectory();
        file.replaceWithData (p.getImage().getData(), p.getImage().getSize());
        return file;
    }

    // Returns each child element's Name attribute in document order, or an empty array if the file
    // does not parse; a category number then indexes straight into it.
    StringArray readCategoryNamesForTest (const File& file)
    {
        StringArray names;

        if (auto xml = parseXML (file))
            for (auto* child : xml->getChildIterator())
                names.add (child->getStringAttribute ("Name"));

        return names;
    }

    // Renders each item as "text=id", for example "ALL=1", so a single comparison checks the
    // order, the labels and the ids together.
    StringArray itemTexts (ComboBox& box)
    {
        StringArray texts;

        for (int i = 0; i < box.getNumItems(); ++i)
            texts.add (box.getItemText (i) + "=" + String (box.getItemId (i)));

        return texts;
    }
}

//==============================================================================
TEST_F (Editor, ConstructionByStoredPageAndActiveState)
{
    // One construction scenario: what is stored as the current panel, whether this instance is
    // active, and the page, visibility and sends that should follow.
    struct Case
    {
        const char* storedPanel;      // nullptr: none stored
        bool active;
        int shownPage;
        std::vector<int> visiblePages;
        std::vector<String> sent;
    };

    const std::vector<String> connect { allNotesOff, globalsRequest, cvMappingRequest };
    // Every active case first sends the three connect messages. The stored page and the main page
    // are visible, or all five when nothing is stored. Only "Setup" leaves out the second globals
    // request. An unknown name shows only the main page, and an inactive editor sends nothing.
    const Case cases[] = {
        { nullptr, true, 0, { 0, 1, 2, 3, 4 }, { allNotesOff, globalsRequest, cvMappingRequest, globalsRequest, editBufferRequest } },
        { "Extended", true, 2, { 0, 2 }, { allNotesOff, globalsRequest, cvMappingRequest, globalsRequest, editBufferRequest } },
        { "Setup", true, 4, { 0, 4 }, { allNotesOff, globalsRequest, cvMappingRequest, editBufferRequest } },
        { "Librarian", true, 3, { 0, 3 }, { allNotesOff, globalsRequest, cvMappingRequest, globalsRequest, editBufferRequest } },
        { "Nonsense", true, 0, { 0 }, { allNotesOff, globalsRequest, cvMappingRequest, globalsRequest, editBufferRequest } },
        { nullptr, false, 0, { 0, 1, 2, 3, 4 }, {} },
    };

    for (const auto& c : cases)
    {
        // Labels any failure inside the loop with the stored panel and the active state.
        SCOPED_TRACE (String (c.storedPanel != nullptr ? c.storedPanel : "(none)") + (c.active ? " active" : " inactive"));
        // The previous editor is destroyed before the preferences change, so openEditor builds a
        // new one from the new stored panel.
        editor.reset();
        // Cleared so each case starts with the same processor flag, whatever the previous editor
        // set.
        processor->panelSoundRequested = false;

        if (c.storedPanel != nullptr)
            processor->preferences->setValue ("currentPanel", c.storedPanel);
        else
            processor->preferences->removeValue ("currentPanel");

        // Matching the processor's own id makes this editor the active one; adding 1000 makes some
        // other instance the active one.
        OrvoPluginAudioProcessor::setActiveInstanceId (c.active ? processor->instanceId : processor->instanceId + 1000);
        // Drops what earlier cases sent, so sentHex below holds only this construction's messages.
        ports.takeSent();
        openEditor();

        EXPECT_EQ (editor->getWidth(), 880);
        EXPECT_EQ (editor->getHeight(), 620);
        // Height 620 is the 76-pixel header plus the 544-pixel page area below it.
        EXPECT_EQ (editor->getCurrentPanel(), c.shownPage);

        for (int page = 0; page < 5; ++page)
        {
            const bool expectVisible = std::find (c.visiblePages.begin(), c.visiblePages.end(), page) != c.visiblePages.end();
            EXPECT_EQ (editor->getPage (page)->isVisible(), expectVisible) << "page " << page;
            // Every page, shown or not, occupies the same area under the header.
            EXPECT_EQ (editor->getPage (page)->getBounds(), Rectangle<int> (0, 76, 880, 544));
        }

        EXPECT_EQ (sentHex(), c.sent);
        // The poll timer runs only in an active editor.
        EXPECT_EQ (editor->isTimerRunning (PluginAudioProcessorEditor::pollTimer), c.active);
        // The once-a-second repaint runs in FL Studio only.
        EXPECT_FALSE (editor->isTimerRunning (PluginAudioProcessorEditor::repaintTimer));

        auto* notice = editor->getWarningWindow();
        // The notice must exist, be visible and be of type 2 exactly when the editor is inactive.
        EXPECT_EQ (notice != nullptr && notice->isVisible() && notice->warningType == 2, ! c.active);

        // When nothing is stored, or the stored name is unknown, construction writes "Editor"
        // back; a known name stays as it was.
        const String expectedStored = c.storedPanel == nullptr ? "Editor"
                                    : String (c.storedPanel) == "Nonsense" ? "Editor" : c.storedPanel;
        EXPECT_EQ (processor->preferences->getValue ("currentPanel"), expectedStored);

        if (String (c.storedPanel) == "Setup")
        {
            // Opening on Setup starts the setup page's own globals and CV mapping request timers.
            EXPECT_TRUE (editor->getPreferencesPage()->isTimerRunning (PanelPreferences::globalsRequestTimer));
            EXPECT_TRUE (editor->getPreferencesPage()->isTimerRunning (PanelPreferences::cvMappingRequestTimer));
        }
    }

    // Destroys the last editor while the fixture's processor is still alive.
    editor.reset();
}

// With no output saved, the editor opens the saved input and then the last instrument input in the
// list, not the first one.
TEST_F (Editor, ProToolsOpensTheLastInstrumentInputWhenAPortIsNotSaved)
{
    // Editor and processor are both rebuilt, so the new processor is created under the host
    // override and with the fake port lists set next.
    editor.reset();
    processor.reset();
    HostInfo::setOverride (HostInfo::Host::proTools);
    ports.setPorts ({ "Orvo Dulox", "Other", "Orvo Dulox 2" }, { "Orvo Dulox" });
    processor = std::make_unique<PluginAudioProcessor>();
    processor->preferences->setValue ("DefaultMidiInput", "Other");
    processor->preferences->setValue ("DefaultMidiOutput", "");
    // Anything the new processor opened itself is cleared, so only the editor's openings are
    // checked.
    ports.state->openedInputs.clear();

    openEditor();

    // Order matters: the saved input "Other" first, then the later instrument input.
    EXPECT_EQ (ports.state->openedInputs, StringArray::fromTokens ("Other|Orvo Dulox 2", "|", ""));
    EXPECT_EQ (editor->getPreferencesPage()->getMidiInputCombo()->getText(), "Orvo Dulox 2");
}

TEST_F (Editor, TabsStackPagesAndRememberTheLastOne)
{
    openEditor();

    // Tabs are clicked out of order. Each click is handled through a posted message, so the queue
    // is pumped before the page is checked.
    for (int page : { 2, 4, 1, 3, 0 })
    {
        editor->getTab (page)->triggerClick();
        ASSERT_TRUE (PostedMessages::pumpUntilHandled());
        EXPECT_EQ (editor->getCurrentPanel(), page);
        EXPECT_TRUE (editor->getTab (page)->getToggleState());
        // The page's name from pageNames is what gets stored for the next construction.
        EXPECT_EQ (processor->preferences->getValue ("currentPanel"), PluginAudioProcessorEditor::pageNames[page]);
    }

    // Pages that have been shown stay visible and are stacked, rather than hidden when another
    // page is chosen.
    for (int page = 0; page < 5; ++page)
        EXPECT_TRUE (editor->getPage (page)->isVisible());

    // The main page is in front; the value pop-up lies in front of it.
    auto& children = editor->getChildren();
    // Child order is the z-order: the value pop-up sits above the main page, which sits above the
    // library page.
    EXPECT_GT (children.indexOf (editor->getPopValue()), children.indexOf (editor->getMainPage()));
    EXPECT_GT (children.indexOf (editor->getMainPage()), children.indexOf (editor->getLibrarianPage()));

    // Choosing the main tab asks the processor for a full refresh of the shown values.
    processor->uiNeedsRefresh = false;
    editor->getTab (0)->triggerClick();
    ASSERT_TRUE (PostedMessages::pumpUntilHandled());
    EXPECT_TRUE (processor->uiNeedsRefresh);
}

TEST_F (Editor, KeepsItsWidthAndPlacesTheSelector)
{
    openEditor();
    // A size with a different width is refused as a whole: 1000x700 leaves 880x620, so the height
    // does not change either.
    editor->setSize (1000, 700);
    EXPECT_EQ (editor->getBounds().getWidth(), 880);
    EXPECT_EQ (editor->getHeight(), 620);

    // With the width kept at 880, the height is accepted as given.
    editor->setSize (880, 700);
    EXPECT_EQ (editor->getHeight(), 700);

    // The header selectors keep fixed positions whatever the height.
    EXPECT_EQ (editor->getPresetSelector()->getBounds(), Rectangle<int> (497, 38, 193, 20));
    EXPECT_EQ (editor->getCategorySelector()->getBounds(), Rectangle<int> (291, 39, 139, 17));
}

//==============================================================================
TEST_F (Editor, ControlsDriveTheirParametersWithGestures)
{
    openEditor();
    // Drops the events produced while the editor opened.
    host.take();
    auto& params = processor->parametersManager;

    // value is in the parameter's own units; gesture marks a control whose change is wrapped in
    // begin and end events.
    struct Case { const char* name; int page; double value; bool gesture; };
    const Case cases[] = {
        { "VCO1Level", 0, 0.25, false },
        { "BendUpAmount", 2, 5.0, false },
        { "LFOClockDivider", 1, 3.0, false },
        { "Release", 0, 1.0, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto* page = editor->getPage (c.page);
        const int index = params.getParameterIDFromName (c.name);
        ASSERT_GE (index, 0);

        // A control is found on its page by the parameter's name. Menu ids are the value plus one,
        // so 3.0 selects id 4, and a button is on for any non-zero value.
        if (auto* slider = find<Slider> (page, c.name))
            slider->setValue (c.value, sendNotificationSync);
        else if (auto* box = find<ComboBox> (page, c.name))
            box->setSelectedId ((int) c.value + 1, sendNotificationSync);
        else if (auto* button = find<Button> (page, c.name))
            button->setToggleState (c.value != 0.0, sendNotificationSync);
        else
            FAIL() << "no control";

        const auto events = host.take();
        // The host receives the normalised value, converted with the same table the parameters
        // use.
        const float expected = params.convertTo01 (index, (float) c.value);
        // A plain change is one 'v' event; a gesture is 'b', 'v', 'e', with the value in the
        // middle.
        ASSERT_EQ (events.size(), c.gesture ? 3u : 1u);
        const auto& change = events[c.gesture ? 1 : 0];
        EXPECT_EQ (change.kind, 'v');
        EXPECT_EQ (change.index, index);
        EXPECT_FLOAT_EQ (change.value, expected);

        if (c.gesture)
        {
            EXPECT_EQ (events[0].kind, 'b');
            EXPECT_EQ (events[2].kind, 'e');
        }

        EXPECT_FALSE (ports.takeSent().empty());   // the instrument hears it
    }
}

TEST_F (Editor, KnobDragIsOneGestureAndEmptyMenuSendsNothing)
{
    openEditor();
    host.take();
    auto* knob = find<Slider> (editor->getMainPage(), "VCO1Level");
    ASSERT_NE (knob, nullptr);
    const int index = processor->parametersManager.getParameterIDFromName ("VCO1Level");

    // The drag start and end are called directly, the way the slider would report them.
    editor->sliderDragStarted (knob);
    EXPECT_TRUE (editor->isKnobDragged());
    knob->setValue (0.7, sendNotificationSync);
    editor->sliderDragEnded (knob);
    EXPECT_FALSE (editor->isKnobDragged());

    // The value at the first touch, then one gesture around the drag.
    const auto events = host.take();
    // At least the first-touch value, the begin, one change and the end.
    ASSERT_GE (events.size(), 4u);
    EXPECT_EQ (events[0].kind, 'v');
    EXPECT_EQ (events[1].kind, 'b');
    EXPECT_EQ (events[1].index, index);
    EXPECT_EQ (events.back().kind, 'e');
    // However many value events the drag produced, only one gesture was opened.
    EXPECT_EQ (std::count_if (events.begin(), events.end(), [] (auto& e) { return e.kind == 'b'; }), 1);

    auto* box = find<ComboBox> (editor->getUnderTheWoodPage(), "LFOClockDivider");
    ASSERT_NE (box, nullptr);
    // Id 0 leaves the menu with nothing selected.
    box->setSelectedId (0, dontSendNotification);
    ports.takeSent();
    // A change report with nothing selected reaches neither the host nor the instrument.
    editor->comboBoxChanged (box);
    EXPECT_TRUE (host.take().empty());
    EXPECT_TRUE (ports.takeSent().empty());
}

TEST_F (Editor, RateFollowsIntoTheDividerOnlyWhileSynchronised)
{
    openEditor();
    auto& params = processor->parametersManager;
    const int rate = params.getParameterIDFromName ("LFORate");
    const int divider = params.getParameterIDFromName ("LFOClockDivider");
    const int sync = params.getParameterIDFromName ("LFOMIDISync");
    // The indexes are pinned, so the expected index lists below are exact.
    ASSERT_EQ (rate, 26);
    ASSERT_EQ (divider, 27);
    ASSERT_EQ (sync, 28);
    auto* knob = find<Slider> (editor->getMainPage(), "LFORate");
    ASSERT_NE (knob, nullptr);

    for (bool synced : { false, true })
    {
        // Set through the processor, as a host would, before the knob moves.
        processor->setParameter (sync, synced ? 1.0f : 0.0f);
        host.take();
        // Different values in the two passes, so each pass really produces a change.
        knob->setValue (synced ? 0.4 : 0.6, sendNotificationSync);

        std::vector<int> indexes;

        for (const auto& e : host.take())
            indexes.push_back (e.index);

        // Unsynchronised, only the rate is reported. Synchronised, the same move is also reported
        // on the divider, rate first.
        EXPECT_EQ (indexes, (synced ? std::vector<int> { rate, divider } : std::vector<int> { rate }));

        if (synced)
            EXPECT_FLOAT_EQ (processor->getParameter (divider), processor->getParameter (rate));
    }
}

TEST_F (Editor, RefreshShowsTheProcessorsValuesAndSendsNothing)
{
    openEditor();
    auto& params = processor->parametersManager;

    // Gives the parameters a spread of values from 0 to 6/7, for example index 10 gets 3/7.
    for (int i = 0; i < params.getNumParameters(); ++i)
        processor->setParameter (i, (i % 7) / 7.0f);

    ports.takeSent();
    host.take();

    // Only the first three pages hold parameter controls checked here.
    for (int page = 0; page < 3; ++page)
    {
        editor->switchEditorPanel (page);
        editor->updateParametersFromFilter();

        for (auto* child : editor->getPage (page)->getChildren())
        {
            // Children are named after their parameters; a name with no parameter gives -1 and is
            // skipped.
            const int index = params.getParameterIDFromName (child->getName());

            if (index < 0)
                continue;

            const float real = params.convertFrom01 (index, processor->getParameter (index));

            if (auto* slider = dynamic_cast<Slider*> (child))
                EXPECT_NEAR (slider->getValue(), real, 1e-4) << child->getName();
            else if (auto* box = dynamic_cast<ComboBox*> (child))
                EXPECT_EQ (box->getSelectedId(), (int) (real + 1.0f)) << child->getName();
            else if (auto* button = dynamic_cast<Button*> (child))
                EXPECT_EQ (button->getToggleState(), (int) (real + 0.5f) != 0) << child->getName();
        }
    }

    // Showing the processor's values must send nothing to the instrument or the host, and must not
    // pop up the value display.
    EXPECT_TRUE (ports.takeSent().empty());
    EXPECT_TRUE (host.take().empty());
    EXPECT_FALSE (editor->getPopValue()->isVisible());
}

TEST_F (Editor, KnobBehaviourRestylesOnlyKnobs)
{
    openEditor();
    auto* knob = find<Slider> (editor->getMainPage(), "VCO1Level");
    ASSERT_NE (knob, nullptr);

    struct Case { const char* value; Slider::SliderStyle style; };
    // Unknown text, like "Other", falls back to horizontal dragging, the same as "Horizontal".
    const Case cases[] = { { "Rotary", Slider::Rotary }, { "Horizontal", Slider::RotaryHorizontalDrag },
                           { "Other", Slider::RotaryHorizontalDrag }, { "Vertical", Slider::RotaryVerticalDrag } };

    for (const auto& c : cases)
    {
        processor->preferences->setValue ("KnobBehavior", c.value);
        // The knob style is read from the preferences only during this refresh.
        editor->updateParametersFromFilter();
        EXPECT_EQ (knob->getSliderStyle(), c.style) << c.value;
    }
}

TEST_F (Editor, MainPageProxiesFollowDecayOrRelease)
{
    openEditor();
    editor->switchEditorPanel (0);
    auto& params = processor->parametersManager;
    auto* main = editor->getMainPage();
    auto* release = find<Button> (main, "Release");
    ASSERT_NE (release, nullptr);

    Slider* proxies[2] = {};

    for (auto* c : main->getChildren())
        if (auto* s = dynamic_cast<Slider*> (c); s != nullptr && s->getName().isEmpty())
            proxies[s->getY() == 238 ? 0 : 1] = s;

    ASSERT_NE (proxies[0], nullptr);
    ASSERT_NE (proxies[1], nullptr);

    // Distinct decay and release values, so the proxies show which of the two they follow.
    processor->setParameter (params.getParameterIDFromName ("FilterEGDecay"), 0.2f);
    processor->setParameter (params.getParameterIDFromName ("FilterEGRelease"), 0.8f);
    processor->setParameter (params.getParameterIDFromName ("VolumeEGDecay"), 0.3f);
    processor->setParameter (params.getParameterIDFromName ("VolumeEGRelease"), 0.9f);
    const int releaseIndex = params.getParameterIDFromName ("Release");

    struct Case { bool releaseOn; int mode; double filter, volume; };
    // They follow the release values only when the Release button is on and RELEASE_MODE is 1;
    // otherwise the decay values. The proxies read back the same 0 to 1 value that was set.
    const Case cases[] = { { true, 0, 0.2, 0.3 }, { true, 1, 0.8, 0.9 }, { false, 1, 0.2, 0.3 } };

    for (const auto& c : cases)
    {
        processor->setParameter (releaseIndex, c.releaseOn ? 1.0f : 0.0f);
        processor->preferences->setValue ("RELEASE_MODE", c.mode);
        editor->updateParametersFromFilter();
        EXPECT_NEAR (proxies[0]->getValue(), c.filter, 1e-4) << c.releaseOn << c.mode;
        EXPECT_NEAR (proxies[1]->getValue(), c.volume, 1e-4) << c.releaseOn << c.mode;
    }
}

//==============================================================================
TEST_F (Editor, PollScheduleWarnsOnceWithoutAnInstrument)
{
    // With both ports closed there is no instrument to answer the polls.
    processor->closeMidiInput();
    processor->closeMidiOutput();
    openEditor();

    struct Step { int tick; int interval; };
    int tick = 0;
    // Each call of the poll callback is one tick, counted in tick, so runTo(9) makes exactly nine
    // calls from a fresh start.
    const auto runTo = [&] (int target) { while (tick < target) { ++tick; editor->timerCallback (PluginAudioProcessorEditor::pollTimer); } };

    runTo (3);
    // After three ticks the poll runs every 300 ms, and by the fifth every 50 ms.
    EXPECT_EQ (editor->getTimerInterval (PluginAudioProcessorEditor::pollTimer), 300);
    runTo (5);
    EXPECT_EQ (editor->getTimerInterval (PluginAudioProcessorEditor::pollTimer), 50);

    processor->uiNeedsRefresh = true;
    runTo (8);
    // A pending refresh waits for the ninth tick, which clears the flag and starts the selector
    // timer.
    EXPECT_TRUE (processor->uiNeedsRefresh);   // no refresh before tick 9
    runTo (9);
    EXPECT_FALSE (processor->uiNeedsRefresh);
    EXPECT_TRUE (editor->isTimerRunning (PluginAudioProcessorEditor::selectorTimer));

    runTo (29);
    EXPECT_EQ (editor->getWarningWindow(), nullptr);
    runTo (30);
    // The missing-instrument warning, of type 0, appears on the thirtieth tick.
    ASSERT_NE (editor->getWarningWindow(), nullptr);
    EXPECT_EQ (editor->getWarningWindow()->warningType, 0);
    auto* first = editor->getWarningWindow();
    runTo (60);
    // Later ticks leave the same window in place rather than warning again.
    EXPECT_EQ (editor->getWarningWindow(), first);

    // Not with the warnings switched off.
    editor.reset();
    // With warnings off in the preferences, no window appears even after the thirtieth tick.
    processor->preferences->setValue ("MidiPortWarnings", false);
    openEditor();
    tick = 0;
    runTo (31);
    EXPECT_EQ (editor->getWarningWindow(), nullptr);
}

TEST_F (Editor, GlobalsReplyRefreshesTheSetupPageOnceItIsShown)
{
    openEditor();
    // An editor made inactive is destroyed, and a new one is opened in its place.
    editor->setUiActive (false);   // stops the poll; the recall path still works
    editor.reset();
    openEditor();

    processor->preferences->setValue ("KNOB_MODE", 2);
    processor->setupPageNeedsRecall = true;
    // A poll tick that finds the recall flag starts the setup recall timer.
    editor->timerCallback (PluginAudioProcessorEditor::pollTimer);
    EXPECT_TRUE (editor->isTimerRunning (PluginAudioProcessorEditor::setupRecallTimer));

    editor->timerCallback (PluginAudioProcessorEditor::setupRecallTimer);
    // The recall waits and the timer keeps running while the setup page is not shown.
    EXPECT_TRUE (editor->isTimerRunning (PluginAudioProcessorEditor::setupRecallTimer));   // page not shown yet

    editor->switchEditorPanel (4);
    // The setup page's guard timer is stopped, so the next recall tick can finish.
    editor->getPreferencesPage()->stopTimer (PanelPreferences::guardTimer);
    editor->timerCallback (PluginAudioProcessorEditor::setupRecallTimer);
    EXPECT_FALSE (editor->isTimerRunning (PluginAudioProcessorEditor::setupRecallTimer));
    // The stored KNOB_MODE of 2 shows as "Relative" once the recall has run.
    EXPECT_EQ (editor->getPreferencesPage()->getGlobalCombo ("KNOB_MODE")->getText(), "Relative");
}

TEST_F (Editor, SaveSequenceWritesTheLoadedFileAndClearsTheNotice)
{
    openEditor();
    auto* library = editor->getLibrarianPage();
    const auto file = writePreset (TestHome::getHome().getChildFile ("presets/Loaded.syx"), "Loaded", 1);
    // Loading through the processor makes this file the library page's current file.
    processor->loadPreset (file, false);
    ASSERT_EQ (library->currentPresetFile, file);
    // The changed name shows whether the save wrote the panel's sound and not the file's old one.
    processor->panelSound->setPresetName ("Changed");
    ports.takeSent();

    // The click reaches the editor at once, and the test takes the save's
    // steps itself: the step timer is held off, since on a busy machine any
    // pumping below could last long enough for real steps to come between.
    editor->buttonClicked (editor->getSaveButton());
    ASSERT_TRUE (editor->isTimerRunning (PluginAudioProcessorEditor::saveTimer));
    // Restarting with an hour's interval keeps real steps from firing; the steps below are taken
    // by hand.
    editor->startTimer (PluginAudioProcessorEditor::saveTimer, 3600 * 1000);
    EXPECT_EQ (sentHex(), std::vector<String> { editBufferRequest });
    ASSERT_NE (editor->getWarningWindow(), nullptr);
    // Saving asks for the edit buffer and covers the window with a type 3 notice.
    EXPECT_EQ (editor->getWarningWindow()->warningType, 3);

    editor->getSaveButton()->triggerClick();   // a second click while saving does nothing
    ASSERT_TRUE (PostedMessages::pumpUntilHandled());
    EXPECT_TRUE (ports.takeSent().empty());

    // First step: the file now holds the panel's name.
    editor->timerCallback (PluginAudioProcessorEditor::saveTimer);
    EXPECT_EQ (SysexReader (file).getPresetName(), "Changed");
    // Second step: the notice is still shown.
    editor->timerCallback (PluginAudioProcessorEditor::saveTimer);
    EXPECT_NE (editor->getWarningWindow(), nullptr);
    // Third step: the notice goes, the save timer stops and the processor is asked to refresh.
    editor->timerCallback (PluginAudioProcessorEditor::saveTimer);
    EXPECT_EQ (editor->getWarningWindow(), nullptr);
    EXPECT_FALSE (editor->isTimerRunning (PluginAudioProcessorEditor::saveTimer));
    EXPECT_TRUE (processor->uiNeedsRefresh);
}

//==============================================================================
TEST_F (Editor, SelectorListsValidPresetsInNaturalOrderWithUsedCategories)
{
    // Each valid preset is named so the natural order is visible: 10 comes after 3, not after 1.
    const auto folder = TestHome::getHome().getChildFile ("selector");
    writePreset (folder.getChildFile ("2.syx"), "Two", 2);
    writePreset (folder.getChildFile ("10.syx"), "Ten", 2);
    writePreset (folder.getChildFile ("1.syx"), "One", 5);
    // An empty name is listed as "(no name)".
    writePreset (folder.getChildFile ("3.syx"), "", 5);
    // A one-byte .syx file and a .txt file are both left out of the list.
    folder.getChildFile ("short.syx").replaceWithData ("x", 1);
    folder.getChildFile ("notes.txt").replaceWithText ("hello");

    processor->preferences->setValue ("PresetSelectorFolder", folder.getFullPathName());
    openEditor();
    editor->updateCategoryAndPresetSelectors();

    StringArray names;

    for (auto* p : processor->selectorPresets)
        names.add (p->getFile().getFileName());

    EXPECT_EQ (names, StringArray ({ "1.syx", "2.syx", "3.syx", "10.syx" }));

    auto categories = readCategoryNamesForTest (processor->presetCategoriesFile);
    // Categories are "ALL" plus those actually used, in the order their first preset appears:
    // category 5 from 1.syx gets id 2, then category 2 gets id 3.
    EXPECT_EQ (itemTexts (*editor->getCategorySelector()),
               StringArray (String ("ALL=1"), categories[5] + "=2", categories[2] + "=3"));

    auto& list = *editor->getPresetSelector()->selector;
    EXPECT_EQ (itemTexts (list), StringArray ({ "One=1", "Two=2", "(no name)=3", "Ten=4" }));
    // Filling the selectors clears the library page's refresh request.
    EXPECT_FALSE (editor->getLibrarianPage()->refreshSelectors);
}

TEST_F (Editor, ChoosingAPresetSendsItOrReportsAFileThatCannotBeRead)
{
    const auto folder = TestHome::getHome().getChildFile ("choose");
    const auto good = writePreset (folder.getChildFile ("1.syx"), "Good", 0);
    const auto bad = writePreset (folder.getChildFile ("2.syx"), "Bad", 0);
    processor->preferences->setValue ("PresetSelectorFolder", folder.getFullPathName());
    openEditor();
    // The editor's timers refresh the selectors once a sound has loaded and
    // show the sound's name again; on a busy machine they come during the
    // steps below. What a choice itself shows is checked with them held.
    editor->stopTimer (PluginAudioProcessorEditor::pollTimer);
    editor->stopTimer (PluginAudioProcessorEditor::selectorTimer);
    editor->updateCategoryAndPresetSelectors();
    ports.takeSent();

    editor->getPresetSelector()->setId (1, sendNotificationSync);
    ASSERT_TRUE (PostedMessages::pumpUntilHandled());
    auto sent = ports.takeSent();
    ASSERT_EQ (sent.size(), 1u);
    // Choosing a readable preset sends one whole preset image.
    EXPECT_EQ (sent[0].getRawDataSize(), SysexReader::presetImageSize);
    EXPECT_EQ (processor->panelSound->getPresetName(), "Good");
    EXPECT_EQ (editor->getLibrarianPage()->currentPresetFile, good);

    // Damaged on disk since the list was made: reported, nothing sent.
    MemoryBlock bytes;
    bad.loadFileAsData (bytes);
    // One byte of the written image is overwritten, so the file no longer reads as a valid preset.
    static_cast<uint8*> (bytes.getData())[40] = 0xFF;
    bad.replaceWithData (bytes.getData(), bytes.getSize());

    editor->getPresetSelector()->setId (2, sendNotificationSync);
    ASSERT_TRUE (PostedMessages::pumpUntilHandled());
    // Nothing is sent, the panel keeps its previous sound, and the selector shows the file's name.
    EXPECT_TRUE (ports.takeSent().empty());
    EXPECT_EQ (processor->panelSound->getPresetName(), "Good");
    EXPECT_TRUE (editor->getPresetSelector()->selector->getText().contains ("2.syx"));
}

TEST_F (Editor, BankFolderSelectorSwitchesTheInstrumentsSlot)
{
    const auto bankFolder = processor->hardwareBankFolder;

    // Three slot files named 000, 001 and 002, as the hardware bank folder holds them.
    for (int slot = 0; slot < 3; ++slot)
        writePreset (bankFolder.getChildFile (String (slot).paddedLeft ('0', 3) + ".syx"), "Slot " + String (slot), 0);

    processor->preferences->setValue ("PresetSelectorFolder", bankFolder.getFullPathName());
    openEditor();
    editor->getLibrarianPage()->hardwareBank->reloadFolder();
    editor->updateCategoryAndPresetSelectors();

    struct Case { int id; const char* programChange; bool follow; };
    // Choosing id n sends a program change and then the request for slot n - 1. Following slot
    // dumps is expected to stay on for the first slot and to be off for a while after choosing the
    // second.
    const Case cases[] = { { 1, "C0 00", true }, { 2, "C0 01", false } };

    // A quarter of a second after the program change the page asks the
    // instrument for the slot, to show what it holds. Each case waits for
    // that request, so that it does not land in the next case on a busy
    // machine.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.programChange);
        ports.takeSent();
        editor->getPresetSelector()->setId (c.id, sendNotificationSync);

        // The editor's timers refresh the selector now and then (after each
        // sound loaded, say); on a busy machine one may come between the
        // choice and its handling, and the choice stands all the same.
        editor->updateCategoryAndPresetSelectors();

        // Built the same way the page builds it, then rendered like sentHex output for comparison.
        const auto request = DuloxSysex::requestSlot (c.id - 1);
        const auto slotRequest = GuiTestHelpers::hex ({ MidiMessage (request.getData(), (int) request.getSize()) })[0];
        std::vector<String> sent;
        // Each sentHex call takes what was sent since the last one, so the pieces are collected
        // until the slot request has gone out.
        ASSERT_TRUE (GuiTestHelpers::pumpUntil ([&]
        {
            for (auto& h : sentHex())
                sent.push_back (h);

            return std::find (sent.begin(), sent.end(), slotRequest) != sent.end();
        })) << "sent: " << StringArray (sent.data(), (int) sent.size()).joinIntoString (" | ");

        // Exactly the program change and then the slot request, nothing in between.
        EXPECT_EQ (sent, (std::vector<String> { c.programChange, slotRequest }));

        // Slot dumps are followed again half a second after the choice: on a
        // busy machine that may have passed already.
        if (processor->isTimerRunning (PluginAudioProcessor::followSlotDumpsTimer))
            EXPECT_EQ (processor->followSlotDumps.load(), c.follow);
        else
            EXPECT_TRUE (processor->followSlotDumps.load());

        // The bank list highlights the chosen slot, zero-based.
        EXPECT_EQ (editor->getLibrarianPage()->hardwareBank->activeRow, c.id - 1);
    }
}

TEST_F (Editor, CategoryArrowsStayWithinTheList)
{
    openEditor();
    auto* menu = editor->getCategorySelector();
    menu->addItem ("ALL", 1);
    menu->addItem ("Bass", 2);
    menu->addItem ("Lead", 3);

    struct Case { int from; bool left; int to; };
    // The arrows clamp to the list: with nothing selected either arrow picks item 0, and they do
    // not step past item 0 or item 2.
    const Case cases[] = { { -1, true, 0 }, { -1, false, 0 }, { 0, true, 0 }, { 2, false, 2 }, { 1, false, 2 }, { 1, true, 0 } };

    for (const auto& c : cases)
    {
        menu->setSelectedItemIndex (c.from, dontSendNotification);

        // A negative index alone may leave the earlier choice, so id 0 makes sure nothing is
        // selected.
        if (c.from < 0)
            menu->setSelectedId (0, dontSendNotification);

        // The Increment button is the one used when c.left is true.
        editor->buttonClicked (c.left ? editor->getCategoryIncrement() : editor->getCategoryDecrement());
        EXPECT_EQ (menu->getSelectedItemIndex(), c.to) << c.from << c.left;
    }
}

TEST_F (Editor, CategoryFieldOpensItsMenuStrictlyInside)
{
    openEditor();
    // The editor's third start-up tick rebuilds the category list from the
    // preset folder; this test fills the list itself, so that tick must not
    // come during the pumping below (a stalled pump would let it in).
    editor->stopTimer (PluginAudioProcessorEditor::pollTimer);
    editor->getCategorySelector()->addItem ("ALL", 1);
    editor->getCategorySelector()->addItem ("Bass", 2);

    struct Case { int x, y; bool opens; ModifierKeys mods; };
    // The field's bounds are 291,39 to 429,55. The left column and the top row do not open the
    // menu, the last pixel at 429,55 does, x 430 does not, and the right button or alt still open
    // it.
    const Case cases[] = { { 291, 40, false, {} }, { 292, 39, false, {} }, { 292, 40, true, {} },
                           { 429, 55, true, ModifierKeys::rightButtonModifier }, { 430, 50, false, {} },
                           { 350, 48, true, ModifierKeys::altModifier } };

    for (const auto& c : cases)
    {
        // Cleared for each case, so the count below is this click's.
        dialogs.menus.clear();
        const auto pos = Point<float> ((float) c.x, (float) c.y);
        editor->mouseDown (MouseEvent (Desktop::getInstance().getMainMouseSource(), pos, c.mods, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                       editor.get(), editor.get(), Time::getCurrentTime(), pos, Time::getCurrentTime(), 1, false));
        EXPECT_EQ (dialogs.menus.size(), c.opens ? 1u : 0u) << c.x << "," << c.y;
    }

    ASSERT_EQ (dialogs.menus.size(), 1u);
    EXPECT_EQ (dialogs.menus[0].items.size(), 2u);
    // Picking the menu's second item selects id 2 once the posted result has been handled.
    dialogs.menus[0].done (2);
    ASSERT_TRUE (PostedMessages::pumpUntilHandled());
    EXPECT_EQ (editor->getCategorySelector()->getSelectedId(), 2);
}

//==============================================================================
TEST_F (Editor, SaveAsWritesOnlyWhatTheUserConfirmed)
{
    const auto user = processor->presetsLibraryFolder.getChildFile ("User");
    user.createDirectory();
    openEditor();
    // With no working folder stored, the chooser starts in the library's User folder.
    processor->preferences->setValue ("CurrentWorkingDirectory", "");   // no folder yet: the user folder
    // The chooser suggests the name with '|' turned into '!'.
    processor->panelSound->setPresetName ("A|B");
    ports.takeSent();

    editor->getSaveAsButton()->triggerClick();
    ASSERT_TRUE (PostedMessages::pumpUntilHandled());
    EXPECT_EQ (sentHex(), std::vector<String> { editBufferRequest });
    ASSERT_EQ (dialogs.files.size(), 1u);
    EXPECT_EQ (dialogs.files[0].request.title, "Save preset as ");
    EXPECT_EQ (dialogs.files[0].request.initialLocation.getFullPathName(), user.getChildFile ("A!B").getFullPathName());
    EXPECT_EQ (dialogs.files[0].request.patterns, "*.syx");

    // A name that is not legal as it stands is put to the user again.
    const auto chosen = user.getChildFile ("My.Preset.syx");
    // "My.Preset.syx" is offered back as "My_Preset.syx", and nothing is written until the user
    // agrees.
    dialogs.files[0].done ({ chosen });
    ASSERT_EQ (dialogs.messages.size(), 1u);
    EXPECT_TRUE (dialogs.messages[0].options.getMessage().contains ("My_Preset.syx"));
    EXPECT_FALSE (user.getChildFile ("My_Preset.syx").exists());

    // After OK the file exists under the new name, the name inside it matches, and its folder
    // becomes the working folder.
    dialogs.messages[0].done (1);   // OK
    EXPECT_TRUE (user.getChildFile ("My_Preset.syx").existsAsFile());
    EXPECT_FALSE (chosen.exists());
    EXPECT_EQ (SysexReader (user.getChildFile ("My_Preset.syx")).getPresetName(), "My_Preset");
    EXPECT_EQ (processor->preferences->getValue ("CurrentWorkingDirectory"), user.getFullPathName());

    // An existing file is not replaced unless the user says so.
    const auto existing = writePreset (user.getChildFile ("Keep.syx"), "Keep", 0);
    editor->getSaveAsButton()->triggerClick();
    ASSERT_TRUE (PostedMessages::pumpUntilHandled());
    // Choosing an existing file asks before replacing it.
    dialogs.files.back().done ({ existing });
    ASSERT_EQ (dialogs.messages.size(), 2u);
    // Cancel leaves the old file untouched.
    dialogs.messages.back().done (0);   // Cancel
    EXPECT_EQ (SysexReader (existing).getPresetName(), "Keep");

    // Cancelling the chooser writes nothing.
    const auto before = user.findChildFiles (File::findFiles, false).size();
    editor->getSaveAsButton()->triggerClick();
    ASSERT_TRUE (PostedMessages::pumpUntilHandled());
    // An empty choice counts as cancelling: the folder's file count does not change.
    dialogs.files.back().done ({});
    EXPECT_EQ (user.findChildFiles (File::findFiles, false).size(), before);
}

TEST_F (Editor, RenameInTheSelectorRenamesTheLoadedFile)
{
    const auto file = writePreset (TestHome::getHome().getChildFile ("rename/Old.syx"), "Old", 0);
    openEditor();
    processor->loadPreset (file, false);
    ports.takeSent();

    // With a notification, the new text is written to the loaded file and to the panel's sound,
    // and the sound is sent again.
    editor->getPresetSelector()->label->setText ("New Name", sendNotificationSync);

    EXPECT_EQ (SysexReader (file).getPresetName(), "New Name");
    EXPECT_EQ (processor->panelSound->getPresetName(), "New Name");
    const auto sent = ports.takeSent();
    ASSERT_EQ (sent.size(), 1u);   // the edit buffer
    EXPECT_EQ (sent[0].getRawDataSize(), SysexReader::presetImageSize);
}

//==============================================================================
TEST_F (Editor, DeactivationFromAnotherThreadCoversTheWindowOnTheMessageThread)
{
    openEditor();
    ASSERT_TRUE (editor->isTimerRunning (PluginAudioProcessorEditor::pollTimer));

    // Deactivation from another thread must not touch components, so no notice exists right after
    // the join.
    std::thread restore ([this] { processor->setPluginActive (false); });
    restore.join();
    EXPECT_EQ (editor->getWarningWindow(), nullptr);   // nothing touched off the message thread

    // The notice appears only once the message thread runs, and the poll stops with it.
    ASSERT_TRUE (GuiTestHelpers::pumpUntil ([this] { return editor->getWarningWindow() != nullptr; }));
    EXPECT_EQ (editor->getWarningWindow()->warningType, 2);
    EXPECT_FALSE (editor->isTimerRunning (PluginAudioProcessorEditor::pollTimer));

    // A second deactivation and a sync request each replace the notice.
    editor->setUiActive (false);
    editor->warnAboutSync();
    int notices = 0;

    for (auto* c : editor->getChildren())
        notices += dynamic_cast<WarningWindow*> (c) != nullptr ? 1 : 0;

    EXPECT_EQ (notices, 1);
    // The last call wins: type 1 from the sync warning.
    EXPECT_EQ (editor->getWarningWindow()->warningType, 1);
}

TEST_F (Editor, TooltipsOffClearsTheHeaderOnly)
{
    openEditor();
    editor->getCategorySelector()->setTooltip ("Category");
    auto* knob = find<Slider> (editor->getMainPage(), "VCO1Level");
    knob->setTooltip ("VCO 1 Level");

    // Switching tooltips off clears the header selector's tooltip, leaves the page controls'
    // tooltips alone and sets the delay to 500 ms; switching them on sets it to 300 ms.
    editor->setTooltipsActive (false);
    EXPECT_EQ (editor->getCategorySelector()->getTooltip(), "");
    EXPECT_EQ (knob->getTooltip(), "VCO 1 Level");
    EXPECT_EQ (editor->getTooltipDelay(), 500);

    editor->setTooltipsActive (true);
    EXPECT_EQ (editor->getTooltipDelay(), 300);
}

// The tooltip window polls the pointer for as long as it lives: it is there
// only while the pointer is over a window of this program, with the delay
// the editor last set.
TEST_F (Editor, TheTooltipWindowLivesOnlyWhileThePointerIsOverTheProgram)
{
    openEditor();
    auto& tips = editor->getTooltips();
    EXPECT_EQ (tips.getWindow(), nullptr) << "a tooltip window with the pointer elsewhere";

    auto* knob = find<Slider> (editor->getMainPage(), "VCO1Level");
    const auto event = [&] (Component* c)
    {
        return MouseEvent (Desktop::getInstance().getMainMouseSource(), {}, {}, MouseInputSource::defaultPressure,
                           MouseInputSource::defaultOrientation, MouseInputSource::defaultRotation,
                           MouseInputSource::defaultTiltX, MouseInputSource::defaultTiltY,
                           c, c, Time::getCurrentTime(), {}, Time::getCurrentTime(), 0, false);
    };

    for (int pass = 0; pass < 2; ++pass)
    {
        SCOPED_TRACE (pass);
        // The pointer comes over a knob (or only moves there).
        if (pass == 0)
            tips.mouseEnter (event (knob));
        else
            tips.mouseMove (event (knob));

        ASSERT_NE (tips.getWindow(), nullptr);
        // The window has no parent component: it sits on the desktop on its own.
        EXPECT_EQ (tips.getWindow()->getParentComponent(), nullptr);
        EXPECT_EQ (tips.getDelay(), 500);

        // It leaves the program's windows: nothing is under it any more.
        tips.mouseExit (event (knob));
        EXPECT_EQ (tips.getWindow(), nullptr);
    }

    // A delay set while no window exists is the next window's.
    editor->setTooltipsActive (true);
    tips.mouseEnter (event (knob));
    ASSERT_NE (tips.getWindow(), nullptr);
    EXPECT_EQ (tips.getDelay(), 300);

    // A window that is there when the editor goes, goes with it (ASan).
    editor.reset();
}

TEST_F (Editor, EachEditorsDefaultLookGoesWithIt)
{
    for (bool firstClosesFirst : { true, false })
    {
        auto first = std::unique_ptr<PluginAudioProcessorEditor> (static_cast<PluginAudioProcessorEditor*> (processor->createEditor()));
        PluginAudioProcessor other;
        auto second = std::unique_ptr<PluginAudioProcessorEditor> (static_cast<PluginAudioProcessorEditor*> (other.createEditor()));
        // A newly made editor makes its own member the default look.
        EXPECT_EQ (&LookAndFeel::getDefaultLookAndFeel(), &second->getDefaultLookAndFeelMember());

        if (firstClosesFirst)
        {
            first.reset();
            // When the first editor goes, the second stays the default.
            EXPECT_EQ (&LookAndFeel::getDefaultLookAndFeel(), &second->getDefaultLookAndFeelMember());
            second.reset();
        }
        else
        {
            second.reset();
            // When the second goes first, the default does not return to the first editor's
            // member.
            EXPECT_NE (&LookAndFeel::getDefaultLookAndFeel(), &first->getDefaultLookAndFeelMember());
            // The remaining editor must still paint after the other's look is gone.
            first->repaint();
            (void) first->createComponentSnapshot ({ 0, 0, 100, 100 });
            first.reset();
        }

        // Nothing points at a destroyed look: drawing a fresh component works.
        Label label ({}, "text");
        label.setSize (50, 20);
        (void) label.createComponentSnapshot (label.getLocalBounds());
    }
}

TEST_F (Editor, PresencePipeIsOpenWhileTheEditorLives)
{
    // The editor's end stops reading after its 50 ms receive time-out, but
    // the pipe stays in place for a probe until the editor closes.
    openEditor();
    // Longer than the 50 ms receive time-out, so the editor's end has stopped reading before the
    // probe comes.
    GuiTestHelpers::pump (100);

    struct Probe : InterprocessConnection
    {
        // The magic number must match the editor's end for the connection to be accepted.
        Probe() : InterprocessConnection (true, 0xf2b49e2c) {}
        void connectionMade() override {}
        void connectionLost() override {}
        void messageReceived (const MemoryBlock&) override {}
    } probe;

    // The pipe takes a connection and a message while the editor lives.
    EXPECT_TRUE (probe.connectToPipe (PluginAudioProcessorEditor::getPresencePipeName(), 50));
    EXPECT_TRUE (probe.sendMessage (MemoryBlock()));
    GuiTestHelpers::pump (20);
    probe.disconnect();

    editor.reset();
    // Once the editor is destroyed, connecting to the same pipe name fails.
    EXPECT_FALSE (probe.connectToPipe (PluginAudioProcessorEditor::getPresencePipeName(), 50));
}

TEST_F (Editor, HostWorkarounds)
{
    struct Case { HostInfo::Host host; bool notesOff; };
    // Only under the first host does showing the setup page arm a one-shot notes-off timer.
    const Case cases[] = { { HostInfo::Host::logic, true }, { HostInfo::Host::other, false } };

    for (const auto& c : cases)
    {
        editor.reset();
        HostInfo::setOverride (c.host);
        openEditor();
        editor->switchEditorPanel (4);
        EXPECT_EQ (editor->isTimerRunning (PluginAudioProcessorEditor::allNotesOffTimer), c.notesOff);

        if (c.notesOff)
        {
            ports.takeSent();
            // One tick sends the single message and stops the timer.
            editor->timerCallback (PluginAudioProcessorEditor::allNotesOffTimer);
            EXPECT_EQ (sentHex(), std::vector<String> { "B0 7B 7F" });
            EXPECT_FALSE (editor->isTimerRunning (PluginAudioProcessorEditor::allNotesOffTimer));
        }
    }

    // The override is cleared, so later tests see the real host.
    HostInfo::setOverride ({});
}

TEST_F (Editor, ChoosingACategoryWithoutALoadedFileSendsItsFirstPreset)
{
    const auto folder = TestHome::getHome().getChildFile ("categories");
    writePreset (folder.getChildFile ("1.syx"), "Bass One", 2);
    writePreset (folder.getChildFile ("2.syx"), "Lead One", 5);
    writePreset (folder.getChildFile ("3.syx"), "Lead Two", 5);
    processor->preferences->setValue ("PresetSelectorFolder", folder.getFullPathName());
    openEditor();
    editor->updateCategoryAndPresetSelectors();
    ASSERT_FALSE (editor->getLibrarianPage()->currentPresetFile.exists());
    ports.takeSent();

    auto* menu = editor->getCategorySelector();
    // Category id 3 is category 5, the second one used, in 2.syx. With no file loaded, choosing it
    // loads and sends the first preset in it.
    menu->setSelectedId (3, sendNotificationSync);   // the category of "Lead One"

    EXPECT_EQ (processor->panelSound->getPresetName(), "Lead One");
    const auto sent = ports.takeSent();
    ASSERT_EQ (sent.size(), 1u);
    EXPECT_EQ (sent[0].getRawDataSize(), SysexReader::presetImageSize);
    // The preset list is narrowed to that category, and each item keeps the id it has in the full
    // list: 2 and 3.
    EXPECT_EQ (itemTexts (*editor->getPresetSelector()->selector), StringArray (String ("Lead One=2"), "Lead Two=3"));
}

// The first paint of an editor on the main page decodes the main page's
// picture and the header's rows, nothing of the pages stacked beneath (no
// page is stored yet, so all five are visible), and the header looks as the
// whole-window picture's top rows.
TEST_F (Editor, FirstPaintDecodesOnlyWhatItShows)
{
    // With no stored page, all five pages are visible and stacked, so a naive paint would draw
    // every page.
    processor->preferences->removeValue ("currentPanel");
    // Unused pictures are dropped first, so whatever the cache holds afterwards was decoded by
    // this editor.
    PictureCache::releaseUnused();

    const auto inCache = [] (const char* png) { return PictureCache::holds (png); };

    openEditor();
    const auto shot = editor->createComponentSnapshot (editor->getLocalBounds());

    // The main page's picture is decoded for the first paint.
    EXPECT_TRUE (inCache (BinaryData::PanelMain_panel_page_backmin_png));

    // None of these may be decoded, the whole picture included, even though the header is drawn to
    // look like its top rows.
    const std::pair<const char*, const char*> hidden[] = {
        { "library", BinaryData::PanelLibrarian_preset_manager_page_backmin_png },
        { "setup", BinaryData::resource_PanelPreferences_setup_page_backmin_png },
        { "setup's buttons", BinaryData::resource_PanelPreferences_buttonnotecalibrationstartOff_png },
        { "extended", BinaryData::PanelExtended_extended_page_backmin_png },
        { "under the wood", BinaryData::PanelUnderTheWood_under_the_hood_page_backmin_png },
        { "header (whole picture)", BinaryData::extended_page_backmin_png },
    };

    for (auto& [name, png] : hidden)
        EXPECT_FALSE (inCache (png)) << name;

    // Decoded here only for the comparison, after the cache checks above.
    const auto whole = ImageFileFormat::loadFrom (BinaryData::extended_page_backmin_png, (size_t) BinaryData::extended_page_backmin_pngSize);
    ASSERT_TRUE (whole.isValid());
    // True when a visible child covers the point; such pixels show the child, not the header
    // background.
    const auto underAChild = [this] (int x, int y)
    {
        for (auto* child : editor->getChildren())
            if (child->isVisible() && child->getBounds().contains (x, y))
                return true;

        return false;
    };

    int compared = 0, differing = 0;

    // Every uncovered header pixel must match the whole picture exactly.
    for (int y = 0; y < PluginAudioProcessorEditor::headerHeight; ++y)
        for (int x = 0; x < 880; ++x)
            if (! underAChild (x, y))
            {
                ++compared;
                differing += shot.getPixelAt (x, y) != whole.getPixelAt (x, y) ? 1 : 0;
            }

    // More than 35,200 pixels, that is 880 x 40, must be compared, so a header almost fully
    // covered by children cannot pass unchecked.
    EXPECT_GT (compared, 880 * 40);
    EXPECT_EQ (differing, 0);
}
