/*
 * Builds the updater window and drives its start. The constructor lays out the labels, boxes,
 * button and progress bar. startUpdater then picks the state-machine definitions (a Desktop file,
 * then a resources file, then the bundled data), creates the FirmwareUpdater with this window as
 * its callback, and fills the MIDI port lists. A FirmwareArchiveScan hands the archives it found
 * to archivesChecked, which fills the version list and starts the runner thread. The runner
 * reports back through stateChanged, updateTextField, updateButton and downloadingProgress.
 * Quitting goes through quitRequested, which asks the dialogs first while firmware is being
 * written.
 */
#include "MainComponent.h"
#include "MIDIPortsSelector.h"
#include "UpdaterBinaryData.h"
#include "UpdaterLog.h"
#include <iostream>

using namespace juce;

namespace
{
    // State names, matched exactly by stateChanged, in which the port and firmware boxes accept
    // input; any other state disables all three.
    const StringArray statesWithSelectionsEnabled { "Idle, no device", "Idle, device detected", "Idle, bootloader detected",
                                                    "Download complete", "Error, no device", "Error, device detected",
                                                    "Error, bootloader detected" };

    // Created on first use and kept until the framework shuts down.
    struct EmbeddedTypeface final : DeletedAtShutdown
    {
        // Clears the singleton holder so it no longer points at this object once the framework has
        // deleted it.
        ~EmbeddedTypeface() override { clearSingletonInstance(); }

        // Built once from the typeface bytes bundled in UpdaterData; every font of the window and
        // of the default look-and-feel shares it.
        Typeface::Ptr typeface = Typeface::createSystemTypefaceFor (UpdaterData::Futura_ttf, UpdaterData::Futura_ttfSize);

        // Minimal single-threaded singleton: getInstance creates it on the first call without
        // taking a lock.
        JUCE_DECLARE_SINGLETON_SINGLETHREADED_MINIMAL (EmbeddedTypeface)
    };

    JUCE_IMPLEMENT_SINGLETON (EmbeddedTypeface)

    Typeface::Ptr embeddedTypeface()
    {
        // Returns a reference-counted pointer, so a caller keeps the typeface alive even after the
        // singleton is deleted.
        return EmbeddedTypeface::getInstance()->typeface;
    }

    void fillPortBox (ComboBox& box, const StringArray& names)
    {
        // "Auto" alone has the ID -1, so it can never clash with a port's ID.
        box.addItem ("Auto", -1);
        box.addSeparator();

        // Item IDs are the list index plus one, so the port at system index 0 gets ID 1. An empty
        // name gets no item and leaves a gap, but each ID stays tied to its index.
        for (int i = 0; i < names.size(); ++i)
            if (names[i].isNotEmpty())
                box.addItem (names[i], i + 1);

        // Selects "Auto" with an asynchronous notification, which comboBoxChanged ignores.
        box.setSelectedId (-1, sendNotificationAsync);
    }
}

// Everything in the process without a look-and-feel of its own (the button,
// the alert windows) draws with the window's typeface.
struct MainComponent::DefaultLookAndFeel final : LookAndFeel_V3
{
    // Every font asked for, whatever its name or style, maps to the embedded typeface; the height
    // still comes from the Font.
    Typeface::Ptr getTypefaceForFont (const Font&) override { return embeddedTypeface(); }
};

MainComponent::Places MainComponent::Places::standard()
{
    // resources is the folder holding the running executable; startUpdater looks there for
    // StateMachines.xml and for the dist firmware folder.
    return { File::getSpecialLocation (File::userDesktopDirectory),
             File::getSpecialLocation (File::currentExecutableFile).getParentDirectory() };
}

Font MainComponent::getFont (float height)
{
    // All text of the window goes through this, so the embedded typeface shows at the height asked
    // for.
    return Font (embeddedTypeface()).withHeight (height);
}

