#include "PluginProcessor.h"
#include <array>
#include "BoundedXml.h"
#include "BuildInfo.h"
#include "DataPaths.h"
#include "DuloxSysex.h"
#include "HostViewHooks.h"
#include "OrvoAutomationTimers.h"
#include "OrvoConverters.h"
#include "OrvoAbletonVSTAutomationLoopFixer.h"
#include "TableText.h"
#include "UnsentSlots.h"
#include "BinaryData.h"
#include <optional>

using namespace juce;

PluginAudioProcessor::PluginAudioProcessor (Variant variant)
    : OrvoPluginAudioProcessor (BinaryData::PARAMETERS_csv, BinaryData::PARAMETERS_csvSize, DULOX_PROCESSOR_VERSION, variant)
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

    // Instances of the plug-ins look at the instrument they wait for, or at
    // the program's pipe they could not join.
    if (! isStandalone && ! hostType.isPluginScanner())
        startTimer (instrumentTimer, 1000);

    // Only a plug-in echoes the host's MIDI.
    if (! isStandalone)
        startTimer (echoedProgramChangesTimer, 40);

    if (! hostType.isPluginScanner())
        filmstrips->startBackgroundDecoding();

    panelSound = std::make_unique<SysexReader>();
    cacheParameterRows();
    panelSound->fillMemoryFromPreset();
    imageBeforeAnySound = panelSound->getImage();
    projectSound = std::make_unique<SysexReader> (*panelSound);

    const auto numRows = (size_t) parametersManager.getNumParameters();
    hostTells = std::make_unique<HostValueTells> ((int) numRows);
    putOffValues.reset (new std::atomic<float>[numRows]);
    askedValues.reset (new std::atomic<float>[numRows]);

    for (size_t i = 0; i < numRows; ++i)
    {
        putOffValues[i] = std::numeric_limits<float>::quiet_NaN();
        askedValues[i] = parametersManager.getHostValue ((int) i);
    }

    startLinkAndPorts();
    openIncomingMidi();

    // The standalone app asks for the instrument's sound once, before its
    // editor exists; the editor does not ask again.
    if (isStandalone)
        requestPanelSound();
}

PluginAudioProcessor::~PluginAudioProcessor()
{
    shutDown();

    panelSound.reset();
    stopTimer (devicePollTimer);
    stopTimer (followSlotDumpsTimer);
    stopTimer (echoedProgramChangesTimer);
    stopTimer (instrumentTimer);
}

void PluginAudioProcessor::shutDown()
{
    if (shutDownDone)
        return;

    shutDownDone = true;
    hostNotice.close();
    closeIncomingMidi();
    cancellGet();
    closeInstanceAndMidiPorts();

    // No link or port calls into this object once this returns: their
    // threads have ended.
    shutDownPortHandlerLink();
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
    else if (timerID == echoedProgramChangesTimer)
    {
        echoedProgramChanges.handOver();
    }
    else if (timerID == instrumentTimer)
    {
        lookAtInstrument (openEditors > 0, showsAnEditor());
    }
}

void PluginAudioProcessor::pollMidiDevices()
{
    if (hostType.isPluginScanner())
        return;

    // One listing serves the comparison, the new name lists and the
    // reopening, so a name always opens the device listed under it.
    const auto inputs = portBackend->getInputDevices();
    const auto outputs = portBackend->getOutputDevices();
    const bool inputsChanged = inputs.size() != midiInputNames.size();
    const bool outputsChanged = outputs.size() != midiOutputNames.size();

    // A device unplugged and plugged in again between two polls leaves the
    // counts as they were, but the port opened on it leads nowhere now.
    if (! (inputsChanged && outputsChanged) && ! anOpenDeviceHasLeft (inputs, outputs))
        return;

    rescanMidiPorts (inputs, outputs);
    closeMidiInput();
    closeMidiOutput();

    const auto savedInput = preferences->getValue ("DefaultMidiInput");
    const auto savedOutput = preferences->getValue ("DefaultMidiOutput");

    bool outputOpened = false, inputOpened = false;

    if (savedInput.isNotEmpty() && midiInputNames.contains (savedInput))
        inputOpened = openMidiIn (savedInput);

    if (savedOutput.isNotEmpty() && midiOutputNames.contains (savedOutput))
        outputOpened = openMidiOut (savedOutput);

    if (inputOpened && outputOpened)
        requestPanelSound();

    tellListeners ([&] (ProcessorListener& l) { l.midiPortsReopened (inputOpened, outputOpened); });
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
    // stays within 0..1. A row of items takes the item the value names, so
    // the text, the word and the controller value all name that one item.
    const float v = parametersManager.getSteppedHostValue (index, std::isnan (newValue) ? 0.0f : newValue);

    if (! isPositiveAndBelow (index, parametersManager.getNumParameters()))
    {
        if (v != 0.0f)
            uiNeedsRefresh = true;

        return;
    }

    const auto asked = askedValues[(size_t) index].exchange (v);
    bool changed;

    if (MessageManager::existsAndIsCurrentThread())
    {
        const ImageLock lock (*this);
        changed = storeParameterLocked (index, v);
    }
    else if (panelSoundLock.tryEnter())
    {
        applyPutOffChangesLocked();
        changed = storeParameterLocked (index, v);
        panelSoundLock.exit();
        applyPutOffChanges();
    }
    else
    {
        // The audio thread does not wait while a sound loads or a state is
        // saved: the change is kept for the lock's holder, and what it sends
        // goes out now.
        if (asked == v)
            return;

        uiNeedsRefresh = true;
        putOffValues[(size_t) index].store (v);
        changesPutOff = true;
        applyPutOffChanges();   // the holder may have let go meanwhile

        changed = isPositiveAndBelow (index, (int) rows.size()) && rows[(size_t) index].structureId >= 0;
    }

    if (! changed)
        return;

    const auto& row = rows[(size_t) index];

    if (! sendToHardware || InstrumentSendScope::isSuppressedOnThisThread())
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

    // Over a lost port-handler link nothing goes out: the lamp stays dark.
    if (connectionMode == LinkMode::directAccess || portHandlerConnected)
        tellListeners ([] (ProcessorListener& l) { l.midiSentToInstrument(); });
}

