#include "PluginProcessor.h"
#include "BuildInfo.h"
#include "DataPaths.h"
#include "MidiLed.h"
#include "OrvoConverters.h"
#include "OrvoAbletonVSTAutomationLoopFixer.h"
#include "BinaryData.h"

using namespace juce;

PluginAudioProcessor::PluginAudioProcessor()
    : OrvoPluginAudioProcessor (BinaryData::PARAMETERS_csv, BinaryData::PARAMETERS_csvSize, DULOX_PROCESSOR_VERSION)
{
    presetCategoriesFile = DataPaths::getPresetCategoriesFile (dataFolder);

    if (! presetCategoriesFile.exists())
        createFileAndFillFromMemory (presetCategoriesFile.getFullPathName(),
                                     BinaryData::PresetCategories_xml,
                                     (size_t) BinaryData::PresetCategories_xmlSize);

    unpackFactoryPresetsIfNeeded();

    writeDefault ("DelayFilterControlInSendAll", "0");
    writeDefault ("PreferencesShouldFade", "1");
    writeDefault ("SearchSubfolders", "1");
    writeDefault ("expandView", "1");
    writeDefault ("RELEASE_MODE", "1");
    preferences->saveIfNeeded();

    startTimer (devicePollTimer, 5000);

    panelSound = std::make_unique<SysexReader>();
    cacheParameterRows();
}

PluginAudioProcessor::~PluginAudioProcessor()
{
    cancellGet();
    closeInstanceAndMidiPorts();

    // No link or port may call into this object once it starts going away.
    shutDownPortHandlerLink();

    panelSound.reset();
    stopTimer (devicePollTimer);
    stopTimer (followSlotDumpsTimer);
}

void PluginAudioProcessor::unpackFactoryPresetsIfNeeded()
{
    const auto factoryFolder = DataPaths::getFactoryPresetsFolder (dataFolder);

    if (factoryFolder.isDirectory()
        && ! factoryFolder.findChildFiles (File::findFiles, false).isEmpty())
        return;

    MemoryInputStream archiveData (BinaryData::Factory_Presets_zip,
                                   (size_t) BinaryData::Factory_Presets_zipSize, false);
    ZipFile archive (archiveData);
    archive.uncompressTo (presetsLibraryFolder, false);
}

void PluginAudioProcessor::timerCallback (int timerID)
{
    if (timerID == followSlotDumpsTimer)
    {
        followSlotDumps = true;
        stopTimer (followSlotDumpsTimer);
    }
    else if (timerID == devicePollTimer)
    {
        pollMidiDevices();
    }
}

void PluginAudioProcessor::pollMidiDevices()
{
    if (hostType.isPluginScanner())
        return;

    const bool inputsChanged = portBackend->getInputNames().size() != midiInputNames.size();
    const bool outputsChanged = portBackend->getOutputNames().size() != midiOutputNames.size();

    if (! (inputsChanged && outputsChanged))
        return;

    rescanMidiPorts();
    closeMidiInput();
    closeMidiOutput();

    const auto savedInput = preferences->getValue ("DefaultMidiInput");
    const auto savedOutput = preferences->getValue ("DefaultMidiOutput");

    if (savedInput.isNotEmpty() && midiInputNames.contains (savedInput))
        openMidiIn (savedInput);

    if (savedOutput.isNotEmpty() && midiOutputNames.contains (savedOutput))
        openMidiOut (savedOutput);
}

void PluginAudioProcessor::cacheParameterRows()
{
    rowOfWord.fill (-1);
    rows.clear();

    for (int i = 0; i < parametersManager.getNumParameters(); ++i)
    {
        auto text = [&] (const char* column) { return parametersManager.getProperty (i, column).toString(); };

        ParameterRow row;
        const auto type = text ("Type");
        row.isFloat = type == "float";
        row.min = parametersManager.getMin (i);
        row.max = parametersManager.getMax (i);
        row.structureId = text ("ID") == String (i) ? text ("StructureID").getIntValue() : -1;
        row.msb = text ("MidiCCMSB").getIntValue();
        row.lsb = text ("MidiCCLSB").getIntValue();
        row.stepSize = text ("MidiStepSize").getIntValue();
        row.step = text ("MidiStepSize").replace (",", ".").getFloatValue();
        row.offset = (int) text ("MidiOffset").getFloatValue();

        if (row.isFloat && row.min == 0.0f && row.max == 1.0f)
            row.encoder = row.lsb != 0 ? ParameterRow::Encoder::fourteenBit : ParameterRow::Encoder::sevenBit;
        else if (type == "|Off| |On|")
            row.encoder = ParameterRow::Encoder::onOff;
        else if (text ("MidiStepSize").isNotEmpty())
            row.encoder = ParameterRow::Encoder::stepped;
        else
            row.encoder = ParameterRow::Encoder::spread;

        if (isPositiveAndBelow (row.structureId, SysexReader::numPresetWords) && rowOfWord[(size_t) row.structureId] < 0)
            rowOfWord[(size_t) row.structureId] = i;

        rows.push_back (row);
    }
}

