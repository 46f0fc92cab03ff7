/*
 * Builds and runs the instrument's preferences page. It has fixed controls for MIDI ports, CV
 * input mappings and editor options, plus one combo box for each ComboBox row of the embedded
 * preferences table, placed according to that row's field. Choices go out through comboBoxChanged
 * and buttonClicked: these send sysex through the processor, store editor settings in the shared
 * preferences object, and start one-shot timers that ask the hardware for its globals or CV
 * mapping a little later. recallSettingsFromPrefs copies stored values and the processor's CV
 * mapping names into the controls without notification, and does nothing while the guard timer
 * runs after a user change. Images are decoded at the first paint, and applyLookAndFeel restyles
 * the children once.
 */
#include "PanelPreferences.h"
#include "PictureCache.h"
#include "DuloxSysex.h"
#include "PluginProcessor.h"
#include "PanelLibrarian.h"
#include "PluginAudioProcessorEditor.h"
#include "NumSlider.h"
#include "PreferencesComboboxe.h"
#include "TableText.h"
#include "BinaryData.h"

using namespace juce;

// Text colour for the page's combos. setPortColour swaps it for red on an unusable port, and
// applyLookAndFeel keeps that red.
const Colour PanelPreferences::textColour (200, 150, 50);

namespace
{
    // The sound parameters the instrument's CV inputs can drive: descriptions
    // of rows of the parameter table ("Default" leaves the input to the
    // instrument's own choice). The third input takes switches only.
    const char* const cvTargetsAll[] = {
        "Default", "Volume EG Attack", "Volume EG Decay", "Volume EG Sustain", "Volume EG Release",
        "Filter EG Attack", "Filter EG Decay", "Filter EG Sustain", "Filter EG Release", "VCO 1 Level",
        "VCO 2 Level", "VCO 1 Waveform", "VCO 2 Waveform", "VCO2 Frequency", "VCO2 Beat Frequency",
        "VCO Reset", "Filter Cutoff Freq.", "Filter Resonance", "Filter EG Amount", "Filter Keyboard Amount",
        "Filter Velocity Sens.", "Volume Velocity Sens.", "Trigger Mode", "Release", "Key Priority",
        "LFO Rate", "LFO clock divider", "LFO MIDI Sync", "LFO KB Trigger", "Filter LFO Amount",
        "Pitch LFO Amount", "Bend Up Amount", "Bend Down Amount", "Glide", "Legato Glide", "Glide Rate",
        "Glide Type", "VCA Output Level", "Ext. Input Level", "Mod Wheel"
    };

    const char* const cvTargetsSwitches[] = {
        "Default", "VCO 1 Waveform", "VCO 2 Waveform", "VCO Reset", "Release", "LFO MIDI Sync",
        "LFO KB Trigger", "Glide", "Legato Glide"
    };

    // The y of each globals row on the page, in row order.
    const int rowY[] = { 36, 62, 88, 114, 140, 167, 193, 219, 245, 271, 297, 323, 349, 375, 401, 427, 453 };
    // Number of row positions, which is 17. Table rows past that index get no y of their own.
    constexpr int numRowPositions = (int) (sizeof (rowY) / sizeof (rowY[0]));

    std::unique_ptr<ComboBox> makeCombo (const String& name, Rectangle<int> bounds, const String& nothingSelected)
    {
        auto box = std::make_unique<ComboBox> (name);
        box->setEditableText (false);
        box->setJustificationType (Justification::centredLeft);
        box->setTextWhenNothingSelected (nothingSelected);
        box->setTextWhenNoChoicesAvailable ("(no choices)");
        box->setBounds (bounds);
        return box;
    }

    std::unique_ptr<Label> makeLabel (const String& text, Rectangle<int> bounds, Font font, Colour colour)
    {
        auto label = std::make_unique<Label> ("new label", text);
        label->setFont (font);
        label->setJustificationType (Justification::centredLeft);
        label->setEditable (false, false, false);
        label->setColour (Label::textColourId, colour);
        label->setColour (TextEditor::textColourId, Colours::black);
        label->setColour (TextEditor::backgroundColourId, Colour (0x00000000));
        label->setBounds (bounds);
        return label;
    }

