/*
 * The plug-in's window: a header with page tabs, category and preset selectors and save buttons,
 * over five stacked pages whose controls it ties to the processor. Sound-page controls are bound
 * by component name to parameter indices; user changes go to the processor as normalised values,
 * and a poll timer pulls values back whenever the processor sets uiNeedsRefresh. The editor also
 * tracks whether its instance holds the instrument (the active place), stopping the poll and
 * showing a warning when it does not, and the standalone app watches a named pipe for a plug-in
 * editor and quits when one appears. Saving writes the edit buffer to a hardware slot, the loaded
 * file or a file the user chooses, and reports write failures.
 */
#include "PluginAudioProcessorEditor.h"
#include "PictureCache.h"
#include "RuntimeFolder.h"
#include "BankImage.h"
#include "PluginProcessor.h"
#include "PanelMain.h"
#include "PanelUnderTheWood.h"
#include "PanelExtended.h"
#include "PanelPreferences.h"
#include "PanelLibrarian.h"
#include "PresetCategories.h"
#include "WarningWindow.h"
#include "ProgressWindow.h"
#include "PresetSelector.h"
#include "MidiLed.h"
#include "BankImage.h"
#include "PresenceProbe.h"
#include "FrameworkDialogs.h"
#include "OrvoAutomationTimers.h"
#include "OrvoConverters.h"
#include "SafeFile.h"
#include <cerrno>
#include "BinaryData.h"
#include "PictureRows.h"
#include "StaleTemporaryFiles.h"
#include "EditorWindowHooks.h"
#include "WindowViewable.h"

using namespace juce;

namespace
{
    const Colour headerTextColour (200, 150, 50);

    // A tab shows the off picture normally and on hover (with a faint overlay), and the on picture
    // while pressed or toggled on, so the selected tab keeps the on picture.
    std::unique_ptr<ImageButton> makeTab (const String& name)
    {
        auto tab = std::make_unique<ImageButton> (name);
        const auto off = PictureCache::get (BinaryData::pushbutton_rectangle_off_png, BinaryData::pushbutton_rectangle_off_pngSize);
        const auto on = PictureCache::get (BinaryData::pushbutton_rectangle_on_png, BinaryData::pushbutton_rectangle_on_pngSize);
        tab->setImages (false, true, true,
                        off, 1.0f, Colour (0x00000000),
                        off, 1.0f, Colour (0x09ffff00),
                        on, 1.0f, Colour (0x00000000), 0.0f);
        return tab;
    }

    // Both arrows use one picture for all three states, told apart only by opacity (0.5, 0.6 on
    // hover with an overlay, 1.0 pressed).
    std::unique_ptr<ImageButton> makeArrow (const String& name, bool up)
    {
        auto arrow = std::make_unique<ImageButton> (name);
        const auto image = up ? PictureCache::get (BinaryData::arrowupOn12px_png, BinaryData::arrowupOn12px_pngSize)
                              : PictureCache::get (BinaryData::arrowdownOn12px_png, BinaryData::arrowdownOn12px_pngSize);
        arrow->setImages (false, true, true,
                          image, 0.5f, Colour (0x00000000),
                          image, 0.6f, Colour (0x30ffff00),
                          image, 1.0f, Colour (0x00000000), 0.0f);
        return arrow;
    }

    // Every colour but the text is transparent, and so is the arrow: the combo draws only its text
    // over the header picture.
    void styleSelectorCombo (ComboBox& box)
    {
        box.setEditableText (false);
        box.setJustificationType (Justification::centred);
        box.setTextWhenNothingSelected ({});
        box.setTextWhenNoChoicesAvailable (TRANS ("no choice"));
        box.setColour (ComboBox::textColourId, headerTextColour);
        box.setColour (ComboBox::backgroundColourId, Colour (0x00000000));
        box.setColour (ComboBox::outlineColourId, Colour (0x00000000));
        box.setColour (ComboBox::buttonColourId, Colour (0x00000000));
        box.setColour (ComboBox::arrowColourId, Colour (0x00000000));
    }

    void styleSelectorLabel (Label& label)
    {
        label.setFont (Font (15.0f, Font::plain).withTypefaceStyle ("Regular"));
        label.setJustificationType (Justification::centredLeft);
        label.setEditable (false, false, false);
        // The text is transparent, so the label draws nothing; its bounds are the area mouseDown
        // treats as the category menu's.
        label.setColour (Label::textColourId, Colour (0x00000000));
        label.setColour (TextEditor::textColourId, Colours::black);
        label.setColour (TextEditor::backgroundColourId, Colours::white);
    }

    // The selector-file rule: a ".syx" file of exactly one preset image,
    // not a temporary file of a save.
    bool isSelectorPresetFile (const File& f)
    {
        // The size test is exact: a file one byte longer or shorter than one preset image is left
        // out, whatever it holds.
        return f.hasFileExtension (".syx") && f.getSize() == (int64) SysexReader::presetImageSize
                && ! StaleTemporaryFiles::isTemporaryPresetFileName (f.getFileName());
    }

    // A preset file that can be sent: one well-formed image.
    bool isReadablePresetFile (const File& f)
    {
        if (! isSelectorPresetFile (f))
            return false;

        MemoryBlock bytes;
        // A file that cannot be loaded counts as unreadable, as does one whose bytes fail the
        // processor's image check.
        return f.loadFileAsData (bytes)
            && PluginAudioProcessor::isWellFormedPresetImage (static_cast<const uint8*> (bytes.getData()), bytes.getSize());
    }
}

//==============================================================================
String& PluginAudioProcessorEditor::presencePipeNameStorage()
{
    // The base name lives in a function-local static; setPresencePipeName replaces it for every
    // later call, and getPresencePipeName builds the full path from it each time.
    static String name ("Dulox Editor Plugin");
    return name;
}

// The pipe lives in the user's runtime folder, so only the same user's
// standalone app sees it; empty when that folder is not safe to use.
String PluginAudioProcessorEditor::getPresencePipeName()               { return RuntimeFolder::pathFor (presencePipeNameStorage()); }
void PluginAudioProcessorEditor::setPresencePipeName (const String& n) { presencePipeNameStorage() = n; }

namespace
{
    // When set, every editor made afterwards uses this Dialogs object instead of making its own
    // FrameworkDialogs; the editor does not own it.
    Dialogs* dialogsForNewEditors = nullptr;
}

void PluginAudioProcessorEditor::setDialogsForNewEditors (Dialogs* d) { dialogsForNewEditors = d; }

Component* PluginAudioProcessorEditor::getLibraryPage()   { return panelLibrarian.get(); }

Button* PluginAudioProcessorEditor::getReceiveBankButton()
{
    // Null before the library page is made or after the destructor has released it.
    return panelLibrarian != nullptr ? panelLibrarian->getBank_k.get() : nullptr;
}