MainComponent::MainComponent (const String& name, UpdaterDialogs& d, Places places)
    : quitDialogs (d),
      deviceName (name),
      defaultLookAndFeel (std::make_unique<DefaultLookAndFeel>())
{
    // Shared setup for each label: read-only, no keyboard focus, and the embedded font at the
    // given height. componentName is what startUpdater later copies into the component ID.
    auto label = [this] (Label& l, const String& componentName, const String& text, float fontHeight, Justification j)
    {
        l.setName (componentName);
        l.setText (text, dontSendNotification);
        l.setFont (getFont (fontHeight));
        l.setJustificationType (j);
        l.setEditable (false, false, false);
        l.setWantsKeyboardFocus (false);
        addAndMakeVisible (l);
    };

    // The boxes report to this window through comboBoxChanged. An empty text when nothing is
    // selected keeps a box blank until its list is filled.
    auto box = [this] (ComboBox& b, const String& componentName)
    {
        b.setName (componentName);
        b.setEditableText (false);
        b.setJustificationType (Justification::centred);
        b.setTextWhenNothingSelected ({});
        b.setTextWhenNoChoicesAvailable (TRANS ("(no choices)"));
        b.addListener (this);
        addAndMakeVisible (b);
    };

    label (instructionsField, "InstructionsField", {}, 15, Justification::topLeft);
    instructionsField.setColour (Label::backgroundColourId, Colours::white);
    instructionsField.setColour (Label::outlineColourId, Colours::black);
    progressBar.setName ("Progress bar");
    addAndMakeVisible (progressBar);
    label (deviceLabel, "device", {}, 28, Justification::topLeft);
    label (titleLabel, "new label", TRANS ("FIRMWARE UPDATER"), 24, Justification::topRight);
    label (installedVersionCaption, "new label", TRANS ("Installed version"), 15, Justification::centredLeft);
    label (availableVersionCaption, "new label", TRANS ("Available version"), 15, Justification::centredLeft);
    label (installedVersionField, "InstalledVersion", {}, 15, Justification::centred);
    label (availableVersionField, "AvailableVersion", {}, 15, Justification::centred);

    for (auto* field : { &installedVersionField, &availableVersionField })
    {
        field->setColour (Label::backgroundColourId, Colours::white);
        field->setColour (Label::outlineColourId, Colours::black);
    }

    // The placeholder text is replaced by startUpdater with the 0% text.
    label (installingLabel, "Installing", TRANS ("Installing 100%"), 15, Justification::centredLeft);
    installCancelButton.setName ("InstallCancel");
    installCancelButton.setButtonText (TRANS ("Cancel"));
    installCancelButton.addListener (this);
    addAndMakeVisible (installCancelButton);
    label (midiInputCaption, "new label", TRANS ("MIDI Input"), 15, Justification::centredLeft);
    label (midiOutputCaption, "new label", TRANS ("MIDI Output"), 15, Justification::centredLeft);
    box (midiInputsBox, "MIDI Inputs");
    box (midiOutputsBox, "MIDI Outputs");
    label (firmwareVersionCaption, "new label", TRANS ("Firmware version"), 15, Justification::centredLeft);
    box (firmwareVersionsBox, "Firmware versions");

    // An image that can't be decoded comes back invalid, and paint skips it.
    logoImage = ImageCache::getFromMemory (UpdaterData::UpdaterLogo_png, UpdaterData::UpdaterLogo_pngSize);

    // The tall size shows the port and version rows; a successful start shrinks the window.
    setSize (640, 408);

    installCancelButton.setColour (TextButton::buttonColourId, Colour (0xffd3d3d3));
    installCancelButton.setColour (TextButton::buttonOnColourId, Colour (0xff808080));
    progressBar.setColour (ProgressBar::foregroundColourId, Colour (0xff808080));

    for (auto* b : { &midiInputsBox, &midiOutputsBox, &firmwareVersionsBox })
        b->setColour (ComboBox::buttonColourId, Colour (0xffd3d3d3));

    // Makes the embedded-typeface look-and-feel the process default. The destructor undoes this
    // only if it is still the default.
    LookAndFeel::setDefaultLookAndFeel (defaultLookAndFeel.get());

    // The three boxes draw with this window's own LookAndFeel_V2 overrides for the combo font and
    // the popup items.
    for (auto* b : { &midiInputsBox, &midiOutputsBox, &firmwareVersionsBox })
        b->setLookAndFeel (this);

    // Runs last, once every child exists, because it hands this window to the runner and may end
    // by asking to quit.
    startUpdater (d, places);
}