    // The off picture is used when the button is normal and when the mouse is over it (darkened
    // there by a translucent black overlay). The on picture is used when it is pressed. Both are
    // scaled to the button's bounds with their proportions kept.
    void givePictures (ImageButton& button, const void* off, int offSize, const void* on, int onSize)
    {
        const auto normal = PictureCache::get (off, offSize);
        button.setImages (false, true, true,
                          normal, 1.0f, Colour (0x00000000),
                          normal, 1.0f, Colour (0x30000000),
                          PictureCache::get (on, onSize), 1.0f, Colour (0x00000000));
    }

    // Splits a Label field into item texts: blanks, tabs and line breaks
    // separate items except inside double quotes; one pair of enclosing
    // quotes is removed from each.
    StringArray splitItems (const String& text)
    {
        // Example: the text Off On "Very High" gives Off, On and Very High. Only strings left
        // fully empty are dropped.
        StringArray tokens;
        tokens.addTokens (text, " \t\r\n", "\"");
        tokens.removeEmptyStrings (false);

        for (auto& t : tokens)
            t = t.unquoted();

        return tokens;
    }
}

PanelPreferences::PanelPreferences (PluginAudioProcessor* p)
    : processor (p), preferences (p->preferences.get())
{
    makerLink = std::make_unique<HyperlinkButton> (String(), URL (makerWebAddress));
    makerLink->setTooltip (makerWebAddress);
    makerLink->setColour (HyperlinkButton::textColourId, Colour (0xffe6b95c));
    makerLink->setBounds (736, 504, 120, 32);
    addAndMakeVisible (makerLink.get());

    // Item i gets the id i + 1, so id 0 stays free for no selection. sendCvMapping later matches
    // the chosen text, not the id.
    const auto addCv = [this] (std::unique_ptr<ComboBox>& box, int y, const char* const* items, int count)
    {
        box = makeCombo ("new combo box", { 655, y, 200, 17 }, {});

        for (int i = 0; i < count; ++i)
            box->addItem (items[i], i + 1);

        box->addListener (this);
        addAndMakeVisible (box.get());
    };

    addCv (cvMapping1, 36, cvTargetsAll, numElementsInArray (cvTargetsAll));
    addCv (cvMapping2, 62, cvTargetsAll, numElementsInArray (cvTargetsAll));
    addCv (cvMapping3, 88, cvTargetsSwitches, numElementsInArray (cvTargetsSwitches));

    // Placeholder text: the constructor's last line replaces it with editorVersionNumber.
    editorVersion = makeLabel ("EDITOR VERSION : 1.0.0\n", { 601, 468, 248, 14 }, Font (14.0f, Font::bold), Colour (versionTextColour));
    addAndMakeVisible (editorVersion.get());

    midiOutputs = makeCombo ("MidiOutputs", { 128, 62, 135, 17 }, "Please choose...");
    midiOutputs->addListener (this);
    addAndMakeVisible (midiOutputs.get());

    midiInputs = makeCombo ("Midiinputs", { 128, 36, 135, 17 }, "Please choose...");
    midiInputs->addListener (this);
    addAndMakeVisible (midiInputs.get());

    firmwareVersion = makeLabel ("FIRMWARE VERSION : disconnected", { 601, 446, 240, 14 }, Font (14.0f, Font::bold), Colour (versionTextColour));
    addAndMakeVisible (firmwareVersion.get());

    // Off is id 1 and On is id 2. The constructor selects by item index and comboBoxChanged stores
    // the index, so 0 means Off and 1 means On.
    midiPortWarnings = makeCombo ("MidiPortWarnings", { 128, 140, 135, 17 }, "Please choose...");
    midiPortWarnings->addItem ("Off", 1);
    midiPortWarnings->addItem ("On", 2);
    midiPortWarnings->addListener (this);
    addAndMakeVisible (midiPortWarnings.get());

    echoMidiFromHost = makeCombo ("EchoMIDIFromHost", { 128, 114, 135, 17 }, "Please choose...");
    echoMidiFromHost->addItem ("Off", 1);
    echoMidiFromHost->addItem ("On", 2);
    echoMidiFromHost->addListener (this);
    addAndMakeVisible (echoMidiFromHost.get());

    // Template label: its width sets how far to the right of a row's x each table combo starts.
    layoutLabel = makeLabel ("Midi Input :", { 896, 32, 150, 13 }, Font (13.0f, Font::plain), Colours::white);
    addAndMakeVisible (layoutLabel.get());

    // Template combo: its width, height and nothing-selected text are copied to every combo that
    // addPreferencesFromTree builds.
    layoutCombo = makeCombo ({}, { 416, 568, 135, 17 }, " _ _ _ _ _ _ _ _ _ ");
    layoutCombo->addListener (this);
    addAndMakeVisible (layoutCombo.get());

    // The item's text, not its index, is what gets stored under KnobBehavior.
    knobBehaviour = makeCombo ({}, { 128, 88, 135, 17 }, {});
    knobBehaviour->addItem ("Rotary", 1);
    knobBehaviour->addItem ("Vertical", 2);
    knobBehaviour->addListener (this);
    addAndMakeVisible (knobBehaviour.get());

    using namespace BinaryData;
    // Records raw button pointers in buttonPictures. They stay valid because the buttons are
    // members, and paint empties the list once it has used it.
    const auto addButton = [this] (std::unique_ptr<ImageButton>& b, const void* off, int offSize, const void* on, int onSize, Rectangle<int> bounds)
    {
        // Its pictures are decoded at the page's first paint, with its background.
        b = std::make_unique<ImageButton>();
        b->setBounds (bounds);
        buttonPictures.push_back ({ b.get(), off, offSize, on, onSize });
        b->addListener (this);
        addAndMakeVisible (b.get());
    };

    addButton (noteCalibrationStart, resource_PanelPreferences_buttonnotecalibrationstartOff_png, resource_PanelPreferences_buttonnotecalibrationstartOff_pngSize,
               resource_PanelPreferences_buttonnotecalibrationstartOn_png, resource_PanelPreferences_buttonnotecalibrationstartOn_pngSize, { 563, 211, 279, 27 });
    addButton (noteCalibrationStop, resource_PanelPreferences_buttonnotecalibrationstopOff_png, resource_PanelPreferences_buttonnotecalibrationstopOff_pngSize,
               resource_PanelPreferences_buttonnotecalibrationstopOn_png, resource_PanelPreferences_buttonnotecalibrationstopOn_pngSize, { 563, 248, 279, 27 });
    addButton (pitchCvCalibration1V, resource_PanelPreferences_buttonpitchcvcalibration1voff_png, resource_PanelPreferences_buttonpitchcvcalibration1voff_pngSize,
               resource_PanelPreferences_buttonpitchcvcalibration1von_png, resource_PanelPreferences_buttonpitchcvcalibration1von_pngSize, { 563, 285, 279, 27 });
    addButton (pitchCvCalibration4V, resource_PanelPreferences_buttonpitchcvcalibration4voff_png, resource_PanelPreferences_buttonpitchcvcalibration4voff_pngSize,
               resource_PanelPreferences_buttonpitchcvcalibration4von_png, resource_PanelPreferences_buttonpitchcvcalibration4von_pngSize, { 563, 322, 279, 27 });
    addButton (restoreDefaultCvCalibration, resource_PanelPreferences_buttonrestoredefaultcvcalibrationOff_png, resource_PanelPreferences_buttonrestoredefaultcvcalibrationOff_pngSize,
               resource_PanelPreferences_buttonrestoredefaultcvcalibrationOn_png, resource_PanelPreferences_buttonrestoredefaultcvcalibrationOn_pngSize, { 563, 359, 279, 27 });
    addButton (restoreDefaultCvMapping, resource_PanelPreferences_buttonrestoredefaultcvmappingOff_png, resource_PanelPreferences_buttonrestoredefaultcvmappingOff_pngSize,
               resource_PanelPreferences_buttonrestoredefaultcvmappingOn_png, resource_PanelPreferences_buttonrestoredefaultcvmappingOn_pngSize, { 563, 122, 279, 27 });
    addButton (restoreDefaultGlobalSettings, resource_PanelPreferences_buttonrestoredefaultglobalsettingsOff_png, resource_PanelPreferences_buttonrestoredefaultglobalsettingsOff_pngSize,
               resource_PanelPreferences_buttonrestoredefaultglobalsettingsOn_png, resource_PanelPreferences_buttonrestoredefaultglobalsettingsOn_pngSize, { 281, 473, 249, 27 });

    preferencesComboboxe = std::make_unique<PreferencesComboboxe>();
    addAndMakeVisible (preferencesComboboxe.get());
    preferencesComboboxe->setBounds (104, 560, 224, 32);

    setSize (600, 400);

    // Builds the table combos before any stored value is restored into them.
    preferencesTree = getPreferencesTable();
    addPreferencesFromTree();
    // Leaves applyLookAndFeel free to run its single pass later.
    lookAndFeelApplied = false;

    // The page starts out reporting no hardware connection and saves that at once.
    preferences->setValue ("HardwareIsConnected", false);
    preferences->saveIfNeeded();

    // Saved port names go into the combos as text before fillMidiPortCombos runs. That method
    // keeps whatever text it finds and colours it by whether the port is listed.
    if (preferences->getValue ("DefaultMidiInput").isNotEmpty())
        midiInputs->setText (preferences->getValue ("DefaultMidiInput"), dontSendNotification);

    if (preferences->getValue ("DefaultMidiOutput").isNotEmpty())
        midiOutputs->setText (preferences->getValue ("DefaultMidiOutput"), dontSendNotification);

    fillMidiPortCombos();

    // Reads back the item index stored by comboBoxChanged: a true value selects index 1, which is
    // On.
    midiPortWarnings->setSelectedItemIndex (preferences->getBoolValue ("MidiPortWarnings", false) ? 1 : 0, dontSendNotification);
    echoMidiFromHost->setSelectedItemIndex (preferences->getBoolValue ("EchoMIDIFromHost", false) ? 1 : 0, dontSendNotification);
    knobBehaviour->setText (preferences->getValue ("KnobBehavior"), dontSendNotification);

    editorVersion->setText (String ("EDITOR VERSION : ") + editorVersionNumber, dontSendNotification);
}