//==============================================================================
PluginAudioProcessorEditor::PluginAudioProcessorEditor (PluginAudioProcessor* p)
    : AudioProcessorEditor (p),
      InterprocessConnection (true, 0xf2b49e2c),
      processor (p)
{
    // The shared dialogs win; otherwise the editor owns its own, and dialogs points at whichever
    // is used.
    if (dialogsForNewEditors != nullptr)
    {
        dialogs = dialogsForNewEditors;
    }
    else
    {
        ownDialogs = std::make_unique<FrameworkDialogs>();
        dialogs = ownDialogs.get();
    }

    auto& prefs = *processor->preferences;

    // Header selector parts.
    categorySelector_k = std::make_unique<ComboBox> ("categorySelector_k");
    addAndMakeVisible (categorySelector_k.get());
    styleSelectorCombo (*categorySelector_k);
    categorySelector_k->addListener (this);
    // All header positions are fixed pixels in the 880 by 620 window, which resized() keeps from
    // changing width.
    categorySelector_k->setBounds (291, 39, 139, 17);

    categorySelectorLabel_l = std::make_unique<Label> ("categorySelectorLabel_l", String());
    addAndMakeVisible (categorySelectorLabel_l.get());
    styleSelectorLabel (*categorySelectorLabel_l);
    categorySelectorLabel_l->setBounds (291, 39, 139, 17);

    presetSelector_k = std::make_unique<ComboBox> ("presetSelector_k");
    addAndMakeVisible (presetSelector_k.get());
    styleSelectorCombo (*presetSelector_k);
    presetSelector_k->addListener (this);
    presetSelector_k->setBounds (497, 40, 139, 17);

    presetSelectorLabel_l = std::make_unique<Label> ("presetSelectorLabel_l", String());
    addAndMakeVisible (presetSelectorLabel_l.get());
    styleSelectorLabel (*presetSelectorLabel_l);
    presetSelectorLabel_l->setBounds (497, 38, 139, 17);

    // The pages, stacked.
    panelUnderTheWood = std::make_unique<PanelUnderTheWood> (processor);
    panelExtended = std::make_unique<PanelExtended> (processor);
    panelMain = std::make_unique<PanelMain> (processor);
    panelPreferences = std::make_unique<PanelPreferences> (processor);
    panelLibrarian = std::make_unique<PanelLibrarian> (processor);

    // Each page takes the whole window below the header; the last one added starts on top until a
    // tab brings another to the front.
    for (auto* page : { (Component*) panelUnderTheWood.get(), (Component*) panelExtended.get(), (Component*) panelMain.get(),
                        (Component*) panelPreferences.get(), (Component*) panelLibrarian.get() })
    {
        addAndMakeVisible (page);
        page->setBounds (0, 76, 880, 544);
    }

    popValue = std::make_unique<Label> ("popValue", String());
    addAndMakeVisible (popValue.get());
    popValue->setFont (Font (12.0f, Font::plain).withTypefaceStyle ("Regular"));
    popValue->setJustificationType (Justification::centredLeft);
    popValue->setEditable (false, false, false);
    popValue->setColour (Label::backgroundColourId, Colour (0xffc8c8c8));
    popValue->setColour (TextEditor::textColourId, Colours::black);
    popValue->setColour (TextEditor::backgroundColourId, Colour (0x00000000));
    popValue->setColour (TextEditor::highlightColourId, Colour (0xc5d811ee));
    // The pop-up starts outside the 880-wide window; updateParametersFromFilter moves it under a
    // hovered knob and hides it otherwise.
    popValue->setBounds (984, 344, 60, 15);
    // It shows a knob's value on top of that knob: a press there is the
    // knob's, whatever the pop-up covers.
    popValue->setInterceptsMouseClicks (false, false);

    // Tabs.
    const auto addTab = [this] (std::unique_ptr<ImageButton>& tab, const char* name, Rectangle<int> bounds)
    {
        tab = makeTab (name);
        addAndMakeVisible (tab.get());
        // All five tabs share radio group 1, so turning one on turns the others off; with clicking
        // set to toggle (further down) a click can only turn a tab on.
        tab->setRadioGroupId (1);
        tab->addListener (this);
        tab->setBounds (bounds);
    };

    addTab (showSetup_k, "showSetup_k", { 792, 31, 62, 32 });
    addTab (showLibrarian_k, "showLibrarian_k", { 704, 31, 62, 32 });
    addTab (showEditor_k, "showEditor_k", { 32, 32, 62, 32 });
    addTab (showUnderTheWood_k, "showUnderTheWood_k", { 115, 31, 62, 32 });
    addTab (showExtended_k, "showExtended_k", { 198, 31, 62, 32 });

    const auto addArrow = [this] (std::unique_ptr<ImageButton>& arrow, const char* name, bool up, Rectangle<int> bounds)
    {
        arrow = makeArrow (name, up);
        addAndMakeVisible (arrow.get());
        arrow->addListener (this);
        arrow->setBounds (bounds);
    };

    // The up arrow moves to the item above in the list, which buttonClicked does with stepCategory
    // (-1).
    addArrow (categoryIncrement_k, "categoryIncrement_k", true, { 439, 38, 16, 20 });
    addArrow (categoryDecrement_k, "categoryDecrement_k", false, { 461, 39, 16, 20 });

    const auto addSaveButton = [this] (std::unique_ptr<TextButton>& button, Rectangle<int> bounds)
    {
        button = std::make_unique<TextButton> ("new button");
        addAndMakeVisible (button.get());
        button->setButtonText ("save");
        button->addListener (this);
        button->setColour (TextButton::buttonColourId, Colour (0x00000000));
        button->setBounds (bounds);
    };

    addSaveButton (saveButton, { 613, 61, 30, 11 });
    addSaveButton (saveAsButton, { 645, 61, 42, 11 });

    // The preset arrows and presetSelector_k are made but hidden by resized(); the PresetSelector
    // placed there takes their place.
    addArrow (presetIncrement_k, "presetIncrement_k", true, { 643, 37, 16, 20 });
    addArrow (presetDecrement_k, "presetDecrement_k", false, { 666, 38, 16, 20 });

    // Stays 0 until a tab's notification below calls switchEditorPanel.
    currentPanel = 0;
    setOpaque (true);

    // Every page covers its whole area with its picture; the main page is
    // opaque too, so that nothing stacked beneath it is painted (or has its
    // picture decoded) while it is in front.
    for (auto* page : { (Component*) panelExtended.get(), (Component*) panelUnderTheWood.get(), (Component*) panelMain.get(),
                        (Component*) panelPreferences.get(), (Component*) panelLibrarian.get() })
        page->setOpaque (true);

    // First page.
    const auto storedPanel = prefs.getValue ("currentPanel");

    // With a stored page, the other pages are hidden, and the matching tab is turned on with a
    // synchronous notification, so buttonClicked runs switchEditorPanel now and saves the page
    // name; a name that matches nothing falls back to the main page's tab.
    if (storedPanel.isNotEmpty())
    {
        panelExtended->setVisible (false);
        panelUnderTheWood->setVisible (false);
        panelPreferences->setVisible (false);
        panelLibrarian->setVisible (false);

        Button* tab = showEditor_k.get();

        if (storedPanel == "UnderTheWood")   tab = showUnderTheWood_k.get();
        else if (storedPanel == "Extended")  tab = showExtended_k.get();
        else if (storedPanel == "Librarian") tab = showLibrarian_k.get();
        else if (storedPanel == "Setup")     tab = showSetup_k.get();

        tab->setToggleState (true, sendNotificationSync);
    }
    else
    {
        // The other pages stay visible behind; switchEditorPanel brings the main page to the
        // front, and being opaque it hides them.
        showEditor_k->setToggleState (true, sendNotificationSync);
    }

    // The selector gets the same dialogs as the editor, shared or owned.
    presetSelector = std::make_unique<PresetSelector> ("presetSelector_k", dialogs);
    addAndMakeVisible (presetSelector.get());

    // setSize runs resized(), which hides the old preset combo and arrows and places
    // presetSelector.
    setSize (880, 620);

    // The progress overlay belongs to the library page, lies over everything.
    auto* progress = new ProgressWindow (processor);
    // The library page owns the overlay, yet it is a child of the editor, so it can cover the
    // header as well as the pages.
    panelLibrarian->progressWindow.reset (progress);
    addChildComponent (progress);
    progress->setBounds (0, 0, 880, 620);
    progress->setAlwaysOnTop (true);
    progress->setVisible (false);

    // The presence pipe: failure only means the standalone cannot see us.
    // Its FIFOs are the user's own (mode 0600) before the framework opens
    // them. A plug-in scanner's view has none: the standalone app would give
    // way to it.
    if (const auto presencePipe = getPresencePipeName(); presencePipe.isNotEmpty() && ! processor->hostType.isPluginScanner()
         && RuntimeFolder::makeOwnFifo (presencePipe + "_in") && RuntimeFolder::makeOwnFifo (presencePipe + "_out"))
        createPipe (presencePipe, 50, false);

    // The standalone app gives way to a plug-in editor: it looks for their
    // pipe every 2 s. A plug-in connects its library to the instrument, over
    // its own ports or over the port-handler link alike.
    if (processor->isStandalone)
    {
        // The probe's callback runs pluginEditorReached when a look finds a plug-in editor; the
        // timer starts each look every 2000 ms.
        presenceProbe = std::make_unique<PresenceProbe> ([this] { pluginEditorReached(); });
        startTimer (presenceProbeTimer, 2000);
    }
    else if (processor->instanceIsActive && reachesInstrument())
        connectLibraryIfNotInSync();

    // Only the direct children of the three sound pages are bound; controls nested deeper, and
    // those of the library and setup pages, do not report to the editor.
    bindPage (panelMain.get());
    bindPage (panelUnderTheWood.get());
    bindPage (panelExtended.get());

    presetSelector->addChangeListener (this);
    presetSelector->label->addListener (this);

    for (auto* tab : { showSetup_k.get(), showLibrarian_k.get(), showEditor_k.get(), showUnderTheWood_k.get(), showExtended_k.get() })
        tab->setClickingTogglesState (true);

    // With shift held a knob uses 400 instead of 100, so the same change takes four times the
    // mouse travel.
    dragSensitivityNormal = 100;
    dragSensitivityFine = 4 * dragSensitivityNormal;

    // With the preference off, the header controls lose their tooltips; the pages keep theirs.
    setTooltipsActive (prefs.getBoolValue ("TooltipsActive", false));
    tooltips.setDelay (tooltipDelay = 500);

    presetSelectorLabel_l->addListener (this);
    categorySelectorLabel_l->addListener (this);

    // These four ignore the mouse, so a press falls through to the editor: over the category label
    // mouseDown opens the category menu, and the preset side is covered by presetSelector.
    for (Component* c : { (Component*) presetSelectorLabel_l.get(), (Component*) presetSelector_k.get(),
                          (Component*) categorySelectorLabel_l.get(), (Component*) categorySelector_k.get() })
        c->setInterceptsMouseClicks (false, false);

    // Set to true only while categoryChosen refreshes the selectors, so a refresh keeps the
    // category items and the chosen text.
    categoryChange = false;
    // Only the header's rows of the whole-window picture are ever painted.
    backgroundImage = PictureRows::decodeTop (BinaryData::extended_page_backmin_png,
                                              (size_t) BinaryData::extended_page_backmin_pngSize, headerHeight);

    // Cleared in the destructor before digitalFont, a member, is destroyed.
    categorySelector_k->setLookAndFeel (&digitalFont);
    // A process-wide default pointing at a member: the destructor resets it when it still points
    // here.
    LookAndFeel::setDefaultLookAndFeel (&defaultLookAndFeel);

    saveButton->setButtonText ({});
    saveAsButton->setButtonText ({});

    // From here on the processor reaches the editor from its threads.
    processor->addProcessorListener (this);
    // Counts open editors of this processor; the destructor takes it back down.
    ++processor->openEditors;

    // The host may hide this editor and show it again rather than ask for
    // a new one.
    if (! processor->isStandalone)
        shownWatcher = std::make_unique<ShownWatcher> (*this);

    // An inactive instance shows the warning and stops here: no poll timer starts, and nothing is
    // asked of the instrument.
    if (! processor->instanceIsActive)
    {
        setUiActive (false);
        return;
    }

    if (processor->hostType.isProTools())
        openProToolsPorts();

    // When the setup page opens first, its own timers ask for the globals (see switchEditorPanel),
    // so they are not asked twice.
    if (prefs.getValue ("currentPanel") != "Setup")
        processor->requestGlobal();

    // The standalone app's processor asked while it was made.
    if (! processor->isStandalone)
        processor->askInstrumentUnlessOwnSound();

    timer1Ticks = 0;
    // The poll starts at 50 ms; timerCallback moves it to 300 ms at the third tick and back to 50
    // ms at the fifth.
    startTimer (pollTimer, 50);

    // The once-a-second repaint is for FL Studio alone: elsewhere the timer
    // would only wake the app.
    if (processor->hostType.isFLStudio())
        startTimer (repaintTimer, 1000);

    if (processor->instanceIsActive)
        processor->panelSoundRequested = true;
    else
        setUiActive (false);
}