void PluginAudioProcessor::setParameter (int index, float newValue)
{
    // A host may pass anything; what reaches the image and the instrument
    // stays within 0..1.
    const float v = std::isnan (newValue) ? 0.0f : jlimit (0.0f, 1.0f, newValue);

    if (parametersManager.getHostValue (index) == v)
        return;

    uiNeedsRefresh = true;
    parametersManager.setHostValue (index, v);

    if (! isPositiveAndBelow (index, (int) rows.size()) || rows[(size_t) index].structureId < 0)
        return;

    const auto& row = rows[(size_t) index];
    const int word = row.isFloat ? (int) (v * 16383.0f) : (int) parametersManager.getValue (index);

    if (isPositiveAndBelow (row.structureId, SysexReader::numPresetWords))
        panelSound->preset[(size_t) row.structureId] = (uint16) (word & 0xFFFF);

    if (! sendToHardware)
        return;

    if (hostType.isAbletonLive() && loopFixer != nullptr && loopFixer->hasJustBeenChanged (index))
        return;

    switch (row.encoder)
    {
        case ParameterRow::Encoder::fourteenBit: sendValueTo14BitsMSBLSB (row.msb, row.lsb, v); break;
        case ParameterRow::Encoder::sevenBit:    sendValueTo8BitsMSB (row.msb, v); break;
        case ParameterRow::Encoder::onOff:       sendValueToOnOffMSB (row.msb, v); break;
        case ParameterRow::Encoder::stepped:     sendValueToSteppedMSB (row.msb, v, index, row.step, row.offset); break;
        case ParameterRow::Encoder::spread:      sendValueToUnspecifiedSteppedMSB (row.msb, v, index); break;
    }

    triggerLed (outgoingLed);
}

void PluginAudioProcessor::triggerLed (std::atomic<MidiLed*>& led)
{
    if (auto* lamp = led.load())
        lamp->triggerLed();
}

//==============================================================================
void PluginAudioProcessor::sendValueTo14BitsMSBLSB (int msbController, int lsbController, float hostValue)
{
    const int w = OrvoConverters::convertFloatTo14bitsInt (hostValue);

    if (msbController != -1 && sendToHardware)
        createCCMidiMessage (msbController, OrvoConverters::getMSBFrom14bitsInt (w));

    if (lsbController != -1 && sendToHardware)
        createCCMidiMessage (lsbController, OrvoConverters::getLSBFrom14bitsInt (w));
}

void PluginAudioProcessor::sendValueTo8BitsMSB (int controller, float hostValue)
{
    const int value = (int) (127.0f * hostValue);

    if (controller != -1 && value != -1 && sendToHardware)
        createCCMidiMessage (controller, value);
}

void PluginAudioProcessor::sendValueToOnOffMSB (int controller, float hostValue)
{
    const int value = (int) std::round ((double) hostValue) * 65;

    if (controller != -1 && value != -1 && sendToHardware)
        createCCMidiMessage (controller, value);
}

void PluginAudioProcessor::sendValueToSteppedMSB (int controller, float hostValue, int parameterIndex, float step, int offset)
{
    const int value = offset + (int) (parametersManager.convertFrom01 (parameterIndex, hostValue) * step);

    if (controller != -1 && value != -1 && sendToHardware)
        createCCMidiMessage (controller, value);
}

void PluginAudioProcessor::sendValueToUnspecifiedSteppedMSB (int controller, float hostValue, int parameterIndex)
{
    float x = hostValue;

    if (hostType.isLogic())
        x = (float) ((double) hostValue + 0.01);

    const int n = (int) (parametersManager.convertFrom01 (parameterIndex, x) + 0.00001f);
    const float itemCount = parametersManager.getMax (parameterIndex) - parametersManager.getMin (parameterIndex) + 1.0f;
    const double c = 128.0 / (double) itemCount;
    const int value = (int) (c * n + 1.0);

    if (controller != -1 && value != -1 && sendToHardware)
        createCCMidiMessage (controller, value);
}