PanelPreferences::~PanelPreferences()
{
    // Stops the three one-shot timers so none of them fires into a page that is being torn down.
    stopTimer (guardTimer);
    stopTimer (globalsRequestTimer);
    stopTimer (cvMappingRequestTimer);

    // Detaches comboboxFuturaFont, which applyLookAndFeel put on every combo child, before the
    // combos and the look are destroyed.
    for (auto* child : getChildren())
        if (auto* box = dynamic_cast<ComboBox*> (child))
            box->setLookAndFeel (nullptr);

    makerLink = nullptr;
    cvMapping1 = nullptr;
    cvMapping2 = nullptr;
    cvMapping3 = nullptr;
    editorVersion = nullptr;
    midiOutputs = nullptr;
    midiInputs = nullptr;
    firmwareVersion = nullptr;
    midiPortWarnings = nullptr;
    echoMidiFromHost = nullptr;
    layoutLabel = nullptr;
    layoutCombo = nullptr;
    knobBehaviour = nullptr;
    noteCalibrationStart = nullptr;
    noteCalibrationStop = nullptr;
    pitchCvCalibration1V = nullptr;
    pitchCvCalibration4V = nullptr;
    restoreDefaultCvCalibration = nullptr;
    restoreDefaultCvMapping = nullptr;
    restoreDefaultGlobalSettings = nullptr;
    preferencesComboboxe = nullptr;
}