float PluginAudioProcessor::getParameterForHost (int index)
{
    const auto value = getParameter (index);
    hostTells->toldOnThisThread (index, value);
    return value;
}

void PluginAudioProcessor::setParameterFromHost (int index, float newValue)
{
    if (isPositiveAndBelow (index, parametersManager.getNumParameters()) && ! std::isnan (newValue))
    {
        // The current word's value as the host keeps it is that word: no
        // change, and nothing for the instrument (truncated, it would be the
        // word below). Any other value truncates as always.
        if (isPositiveAndBelow (index, (int) rows.size()) && rows[(size_t) index].isFloat)
        {
            const auto word = (int) (askedValues[(size_t) index].load() * 16383.0f);
            const auto wordValue = (float) ((double) word / 16383.0);

            if (HostValueTells::sameWithinHostPrecision (newValue, wordValue))
                return;
        }

        // Qtractor keeps a parameter of more than two items as a whole
        // number of its 0..1 value (an integer parameter over 0..1, which it
        // truncates), so every item but the last comes back from it as 0,
        // also after the state when it opens a project or a preset of its
        // own. From it, a 0 while the current item is neither the first nor
        // the last is that item.
        if (hostKeepsItemsWhole && newValue == 0.0f)
        {
            const int items = parametersManager.getNumItems (index);
            const int item = parametersManager.getItemForHostValue (index, askedValues[(size_t) index].load());

            if (items > 2 && item > 0 && item < items - 1)
                return;
        }

        // The host's process call handing back what it read of a sound that
        // is no longer loaded. Only a process call can (the editor's changes
        // and the host's settings come outside one); the instrument's own
        // changes come under its send scope.
        if (! InstrumentSendScope::isSuppressedOnThisThread()
            && hostTells->isEchoOfAnEarlierSound (index, newValue))
            return;

        // A value the user or the host chooses moves the instance off the
        // sound it read from the instrument, which is its own from then
        // on: the editor's knob or the host's control (outside a process
        // call), or a value the host plays that is neither the current one
        // nor its default (as below).
        if (soundOnlyFromInstrument.load (std::memory_order_relaxed) && ! InstrumentSendScope::isSuppressedOnThisThread())
        {
            const auto chosen = parametersManager.getSteppedHostValue (index, newValue);
            const auto byDefault = parametersManager.getSteppedHostValue (index, parametersManager.getDefaultHostValue (index));

            if (chosen != getParameter (index)
                && ! (hostTells->isProcessCallUnderWayOnThisThread() && HostValueTells::sameWithinHostPrecision (chosen, byDefault)))
                soundOnlyFromInstrument = false;
        }

        // The host playing a value (its automation, within a process call)
        // that moves the instance off the sound it had: the instance now
        // has a sound of its own, which it sends whole when it takes the
        // instrument over. A host's own copy of the values, which it sets
        // after the state when it reopens a project, gives it none: set
        // outside a process call, or, for values the plug-in never told it
        // of, their defaults (the plug-in's controller starts on them).
        if (! hostPlayedValues.load (std::memory_order_relaxed) && hostTells->isProcessCallUnderWayOnThisThread())
        {
            const auto played = parametersManager.getSteppedHostValue (index, newValue);
            const auto byDefault = parametersManager.getSteppedHostValue (index, parametersManager.getDefaultHostValue (index));

            if (played != getParameter (index) && ! HostValueTells::sameWithinHostPrecision (played, byDefault))
                hostPlayedValues = true;
        }
    }

    setParameter (index, newValue);
}

bool PluginAudioProcessor::storeParameterLocked (int index, float v)
{
    if (parametersManager.getHostValue (index) == v)
        return false;

    uiNeedsRefresh = true;
    parametersManager.setHostValue (index, v);

    if (! isPositiveAndBelow (index, (int) rows.size()) || rows[(size_t) index].structureId < 0)
        return false;

    const auto& row = rows[(size_t) index];
    const int word = row.isFloat ? (int) (v * 16383.0f) : (int) parametersManager.getValue (index);

    if (isPositiveAndBelow (row.structureId, SysexReader::numPresetWords))
        panelSound->preset[(size_t) row.structureId] = (uint16) (word & 0xFFFF);

    return true;
}

void PluginAudioProcessor::applyPutOffChangesLocked()
{
    if (! changesPutOff.exchange (false))
        return;

    for (int i = 0; i < parametersManager.getNumParameters(); ++i)
    {
        const float v = putOffValues[(size_t) i].exchange (std::numeric_limits<float>::quiet_NaN());

        if (! std::isnan (v))
            storeParameterLocked (i, v);
    }
}

void PluginAudioProcessor::applyPutOffChanges()
{
    // Whoever puts a change off tries the lock after marking it, and whoever
    // lets the lock go looks for marks afterwards: one of the two applies it.
    std::atomic_thread_fence (std::memory_order_seq_cst);

    while (changesPutOff.load())
    {
        if (! panelSoundLock.tryEnter())
            return;

        applyPutOffChangesLocked();
        panelSoundLock.exit();
        std::atomic_thread_fence (std::memory_order_seq_cst);
    }
}

PluginAudioProcessor::ImageLock::ImageLock (const PluginAudioProcessor& p)
    : owner (const_cast<PluginAudioProcessor&> (p))
{
    owner.panelSoundLock.enter();
    owner.applyPutOffChangesLocked();
}

PluginAudioProcessor::ImageLock::~ImageLock()
{
    owner.panelSoundLock.exit();
    owner.applyPutOffChanges();
}