PluginAudioProcessorEditor::~PluginAudioProcessorEditor()
{
    EditorWindowHooks::editorGone (this);
    // Pending asynchronous callbacks are cancelled first, so none of them runs on an editor being
    // torn down.
    freePlaceCheck.cancelPendingUpdate();

    // A look under way ends here; its answer no longer reaches this editor.
    presenceProbe = nullptr;
    stopTimer (pollTimer);
    stopTimer (setupRecallTimer);

    shownWatcher = nullptr;

    // No other thread reaches the editor or a page from here on.
    processor->removeProcessorListener (this);
    --processor->openEditors;
    processor->editorNoLongerShown();
    // Either forwarder could otherwise run setUiActive or becomeActive on the editor after it is
    // gone.
    deactivationForwarder.cancelPendingUpdate();
    activationForwarder.cancelPendingUpdate();

    // Detached before digitalFont, a member, is destroyed.
    categorySelector_k->setLookAndFeel (nullptr);

    // Children are released here, while the look-and-feel members and the pipe connection still
    // exist.
    categorySelector_k = nullptr;
    categorySelectorLabel_l = nullptr;
    presetSelector_k = nullptr;
    presetSelectorLabel_l = nullptr;
    panelUnderTheWood = nullptr;
    panelExtended = nullptr;
    panelMain = nullptr;
    panelPreferences = nullptr;
    panelLibrarian = nullptr;
    popValue = nullptr;
    showSetup_k = nullptr;
    showLibrarian_k = nullptr;
    showEditor_k = nullptr;
    showUnderTheWood_k = nullptr;
    showExtended_k = nullptr;
    categoryIncrement_k = nullptr;
    categoryDecrement_k = nullptr;
    saveButton = nullptr;
    saveAsButton = nullptr;
    presetIncrement_k = nullptr;
    presetDecrement_k = nullptr;

    presetSelector = nullptr;
    warningWindow = nullptr;

    // Leave no process-wide default pointing at the member about to go.
    if (&LookAndFeel::getDefaultLookAndFeel() == &defaultLookAndFeel)
        LookAndFeel::setDefaultLookAndFeel (nullptr);

    // Closes the presence pipe once nothing else can use it.
    disconnect();
}

//==============================================================================
Component* PluginAudioProcessorEditor::getPage (int page) const noexcept
{
    // The index order is main, under the wood, extended, library, setup; getTab and pageNames use
    // the same order, while the stacking order of the pages differs.
    switch (page)
    {
        case 0: return panelMain.get();
        case 1: return panelUnderTheWood.get();
        case 2: return panelExtended.get();
        case 3: return panelLibrarian.get();
        case 4: return panelPreferences.get();
        default: return nullptr;
    }
}

Button* PluginAudioProcessorEditor::getTab (int page) const noexcept
{
    switch (page)
    {
        case 0: return showEditor_k.get();
        case 1: return showUnderTheWood_k.get();
        case 2: return showExtended_k.get();
        case 3: return showLibrarian_k.get();
        case 4: return showSetup_k.get();
        default: return nullptr;
    }
}

// Over a link the port-handler connection decides; with direct access one open port, input or
// output, is enough.
bool PluginAudioProcessorEditor::reachesInstrument() const
{
    if (processor->connectionMode != LinkMode::directAccess)
        return processor->portHandlerConnected;

    return processor->isMidiInputOpen() || processor->isMidiOutputOpen();
}

void PluginAudioProcessorEditor::connectLibraryIfNotInSync()
{
    // Asks the library page to connect only while its hardware bank is not in sync.
    if (panelLibrarian != nullptr && ! panelLibrarian->hardwareBank->bankInSync)
        panelLibrarian->connectToHardware();
}

// The remembered input is opened first; when both an input and an output are remembered, nothing
// more is done. Otherwise the port lists are searched for the instrument's name, and only the
// input is opened, the output merely having to exist.
void PluginAudioProcessorEditor::openProToolsPorts()
{
    auto& prefs = *processor->preferences;
    const auto savedInput = prefs.getValue ("DefaultMidiInput");
    const auto savedOutput = prefs.getValue ("DefaultMidiOutput");

    if (savedInput.isNotEmpty() && processor->openMidiIn (savedInput))
        connectLibraryIfNotInSync();

    if (savedInput.isNotEmpty() && savedOutput.isNotEmpty())
        return;

    String input;

    // The loop keeps overwriting, so the last input whose name matches wins.
    for (const auto& name : processor->midiInputNames)
        if (name.contains ("Orvo Dulox"))
            input = name;

    bool outputFound = false;

    for (const auto& name : processor->midiOutputNames)
        outputFound = outputFound || name.contains ("Orvo Dulox");

    // Needs both a matching input and a matching output; with either missing nothing is opened.
    if (input.isEmpty() || ! outputFound)
        return;

    if (processor->openMidiIn (input))
        connectLibraryIfNotInSync();

    // Shown without notification, so the setup page does not treat it as the user's choice.
    panelPreferences->getMidiInputCombo()->setText (input, dontSendNotification);
}

// Sliders, combos and buttons among the page's direct children report to this editor, which maps
// each one to its parameter by component name.
void PluginAudioProcessorEditor::bindPage (Component* page)
{
    for (auto* child : page->getChildren())
    {
        if (auto* slider = dynamic_cast<Slider*> (child))
            slider->addListener (this);
        else if (auto* box = dynamic_cast<ComboBox*> (child))
            box->addListener (this);
        else if (auto* button = dynamic_cast<Button*> (child))
            button->addListener (this);
    }
}

//==============================================================================
void PluginAudioProcessorEditor::paint (Graphics& g)
{
    // backgroundImage holds only headerHeight rows (see decodeTop in the constructor), so the
    // source rectangle must not go below them; the strip is stretched to the window's width.
    g.drawImage (backgroundImage, 0, 0, getWidth(), headerHeight, 0, 0, backgroundImage.getWidth(), headerHeight);
}

void PluginAudioProcessorEditor::paintOverChildren (Graphics&)
{
    // Each paint while the place is free queues an asynchronous attempt to take it; the painting
    // itself changes nothing.
    if (placeIsFreeForThis())
        freePlaceCheck.triggerAsyncUpdate();
}

void PluginAudioProcessorEditor::resized()
{
    // Any other width is forced back to 880 by 620; setSize calls resized() again, and that call
    // passes.
    if (getWidth() != 880)
    {
        setSize (880, 620);
        return;
    }

    // Hidden on every resize, with the arrows below, so only presetSelector shows in their place.
    presetSelector_k->setVisible (false);

    if (presetSelector != nullptr)
        presetSelector->setBounds (497, 38, 193, 20);

    presetIncrement_k->setVisible (false);
    presetDecrement_k->setVisible (false);
}