//==============================================================================
ValueTree PanelPreferences::createValueTreeFromCsvBinary (const void* data, int size)
{
    // Null or empty data gives an empty tree of type DATA, and the page then builds no table
    // combos.
    if (data == nullptr || size <= 0)
        return ValueTree ("DATA");

    // Doubled quotes collapse to one before parsing: the text say ""hi"" becomes say "hi".
    const auto text = String::fromUTF8 (static_cast<const char*> (data), size).replace ("\"\"", "\"");
    return TableText::toTree ("DATA", text);
}

ValueTree PanelPreferences::getPreferencesTable()
{
    // The embedded table never changes: it is parsed once for the process and
    // every page reads the same tree. Nothing writes to it.
    static const ValueTree table = createValueTreeFromCsvBinary (BinaryData::PREFERENCES_csv, BinaryData::PREFERENCES_csvSize);
    return table;
}

void PanelPreferences::addPreferencesFromTree()
{
    // Detaches the combos that an earlier call built before the arrays holding them are emptied.
    for (auto* box : comboboxes)
        removeChildComponent (box);

    labels.clear();
    comboboxes.clear();
    imageButtons.clear();
    textButtons.clear();
    sliders.clear();
    numSliders.clear();

    // y carries over from row to row. Software rows stack in their own column, starting at y 25 in
    // steps of 26.
    int y = 37, nextSoftwareY = 25;

    for (int i = 0; i < preferencesTree.getNumChildren(); ++i)
    {
        const auto row = preferencesTree.getChild (i);
        int x;

        // Positions are worked out before the ComboBox check below, so every row uses up its slot,
        // combo or not. Example: the first two Software rows sit at x 430, with y 25 and 51.
        if (row["Field"].toString() == "Software")
        {
            x = 430;
            y = nextSoftwareY;
            nextSoftwareY += 26;
        }
        else
        {
            x = 240;

            // Other rows take their y from rowY by their index in the table, less one. An index
            // past the last position keeps the previous y.
            if (i < numRowPositions)
                y = rowY[i] - 1;
        }

        if (row["JuceControl"].toString() != "ComboBox")
            continue;

        const auto name = row["Name"].toString();
        auto* box = comboboxes.add (new ComboBox (name));
        addAndMakeVisible (box);
        box->setEditableText (false);
        box->setJustificationType (Justification::centredLeft);
        // Shows the template's nothing-selected text until recallSettingsFromPrefs selects an
        // item.
        box->setText (layoutCombo->getTextWhenNothingSelected(), dontSendNotification);
        box->setColour (ComboBox::textColourId, textColour);

        const auto items = splitItems (row["Label"].toString());

        // Item k gets the id k + 1, so a stored value v is shown as id v + 1, and a chosen id is
        // sent as id - 1.
        for (int k = 0; k < items.size(); ++k)
            box->addItem (items[k], k + 1);

        // Example: row 2, which is not a Software row, gets x 240 and y 87, so its combo lands at
        // 390, 88, 135 wide and 17 high.
        box->setBounds (x + layoutLabel->getWidth(), y + 1, layoutCombo->getWidth(), layoutCombo->getHeight());
        box->addListener (this);
        box->setTooltip (row["Tooltip"].toString());
        box->setName (name);
    }
}