void PluginAudioProcessor::addProcessorListener (ProcessorListener* listener)
{
    jassert (listener != nullptr);

    for (auto& slot : listenerSlots)
        if (slot.listener.load() == listener)
            return;

    for (auto& slot : listenerSlots)
    {
        ProcessorListener* none = nullptr;

        if (slot.listener.compare_exchange_strong (none, listener))
            return;
    }

    jassertfalse; // more listeners than anyone registers
}

void PluginAudioProcessor::removeProcessorListener (ProcessorListener* listener)
{
    for (auto& slot : listenerSlots)
    {
        ProcessorListener* expected = listener;

        if (! slot.listener.compare_exchange_strong (expected, nullptr))
            continue;

        // A caller that counted itself before the slot was cleared may still
        // be inside the listener; one that counts itself from now on finds
        // the slot empty.
        while (slot.users.load() != 0)
            Thread::yield();
    }
}

//==============================================================================
void PluginAudioProcessor::sendValueTo14BitsMSBLSB (int msbController, int lsbController, float hostValue)
{
    const int w = OrvoConverters::convertFloatTo14bitsInt (hostValue);

    if (msbController != -1 && lsbController != -1 && sendToHardware)
    {
        createCCPairMidiMessage (msbController, OrvoConverters::getMSBFrom14bitsInt (w),
                                 lsbController, OrvoConverters::getLSBFrom14bitsInt (w));
        return;
    }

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
    const int item = jmax (0, parametersManager.getItemForHostValue (parameterIndex, hostValue));
    const float realValue = parametersManager.getMin (parameterIndex) + (float) item;
    const int value = offset + (int) (realValue * step);

    if (controller != -1 && value != -1 && sendToHardware)
        createCCMidiMessage (controller, value);
}

void PluginAudioProcessor::sendValueToUnspecifiedSteppedMSB (int controller, float hostValue, int parameterIndex)
{
    // The item comes from the one rule for stepped rows, which already
    // absorbs the rounding error a host value carries (in Logic too).
    const int n = jmax (0, parametersManager.getItemForHostValue (parameterIndex, hostValue));
    const float itemCount = parametersManager.getMax (parameterIndex) - parametersManager.getMin (parameterIndex) + 1.0f;
    const double c = 128.0 / (double) itemCount;
    const int value = (int) (c * n + 1.0);

    if (controller != -1 && value != -1 && sendToHardware)
        createCCMidiMessage (controller, value);
}

//==============================================================================
void PluginAudioProcessor::loadPreset (SysexReader preset, bool send)
{
    loadSound (preset, send, false);
}

namespace
{
    // Two sounds are the same when every word but the checksum is: the
    // checksum is the sender's, and a state saved with either holds the
    // same sound.
    bool isSameSound (const SysexReader& a, const SysexReader& b)
    {
        for (int i = 0; i < SysexReader::numPresetWords; ++i)
            if (i != SysexReader::checksumWord && a.preset[(size_t) i] != b.preset[(size_t) i])
                return false;

        return true;
    }
}

void PluginAudioProcessor::loadSound (const SysexReader& preset, bool send, bool restoredByHost)
{
    // A sound loaded on the message thread is the user's choice (a preset
    // picked in the editor or the library): what the instrument sends
    // arrives on the thread that delivers it.
    if (MessageManager::existsAndIsCurrentThread())
        soundOnlyFromInstrument = false;

    bool sameSound = false;

    {
        const ImageLock lock (*this);
        sameSound = isSameSound (*projectSound, preset);
        loadPresetLocked (preset, send);
    }

    if (restoredByHost || ! sameSound)
        hostNotice.soundLoaded (! restoredByHost);
    else
        hostNotice.sameSoundLoaded();

    tellListeners ([] (ProcessorListener& l) { l.soundLoaded(); });
}

void PluginAudioProcessor::loadNoSound()
{
    {
        const ImageLock lock (*this);
        const InstrumentSendScope noSend;
        hostTells->soundLoadBegins();

        for (int i = 0; i < parametersManager.getNumParameters(); ++i)
            setParameter (i, parametersManager.getDefaultHostValue (i));

        // The values wrote their words: the image goes back to the one the
        // instance was made with.
        *panelSound = SysexReader();
        panelSound->fillMemoryFromPreset();
        *projectSound = *panelSound;
    }

    hostNotice.soundLoaded (false);
    tellListeners ([] (ProcessorListener& l) { l.soundLoaded(); });
}

void PluginAudioProcessor::HostNotice::soundLoaded (bool changesProject)
{
    if (closed)
        return;

    projectChanged = changesProject;
    triggerAsyncUpdate();
}

void PluginAudioProcessor::HostNotice::sameSoundLoaded()
{
    if (! closed)
        triggerAsyncUpdate();
}

void PluginAudioProcessor::HostNotice::handleAsyncUpdate()
{
    const ScopedLock sl (lock);

    if (closed)
        return;

    // What the host's copy reads from the parameters meanwhile is what the
    // host is told of the sound.
    owner.hostTells->beginTell();
    HostViewHooks::soundLoaded (owner, projectChanged.exchange (false));
    owner.hostTells->endTell();
}

void PluginAudioProcessor::HostNotice::close()
{
    {
        const ScopedLock sl (lock);
        closed = true;
    }

    cancelPendingUpdate();
}

void PluginAudioProcessor::loadPresetLocked (const SysexReader& preset, bool send)
{
    // Loading without sending holds the sending back on this thread only.
    std::optional<InstrumentSendScope> noSend;

    if (! send)
        noSend.emplace();

    hostTells->soundLoadBegins();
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

        setParameter (index, v);
    }
}

void PluginAudioProcessor::loadPreset (const File& presetFile, bool send)
{
    if (! presetFile.existsAsFile())
        return;

    tellListeners ([&] (ProcessorListener& l) { l.presetFileLoaded (presetFile); });

    const auto folder = presetFile.getParentDirectory();
    preferences->setValue ("PresetSelectorFolder", folder.getFullPathName());
    setPresetSelectorFolder (folder);

    loadPreset (SysexReader (presetFile), send);
}

