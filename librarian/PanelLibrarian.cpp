#include "PanelLibrarian.h"
#include "PluginProcessor.h"
#include "PluginAudioProcessorEditor.h"
#include "ProgressWindow.h"
#include "OrvoConverters.h"

using namespace juce;

//==============================================================================
PresetsDisplay::PresetsDisplay()
{
    tableXml = std::make_unique<XmlElement> ("TABLE");
    dataElement = tableXml->createNewChildElement ("DATA");
    table.setModel (this);
    table.setColour (ListBox::backgroundColourId, Colour (16, 16, 15));
    table.setColour (ListBox::outlineColourId, Colour (84, 80, 72));
    table.setOutlineThickness (1);
    table.setHeaderHeight (0);
    addAndMakeVisible (table);
}

PresetsDisplay::~PresetsDisplay()
{
    table.setModel (nullptr);
}

void PresetsDisplay::reload()
{
    dataElement->deleteAllChildElements();

    if (currentFolder.isDirectory())
    {
        auto files = currentFolder.findChildFiles (File::findFiles, false, "*.syx");
        FileSorter sorter;
        files.sort (sorter);

        for (int i = 0; i < files.size(); ++i)
        {
            auto* item = dataElement->createNewChildElement ("ITEM");
            item->setAttribute ("fileId", i);
            item->setAttribute ("path", files[i].getFullPathName());
        }
    }

    numRows = dataElement->getNumChildElements();
    table.updateContent();
}

//==============================================================================
HardwareBank::HardwareBank (PanelLibrarian* owner, PluginAudioProcessor* p)
    : librarian (owner), processor (p)
{
    statusLabel = std::make_unique<Label> (String(), "HARDWARE DISCONNECTED");
    statusLabel->setJustificationType (Justification::centred);
    statusLabel->setColour (Label::textColourId, Colour (200, 150, 50));
    addChildComponent (statusLabel.get());

    bankFolder = processor->hardwareBankFolder;

    if (auto xml = parseXML (processor->preferences->getValue ("modifiedRows")))
        for (int i = 0; i < numSlots; ++i)
            rowModified[(size_t) i] = xml->getBoolAttribute ("row" + String (i));

    reloadFolder();
}

HardwareBank::~HardwareBank()
{
    stopTimer();
}

void HardwareBank::resized()
{
    statusLabel->setBounds (getLocalBounds());
}

void HardwareBank::reloadFolder()
{
    slotPresets.clear();
    slotFiles.clear();

    if (bankFolder.isDirectory())
    {
        auto files = bankFolder.findChildFiles (File::findFiles, false, "*");
        FileSorter sorter;
        files.sort (sorter);

        for (const auto& f : files)
        {
            if (! f.hasFileExtension (".syx"))
                continue;

            slotPresets.add (new SysexReader (f));
            slotFiles.add (f);
        }
    }

    numRows = slotFiles.size();
}

void HardwareBank::loadHardwarePreset (int slot)
{
    activeRow = slot;

    if (isPositiveAndBelow (slot, slotPresets.size()) && slotFiles[slot].existsAsFile())
    {
        processor->loadPreset (slotFiles[slot], false);
        librarian->setRowActive (slot, -1);
    }
}

void HardwareBank::sendProgramChange (int slot)
{
    activeRow = slot;

    if (isPositiveAndBelow (slot, numSlots))
        processor->sendMidiMessage (MidiMessage::programChange (processor->getInstrumentChannel(), slot));

    librarian->setRowActive (slot, -1);

    const bool modified = isPositiveAndBelow (slot, numSlots) && rowModified[(size_t) slot];

    if (! modified && ! processor->hostType.isLogic())
        startTimer (250);
}

void HardwareBank::timerCallback()
{
    stopTimer();

    if (activeRow < 0)
        processor->requestPanelSound();
    else
        processor->requestPreset (activeRow);
}

void HardwareBank::setPresetName (int slot, const String& name)
{
    const auto legal = OrvoConverters::createLegalPresetName (name);

    if (! isPositiveAndBelow (slot, slotPresets.size()) || legal.isEmpty())
        return;

    if (slotFiles[slot] == librarian->currentPresetFile)
    {
        processor->panelSound->setPresetName (legal);
        processor->panelSound->writePresetToFile (slotFiles[slot]);
    }
    else
    {
        slotPresets[slot]->setPresetName (legal);
        slotPresets[slot]->writePresetToFile();
    }

    setRowModified (slot, true);
}

void HardwareBank::setRowModified (int slot, bool modified)
{
    if (! isPositiveAndBelow (slot, numSlots))
        return;

    rowModified[(size_t) slot] = modified;

    XmlElement xml ("modifiedRows");

    for (int i = 0; i < numSlots; ++i)
        xml.setAttribute ("row" + String (i), rowModified[(size_t) i]);

    processor->preferences->setValue ("modifiedRows", &xml);
    processor->preferences->saveIfNeeded();
}

void HardwareBank::panelLibrarianAutoSync()
{
    librarian->autoSync();
}