ComboBox* PanelPreferences::getGlobalCombo (const String& name) const
{
    // Returns the first table combo with that name, or null. The fixed controls are never
    // searched.
    for (auto* box : comboboxes)
        if (box->getName() == name)
            return box;

    return nullptr;
}

ImageButton* PanelPreferences::getCommandButton (Command c) const noexcept
{
    switch (c)
    {
        case Command::noteCalibrationStart: return noteCalibrationStart.get();
        case Command::noteCalibrationStop:  return noteCalibrationStop.get();
        case Command::pitchCv1V:            return pitchCvCalibration1V.get();
        case Command::pitchCv4V:            return pitchCvCalibration4V.get();
        case Command::restoreCvCalibration: return restoreDefaultCvCalibration.get();
        case Command::restoreCvMapping:     return restoreDefaultCvMapping.get();
        case Command::restoreGlobals:       return restoreDefaultGlobalSettings.get();
    }

    // Reached for any Command not named above.
    return nullptr;
}

//==============================================================================
namespace
{
    // The library page of the editor this page belongs to.
    PanelLibrarian* libraryPageOf (const Component& page)
    {
        // Null when the page is not inside a PluginAudioProcessorEditor, and every caller here
        // then skips the library update.
        if (auto* editor = page.findParentComponentOfClass<PluginAudioProcessorEditor>())
            return editor->getLibrarianPage();

        return nullptr;
    }
}

void PanelPreferences::clearHardwareAnswered()
{
    if (auto* library = libraryPageOf (*this))
        library->hardwareAnswered = false;
}

void PanelPreferences::setPortColour (ComboBox* combo, bool ok)
{
    // Red marks a port that is not listed or that failed to open. applyLookAndFeel leaves red text
    // alone.
    combo->setColour (ComboBox::textColourId, ok ? textColour : Colours::red);
}