//==============================================================================
SysexReader PluginAudioProcessor::copyPanelSound() const
{
    const ImageLock lock (*this);
    return *panelSound;
}

SysexReader PluginAudioProcessor::renamePanelSound (const String& name)
{
    const ImageLock lock (*this);
    panelSound->setPresetName (name);
    return *panelSound;
}

SysexReader PluginAudioProcessor::setPanelSoundCategory (int category)
{
    const ImageLock lock (*this);
    panelSound->setPresetCategory (category);
    return *panelSound;
}


//==============================================================================
namespace
{
    bool fitsDataByte (int value) { return isPositiveAndBelow (value, 128); }
}

void PluginAudioProcessor::sendSysex (const MemoryBlock& bytes)
{
    sendMidiMessage (MidiMessage (bytes.getData(), (int) bytes.getSize(), 0.0));
}

void PluginAudioProcessor::requestAllPresets()
{
    sendSysex (DuloxSysex::requestAllPresets());
}

void PluginAudioProcessor::requestPanelSound()
{
    panelSoundRequested = true;
    sendSysex (DuloxSysex::requestEditBuffer());
}

void PluginAudioProcessor::askInstrumentUnlessOwnSound()
{
    if (panelSoundRequested && ! soundOnlyFromInstrument)
        return;

    // The instrument's answer is the instance's sound until someone
    // chooses another; what the host played before it is replaced.
    soundOnlyFromInstrument = true;
    hostPlayedValues = false;
    requestPanelSound();
}

bool PluginAudioProcessor::requestPreset (int slot)
{
    if (! fitsDataByte (slot))
        return false;

    sendSysex (DuloxSysex::requestSlot (slot));
    return true;
}

void PluginAudioProcessor::requestGlobal()
{
    sendSysex (DuloxSysex::requestGlobals());
}

bool PluginAudioProcessor::savePanelSoundToSlot (int slot)
{
    if (! fitsDataByte (slot))
        return false;

    sendSysex (DuloxSysex::storeEditBuffer (slot));
    return true;
}

void PluginAudioProcessor::requestCvMapping()
{
    sendSysex (DuloxSysex::requestCvMapping());
}

bool PluginAudioProcessor::sendGlobalSysexToHardware (int setting, int value, bool flag, int extraValue)
{
    if (! fitsDataByte (setting) || ! fitsDataByte (value) || (flag && ! fitsDataByte (extraValue)))
        return false;

    sendSysex (DuloxSysex::setGlobal (setting, value, flag, extraValue));
    return true;
}

void PluginAudioProcessor::cancellGet()
{
    // What the page queued and the wire has not taken yet (a bank restore,
    // slot writes) is not sent; the cancel goes out behind what remains.
    cancelOutgoingSysex();
    sendSysex (DuloxSysex::cancel());
    tellListeners ([] (ProcessorListener& l) { l.transferCancelled(); });
}

void PluginAudioProcessor::sendToPanelSound (SysexReader preset)
{
    const auto& image = preset.getImage();

    // Only a preset image goes to the edit buffer: no empty image, and no
    // bank file or other bytes read as a preset.
    if (! isWellFormedPresetImage (static_cast<const uint8*> (image.getData()), image.getSize()))
        return;

    MemoryBlock bytes (image);
    DuloxSysex::writeEditBufferHeader (bytes);
    sendSysex (bytes);
}

//==============================================================================
// Incoming MIDI
//==============================================================================
namespace
{
    constexpr int bytesReadByCvMapping = 24;      // up to byte 23
}

void PluginAudioProcessor::handleIncomingMidiMessage (MidiInput* source, const MidiMessage& message)
{
    ignoreUnused (source);

    if (! instanceIsActive)
        return;

    tellListeners ([&] (ProcessorListener& l)
    {
        l.instrumentMessageArrived (message);
        l.midiReceivedFromInstrument();
    });

    if (message.isSysEx())
    {
        handleSystemExclusive (message);
        return;
    }

    if (message.isProgramChange())
        handleProgramChange (message.getProgramChangeNumber());
    else if (message.isController())
        handleController (message.getControllerNumber(), message.getControllerValue());

    uiNeedsRefresh = true;
}