bool PluginAudioProcessorEditor::keyPressed (const KeyPress& key)
{
    // Keys go only to presetSelector; false lets the parent or host handle the rest.
    return presetSelector != nullptr && presetSelector->keyPressed (key);
}

//==============================================================================
void PluginAudioProcessorEditor::switchEditorPanel (int page)
{
    // The page being left is not hidden; the new one comes to the front and, being opaque, covers
    // the others.
    currentPanel = page;

    if (page >= 0 && page <= 2)
    {
        auto* sound = getPage (page);
        sound->setVisible (true);

        // Each page styles its children on demand here, when it is shown rather than when it is
        // made.
        if (page == 0)      panelMain->applyLookAndFeel();
        else if (page == 1) panelUnderTheWood->applyLookAndFeel();
        else                panelExtended->applyLookAndFeel();

        sound->toFront (false);
    }
    else if (page == 3)
    {
        panelLibrarian->applyLookAndFeel();
        panelLibrarian->setVisible (true);
        panelLibrarian->toFront (false);
        panelLibrarian->display();
    }
    else if (page == 4)
    {
        // Opening the setup page rescans the ports, reopens the remembered output if it is still
        // listed, and asks for the globals after 20 ms and the CV mapping after 250 ms through the
        // page's own timers.
        panelPreferences->setVisible (true);
        panelPreferences->applyLookAndFeel();
        panelPreferences->toFront (false);

        processor->rescanMidiPorts();
        const auto savedOutput = processor->preferences->getValue ("DefaultMidiOutput");

        if (processor->midiOutputNames.contains (savedOutput))
            processor->openMidiOut (savedOutput, false);

        panelPreferences->startTimer (PanelPreferences::globalsRequestTimer, 20);
        panelPreferences->startTimer (PanelPreferences::cvMappingRequestTimer, 250);

        // For that one host type, controller 123 (the MIDI all-notes-off message) follows 350 ms
        // later, through allNotesOffTimer.
        if (processor->hostType.isLogic())
            startTimer (allNotesOffTimer, 350);
    }

    // Only the sound pages have lamps; -1 makes getVisibleLamp return null. It is atomic because
    // the processor's threads read it.
    lampPage = page <= 2 ? page : -1;

    // Keeps the value pop-up above the page just brought to the front.
    popValue->toFront (false);
    // The next poll tick refreshes the new page's controls from the parameters.
    processor->uiNeedsRefresh = true;
}

//==============================================================================
MidiLed* PluginAudioProcessorEditor::getVisibleLamp (bool incoming) const
{
    // The pages live until the editor has stopped listening.
    switch (lampPage.load())
    {
        case 0:  return (incoming ? panelMain->incomingLed : panelMain->outgoingLed).get();
        case 1:  return (incoming ? panelUnderTheWood->incomingLed : panelUnderTheWood->outgoingLed).get();
        case 2:  return (incoming ? panelExtended->incomingLed : panelExtended->outgoingLed).get();
        default: return nullptr;
    }
}

void PluginAudioProcessorEditor::midiSentToInstrument()
{
    // Called from the processor's threads; nothing lights while the library or setup page is in
    // front.
    if (auto* lamp = getVisibleLamp (false))
        lamp->triggerLed();
}

void PluginAudioProcessorEditor::midiReceivedFromInstrument()
{
    if (auto* lamp = getVisibleLamp (true))
        lamp->triggerLed();
}

void PluginAudioProcessorEditor::midiPortsReopened (bool, bool)
{
    if (panelPreferences != nullptr)
    {
        // New port lists refill the setup menus, and the instrument is asked again for its globals
        // and CV mapping.
        panelPreferences->fillMidiPortCombos();
        panelPreferences->startTimer (PanelPreferences::globalsRequestTimer, 20);
        panelPreferences->startTimer (PanelPreferences::cvMappingRequestTimer, 250);
    }
}

void PluginAudioProcessorEditor::instanceDeactivated()
{
    // The place lost while this editor showed is not taken straight back by
    // painting it; lost while it was hidden (another editor took it), the
    // next showing is already the showing again after a hide. A host that
    // keeps editors hides its own window around this one, which the
    // framework never hears of, so the window is looked at now. Off the
    // message thread (a state restored on the host's thread) it cannot be.
    gaveUpWhileOpen = ! MessageManager::getInstance()->isThisTheMessageThread() || isShownNow();
    // Off the message thread this only queues the deactivation (see setUiActive).
    setUiActive (false);
}

void PluginAudioProcessorEditor::instanceActivated()
{
    // Off the message thread the activation waits for activationForwarder and runs later on the
    // message thread.
    if (MessageManager::getInstance()->isThisTheMessageThread())
        becomeActive();
    else
        activationForwarder.triggerAsyncUpdate();
}

void PluginAudioProcessorEditor::becomeActive()
{
    // The instance may have lost the place again between the trigger and this callback.
    if (! processor->instanceIsActive)
        return;

    // A deactivation still queued from before would otherwise undo this activation.
    deactivationForwarder.cancelPendingUpdate();
    gaveUpWhileOpen = false;
    applyUiActive (true);

    // What a new editor of an active instance asks for.
    if (processor->hostType.isProTools())
        openProToolsPorts();

    if (processor->preferences->getValue ("currentPanel") != "Setup")
        processor->requestGlobal();

    processor->askInstrumentUnlessOwnSound();
    processor->panelSoundRequested = true;

    if (reachesInstrument())
        connectLibraryIfNotInSync();

    processor->uiNeedsRefresh = true;
    repaint();
}

// Shown means every ancestor up to the top is visible and, for a window on the desktop, the peer
// checks below pass; without a peer the visibility chain alone decides.
bool PluginAudioProcessorEditor::isShownNow() const
{
    for (auto* c = static_cast<const Component*> (this); c != nullptr; c = c->getParentComponent())
        if (! c->isVisible())
            return false;

    // On the desktop, a minimised window is not shown; a window inside a
    // host's window shows only while the host's window does.
    if (auto* peer = getPeer())
        return ! peer->isMinimised() && WindowViewable::isViewable (*peer);

    return true;
}

void PluginAudioProcessorEditor::peerChanged()
{
    // A new window is reported to the hooks; a lost one only changes what lookIfShownAgain sees.
    if (getPeer() != nullptr)
        EditorWindowHooks::editorInHostWindow (this);

    lookIfShownAgain();
}

bool PluginAudioProcessorEditor::placeIsFreeForThis() const
{
    // Free for this editor means: a plug-in editor (shownWatcher exists only outside the
    // standalone), one that did not give the place up while showing, an inactive instance not
    // waiting for the instrument, and either no active instance (-1) or one that shows no editor.
    return shownWatcher != nullptr && ! gaveUpWhileOpen && ! processor->instanceIsActive
        && ! processor->isWaitingForInstrument()
        && (PluginAudioProcessor::getActiveInstanceId() == -1 || PluginAudioProcessor::placeHolderShowsNoEditor());
}

bool PluginAudioProcessorEditor::isShownToUser()
{
    // The standalone app has no shownWatcher, so its editor is never reported as shown here.
    return shownWatcher != nullptr && isShownNow();
}

void PluginAudioProcessorEditor::takeFreePlaceIfShown()
{
    // A hidden editor forgets that it gave up while open, so when shown again it may take the
    // place.
    if (! isShownNow())
    {
        gaveUpWhileOpen = false;
        return;
    }

    if (placeIsFreeForThis())
        processor->settleActivePlace();
}

void PluginAudioProcessorEditor::activePlaceFreed()
{
    // Deferred, so the check runs on the message thread after the current call.
    freePlaceCheck.triggerAsyncUpdate();
}

void PluginAudioProcessorEditor::lookIfShownAgain()
{
    // Only changes count: hidden to shown while inactive settles the place, shown to hidden tells
    // the processor; shown twice in a row does nothing.
    const bool shown = isShownNow();

    if (! shown)
        gaveUpWhileOpen = false;

    if (shown && ! shownBefore && ! processor->instanceIsActive)
        processor->settleActivePlace();
    else if (! shown && shownBefore)
        processor->editorNoLongerShown();

    shownBefore = shown;
}

//==============================================================================
void PluginAudioProcessorEditor::setUiActive (bool active)
{
    // On the message thread the change is applied at once.
    if (MessageManager::getInstance()->isThisTheMessageThread())
    {
        applyUiActive (active);
        return;
    }

    // A host restoring a state on another thread: the window changes later,
    // on the message thread. Only deactivation comes this way.
    if (! active)
        deactivationForwarder.triggerAsyncUpdate();
}

void PluginAudioProcessorEditor::applyUiActive (bool active)
{
    // Activating drops any warning and restarts the poll at 500 ms from tick 0; timerCallback then
    // shortens the period at ticks 3 and 5. Deactivating stops the poll and shows warning type 2.
    if (active)
    {
        warningWindow = nullptr;
        timer1Ticks = 0;
        startTimer (pollTimer, 500);
        return;
    }

    stopTimer (pollTimer);
    showWarning (2);
}