void PanelPreferences::fillMidiPortCombos()
{
    // The shown texts are saved first and put back after the lists are rebuilt, even when a text
    // no longer names a listed port.
    const auto inputText = midiInputs->getText();
    const auto outputText = midiOutputs->getText();

    midiInputs->clear (dontSendNotification);
    midiOutputs->clear (dontSendNotification);

    for (int i = 0; i < processor->midiInputNames.size(); ++i)
        midiInputs->addItem (processor->midiInputNames[i], i + 1);

    for (int i = 0; i < processor->midiOutputNames.size(); ++i)
        midiOutputs->addItem (processor->midiOutputNames[i], i + 1);

    midiInputs->setText (inputText, dontSendNotification);
    midiOutputs->setText (outputText, dontSendNotification);

    // An input missing from the processor's list counts as a lost connection: the text turns red,
    // the hardware flag is cleared, the firmware label is reset and the library page is told.
    if (processor->midiInputNames.contains (inputText))
    {
        setPortColour (midiInputs.get(), true);
    }
    else
    {
        setPortColour (midiInputs.get(), false);
        clearHardwareAnswered();
        firmwareVersion->setText ("FIRMWARE VERSION : Disconnected", dontSendNotification);

        if (auto* library = libraryPageOf (*this))
            library->showHardwareDisconnected();
    }

    // A missing output only turns red and clears the hardware flag. The firmware label and the
    // library page are left as they are.
    if (processor->midiOutputNames.contains (outputText))
    {
        setPortColour (midiOutputs.get(), true);
    }
    else
    {
        setPortColour (midiOutputs.get(), false);
        clearHardwareAnswered();
    }
}

void PanelPreferences::portChosen (ComboBox* combo, bool input)
{
    const auto name = combo->getText();
    const bool opened = input ? processor->openMidiIn (name) : processor->openMidiOut (name, true);

    // On failure the stored default port is left as it was, so the next page start shows the old
    // choice.
    if (! opened)
    {
        setPortColour (combo, false);
        clearHardwareAnswered();
        return;
    }

    // A successful open reconnects to the hardware only when the library page has a hardware bank
    // that is not yet in sync.
    if (auto* library = libraryPageOf (*this))
        if (library->hardwareBank != nullptr && ! library->hardwareBank->bankInSync)
            library->connectToHardware();

    setPortColour (combo, true);
    preferences->setValue (input ? "DefaultMidiInput" : "DefaultMidiOutput", name);
    // Written false then true, so each successful choice changes the key even when it already held
    // true.
    preferences->setValue ("PreferencesShouldFade", false);
    preferences->setValue ("PreferencesShouldFade", true);
    preferences->saveIfNeeded();
}

void PanelPreferences::sendCvMapping (ComboBox* combo)
{
    int sysexId = 0;
    const auto description = combo->getText();

    // Finds the SysexID of the parameter row whose description equals the shown text. A text that
    // matches no row sends 0.
    for (const auto& row : processor->parametersManager.getParameterTree())
    {
        if (row["Description"].toString() == description)
        {
            sysexId = row["SysexID"].toString().getIntValue();
            break;
        }
    }

    // Combo 1 drives CV input 0, combo 2 drives input 1, and any other combo drives input 2.
    const int cvInput = combo == cvMapping1.get() ? 0 : combo == cvMapping2.get() ? 1 : 2;
    processor->sendSysex (DuloxSysex::setCvMapping (cvInput, sysexId));
}