void PluginAudioProcessor::handleSystemExclusive (const MidiMessage& message)
{
    const auto* d = message.getRawData();
    const int size = message.getRawDataSize();

    const auto reply = DuloxSysex::recognise (d, (size_t) size);

    if (reply.kind == DuloxSysex::Reply::editBufferDump)
    {
        SysexReader preset;
        preset.fillPresetFromSysex (message);
        loadPreset (preset, false);
    }
    else if (reply.kind == DuloxSysex::Reply::slotDump)
    {
        // A slot dump is kept in the bank folder's file for its slot, also
        // while the library page is closed, so a requested preset is never
        // lost; the library page reloads the folder when it is shown.
        const int slot = reply.slot;

        // A slot holding a change not yet sent keeps its file, and the
        // library page tells the user (once). The editor still takes the
        // sound the instrument plays: that sound is no file's, so a rename
        // in the editor writes it into no slot file.
        if (! UnsentSlots::mayDumpOverwrite (hardwareBankFolder, slot))
        {
            if (followSlotDumps)
            {
                SysexReader preset;
                preset.fillPresetFromSysex (message);
                tellListeners ([] (ProcessorListener& l) { l.presetFileLoaded (File()); });
                loadPreset (preset, false);
                currentSlot = slot;
            }

            tellListeners ([&] (ProcessorListener& l) { l.slotDumpKeptAside (slot); });
        }
        else
        {
            SysexReader preset;
            preset.fillPresetFromSysex (message);

            // The library page compares the dump with its copy of the slot
            // before the file changes.
            const auto name = preset.getPresetName();
            tellListeners ([&] (ProcessorListener& l) { l.slotDumpArrived (slot, name); });

            const auto slotFile = writeSlotDump (slot, preset);

            if (slotFile != File() && followSlotDumps)
            {
                loadPreset (slotFile, false);
                currentSlot = slot;
                tellListeners ([&] (ProcessorListener& l) { l.slotDumpLoaded (slot, slotFile); });
            }
        }
    }
    else if (reply.kind == DuloxSysex::Reply::globals)
    {
        handleGlobalsReply (message);
        setupPageNeedsRecall = true;

        if (size != SysexReader::globalsReplySize)
            return;
    }
    else if (reply.kind == DuloxSysex::Reply::cvMapping)
    {
        if (size < bytesReadByCvMapping)
            return;

        for (int i = 0; i < 3; ++i)
        {
            const int sysexId = d[i == 0 ? 17 : (i == 1 ? 19 : 23)];
            String name ("Default");

            for (int row = 0; row < parametersManager.getNumParameters(); ++row)
            {
                if (parametersManager.getProperty (row, "SysexID").toString().getIntValue() == sysexId
                     && parametersManager.getProperty (row, "SysexID").toString().isNotEmpty())
                {
                    name = parametersManager.getProperty (row, "Description").toString();
                    break;
                }
            }

            const ScopedLock sl (cvMappingLock);
            cvMappingNames[i] = name;
        }

        setupPageNeedsRecall = true;
        return;
    }
    else if (reply.kind == DuloxSysex::Reply::releaseMode)
    {
        preferences->setValue ("RELEASE_MODE", d[6] != 0 ? 1 : 0);
    }

    uiNeedsRefresh = true;
}

void PluginAudioProcessor::handleGlobalsReply (const MidiMessage& message)
{
    const int size = message.getRawDataSize();

    if (size != SysexReader::globalsReplySize)
    {
        preferences->setValue ("FirmwareVersion", "Invalid sysex: " + String (size));
        preferences->setValue ("HardwareIsConnected", true);
        preferences->saveIfNeeded();
        return;
    }

    SysexReader reply;
    reply.fillGlobalsFromSysex (message);

    // The preference each global is kept under: the first row of the
    // preferences table with that structure id. The table is built in, so
    // it is read once.
    static const auto namesById = []
    {
        const auto table = TableText::toTree ("DATA", String::fromUTF8 (BinaryData::PREFERENCES_csv, BinaryData::PREFERENCES_csvSize)
                                                          .replace ("\"\"", "\""));
        std::array<std::pair<bool, String>, 29> names;   // found, name

        for (int structureId = 0; structureId <= 28; ++structureId)
        {
            for (auto row : table)
            {
                if (row["StructureID"].toString().getIntValue() == structureId && row["StructureID"].toString().isNotEmpty())
                {
                    names[(size_t) structureId] = { true, row["Name"].toString() };
                    break;
                }
            }
        }

        return names;
    }();

    for (int structureId = 0; structureId <= 28; ++structureId)
    {
        if (const auto& [found, name] = namesById[(size_t) structureId]; found)
            preferences->setValue (name, (int) reply.globals[(size_t) structureId]);

        if (structureId == 23)
        {
            preferences->setValue ("FirmwareVersion", String (reply.globals[23]) + "." + String (reply.globals[24]) + "." + String (reply.globals[25]));
            preferences->setValue ("HardwareIsConnected", true);
        }
    }

    currentSlot = (int) reply.globals[4];

    const int program = currentSlot;
    const auto selectorFolder = getPresetSelectorFolder();
    tellListeners ([&] (ProcessorListener& l) { l.globalsReceived (program, selectorFolder); });

    preferences->saveIfNeeded();
}

void PluginAudioProcessor::handleProgramChange (int program)
{
    currentSlot = program;

    // Logic gets no slot dump: the slot's file is the sound.
    if (! hostType.isLogic())
        requestPreset (program);
    else
        loadPreset (DataPaths::getSlotFile (hardwareBankFolder, program), false);

    // The page only stores the rows here and repaints on the message thread,
    // so no lock is taken on this thread.
    tellListeners ([&] (ProcessorListener& l) { l.programChanged (program); });
}

int PluginAudioProcessor::findRowByController (int controller) const
{
    for (int i = 0; i < (int) rows.size(); ++i)
        if (rows[(size_t) i].msb == controller && parametersManager.getProperty (i, "MidiCCMSB").toString().isNotEmpty())
            return i;

    return -1;
}

void PluginAudioProcessor::handleController (int controller, int value)
{
    const int index = findRowByController (controller);

    if (index < 0)
        return;

    float hostValue;

    if (parametersManager.getProperty (index, "Type").toString().containsChar ('|'))
    {
        const int count = (int) (parametersManager.getMax (index) - parametersManager.getMin (index) + 1.0f);
        const double step = 128.0 / count;
        const int level = (int) (value / step);
        hostValue = parametersManager.convertTo01 (index, (float) level);
    }
    else
    {
        hostValue = (float) (value / 127.0);
    }

    if (automationTimers != nullptr)
        automationTimers->startAutomation (index);

    if (hostType.isAbletonLive() && ! isStandalone)
    {
        if (loopFixer != nullptr)
            loopFixer->flagHasJustBeenChanged (index);

        if (messageHandler != nullptr)
            messageHandler->postMessage (new ParameterChangedMessage (index, hostValue));
    }
    else
    {
        // The instrument's own change goes to the host, not back to it.
        const InstrumentSendScope noSend;
        setParameterNotifyingHost (index, hostValue);
    }
}