void MainComponent::startUpdater (UpdaterDialogs& dialogs, const Places& places)
{
    // Firmware folders handed to the archive scan: the shipped dist folder and the Desktop.
    const StringArray firmwareFolders { places.resources.getChildFile ("dist").getFullPathName(),
                                        places.desktop.getFullPathName() };

    try
    {
        // A Desktop copy of StateMachines.xml takes precedence over the one in resources; with
        // neither, the bundled definitions are parsed from memory under the same limits.
        auto definitionsFile = places.desktop.getChildFile ("StateMachines.xml");

        if (! definitionsFile.exists())
            definitionsFile = places.resources.getChildFile ("StateMachines.xml");

        const bool builtIn = ! definitionsFile.exists();
        const auto definitions = builtIn ? BoundedXml::parse (UpdaterData::StateMachines_xml, (size_t) UpdaterData::StateMachines_xmlSize,
                                                              FirmwareUpdater::definitionsLimits)
                                         : BoundedXml::read (definitionsFile, FirmwareUpdater::definitionsLimits);

        // A file that exists but can't be read is logged, and the runner is still built with a
        // null root. A bundled parse that fails is not logged here.
        if (definitions.root == nullptr && ! builtIn)
            ofu_log ("The state machine definitions in " + definitionsFile.getFullPathName() + " could not be read: " + definitions.problem);

        updater = std::make_unique<FirmwareUpdater> (deviceName, definitions.root.get(), this);

        // No matching state machine, a null root included, ends the start with code 0. The catch
        // turns that code into a bad-definitions dialog before quitting.
        if (updater->getStatesMachine() == nullptr)
            throw FirmwareUpdater::FirmwareUpdaterException { 0, "No <FirmwareUpdater> element for '" + deviceName
                                                                     + "' with consoleMode = false.\n\nThe app will quit." };

        ofu_log (builtIn ? String ("Using inbuilt state machine definitions")
                         : "Using state machine definition in " + definitionsFile.getFullPathName());

        deviceLabel.setText (deviceName.toUpperCase(), dontSendNotification);
        // Shrinks the window to hide the port and firmware rows, which sit below y = 320.
        setSize (640, 320);

        // The callbacks find these five by component ID, so each gets its name as its ID.
        for (auto* c : std::initializer_list<Component*> { &instructionsField, &installedVersionField, &availableVersionField,
                                                           &installingLabel, &installCancelButton })
            c->setComponentID (c->getName());

        // A scale of 1 keeps the instructions from being squeezed sideways to fit.
        instructionsField.setMinimumHorizontalScale (1.0f);

        // The bar shows no number; installingLabel carries the percentage and starts at
        // "Installing 0%".
        progressBar.setPercentageDisplay (false);
        installProgress = 0;
        installingLabel.setText (String::formatted ("Installing %d%%", (int) (installProgress * 100)), dontSendNotification);
        installCancelButton.setEnabled (false);

        // The backend here only lists port names; each box's item IDs map back to these list
        // indices.
        auto backend = MidiPortBackend::create();
        fillPortBox (midiInputsBox, backend->getInputNames());
        fillPortBox (midiOutputsBox, backend->getOutputNames());

        // Reading the archives takes a while: the window shows meanwhile.
        instructionsField.setText (TRANS ("Checking the firmware archives..."), dontSendNotification);
        // The archives found are moved into archivesChecked, which fills the version list and
        // starts the runner.
        archiveScan = std::make_unique<FirmwareArchiveScan> (*this, deviceName, firmwareFolders,
                                                             [this] (FirmwareUpdater::CollectedArchives&& found)
                                                             {
                                                                 archivesChecked (std::move (found));
                                                             });
    }
    catch (const FirmwareUpdater::FirmwareUpdaterException& e)
    {
        // Drops a half-built runner, so getUpdater returns null and later archives or clicks find
        // no updater.
        updater.reset();

        // Code 0 is the definitions failure thrown above, and the user sees its message before the
        // quit. Any other code quits at once.
        if (e._code == 0)
            dialogs.showBadDefinitions (e._message, [&dialogs] { dialogs.requestQuit(); });
        else
            dialogs.requestQuit();
    }
}