void PanelPreferences::comboBoxChanged (ComboBox* combo)
{
    // A table-driven menu: the set-global command for a hardware row.
    const auto row = combo->getName().isNotEmpty() ? preferencesTree.getChildWithName (combo->getName()) : ValueTree();
    const bool isGlobal = row.isValid() && comboboxes.contains (combo);

    // Only Hardware rows with a real selection reach the instrument, sent as SysexID and the id
    // less one: choosing the third item sends value 2. Handling then falls through to the checks
    // below.
    if (isGlobal && row["Field"].toString() == "Hardware" && combo->getSelectedId() > 0)
        processor->sendGlobalSysexToHardware (row["SysexID"].toString().getIntValue(), combo->getSelectedId() - 1, false, 0);

    if (combo == midiInputs.get())
    {
        portChosen (combo, true);
        return;
    }

    if (combo == midiOutputs.get())
    {
        portChosen (combo, false);
        return;
    }

    // The channel text is stored zero-based: choosing 1 stores 0.
    if (combo->getName() == "MIDI_CH_IN" && combo->getSelectedId() > 0)
    {
        preferences->setValue ("MIDI_CH_IN", combo->getText().getIntValue() - 1);
        preferences->saveIfNeeded();
    }

    // A CV change sends the mapping at once, asks for it back after 20 ms, and returns without
    // requesting globals.
    if (combo == cvMapping1.get() || combo == cvMapping2.get() || combo == cvMapping3.get())
    {
        sendCvMapping (combo);
        startTimer (guardTimer, guardMilliseconds);
        startTimer (cvMappingRequestTimer, 20);
        return;
    }

    if (combo == midiPortWarnings.get())
        preferences->setValue ("MidiPortWarnings", combo->getSelectedItemIndex());
    else if (combo == echoMidiFromHost.get())
        preferences->setValue ("EchoMIDIFromHost", combo->getSelectedItemIndex());
    else if (combo == knobBehaviour.get())
        preferences->setValue ("KnobBehavior", combo->getText());

    // Every other change, table combos included, asks the hardware for its globals. The guard
    // timer makes recallSettingsFromPrefs leave the controls alone for guardMilliseconds.
    processor->requestGlobal();
    startTimer (guardTimer, guardMilliseconds);
}

void PanelPreferences::buttonClicked (Button* button)
{
    MemoryBlock command;

    if (button == noteCalibrationStart.get())             command = DuloxSysex::startNoteCalibration();
    else if (button == noteCalibrationStop.get())         command = DuloxSysex::stopNoteCalibration();
    else if (button == pitchCvCalibration1V.get())        command = DuloxSysex::calibratePitchCv1V();
    else if (button == pitchCvCalibration4V.get())        command = DuloxSysex::calibratePitchCv4V();
    else if (button == restoreDefaultCvCalibration.get()) command = DuloxSysex::restoreDefaultCvCalibration();
    else if (button == restoreDefaultCvMapping.get())     command = DuloxSysex::restoreDefaultCvMapping();
    else if (button == restoreDefaultGlobalSettings.get()) command = DuloxSysex::restoreDefaultGlobals();
    else return;

    processor->sendSysex (command);

    // The restores are followed by read-backs. Restoring the mapping requests it after 20 ms.
    // Restoring the globals requests them after 20 ms and the mapping after 250 ms.
    if (button == restoreDefaultCvMapping.get())
    {
        startTimer (cvMappingRequestTimer, 20);
    }
    else if (button == restoreDefaultGlobalSettings.get())
    {
        startTimer (globalsRequestTimer, 20);
        startTimer (cvMappingRequestTimer, 250);
    }
}

void PanelPreferences::timerCallback (int timerID)
{
    // Each timer is one-shot and stops itself on its first tick. The guard timer does nothing but
    // run, and that is what recallSettingsFromPrefs checks.
    switch (timerID)
    {
        case guardTimer:
            stopTimer (guardTimer);
            break;

        case globalsRequestTimer:
            processor->requestGlobal();
            stopTimer (globalsRequestTimer);
            break;

        case cvMappingRequestTimer:
            processor->requestCvMapping();
            stopTimer (cvMappingRequestTimer);
            break;

        default:
            break;
    }
}