//==============================================================================
void PluginAudioProcessor::loadPreset (SysexReader preset, bool send)
{
    panelSound->setImage (preset.getImage());

    for (int i = 0; i < SysexReader::numPresetWords; ++i)
    {
        const auto w = preset.preset[(size_t) i];
        panelSound->preset[(size_t) i] = w;

        const int index = rowOfWord[(size_t) i];

        if (index < 0)
            continue;

        const auto& row = rows[(size_t) index];
        float v;

        if (row.stepSize <= 0)
            v = row.isFloat ? (float) ((double) w / 16383.0) : parametersManager.convertTo01 (index, (float) w);
        else if (row.stepSize == 64)
            v = w != 0 ? 1.0f : 0.0f;
        else
            v = parametersManager.convertTo01 (index, (float) w);

        const bool wasSending = sendToHardware.exchange (send);
        setParameter (index, v);
        sendToHardware = wasSending;
    }
}

void PluginAudioProcessor::loadPreset (const File& presetFile, bool send)
{
    if (! presetFile.existsAsFile())
        return;

    const auto folder = presetFile.getParentDirectory();
    preferences->setValue ("PresetSelectorFolder", folder.getFullPathName());
    presetSelectorFolder = folder;

    loadPreset (SysexReader (presetFile), send);
}

//==============================================================================
namespace
{
    const String sysexHeader ("F0 04 18");

    bool fitsDataByte (int value) { return isPositiveAndBelow (value, 128); }
}

void PluginAudioProcessor::requestAllPresets()
{
    createAndSendSysex (sysexHeader + " 06 00 00 00 00 00 00 00 00 00 00 00 00 F7");
}

void PluginAudioProcessor::requestPanelSound()
{
    panelSoundRequested = true;
    createAndSendSysex (sysexHeader + " 06 03 00 00 00 00 00 00 00 00 00 00 00 F7");
}

bool PluginAudioProcessor::requestPreset (int slot)
{
    if (! fitsDataByte (slot))
        return false;

    createAndSendSysex ((sysexHeader + " 06 04 NN 00 00 00 00 00 00 00 00 00 00 F7").replace ("NN", String::toHexString (slot)));
    return true;
}

void PluginAudioProcessor::requestGlobal()
{
    createAndSendSysex (sysexHeader + " 06 05 00 00 00 00 00 00 00 00 00 00 00 F7");
}

bool PluginAudioProcessor::savePanelSoundToSlot (int slot)
{
    if (! fitsDataByte (slot))
        return false;

    createAndSendSysex ((sysexHeader + " 06 07 NN 00 00 00 00 00 00 00 00 00 00 F7").replace ("NN", String::toHexString (slot)));
    return true;
}

void PluginAudioProcessor::requestCvMapping()
{
    createAndSendSysex (sysexHeader + " 22 01 00 00 00 00 00 00 00 00 00 01 00 F7");
}

bool PluginAudioProcessor::sendGlobalSysexToHardware (int setting, int value, bool flag, int extraValue)
{
    if (! fitsDataByte (setting) || ! fitsDataByte (value) || (flag && ! fitsDataByte (extraValue)))
        return false;

    createAndSendSysex ((sysexHeader + " 23 aa bb cc dd F7")
                            .replace ("aa", String::toHexString (setting))
                            .replace ("bb", String::toHexString (flag ? 1 : 0))
                            .replace ("cc", String::toHexString (value))
                            .replace ("dd", String::toHexString (flag ? extraValue : 0)));
    return true;
}

void PluginAudioProcessor::cancellGet()
{
    createAndSendSysex (sysexHeader + " 28 F7");
}

void PluginAudioProcessor::sendToPanelSound (SysexReader preset)
{
    const auto& image = preset.getImage();

    if (image.isEmpty())
        return;

    // Too short to carry the header: nothing sensible to send.
    if (image.getSize() < 23)
        return;

    static const uint8 editBufferHeader[23] = { 0xF0, 0x04, 0x18, 0x04, 0x05, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                0x60, 0, 0, 0, 0, 0, 0, 0, 0x01 };
    MemoryBlock bytes (image);
    bytes.copyFrom (editBufferHeader, 0, sizeof (editBufferHeader));

    String text;
    text.preallocateBytes (bytes.getSize() * 3);

    for (size_t i = 0; i < bytes.getSize(); ++i)
        text << String::toHexString ((int) static_cast<const uint8*> (bytes.getData())[i]) << ' ';

    createAndSendSysex (text.trimEnd());
}
