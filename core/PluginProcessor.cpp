#include "PluginProcessor.h"
#include "BuildInfo.h"
#include "DataPaths.h"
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
}

PluginAudioProcessor::~PluginAudioProcessor()
{
    closeInstanceAndMidiPorts();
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

void PluginAudioProcessor::setParameter (int index, float newValue)
{
    if (index < 0 || index >= parametersManager.getNumParameters())
        return;

    const float hostValue = jlimit (0.0f, 1.0f, std::isnan (newValue) ? 0.0f : newValue);

    if (hostValue == parametersManager.getHostValue (index))
        return;

    parametersManager.setHostValue (index, hostValue);
    uiNeedsRefresh = true;
}