void PluginAudioProcessorEditor::showWarning (int type)
{
    // The old warning is destroyed before the new one is made, so at most one shows.
    warningWindow = nullptr;
    warningWindow = std::make_unique<WarningWindow> (this, type);
    addAndMakeVisible (warningWindow.get());
}

void PluginAudioProcessorEditor::warnAboutSync()
{
    showWarning (1);
}

// Turning tooltips on only shortens the delay; tooltips cleared before are not given back.
void PluginAudioProcessorEditor::setTooltipsActive (bool active)
{
    if (active)
    {
        tooltips.setDelay (tooltipDelay = 300);
        return;
    }

    for (auto* child : getChildren())
    {
        // The pages, the preset selector and the warning are skipped; only the header's own
        // controls lose their tooltips.
        if (child == presetSelector.get() || child == warningWindow.get() || getPage (0) == child || getPage (1) == child
            || getPage (2) == child || getPage (3) == child || getPage (4) == child)
            continue;

        if (auto* client = dynamic_cast<SettableTooltipClient*> (child))
            client->setTooltip ({});
    }
}

void PluginAudioProcessorEditor::mouseDown (const MouseEvent& e)
{
    const auto pos = e.getEventRelativeTo (this).getPosition();
    const auto r = categorySelectorLabel_l->getBounds();

    // The edges are excluded: only a press strictly inside the category label's bounds opens the
    // menu.
    if (! (pos.x > r.getX() && pos.x < r.getRight() && pos.y > r.getY() && pos.y < r.getBottom()))
        return;

    // A copy of the category combo's own menu, shown through dialogs and sized like the combo.
    auto menu = *categorySelector_k->getRootMenu();
    const auto options = PopupMenu::Options()
                             .withTargetComponent (categorySelector_k.get())
                             .withItemThatMustBeVisible (categorySelector_k->getSelectedId())
                             .withMinimumWidth (categorySelector_k->getWidth())
                             .withMaximumNumColumns (1)
                             .withStandardItemHeight (categorySelector_k->getHeight());

    Component::SafePointer<PluginAudioProcessorEditor> safe (this);
    dialogs->showMenu (menu, options, [safe] (int result)
    {
        // The editor may be gone when the menu closes; a result of 0 or less means the menu was
        // dismissed.
        if (safe == nullptr || result <= 0)
            return;

        // Picking the item already selected does nothing; otherwise the asynchronous notification
        // reaches comboBoxChanged and so categoryChosen.
        if (safe->categorySelector_k->getSelectedId() != result)
            safe->categorySelector_k->setSelectedId (result, sendNotificationAsync);
    });
}

//==============================================================================
// Control binding
//==============================================================================
int PluginAudioProcessorEditor::getParameterIndex (const Component* control) const
{
    // Controls are matched by component name; a negative result means the control stands for no
    // parameter.
    return processor->parametersManager.getParameterIDFromName (control->getName());
}

void PluginAudioProcessorEditor::setParameterFromEditor (int index, float hostValue)
{
    // The editor's own changes reach the instrument: only a change the
    // instrument made itself is held back, on the thread that passes it on.
    processor->setParameterNotifyingHost (index, hostValue);
}

void PluginAudioProcessorEditor::sliderValueChanged (Slider* slider)
{
    const int index = getParameterIndex (slider);

    if (index < 0)
        return;

    // Modifiers are read at every value change, so pressing shift mid-drag switches to fine
    // control at once.
    const auto mods = ModifierKeys::currentModifiers;

    if (mods.isAltDown())
    {
        const auto row = processor->parametersManager.getParameterTree().getChildWithProperty ("ID", String (index));
        const float def = processor->parametersManager.getDefaultValue (index);
        // Alt resets to the default. A "float" row's default is scaled by 1 / 16383: a default of
        // 8192 gives a slider value of about 0.50003. The asynchronous notification sends the
        // default on a later call; this call still sends the current value.
        const double target = row["Type"].toString() == "float" ? def / 16383.0 : (double) def;
        slider->setValue (target, sendNotificationAsync);
    }

    slider->setMouseDragSensitivity (mods.isShiftDown() ? dragSensitivityFine : dragSensitivityNormal);

    // Ctrl lets the current drag go past the screen edge without the mouse stopping.
    if (mods.isCtrlDown())
        if (auto* source = Desktop::getInstance().getDraggingMouseSource (0))
            source->enableUnboundedMouseMovement (true, false);

    const float hostValue = processor->parametersManager.convertTo01 (index, (float) slider->getValue());

    processor->setParameterNotifyingHost (index, hostValue);

    static const int lfoRate = 26, lfoClockDivider = 27, lfoMidiSync = 28;

    // While LFO MIDI sync is exactly 1, a rate change is copied to the clock divider as the same
    // normalised value.
    if (index == lfoRate && processor->getParameter (lfoMidiSync) == 1.0f)
        processor->setParameterNotifyingHost (lfoClockDivider, processor->getParameter (lfoRate));
}

void PluginAudioProcessorEditor::sliderDragStarted (Slider* slider)
{
    // Set before the value is sent, so isChangeInProgress holds the standalone probe off during
    // the drag.
    knobDrag = true;
    sliderValueChanged (slider);

    const int index = getParameterIndex (slider);

    if (index >= 0)
        processor->beginParameterChangeGesture (index);
}

void PluginAudioProcessorEditor::sliderDragEnded (Slider* slider)
{
    knobDrag = false;
    const int index = getParameterIndex (slider);

    if (index >= 0)
        processor->endParameterChangeGesture (index);

    // Velocity mode ends with every drag.
    slider->setVelocityBasedMode (false);
}

void PluginAudioProcessorEditor::comboBoxChanged (ComboBox* box)
{
    // The category selector is no parameter; its choice is handled by categoryChosen.
    if (box == categorySelector_k.get())
    {
        categoryChosen();
        return;
    }

    const int index = getParameterIndex (box);

    // An empty selection is no value: nothing is sent for it.
    if (index < 0 || box->getSelectedId() <= 0)
        return;

    // Item ids are one above the value: id 3 sends parameter value 2, normalised.
    setParameterFromEditor (index, processor->parametersManager.convertTo01 (index, (float) (box->getSelectedId() - 1)));
}

void PluginAudioProcessorEditor::buttonClicked (Button* button)
{
    // Only a tab whose toggle is now on switches the page; the tab's page name is stored and saved
    // right away.
    for (int page = 0; page < 5; ++page)
    {
        if (button == getTab (page))
        {
            if (button->getToggleState())
                switchEditorPanel (page);

            processor->preferences->setValue ("currentPanel", pageNames[page]);
            processor->preferences->saveIfNeeded();
            return;
        }
    }

    // The up arrow goes one item up the list, the down arrow one item down.
    if (button == categoryIncrement_k.get()) { stepCategory (-1); return; }
    if (button == categoryDecrement_k.get()) { stepCategory (1); return; }
    if (button == saveButton.get())          { saveToSlot(); return; }
    if (button == saveAsButton.get())        { saveAs(); return; }

    // Any other button is a parameter switch: on sends 1, off 0, inside a gesture so the host
    // records one change.
    const int index = getParameterIndex (button);

    if (index < 0)
        return;

    processor->beginParameterChangeGesture (index);
    setParameterFromEditor (index, processor->parametersManager.convertTo01 (index, button->getToggleState() ? 1.0f : 0.0f));
    processor->endParameterChangeGesture (index);
}