void MainComponent::archivesChecked (FirmwareUpdater::CollectedArchives&& found)
{
    // A start that failed leaves no runner, so archives that arrive late are dropped.
    if (updater == nullptr)
        return;

    // Marks the check as finished, which ends isCheckingArchives.
    archivesTaken = true;
    updater->takeArchives (std::move (found));
    availableVersionField.setText (updater->getLatestAvailableFirmware(), dontSendNotification);

    const auto versions = updater->getAvailableFirmwares();

    // Lists the versions in reverse: with [a, b, c] the box shows c as ID 1, b as 2 and a as 3.
    // Empty entries are skipped but keep their ID slot.
    for (int k = 1; k <= versions.size(); ++k)
        if (versions[versions.size() - k].isNotEmpty())
            firmwareVersionsBox.addItem (versions[versions.size() - k], k);

    // With no versions the box is cleared; otherwise ID 1, the last entry of the list, is
    // selected.
    if (versions.isEmpty())
        firmwareVersionsBox.setText ({}, sendNotificationAsync);
    else
        firmwareVersionsBox.setSelectedId (1, sendNotificationAsync);

    // Each refused archive appears by file name and reason, both in the instructions field and in
    // the dialog. The program quits when the dialog ends, and the runner is never started.
    if (versions.isEmpty())
    {
        StringArray refusals;

        for (auto& r : updater->getRefusedArchives())
            refusals.add (File::createFileWithoutCheckingPath (r.file).getFileName() + ": " + r.reason);

        instructionsField.setText ("No firmware file was found.\n\n"
                                       + (refusals.isEmpty() ? String() : "Refused:\n" + refusals.joinIntoString ("\n")),
                                   dontSendNotification);
        auto& dialogs = quitDialogs;
        dialogs.showNoFirmware (refusals.joinIntoString ("\n"), [&dialogs] { dialogs.requestQuit(); });
        return;
    }

    // Clears the "Checking..." text before the runner takes over the field.
    instructionsField.setText ({}, dontSendNotification);
    // The runner's firmware comes from getLatestAvailableFirmware, not from the box, whose change
    // handler does nothing.
    updater->selectFirmware (updater->getLatestAvailableFirmware());
    // The thread starts only here, after the archives are taken, so it starts with a firmware
    // already selected.
    updater->startThread();
}

MainComponent::~MainComponent()
{
    // The scan and the runner are destroyed before anything else of the window, while the children
    // they call into still exist.
    archiveScan.reset();
    updater.reset();

    FirmwareUpdaterCallback* self = this;
    // Clears the shared callback only if it still points at this window, so another window's
    // registration is left in place.
    FirmwareUpdater::_callback.compare_exchange_strong (self, nullptr);

    // Detaches the boxes so none keeps a look-and-feel that is being destroyed along with this
    // window.
    for (auto* b : { &midiInputsBox, &midiOutputsBox, &firmwareVersionsBox })
        b->setLookAndFeel (nullptr);

    // Clears the process default only when it is still this window's one; any other choice stays.
    if (&LookAndFeel::getDefaultLookAndFeel() == defaultLookAndFeel.get())
        LookAndFeel::setDefaultLookAndFeel (nullptr);
}

//==============================================================================
void MainComponent::paint (Graphics& g)
{
    // Draws a grey background and a one-pixel rule under the header. The logo is scaled into a
    // 131x38 box.
    g.fillAll (Colour (0xffd0d0d0));
    g.setColour (Colours::black);
    g.fillRect (24, 56, 592, 1);

    if (logoImage.isValid())
        g.drawImage (logoImage, 24, 11, 131, 38, 0, 0, logoImage.getWidth(), logoImage.getHeight(), false);
}