//==============================================================================
void PanelPreferences::recallSettingsFromPrefs()
{
    // While the guard runs after a user change, stored values are not pushed into the controls,
    // and the firmware label is not updated either.
    if (isTimerRunning (guardTimer))
        return;

    const auto firmware = preferences->getValue ("FirmwareVersion");
    firmwareVersion->setText ("FIRMWARE VERSION : " + firmware, dontSendNotification);

    // When the stored firmware text begins with this prefix, only the label changes and every
    // control keeps its state.
    if (firmware.startsWith ("Invalid sysex: "))
        return;

    for (auto* child : getChildren())
    {
        const auto name = child->getName();

        if (name.isEmpty())
            continue;

        // Only children whose name equals a table row's Name are restored; all others are skipped.
        ValueTree row;

        for (const auto& r : preferencesTree)
        {
            if (r["Name"].toString() == name)
            {
                row = r;
                break;
            }
        }

        if (! row.isValid())
            continue;

        const auto value = preferences->getValue (name);

        // Example: a stored 2 selects id 3, the third item. An empty value selects the first item,
        // if there is one.
        if (auto* box = dynamic_cast<ComboBox*> (child))
        {
            if (value.isNotEmpty())
                box->setSelectedId (value.getIntValue() + 1, dontSendNotification);
            else if (box->getNumItems() > 0)
                box->setSelectedId (1, dontSendNotification);
        }
        else if (auto* numSlider = dynamic_cast<NumSlider*> (child))
        {
            numSlider->setValue (value.isNotEmpty() ? (float) value.getIntValue() : numSlider->getMinValue(), false);
        }
        else if (auto* slider = dynamic_cast<Slider*> (child))
        {
            slider->setValue (value.isNotEmpty() ? (double) value.getIntValue() : slider->getMinimum(), dontSendNotification);
        }
        else if (auto* button = dynamic_cast<Button*> (child))
        {
            // A button is only changed when a value is stored; 1 or true turns it on.
            if (value.isNotEmpty())
                button->setToggleState (value.getIntValue() != 0 || value.equalsIgnoreCase ("true"), dontSendNotification);
        }
    }

    // The names are copied under the processor's cvMappingLock and applied after it is released,
    // so the lock is not held during the UI updates.
    String names[3];
    {
        const ScopedLock sl (processor->cvMappingLock);

        for (int i = 0; i < 3; ++i)
            names[i] = processor->cvMappingNames[i];
    }

    // No notification is sent, so restoring the combos never sends a mapping back to the
    // instrument.
    cvMapping1->setText (names[0], dontSendNotification);
    cvMapping2->setText (names[1], dontSendNotification);
    cvMapping3->setText (names[2], dontSendNotification);
}

void PanelPreferences::applyLookAndFeel()
{
    // The restyle runs only once; the constructor sets the flag to false.
    if (lookAndFeelApplied)
        return;

    const auto futura = Font (Typeface::createSystemTypefaceFor (BinaryData::Futura_ttf, (size_t) BinaryData::Futura_ttfSize)).withHeight (12.0f);

    for (auto* child : getChildren())
    {
        if (auto* box = dynamic_cast<ComboBox*> (child))
        {
            box->setLookAndFeel (&comboboxFuturaFont);
            box->setColour (ComboBox::arrowColourId, textColour);

            // Keeps the red that marks an unusable MIDI port.
            if (box->findColour (ComboBox::textColourId) != Colours::red)
                box->setColour (ComboBox::textColourId, textColour);

            // Button, outline and background are made fully transparent so the page's background
            // picture shows through.
            box->setColour (ComboBox::buttonColourId, Colour (0x00000000));
            box->setColour (ComboBox::outlineColourId, Colour (0x00000000));
            box->setColour (ComboBox::backgroundColourId, Colour (0x00000000));
            box->setMouseCursor (MouseCursor::PointingHandCursor);
        }
        else if (auto* label = dynamic_cast<Label*> (child))
        {
            label->setFont (futura);
        }
    }

    lookAndFeelApplied = true;
}

void PanelPreferences::paint (Graphics& g)
{
    // Decoded at the first paint, with the buttons' pictures: an editor opened
    // on another page never waits for them.
    if (! backgroundImage.isValid())
        backgroundImage = PictureCache::get (BinaryData::resource_PanelPreferences_setup_page_backmin_png,
                                                     BinaryData::resource_PanelPreferences_setup_page_backmin_pngSize);

    // Each image button gets its pictures on the first paint only, since the list is emptied right
    // after.
    for (const auto& p : buttonPictures)
        givePictures (*p.button, p.off, p.offSize, p.on, p.onSize);

    buttonPictures.clear();

    // The background is stretched to 880 by 620 and drawn from y -76, so its top 76 pixels fall
    // above the page.
    g.drawImage (backgroundImage, Rectangle<float> (0.0f, -76.0f, 880.0f, 620.0f), RectanglePlacement::stretchToFit);
}