void PluginAudioProcessorEditor::updateParametersFromFilter()
{
    bool hovered = false;

    // Only the sound pages are refreshed; values are set without notification, so nothing is sent
    // back to the processor.
    if (currentPanel >= 0 && currentPanel <= 2)
    {
        auto* page = getPage (currentPanel);
        auto& params = processor->parametersManager;
        const auto knobBehaviour = processor->preferences->getValue ("KnobBehavior");

        for (auto* child : page->getChildren())
        {
            if (auto* slider = dynamic_cast<Slider*> (child))
            {
                const int index = getParameterIndex (slider);

                if (index >= 0)
                    slider->setValue (params.convertFrom01 (index, processor->getParameter (index)), dontSendNotification);

                if (slider->isMouseOver (false))
                {
                    // A proxy knob of the main page shows the value it stands for.
                    int shown = index;

                    // The proxy knobs have no parameter of their own, so the pop-up shows the
                    // parameter they stand for.
                    if (shown < 0 && page == panelMain.get())
                    {
                        if (slider == panelMain->filterEnvelopeProxy.get())
                            shown = getParameterIndex (panelMain->filterProxyTarget());
                        else if (slider == panelMain->volumeEnvelopeProxy.get())
                            shown = getParameterIndex (panelMain->volumeProxyTarget());
                    }

                    popValue->setText (shown >= 0 ? processor->getParameterText (shown) : String(), dontSendNotification);
                    popValue->setTopLeftPosition (slider->getX(), slider->getBottom());
                    popValue->setVisible (true);
                    hovered = true;
                }

                const auto style = slider->getSliderStyle();

                // Rotary knobs follow the KnobBehavior preference on every refresh; any other
                // value leaves their style as it is.
                if (style == Slider::Rotary || style == Slider::RotaryHorizontalDrag || style == Slider::RotaryVerticalDrag)
                {
                    if (knobBehaviour == "Rotary")          slider->setSliderStyle (Slider::Rotary);
                    else if (knobBehaviour == "Vertical")   slider->setSliderStyle (Slider::RotaryVerticalDrag);
                    else if (knobBehaviour == "Horizontal") slider->setSliderStyle (Slider::RotaryHorizontalDrag);
                }
            }
            else if (auto* button = dynamic_cast<Button*> (child))
            {
                const int index = getParameterIndex (button);

                if (index >= 0)
                {
                    const float r = params.convertFrom01 (index, processor->getParameter (index));
                    // Rounds half away from zero: 0.5 gives 1 (on), 0.4 gives 0 (off), -0.6 gives
                    // -1 (on).
                    const int rounded = r >= 0.0f ? (int) (r + 0.5f) : (int) (r - 0.5f);
                    button->setToggleState (rounded != 0, dontSendNotification);
                }
            }
            else if (auto* box = dynamic_cast<ComboBox*> (child))
            {
                const int index = getParameterIndex (box);

                if (index >= 0)
                    box->setSelectedId ((int) (params.convertFrom01 (index, processor->getParameter (index)) + 1.0f), dontSendNotification);
            }
        }

        if (currentPanel == 0)
            refreshMainPageProxies();
    }

    // The pop-up hides when no knob is hovered and whenever the library or setup page is in front.
    if (! hovered)
        popValue->setVisible (false);
}

void PluginAudioProcessorEditor::refreshMainPageProxies()
{
    // The main page's two proxy knobs stand for the hidden decay or release
    // knobs: release when the "Release" switch is on and the instrument keeps
    // decay and release apart.
    const bool useRelease = panelMain->Release->getToggleState()
                         && processor->preferences->getIntValue ("RELEASE_MODE", 0) == 1;

    panelMain->filterEnvelopeProxy->setValue ((useRelease ? panelMain->FilterEGRelease : panelMain->FilterEGDecay)->getValue(),
                                              dontSendNotification);
    panelMain->volumeEnvelopeProxy->setValue ((useRelease ? panelMain->VolumeEGRelease : panelMain->VolumeEGDecay)->getValue(),
                                              dontSendNotification);
}

//==============================================================================
// Timers
//==============================================================================
void PluginAudioProcessorEditor::timerCallback (int timerID)
{
    switch (timerID)
    {
        case pollTimer:
        {
            ++timer1Ticks;

            // Ticks count from 0 at each poll start. Started by applyUiActive at 500 ms, ticks 1
            // to 3 come at 1.5 s, ticks 4 and 5 at 300 ms, then every 50 ms, so tick 30 falls at
            // about 3.35 s. On tick 30 the refresh below is skipped, and the flag waits for the
            // next tick.
            if (timer1Ticks == 3)
            {
                startTimer (pollTimer, 300);
                updateCategoryAndPresetSelectors();
            }
            else if (timer1Ticks == 30)
            {
                // Over the link the program holds the ports: an instance
                // without a link (another one holds it) says so too.
                const bool portsOpen = processor->connectionMode != LinkMode::directAccess
                                           ? processor->portHandlerConnected.load()
                                           : processor->isMidiInputOpen() && processor->isMidiOutputOpen();
                const bool warningsOn = processor->preferences->getBoolValue ("MidiPortWarnings", true);

                // Warns only once per poll start, and only with the ports closed, warnings on and
                // no answer yet from the hardware.
                if (! portsOpen && warningsOn && ! panelLibrarian->hardwareAnswered)
                    showWarning (0);
            }
            else if (timer1Ticks == 5)
            {
                startTimer (pollTimer, 50);
            }
            else if (timer1Ticks > 8 && processor->uiNeedsRefresh.exchange (false))
            {
                updateParametersFromFilter();
                // Runs on at 50 ms from then; each tick updates the selectors only while the
                // library page asks for it.
                startTimer (selectorTimer, 50);
            }

            // The recall waits on its own 10 ms timer, which keeps running until the setup page is
            // visible.
            if (processor->setupPageNeedsRecall.exchange (false))
                startTimer (setupRecallTimer, 10);

            break;
        }

        case setupRecallTimer:
            // A port warning (type 0) is hidden once a setup recall is due.
            if (warningWindow != nullptr && warningWindow->isVisible() && warningWindow->warningType == 0)
                warningWindow->setVisible (false);

            if (panelPreferences != nullptr && panelPreferences->isVisible())
            {
                panelPreferences->recallSettingsFromPrefs();
                stopTimer (setupRecallTimer);
            }
            break;

        case presenceProbeTimer:
            // No look starts while a knob is dragged or a parameter is being automated.
            if (presenceProbe == nullptr || isChangeInProgress())
                break;

            // This editor's own pipe closes first, so the app never finds
            // itself. The look runs off the message thread.
            disconnect();
            presenceProbe->look (getPresencePipeName());
            break;

        case selectorTimer:
            if (panelLibrarian->refreshSelectors)
                updateCategoryAndPresetSelectors();
            break;

        case saveTimer:
            saveTick();
            break;

        case repaintTimer:
            // The timer starts only for that host, and the check is made again on every tick.
            if (processor->hostType.isFLStudio())
                repaint();
            break;

        case allNotesOffTimer:
            stopTimer (allNotesOffTimer);
            // Controller 123, the MIDI all-notes-off message, sent once.
            processor->createCCMidiMessage (123, 127);
            break;

        default:
            break;
    }
}

bool PluginAudioProcessorEditor::isChangeInProgress() const
{
    // A parameter automated last, or a knob drag under way, counts as a change.
    return (processor->automationTimers != nullptr && processor->automationTimers->getLastAutomatedParam() != -1) || knobDrag;
}

void PluginAudioProcessorEditor::pluginEditorReached()
{
    // A drag or a change that began while the probe looked keeps the app;
    // the next tick looks again.
    if (isChangeInProgress() || ! isTimerRunning (presenceProbeTimer))
        return;

    // Stopped first, so only one message shows; OK quits the app.
    stopTimer (presenceProbeTimer);
    dialogs->showMessage (MessageBoxOptions()
                              .withIconType (MessageBoxIconType::WarningIcon)
                              .withTitle ("Warning : Orvo Dulox")
                              .withMessage ("Editor Plug-in has been loaded,\n The Standalone will now quit.")
                              .withButton ("OK"),
                          [] (int) { JUCEApplicationBase::quit(); });
}

//==============================================================================
// Selectors, saving and renaming
//==============================================================================
void PluginAudioProcessorEditor::updateCategoryAndPresetSelectors()
{
    updateCategoryAndPresetSelectorsV1();
}

StringArray PluginAudioProcessorEditor::readCategoryNames() const
{
    StringArray names;

    // A category's number is its position among the file's children, so the names are read in that
    // order.
    if (auto xml = PresetCategories::readFile (processor->presetCategoriesFile))
        for (auto* child : xml->getChildIterator())
            names.add (child->getStringAttribute ("Name"));

    return names;
}

String PluginAudioProcessorEditor::categoryName (const StringArray& names, const SysexReader& preset) const
{
    // A number outside the list gives an empty name, which is not offered as a category.
    return names[preset.getPresetCategory()];
}