void MainComponent::resized()
{
    // Fixed pixel layout for the 640-wide window. The port and firmware boxes at y = 336 and y =
    // 368 fall outside the 320-high window a successful start sets.
    instructionsField.setBounds (288, 72, 328, 232);
    progressBar.setBounds (24, 280, 240, 24);
    deviceLabel.setBounds (19, 67, 240, 24);
    titleLabel.setBounds (424, 21, 199, 24);
    installedVersionCaption.setBounds (19, 112, 104, 24);
    availableVersionCaption.setBounds (19, 144, 104, 24);
    installedVersionField.setBounds (136, 112, 120, 24);
    availableVersionField.setBounds (136, 144, 120, 24);
    installingLabel.setBounds (19, 248, 120, 24);
    installCancelButton.setBounds (168, 248, 96, 24);
    midiInputCaption.setBounds (19, 336, 77, 24);
    midiOutputCaption.setBounds (19, 368, 77, 24);
    midiInputsBox.setBounds (104, 336, 160, 24);
    midiOutputsBox.setBounds (104, 368, 160, 24);
    firmwareVersionCaption.setBounds (283, 336, 101, 24);
    firmwareVersionsBox.setBounds (392, 336, 120, 24);
}

//==============================================================================
void MainComponent::stateChanged (String previousState, String newState)
{
    // Logs each transition, then enables the three boxes only when the new state is listed in
    // statesWithSelectionsEnabled.
    ofu_log ("State '" + newState + "' (from State '" + previousState + "')");
    comboBoxesEnabled = statesWithSelectionsEnabled.contains (newState);

    for (auto* b : { &midiInputsBox, &midiOutputsBox, &firmwareVersionsBox })
        b->setEnabled (comboBoxesEnabled);
}

void MainComponent::updateTextField (String componentName, String text, bool visible)
{
    // Looks the label up by component ID, so only the children given IDs in startUpdater can be
    // reached. Any other name, or a child of another type, is ignored.
    if (auto* label = dynamic_cast<Label*> (findChildWithID (componentName)))
    {
        label->setText (text, sendNotification);
        label->setVisible (visible);
    }
}

void MainComponent::updateButton (String componentName, String text, bool enabled)
{
    // Same lookup as updateTextField, here for the install/cancel button.
    if (auto* button = dynamic_cast<TextButton*> (findChildWithID (componentName)))
    {
        button->setButtonText (text);
        button->setEnabled (enabled);
    }
}

void MainComponent::print (String text)
{
    // Flushes after each line, so it shows at once even when the output is piped.
    std::cout << text << '\n' << std::flush;
}

void MainComponent::downloadingProgress (double progress)
{
    // The label rounds to whole percent: 0.456 prints "Installing 46%".
    installingLabel.setText (String::formatted ("Installing %.0f%%", progress * 100.0), sendNotification);

    // The framework's bar draws a value of 1 as "busy" stripes; a hair below
    // it draws the full bar.
    installProgress = jmin (progress, 0.9999);
}

void MainComponent::buttonClicked (Button* button)
{
    // Only the install/cancel button acts, and only once a runner exists.
    if (button != &installCancelButton || updater == nullptr)
        return;

    // The button's meaning comes from the state returned by getNextState; with no such state the
    // click does nothing.
    auto* state = updater->getNextState();

    if (state == nullptr)
        return;

    // Each ButtonInstruction that names this button and has a target requests that state. The loop
    // does not stop at the first match, so several matches each issue a request, in list order.
    for (auto& instruction : state->_instructions)
        if (auto* b = dynamic_cast<FirmwareUpdater::StatesMachine::State::ButtonInstruction*> (instruction.get()))
            if (b->_name == button->getName() && b->_gotoState.isNotEmpty())
                updater->requestState (b->_gotoState);
}

void MainComponent::comboBoxChanged (ComboBox*)
{
}

void MainComponent::quitRequested (std::function<void()> quitNow)
{
    // With no runner, or one that is not writing firmware, quitting needs no confirmation.
    if (updater == nullptr || ! updater->isWritingFirmware())
    {
        quitNow();
        return;
    }

    // If the window is deleted before the user answers, the SafePointer is null and nothing quits.
    quitDialogs.confirmQuitDuringUpdate ([safe = SafePointer<MainComponent> (this), quitNow] (bool quit)
    {
        if (! quit || safe == nullptr)
            return;

        if (auto* u = safe->updater.get())
        {
            ofu_log ("Quit during the firmware update, confirmed by the user: the instrument is left without its "
                     "firmware; switch it off and on again and run the update again");
            // Asks the runner thread to stop and waits up to 4000 ms for it before quitting.
            u->stopThread (4000);
        }

        quitNow();
    });
}