//==============================================================================
// Audio callback
//==============================================================================
void PluginAudioProcessor::processBlock (AudioBuffer<float>& buffer, MidiBuffer& midi)
{
    // The audio thread takes no lock that a preferences write holds.
    if (isEchoingHostMidi() && ! isStandalone)
    {
        const int channel = getInstrumentChannel();

        for (const auto metadata : midi)
        {
            if (metadata.numBytes <= 0)
                continue;

            // Channel messages move to the instrument's channel; the bytes are
            // copied in place of a message object, which could allocate.
            const uint8 status = metadata.data[0];

            if (status >= 0x80 && status < 0xF0)
            {
                uint8 bytes[3] = { (uint8) ((status & 0xF0) | ((channel - 1) & 15)), 0, 0 };
                const int size = jmin (3, metadata.numBytes);
                std::copy (metadata.data + 1, metadata.data + size, bytes + 1);
                sendMidiMessageWithoutWaiting (bytes, size);
            }
            else
            {
                sendMidiMessageWithoutWaiting (metadata.data, metadata.numBytes);
            }

            // The dispatcher, its locks and its file writes stay off the
            // audio thread.
            if ((status & 0xF0) == 0xC0 && metadata.numBytes >= 2)
            {
                const auto scope = echoedProgramChanges.fifo.write (1);

                if (scope.blockSize1 > 0)
                    echoedProgramChanges.programs[(size_t) scope.startIndex1] = metadata.data[1] & 127;
            }
        }
    }

    OrvoPluginAudioProcessor::processBlock (buffer, midi);
}

void PluginAudioProcessor::EchoedProgramChanges::handOver()
{
    const int ready = fifo.getNumReady();
    const auto scope = fifo.read (ready);

    for (int i = 0; i < scope.blockSize1; ++i)
        owner.handleIncomingMidiMessage (nullptr, MidiMessage::programChange (owner.getInstrumentChannel(), programs[(size_t) (scope.startIndex1 + i)]));

    for (int i = 0; i < scope.blockSize2; ++i)
        owner.handleIncomingMidiMessage (nullptr, MidiMessage::programChange (owner.getInstrumentChannel(), programs[(size_t) (scope.startIndex2 + i)]));
}

//==============================================================================
// State
//==============================================================================
void PluginAudioProcessor::getStateInformation (MemoryBlock& destData)
{
    HostViewHooks::hostCalledIn (*this, HostViewHooks::HostCall::savesState);

    {
        const ImageLock lock (*this);
        panelSound->fillMemoryFromPreset();
        destData = panelSound->getImage();
        *projectSound = *panelSound;
    }

    // The settings element in the framework's binary XML form: a marker, the
    // text's length, the text on one line without a declaration, a zero.
    // Active is said by the one instance that talks to the instrument for
    // the project: the place's holder, or, while no editor has settled the
    // place, an instance that talks. Not by one beside the holder that has
    // kept its flag (no editor of its own yet), nor by one waiting for the
    // instrument another editor has: restored, each would send its own
    // sound over the holder's.
    const auto holder = getActiveInstanceId();
    const bool active = instanceIsActive && (isStandalone || holder == instanceId || holder == -1);
    const String settings ("<PLUGINSETTINGS pluginInstanceIsActive=\"" + String (active ? 1 : 0) + "\"/>");
    const auto text = settings.toUTF8();
    const auto length = (uint32) text.sizeInBytes() - 1;

    MemoryOutputStream out (destData, true);
    out.writeInt ((int) 0x21324356);
    out.writeInt ((int) length);
    out.write (text.getAddress(), length);
    out.writeByte (0);
}

std::unique_ptr<XmlElement> PluginAudioProcessor::readSettingsElement (const void* data, int size)
{
    // The framework's binary XML form: a marker, the text's length, the text.
    // The text comes from whatever the host kept: the bounded reader reads
    // it, and a text it refuses is a state without settings.
    if (data == nullptr || size <= 8)
        return {};

    const auto* b = static_cast<const uint8*> (data);

    if (ByteOrder::littleEndianInt (b) != 0x21324356u)
        return {};

    const auto length = (int64) ByteOrder::littleEndianInt (b + 4);

    if (length <= 0)
        return {};

    const auto available = jmin ((int64) size - 8, length);
    const auto* text = reinterpret_cast<const char*> (b + 8);
    const auto textLength = (int) (std::find (text, text + available, '\0') - text);

    return BoundedXml::parse (text, (size_t) textLength, { maxSettingsSize, maxSettingsDepth }).root;
}

bool PluginAudioProcessor::isWellFormedPresetImage (const uint8* d, size_t size)
{
    if (d == nullptr || size != (size_t) SysexReader::presetImageSize)
        return false;

    if (! DuloxSysex::hasHeader (d, size) || d[size - 1] != 0xF7)
        return false;

    for (size_t i = SysexReader::headerSize; i < size - 1; i += 3)
        if ((d[i] & 0xF0) != 0x40 || d[i + 1] > 0x3F || d[i + 2] > 0x3F)
            return false;

    return true;
}

void PluginAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    HostViewHooks::hostCalledIn (*this, HostViewHooks::HostCall::setsState);

    // Whatever the state held, the editor's selectors are rebuilt.
    const ScopeGuard refreshSelectors { [this] { tellListeners ([] (ProcessorListener& l) { l.soundLoaded(); }); } };

    const auto* bytes = static_cast<const uint8*> (data);

    if (bytes == nullptr || sizeInBytes < SysexReader::presetImageSize)
        return;

    // What the host played before the state, and a sound read from the
    // instrument, are replaced by the state's.
    hostPlayedValues = false;
    soundOnlyFromInstrument = false;

    const MemoryBlock presetPart (bytes, (size_t) SysexReader::presetImageSize);
    const bool soundIsUsable = isWellFormedPresetImage (bytes, (size_t) SysexReader::presetImageSize);

    if (sizeInBytes == SysexReader::presetImageSize)
    {
        // The older form: the preset alone.
        if (! soundIsUsable)
            return;

        SysexReader restored;

        {
            const ImageLock lock (*this);
            panelSound->fillPresetFromMemory (presetPart);
            panelSound->ComputePresetChecksum();
            panelSound->fillMemoryFromPreset();
            panelSoundRequested = true;
            loadPresetLocked (SysexReader (*panelSound), false);
            restored = *panelSound;
            *projectSound = restored;
        }

        hostNotice.soundLoaded (false);

        sendToPanelSound (restored);
        return;
    }

    // What the state says of the place: that the instance that saved it
    // held it, that it did not, or nothing. It chooses which sound a
    // reopened project ends on; it never switches an instance off, for the
    // same state may be a preset the user picks in the host.
    enum class SavedBy { anyInstance, theHolder, notTheHolder };
    auto savedBy = SavedBy::anyInstance;

    if (auto xml = readSettingsElement (bytes + SysexReader::presetImageSize, sizeInBytes - SysexReader::presetImageSize))
    {
        if (xml->getTagName().equalsIgnoreCase ("PLUGINSETTINGS"))
        {
            const bool restoredActive = xml->getIntAttribute ("pluginInstanceIsActive", instanceIsActive ? 1 : 0) != 0;
            savedBy = restoredActive ? SavedBy::theHolder : SavedBy::notTheHolder;
            panelSoundRequested = true;

            // An instance waiting for the instrument keeps waiting: it
            // talks once it has the instrument.
            if (restoredActive && ! waitingForInstrument)
                instanceIsActive = true;
        }
    }

    // Saved beside the holder: an instance that talks beside another that
    // holds the place (none of its editors has settled it) stands aside, as
    // one whose editor opened beside the holder does, so that the project
    // ends on the holder's sound. It takes the place again as any inactive
    // instance does: by its editor, or once the holder has gone.
    const auto holder = getActiveInstanceId();
    const bool anotherHolds = holder != -1 && holder != instanceId;

    if (savedBy == SavedBy::notTheHolder && instanceIsActive && anotherHolds && ! isStandalone)
        deactivate();

    if (! soundIsUsable)
        return;

    SysexReader restored;

    {
        const ImageLock lock (*this);
        panelSound->fillPresetFromMemory (presetPart);
        restored = *panelSound;
        *projectSound = restored;
    }

    if (hostType.isProTools() && restored.getPresetName().isEmpty())
    {
        // The unnamed sound becomes the edit-buffer image (so saving again
        // keeps it) but is neither loaded nor sent: the editor asks the
        // instrument for its edit buffer instead.
        panelSoundRequested = false;
    }
    else if (presetPart == imageBeforeAnySound)
    {
        // Saved by an instance that never had a sound: there is none to
        // send, now or when the instance takes the instrument over later,
        // and no place to take with it. The editor asks the instrument for
        // its edit buffer, as a new instance's does. The values are the
        // ones it had when it was saved, its defaults, which a host that
        // keeps its own copy of them sets again after the state: the
        // image's empty words would have it move every one of them on the
        // instrument.
        loadNoSound();
        panelSoundRequested = false;
    }
    else
    {
        loadSound (restored, false, true);
        panelSoundRequested = true;

        // The instrument gets the sound when this instance holds the place
        // or takes it free. Saved by the holder, the state takes it also
        // from another instance (and waits for it, wanting it, while
        // another module has the instrument). Saved by another, it takes
        // none from anybody: an instance that waits, or stands beside the
        // holder, keeps the sound for when it takes over.
        const bool takesThePlace = savedBy == SavedBy::notTheHolder ? instanceIsActive.load() && ! anotherHolds
                                                                     : instanceIsActive || waitingForInstrument;

        if (savedBy == SavedBy::notTheHolder)
            wantsAsRestoredHolder = false;

        if (takesThePlace)
        {
            takeActivePlace();

            if (instanceIsActive)
                sendToPanelSound (restored);
            else if (savedBy == SavedBy::theHolder && waitingForInstrument && ! isStandalone)
            {
                wantsAsRestoredHolder = true;
                wantInstrument (true);
            }
        }
    }

    uiNeedsRefresh = true;
}

//==============================================================================
// The active place
//==============================================================================
AudioProcessorEditor* PluginAudioProcessor::createEditor()
{
    settleActivePlace();
    return createEditorForProcessor (*this);
}

bool PluginAudioProcessor::settleActivePlace()
{
    // The standalone app's one processor is always the active one.
    if (isStandalone)
        return true;

    const bool wasActive = instanceIsActive;
    const bool placeWasFree = getActiveInstanceId() == -1;

    // The user reaches the instrument from the editor that shows: a holder
    // none of whose editors shows (kept by the host after its track was
    // removed, or with its editor hidden) gives the place up to this one.
    const bool holderYields = ! placeWasFree && getActiveInstanceId() != instanceId && placeHolderShowsNoEditor();

    // The place of this plug-in's instances is worth nothing while another
    // editor has the instrument: the instance waits for it, covered by the
    // notice, and takes the place once it is free. It wants the instrument
    // (the holder with no editor shown yields it) only for an editor of its
    // own that shows: not for one being made, which a host may throw away
    // unshown (it makes a view while it loads a project only to learn that
    // the plug-in has an editor).
    if ((placeWasFree || holderYields || getActiveInstanceId() == instanceId) && ! claimInstrument (true))
    {
        if (getActiveInstanceId() == instanceId)
            setActiveInstanceId (-1);

        waitForInstrument (false);
        wantInstrument (showsAnEditor() || wantsAsRestoredHolder);
        return false;
    }

    if (placeWasFree)
        setActiveInstanceId (instanceId);

    waitingForInstrument = false;
    instanceIsActive = getActiveInstanceId() == instanceId || holderYields;

    // Inactive, this instance no longer keeps the instrument for its plug-in.
    if (! instanceIsActive)
    {
        letGoOfInstrument();
        return false;
    }

    // Taking the place back: whichever way it was lost, the instance is
    // heard again at once. Ports that a restored state closed (and the
    // port-handler link it let go of) are opened again; ports left open
    // are used as they are.
    // Handed to this editor by a holder still there (its editor hidden, or
    // the other variant's module yielding to this editor), the place is
    // the user's choice of what to edit: what the host played into an
    // instance with no sound of its own is not one, and its editor asks the
    // instrument for the instrument's. Only a place its holder left (the
    // holder's track removed, its plug-in gone) is taken over with what the
    // host played.
    const bool handedOver = claim->takeHandOver() || holderYields;

    if (! wasActive || holderYields)
    {
        // Taken over from another instance or editor: the instrument gets
        // this instance's sound, which the host shows.
        oweOwnSoundToInstrument (! handedOver);
        takeActivePlace (true);
        payOwedSoundIfOutputOpen();
    }
    // The holder before may have left with the port-handler link: the
    // instance that takes the place takes the link too.
    else if (placeWasFree && connectionMode != LinkMode::directAccess && ! portHandlerConnected)
        linkForTheActivePlace();

    // An open editor (one shown again) uncovers its window.
    if (! wasActive && instanceIsActive)
        tellListeners ([] (ProcessorListener& l) { l.instanceActivated(); });

    return instanceIsActive;
}