void PluginAudioProcessorEditor::updateCategoryAndPresetSelectorsV1()
{
    auto& library = *panelLibrarian;
    auto t = categorySelector_k->getText();
    auto names = readCategoryNames();
    const auto sound = processor->copyPanelSound();

    // Unless "ALL" is shown or a category is being chosen, the edit buffer's category replaces the
    // text.
    if (t != "ALL" && ! categoryChange)
        t = categoryName (names, sound);

    presetSelector->clear();

    if (! categoryChange)
        categorySelector_k->clear (dontSendNotification);

    const auto folderPath = processor->preferences->getValue ("PresetSelectorFolder");
    // A relative or empty path gives no folder, and then the list below is not rebuilt.
    const File folder = File::isAbsolutePath (folderPath) ? File (folderPath) : File();
    processor->setPresetSelectorFolder (folder);

    if (folder != File() && folder.isDirectory())
    {
        auto files = folder.findChildFiles (File::findFiles, false, "*.syx");
        FileSorter sorter;
        files.sort (sorter);

        // The preset list is rebuilt only for a valid folder; otherwise the earlier list stays.
        processor->selectorPresets.clear();
        StringArray usedCategories;

        for (const auto& f : files)
        {
            if (! isSelectorPresetFile (f))
                continue;

            auto* preset = processor->selectorPresets.add (new SysexReader (f));
            usedCategories.addIfNotAlreadyThere (categoryName (names, *preset));
        }

        if (! categoryChange)
        {
            // "ALL" is always id 1 and category i has id i + 2; empty names are skipped, so ids
            // can have gaps.
            categorySelector_k->addItem ("ALL", 1);

            for (int i = 0; i < usedCategories.size(); ++i)
                if (usedCategories[i].isNotEmpty())
                    categorySelector_k->addItem (usedCategories[i], i + 2);
        }

        for (int i = 0; i < processor->selectorPresets.size(); ++i)
        {
            auto* preset = processor->selectorPresets[i];

            // With no loaded file the category falls back to "ALL", so every preset gets listed.
            if (library.currentPresetFile.exists())
            {
                selectedCategoryText = t;
            }
            else
            {
                categorySelector_k->setText ("ALL", dontSendNotification);
                selectedCategoryText = categorySelector_k->getText();
            }

            // With "ALL", or with the preset's category name equal to the chosen one, the preset
            // is listed under id i + 1, its index in selectorPresets plus one, which presetChosen
            // relies on.
            if (categoryName (names, *preset) == selectedCategoryText || selectedCategoryText == "ALL")
            {
                const auto name = preset->getPresetName();
                presetSelector->addItem (name.isNotEmpty() ? name : "(no name)", i + 1,
                                         preset->getFile() == library.currentPresetFile);
            }
        }

        // Makes the block below set the shown texts after a rebuild.
        library.refreshSelectors = true;
    }

    if (library.refreshSelectors)
    {
        names = readCategoryNames();
        const auto editName = sound.getPresetName();
        // The selector shows the edit buffer's name, not the name of a listed item.
        presetSelector->setText (editName.isNotEmpty() ? editName : "(no name)", dontSendNotification);

        if (library.currentPresetFile.exists())
        {
            const SysexReader p (library.currentPresetFile);

            // While a category is being chosen, or with "ALL", the shown category stays as the
            // user left it.
            if (categoryChange || t == "ALL")
            {
                categorySelector_k->setText (t, dontSendNotification);
            }
            else
            {
                categorySelector_k->setText (categoryName (names, p), dontSendNotification);
                selectedCategoryText = categorySelector_k->getText();
            }
        }
        else if (! categoryChange && categorySelector_k->getText() != "ALL")
        {
            categorySelector_k->setText (categoryName (names, sound), dontSendNotification);
            selectedCategoryText = categorySelector_k->getText();
        }

        library.refreshSelectors = false;
    }
}

void PluginAudioProcessorEditor::categoryChosen()
{
    auto& library = *panelLibrarian;
    auto root = PresetCategories::readFile (processor->presetCategoriesFile);
    selectedCategoryText = categorySelector_k->getText();

    StringArray names;
    bool namesRead = false;

    // With no loaded file, picking a category loads and sends the first listed preset in that
    // category, in list order.
    if (! library.currentPresetFile.exists())
    {
        names = readCategoryNames();
        namesRead = true;

        for (auto* preset : processor->selectorPresets)
        {
            if (categoryName (names, *preset) == selectedCategoryText)
            {
                // A file damaged since the list was made is reported, not sent.
                if (! isReadablePresetFile (preset->getFile()))
                {
                    presetSelector->setText ("(cannot read " + preset->getFile().getFileName() + ")", dontSendNotification);
                    break;
                }

                processor->loadPreset (preset->getFile(), false);
                processor->sendToPanelSound (*preset);
                break;
            }
        }

        library.refreshSelectors = true;
    }

    bool found = false;
    const int category = processor->copyPanelSound().getPresetCategory();

    if (root != nullptr && root->getChildElement (category) != nullptr)
    {
        const auto entry = namesRead ? names[category] : String();

        for (int i = 0; i < categorySelector_k->getNumItems(); ++i)
            found = found || categorySelector_k->getItemText (i) == entry;
    }

    // When the edit buffer's category is not among the items and "ALL" is not shown, the library
    // table is reloaded and the selectors are marked for refresh.
    if (! found && categorySelector_k->getText() != "ALL")
    {
        library.presetsDisplay->reload();
        library.refreshSelectors = true;
    }

    // categoryChange stays true only for this refresh, which keeps the category items and text.
    categoryChange = true;
    updateCategoryAndPresetSelectors();
    categoryChange = false;
}

void PluginAudioProcessorEditor::stepCategory (int delta)
{
    const int count = categorySelector_k->getNumItems();

    if (count == 0)
        return;

    const int current = categorySelector_k->getSelectedItemIndex();
    // Clamped to the ends: with 4 items, index 0 and delta -1 stays 0, and nothing selected goes
    // to 0. The notification is asynchronous, so comboBoxChanged runs later.
    const int next = current < 0 ? 0 : jlimit (0, count - 1, current + delta);
    categorySelector_k->setSelectedItemIndex (next, sendNotificationAsync);
}

void PluginAudioProcessorEditor::changeListenerCallback (ChangeBroadcaster* source)
{
    if (source == presetSelector.get())
        presetChosen();
}

void PluginAudioProcessorEditor::presetChosen()
{
    auto& library = *panelLibrarian;
    auto& bank = *library.hardwareBank;
    const int chosen = presetSelector->chosenId;
    // Ids are indices plus one; an id outside the list gives null.
    auto* preset = processor->selectorPresets[chosen - 1];

    if (processor->getPresetSelectorFolder() == bank.bankFolder)
    {
        // The instrument goes to the slot the chosen file stands for, which
        // is not its place in the list when the folder lacks some slots.
        const int slot = preset != nullptr ? BankImage::slotNumberOf (preset->getFile()) : -1;

        // A file whose name gives no slot sends nothing.
        if (slot < 0)
            return;

        bank.loadHardwarePreset (slot);
        bank.sendProgramChange (slot);
        processor->loadPreset (preset->getFile(), false);
        // followSlotDumps is set only for slot 0, and the processor's timer follows up 500 ms
        // later.
        processor->followSlotDumps = slot < 1;
        processor->startTimer (PluginAudioProcessor::followSlotDumpsTimer, 500);
        return;
    }

    auto& table = *library.presetsDisplay;
    const bool tableShowsSelectorFolder = table.currentFolder.exists() && table.currentFolder == processor->getPresetSelectorFolder();
    // The table marks a row only when it shows the selector's folder.
    library.setRowActive (-1, tableShowsSelectorFolder ? chosen : -1);

    if (preset == nullptr)
        return;

    // A file that is gone or damaged since the list was made is reported and
    // nothing is sent.
    if (! isReadablePresetFile (preset->getFile()))
    {
        presetSelector->setText ("(cannot read " + preset->getFile().getFileName() + ")", dontSendNotification);
        return;
    }

    library.sendToPanelSound (preset->getFile());
    processor->loadPreset (preset->getFile(), false);

    if (! tableShowsSelectorFolder)
        return;

    // The row is found by full path, then selected and scrolled into view.
    const int row = table.findRowForPath (preset->getFile().getFullPathName());

    if (row >= 0)
    {
        table.table.selectRow (row, false, true);
        table.table.scrollToEnsureRowIsOnscreen (row);
    }
}

void PluginAudioProcessorEditor::saveToSlot()
{
    // A save already running ignores further presses.
    if (isTimerRunning (saveTimer))
        return;

    const int slot = panelLibrarian->hardwareBank->activeRow;

    // With no slot and no file there is nowhere to save to: the sound gets
    // a file of its own.
    if (slot < 0 && ! panelLibrarian->currentPresetFile.existsAsFile())
    {
        saveAs();
        return;
    }

    if (slot < 0)
    {
        // With only a file, the edit buffer is asked for, and the first tick writes it to that
        // file.
        processor->requestPanelSound();
    }
    else
    {
        // The instrument's slot takes the edit buffer, and so will its file;
        // the slot's mark goes once the file holds it (saveTick).
        processor->savePanelSoundToSlot (slot);
    }

    saveTicks = 0;
    showWarning (3);
    // Warning type 3 shows while the save ticks every 150 ms.
    startTimer (saveTimer, 150);
}