//==============================================================================
Font MainComponent::getComboBoxFont (ComboBox& box)
{
    // Box text is at most 15 pixels high or 85% of the box height, whichever is smaller: a
    // 24-pixel box gives min(15, 20.4) = 15.
    return getFont (jmin (15.0f, (float) box.getHeight() * 0.85f));
}

void MainComponent::drawPopupMenuItem (Graphics& g, const Rectangle<int>& area, bool isSeparator, bool isActive,
                                       bool isHighlighted, bool isTicked, bool hasSubMenu, const String& text,
                                       const String& shortcutKeyText, const Drawable* icon, const Colour* textColour)
{
    // A separator is an engraved rule across the middle of the row: a dark line over a light one.
    if (isSeparator)
    {
        auto r = area.reduced (5, 0);
        r.removeFromTop (r.getHeight() / 2 - 1);
        g.setColour (Colour (0x33000000));
        g.fillRect (r.removeFromTop (1));
        g.setColour (Colour (0x66ffffff));
        g.fillRect (r.removeFromTop (1));
        return;
    }

    auto r = area.reduced (1);

    // A highlighted item is filled with the window's background grey; an inactive item is drawn at
    // 30% opacity.
    if (isHighlighted)
    {
        g.setColour (Colour (0xffd0d0d0));
        g.fillRect (r);
        g.setColour (Colours::black);
    }
    else
    {
        g.setColour (textColour != nullptr ? *textColour : Colours::black);
    }

    if (! isActive)
        g.setOpacity (0.3f);

    // The item font is 17 pixels unless the row is shorter than 17 × 1.3 = 22.1 pixels; a 20-pixel
    // row gives 20 / 1.3 ≈ 15.4.
    auto font = getFont (17.0f);
    const auto maxFontHeight = (float) area.getHeight() / 1.3f;

    if (font.getHeight() > maxFontHeight)
        font.setHeight (maxFontHeight);

    g.setFont (font);

    // A left column 5/4 of the row height wide is kept for the icon or tick, inset by 3: a
    // 20-pixel row gives a 25-pixel column.
    auto iconArea = r.removeFromLeft ((r.getHeight() * 5) / 4).reduced (3).toFloat();

    if (icon != nullptr)
    {
        icon->drawWithin (g, iconArea, RectanglePlacement::centred | RectanglePlacement::onlyReduceInSize, 1.0f);
    }
    else if (isTicked)
    {
        auto tick = getTickShape (1.0f);
        g.fillPath (tick, tick.getTransformToScaleToFit (iconArea, true));
    }

    if (hasSubMenu)
    {
        // The submenu arrow is a right-pointing triangle, 60% of the popup font's ascent high, at
        // the right edge of the row.
        const auto arrowH = 0.6f * getPopupMenuFont().getAscent();
        const auto x = (float) r.removeFromRight ((int) arrowH).getX();
        const auto halfH = (float) r.getCentreY();

        Path arrow;
        arrow.addTriangle (x, halfH - arrowH * 0.5f, x, halfH + arrowH * 0.5f, x + arrowH * 0.6f, halfH);
        g.fillPath (arrow);
    }

    // Leaves a 3-pixel right margin and fits the text onto a single line.
    r.removeFromRight (3);
    g.drawFittedText (text, r, Justification::centredLeft, 1);

    // Shortcut text is drawn right-aligned over the same area at 75% height.
    if (shortcutKeyText.isNotEmpty())
    {
        auto f2 = font;
        f2.setHeight (f2.getHeight() * 0.75f);
        f2.setHorizontalScale (0.95f);
        g.setFont (f2);
        g.drawText (shortcutKeyText, r, Justification::centredRight, true);
    }
}