void PluginAudioProcessor::editorNoLongerShown()
{
    // The instance wanted the instrument for its editors that show: with
    // none left it no longer does, at once, as its next look would find.
    // The holder elsewhere would otherwise yield to an editor already gone.
    if (waitingForInstrument && ! showsAnEditor())
        wantInstrument (wantsAsRestoredHolder);
}

void PluginAudioProcessor::instrumentWaitBegan()
{
    tellListeners ([] (ProcessorListener& l) { l.instanceDeactivated(); });
}

bool PluginAudioProcessor::showsAnEditor()
{
    bool shown = false;
    tellListeners ([&] (ProcessorListener& l) { shown = shown || l.isShownToUser(); });
    return shown;
}

void PluginAudioProcessor::activePlaceFreed()
{
    tellListeners ([] (ProcessorListener& l) { l.activePlaceFreed(); });
}

void PluginAudioProcessor::instrumentBecameFree (bool editorOpen)
{
    // With an editor open the instance takes the place as that editor
    // shown again would; without, it talks as from construction.
    if (editorOpen)
    {
        settleActivePlace();
        return;
    }

    // Another instance of this plug-in took the place while this one
    // waited with no editor (the user opened that one's editor): the
    // instrument this module holds is that instance's, and this one stands
    // beside it, quiet, as any instance beside the holder does. Talking
    // now, it would take the port-handler program (which serves one
    // instance) from under the holder, whose knobs would then reach
    // nothing, and send its own sound over the holder's.
    if (const auto holder = getActiveInstanceId(); holder != -1 && holder != instanceId)
    {
        waitingForInstrument = false;
        letGoOfInstrument();
        return;
    }

    oweOwnSoundToInstrument();
    resumeTalkingToInstrument();
    payOwedSoundIfOutputOpen();
    tellListeners ([] (ProcessorListener& l) { l.instanceActivated(); });
}

void PluginAudioProcessor::placeLeftFree()
{
    // An editor shown elsewhere takes the place itself; an instrument held
    // or wanted elsewhere is not this instance's to take (it stays quiet,
    // as it was).
    if (isStandalone || anotherInstanceShowsAnEditor() || claim->shouldYield() || ! claimInstrument())
        return;

    // Taken over: the instrument gets this instance's sound, which the host
    // shows, and a hidden editor follows the processor again.
    oweOwnSoundToInstrument();
    takeActivePlace();
    payOwedSoundIfOutputOpen();

    if (instanceIsActive)
        tellListeners ([] (ProcessorListener& l) { l.instanceActivated(); });
}

void PluginAudioProcessor::oweOwnSoundToInstrument (bool playedValuesAreItsSound)
{
    // The instance's sound is what its parameters hold, which the host and
    // its editor show: a restored state's, one asked of the instrument and
    // changed since (one only asked is still the instrument's, see
    // sendOwnSoundToInstrument), or values the host played while it waited
    // (when they count). It goes to the instrument whole once the output
    // is open, and no editor asks the instrument for its sound over it. An
    // instance with none of these has no sound of its own: its editor asks
    // the instrument for the instrument's.
    if (! panelSoundRequested && hostPlayedValues && playedValuesAreItsSound)
        panelSoundRequested = true;

    oweSoundToInstrument();
}

void PluginAudioProcessor::sendOwnSoundToInstrument()
{
    // An instance with no sound of its own yet (no state restored, nothing
    // asked of the instrument, nothing played by the host) leaves the
    // instrument's sound alone; its editor asks the instrument for it. So
    // does one whose sound is only what the instrument held when it was
    // asked: sent back, it would go over what the instrument holds now
    // (another instance's sound, or the instrument's own since), though
    // nobody chose it. A host's view made and thrown away while it loads
    // a project asks the instrument so, long before the user opens the
    // editor.
    if (! panelSoundRequested || soundOnlyFromInstrument)
        return;

    auto sound = copyPanelSound();
    sound.fillMemoryFromPreset();
    sendToPanelSound (sound);
}

void PluginAudioProcessor::setPluginActive (bool active)
{
    if (active)
        return;

    deactivate();
}

void PluginAudioProcessor::deactivate()
{
    OrvoPluginAudioProcessor::deactivate();

    // The editor changes its window on the message thread whatever thread
    // this runs on.
    tellListeners ([] (ProcessorListener& l) { l.instanceDeactivated(); });
}

//==============================================================================
File PluginAudioProcessor::writeSlotDump (int slot, const SysexReader& dump)
{
    const auto slotFile = DataPaths::getSlotFile (hardwareBankFolder, slot);
    hardwareBankFolder.createDirectory();

    auto copy = dump;
    return copy.writePresetToFile (slotFile) ? slotFile : File();
}