void PluginAudioProcessorEditor::saveTick()
{
    // Tick 0 asks the slot for its sound back, or writes the loaded file; tick 1 writes the slot's
    // file from the edit buffer, giving the instrument 150 ms to answer; tick 2 stops and closes
    // the warning.
    const int n = saveTicks++;
    auto& library = *panelLibrarian;
    auto& bank = *library.hardwareBank;
    const int slot = bank.activeRow;

    if (n == 0)
    {
        if (slot >= 0)
        {
            processor->requestPreset (slot);
        }
        else
        {
            const File file = library.currentPresetFile;

            if (file.existsAsFile())
                if (auto written = processor->copyPanelSound().writePresetFile (file); written.failed())
                    tellSaveFailed ("Couldn't save the preset \"" + file.getFullPathName() + "\": " + written.getErrorMessage() + ".\n"
                                      "The file keeps the preset it held. Please "
                                      + (written.getErrorMessage() == SafeFile::describeError (ENOSPC) ? "free some disk space, or " : "")
                                      + "use SAVE AS to choose another folder.");

            library.presetsDisplay->reload();
        }
    }
    else if (n == 1)
    {
        // The slot's own file, whatever other slots the folder lacks.
        if (isPositiveAndBelow (slot, BankImage::numSlots))
        {
            const auto file = bank.bankFolder.getChildFile (BankImage::slotFileName (slot));

            if (auto written = processor->copyPanelSound().writePresetFile (file); written.wasOk())
            {
                // A written file clears the slot's modified mark.
                bank.rowModified.set (slot, false);
            }
            else
            {
                // The instrument's slot has the new sound, its file the one
                // before: the slot is marked as differing, and the user told.
                bank.rowModified.set (slot, true);
                bank.bankInSync = false;
                // Three digits with leading zeros: slot 7 is "007".
                const auto number = String (slot).paddedLeft ('0', 3);
                tellSaveFailed ("The Dulox's slot " + number + " holds the new sound, but its file \"" + file.getFullPathName()
                                  + "\" could not be saved: " + written.getErrorMessage() + ".\n"
                                  "The file keeps the preset it held, and slot " + number + " is marked as differing from the Dulox.");
            }

            bank.reloadFolder();
        }
    }
    else
    {
        stopTimer (saveTimer);

        if (warningWindow != nullptr)
            warningWindow->setVisible (false);

        warningWindow = nullptr;
    }

    processor->uiNeedsRefresh = true;
}

void PluginAudioProcessorEditor::tellSaveFailed (const String& text)
{
    dialogs->showMessage (MessageBoxOptions()
                              .withIconType (MessageBoxIconType::WarningIcon)
                              .withTitle ("Error : Orvo Dulox")
                              .withMessage (text)
                              .withButton ("OK")
                              .withAssociatedComponent (this),
                          nullptr);
}

void PluginAudioProcessorEditor::saveAs()
{
    // The edit buffer is asked for before the dialog, which answers later.
    processor->requestPanelSound();

    File folder (processor->preferences->getValue ("CurrentWorkingDirectory"));

    // The remembered working folder is used only when it is an absolute path that exists;
    // otherwise the library's "User" folder is.
    if (! File::isAbsolutePath (processor->preferences->getValue ("CurrentWorkingDirectory")) || ! folder.exists())
        folder = processor->presetsLibraryFolder.getChildFile ("User");

    auto name = processor->copyPanelSound().getPresetName();

    if (name.isEmpty())
        name = "Untitled";

    // '|' becomes '!' in the suggested name.
    name = name.replaceCharacter ('|', '!');

    Component::SafePointer<PluginAudioProcessorEditor> safe (this);
    Dialogs::FileRequest request;
    request.title = "Save preset as ";
    request.initialLocation = folder.getChildFile (name);
    request.patterns = "*.syx";
    request.flags = FileBrowserComponent::saveMode | FileBrowserComponent::canSelectFiles
                  | FileBrowserComponent::warnAboutOverwriting;

    dialogs->chooseFile (request, [safe] (const Array<File>& chosen)
    {
        if (safe == nullptr)
            return;

        // An empty or default file means the dialog was cancelled; the table is reloaded.
        if (! chosen.isEmpty() && chosen.getFirst() != File())
            safe->saveAsConfirmed (chosen.getFirst());
        else
            safe->panelLibrarian->presetsDisplay->reload();
    });
}

void PluginAudioProcessorEditor::saveAsConfirmed (const File& chosen)
{
    const auto legalName = OrvoConverters::createLegalPresetName (chosen.getFileNameWithoutExtension());
    const auto target = chosen.getParentDirectory().getChildFile (legalName + ".syx");

    // What is written is what the user confirmed: a different name, or a file
    // that is already there, is put to the user again.
    const bool sameFile = target == chosen;

    // Only a file whose name is already legal and does not exist yet is written without asking.
    if (sameFile && ! target.exists())
    {
        writeSaveAs (chosen, target);
        return;
    }

    String question;

    if (! sameFile)
        question << "The preset will be saved as \"" << target.getFileName() << "\".";

    if (target.exists())
        question << (question.isEmpty() ? "" : "\n") << "\"" << target.getFileName() << "\" already exists. Replace it?";

    Component::SafePointer<PluginAudioProcessorEditor> safe (this);
    dialogs->showMessage (MessageBoxOptions()
                              .withIconType (MessageBoxIconType::QuestionIcon)
                              .withTitle ("Save preset as ")
                              .withMessage (question)
                              .withButton ("OK")
                              .withButton ("Cancel")
                              .withAssociatedComponent (this),
                          [safe, chosen, target] (int button)
    {
        if (safe == nullptr)
            return;

        // Result 1 is taken as OK; anything else cancels and reloads the table.
        if (button == 1)
            safe->writeSaveAs (chosen, target);
        else
            safe->panelLibrarian->presetsDisplay->reload();
    });
}

void PluginAudioProcessorEditor::writeSaveAs (const File& chosen, const File& target)
{
    auto& library = *panelLibrarian;

    auto sound = processor->copyPanelSound();
    // The preset inside the file takes the file's name.
    sound.setPresetName (target.getFileNameWithoutExtension());

    // A file that cannot be written (no folder, a full disk, no permission)
    // changes nothing: the working folder stays, nothing goes to the
    // instrument, and the user is told.
    if (auto written = sound.writePresetFile (target); written.failed())
    {
        dialogs->showMessage (MessageBoxOptions()
                                  .withIconType (MessageBoxIconType::WarningIcon)
                                  .withTitle ("Error : Orvo Dulox")
                                  .withMessage ("Couldn't save the preset as \"" + target.getFullPathName() + "\": "
                                                + written.getErrorMessage() + ".\nPlease choose another folder"
                                                + (written.getErrorMessage() == SafeFile::describeError (ENOSPC) ? " or free some disk space." : "."))
                                  .withButton ("OK")
                                  .withAssociatedComponent (this),
                              nullptr);
        library.presetsDisplay->reload();
        return;
    }

    // Reached only after a good write: the folder is remembered, and the renamed sound is sent to
    // the instrument and loaded.
    processor->preferences->setValue ("CurrentWorkingDirectory", chosen.getParentDirectory().getFullPathName());
    processor->renamePanelSound (sound.getPresetName());

    library.sendToPanelSound (sound);
    processor->loadPreset (target, false);
    library.setRowActive (-1, library.presetsDisplay->activeRow);
    library.presetsDisplay->reload();
}

void PluginAudioProcessorEditor::labelTextChanged (Label* label)
{
    // Only the preset selector's own label renames the preset.
    if (presetSelector != nullptr && label == presetSelector->label.get())
        renamePreset (label->getText());
}

void PluginAudioProcessorEditor::renamePreset (const String& name)
{
    auto& library = *panelLibrarian;
    auto& bank = *library.hardwareBank;
    const File loaded = library.currentPresetFile;

    // The edit buffer is renamed under its lock; files are written from the
    // renamed copy.
    if (loaded.exists())
    {
        // A loaded file in the hardware bank's folder with an active slot: the slot's file takes
        // the legal name, the slot is marked modified, and the bank syncs.
        if (processor->getPresetSelectorFolder() == bank.bankFolder && bank.activeRow >= 0)
        {
            // The active slot's own file, whatever other slots the folder lacks.
            const int s = bank.activeRow;
            const auto legalName = OrvoConverters::createLegalPresetName (name);
            const auto renamed = processor->renamePanelSound (legalName.isNotEmpty() ? legalName : name);
            const auto slotFile = bank.bankFolder.getChildFile (BankImage::slotFileName (s));

            // The slot file is rewritten only with a non-empty legal name and a readable file; it
            // takes the renamed buffer when it is the loaded file, and otherwise its own preset
            // with the new name.
            if (legalName.isNotEmpty() && isReadablePresetFile (slotFile))
            {
                SysexReader slotPreset (slotFile == loaded ? renamed : SysexReader (slotFile));
                slotPreset.setPresetName (legalName);
                slotPreset.writePresetToFile (slotFile);
            }

            bank.setRowModified (s, true);
            bank.panelLibrarianAutoSync();
            bank.reloadFolder();
        }
        else
        {
            // Any other loaded file gets the renamed sound written into it, is loaded again and is
            // sent to the instrument.
            const auto renamed = processor->renamePanelSound (name);
            auto toWrite = renamed;
            toWrite.writePresetToFile (loaded);
            processor->loadPreset (loaded, false);
            library.sendToPanelSound (renamed);
            library.setRowActive (-1, library.presetsDisplay->activeRow);
        }
    }
    else
    {
        // With no loaded file, the rename lives only in the edit buffer and the instrument.
        const auto renamed = processor->renamePanelSound (name);
        processor->loadPreset (renamed, false);
        library.sendToPanelSound (renamed);
    }

    bank.reloadFolder();
    library.presetsDisplay->reload();
}

//==============================================================================
AudioProcessorEditor* createEditorForProcessor (PluginAudioProcessor& processor)
{
    // The processor's editor entry point; the framework takes ownership of the new editor.
    return new PluginAudioProcessorEditor (&processor);
}