//==============================================================================
PanelLibrarian::PanelLibrarian (PluginAudioProcessor* p)
    : processor (p), preferences (p->preferences.get())
{
    presetsDisplay = std::make_unique<PresetsDisplay>();
    presetsDisplay->currentFolder = File (preferences->getValue ("LibrarianBrowserFolder"));
    addAndMakeVisible (presetsDisplay.get());

    hardwareBank = std::make_unique<HardwareBank> (this, processor);
    addAndMakeVisible (hardwareBank.get());

    autoSend_k = std::make_unique<ToggleButton> ("AUTO SEND");
    autoSend_k->setColour (ToggleButton::textColourId, Colour (236, 230, 214));
    autoSend_k->setToggleState (preferences->getIntValue ("AutoSend") != 0, dontSendNotification);
    addAndMakeVisible (autoSend_k.get());

    getBank_k = std::make_unique<TextButton> ("GET");
    getBank_k->addListener (this);
    addAndMakeVisible (getBank_k.get());

    setSize (880, 544);
}

PanelLibrarian::~PanelLibrarian()
{
    getBank_k = nullptr;
    autoSend_k = nullptr;
    hardwareBank = nullptr;
    presetsDisplay = nullptr;
    progressWindow = nullptr;
}

void PanelLibrarian::applyLookAndFeel()
{
    lookAndFeelApplied = true;
}

void PanelLibrarian::display()
{
    if (! isVisible())
        return;

    presetsDisplay->reload();
    hardwareBank->statusLabel->setVisible (! hardwareAnswered);
}

void PanelLibrarian::connectToHardware()
{
    hardwareBank->statusLabel->setText ("HARDWARE DISCONNECTED", dontSendNotification);
    hardwareBank->statusLabel->setVisible (false);
    hardwareAnswered = false;
    processor->sendMidiMessage (MidiMessage::allNotesOff (processor->getInstrumentChannel()));
    processor->requestGlobal();
    processor->requestCvMapping();
}

void PanelLibrarian::handleIncomingMidiMessage (MidiInput*, const MidiMessage& message)
{
    if (! message.isSysEx() || message.getRawDataSize() < 6)
        return;

    const auto* d = message.getRawData();

    if (d[0] == 0xF0 && d[1] == 0x04 && d[2] == 0x18 && d[3] == 0x07 && d[5] == 0x00)
    {
        hardwareAnswered = true;
        postCommandMessage (3);
    }
}

void PanelLibrarian::handleCommandMessage (int command)
{
    if (command == 2)
    {
        hardwareBank->statusLabel->setVisible (false);

        if (progressWindow != nullptr)
            progressWindow->setVisible (false);

        hardwareBank->reloadFolder();
    }
    else if (command == 6)
    {
        if (auto* editor = processor->editor)
            editor->warnAboutSync();
    }
    else if (command == 5)
    {
        repaint();
    }
}

void PanelLibrarian::setRowActive (int slot, int presetRow)
{
    hardwareBank->activeRow = slot;
    presetsDisplay->activeRow = presetRow;
    postCommandMessage (5);
}

void PanelLibrarian::sendToPanelSound (const File& presetFile)
{
    sendToPanelSound (SysexReader (presetFile));
}

void PanelLibrarian::sendToPanelSound (SysexReader preset)
{
    const auto& image = preset.getImage();

    if (image.getSize() != (size_t) SysexReader::presetImageSize)
        return;

    static const uint8 editBufferHeader[23] = { 0xF0, 0x04, 0x18, 0x04, 0x03, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                0x60, 0, 0, 0, 0, 0, 0, 0, 0x01 };
    MemoryBlock bytes (image);
    bytes.copyFrom (editBufferHeader, 0, sizeof (editBufferHeader));

    String text;

    for (size_t i = 0; i < bytes.getSize(); ++i)
        text << String::toHexString ((int) static_cast<const uint8*> (bytes.getData())[i]) << ' ';

    processor->createAndSendSysex (text.trimEnd());
}

void PanelLibrarian::autoSync()
{
    // Sending the changed slots belongs to the library proper; until then the
    // marks stay, so nothing is reported as sent that was not.
    if (! autoSend_k->getToggleState())
        return;

    hardwareBank->reloadFolder();
}

void PanelLibrarian::buttonClicked (Button* button)
{
    if (button == getBank_k.get())
    {
        cancelRequested = false;
        connectToHardware();
    }
}

void PanelLibrarian::paint (Graphics& g)
{
    g.fillAll (Colour (28, 27, 26));
    g.setColour (Colour (236, 230, 214));
    g.setFont (15.0f);
    g.drawText ("PRESET LIBRARY", 290, 0, 320, 13, Justification::centred);
}

void PanelLibrarian::resized()
{
    presetsDisplay->setBounds (290, 89 - 76, 320, 444);
    hardwareBank->setBounds (621, 89 - 76, 241, 444);
    autoSend_k->setBounds (760, 0, 100, 15);
    getBank_k->setBounds (640, 0, 60, 15);
}
