#include "OrvoPluginProcessor.h"
#include "UnsentSlots.h"
#include "BuildInfo.h"
#include "HostParameter.h"
#include "PreferencesFile.h"
#include "StaleTemporaryFiles.h"
#include "SafeFile.h"
#include "DataPaths.h"
#include "MidiPortNames.h"
#include "ResourceNames.h"
#include "OrvoAutomationTimers.h"
#include "OrvoAbletonVSTAutomationLoopFixer.h"
#include "CubaseChecker.h"
#include "PortHandlerLinkStartup.h"
#include "PortHandlerMessage.h"

#include <algorithm>

using namespace juce;

// Process-wide instance bookkeeping. Instances are created, opened and closed
// on the message thread.
static int howMuchInstances = 0;
static int instancesCounter = 0;
static int activeInstanceID = -1;

// Live instances, so that the one taking the active place can reach the one
// that held it.
static CriticalSection& registryLock()                        { static CriticalSection lock; return lock; }
static Array<OrvoPluginAudioProcessor*>& liveInstances()       { static Array<OrvoPluginAudioProcessor*> list; return list; }

int OrvoPluginAudioProcessor::getActiveInstanceId()           { return activeInstanceID; }
void OrvoPluginAudioProcessor::setActiveInstanceId (int id)   { activeInstanceID = id; }
int OrvoPluginAudioProcessor::getNumLiveInstances()           { return howMuchInstances; }
int OrvoPluginAudioProcessor::getLastInstanceNumber()         { return instancesCounter; }

String OrvoPluginAudioProcessor::modelNameFromPluginName (const String& pluginName)
{
    const int end = pluginName.indexOfIgnoreCase (" Editor");
    return end < 0 ? pluginName : pluginName.substring (0, end);
}

bool OrvoPluginAudioProcessor::createFileAndFillFromMemory (const String& path, const void* data, size_t size)
{
    const File file (path);

    if (data == nullptr || size == 0)
        return file.deleteFile();

    if (! file.getParentDirectory().createDirectory())
        return false;

    return SafeFile::write (file, data, size, SafeFile::Existing::replace).wasOk();
}

//==============================================================================
OrvoPluginAudioProcessor::OrvoPluginAudioProcessor (const void* parameterTable, int parameterTableSize, const String& version,
                                                    Variant variant)
    : juce::AudioProcessor (BusesProperties().withInput ("Input", AudioChannelSet::stereo(), true)
                                             .withOutput ("Output", AudioChannelSet::stereo(), true)),
      parametersManager (parameterTable, parameterTableSize),
      portBackend (MidiPortBackend::create()),
      versionText (version),
      isStandalone (variant == Variant::standalone)
{
    // Each row reaches the host as a parameter object; parameter n is row n.
    for (int row = 0; row < parametersManager.getNumParameters(); ++row)
        addParameter (new HostParameter (*this, row));

    modelName = modelNameFromPluginName (getName());
    claim = &InstrumentClaim::forNewInstance (modelName);

    // The standalone app has one processor and no instances to arbitrate.
    if (! isStandalone)
    {
        ++howMuchInstances;
        ++instancesCounter;
        instanceId = instancesCounter;

        {
            const ScopedLock sl (registryLock());
            liveInstances().add (this);
        }
    }

    dataFolder = DataPaths::getDataFolder (modelName);
    hardwareBankFolder = DataPaths::getHardwareBankFolder (dataFolder);
    presetsLibraryFolder = DataPaths::getPresetsLibraryFolder (dataFolder);
    userPresetsFolder = DataPaths::getUserPresetsFolder (dataFolder);

    for (auto& folder : { dataFolder, hardwareBankFolder, userPresetsFolder })
        if (! folder.isDirectory())
            folder.createDirectory();

    // Temporary files of saves cut short in an earlier session go.
    StaleTemporaryFiles::removeFromDataFolders (dataFolder, hardwareBankFolder, modelName);

    // The builds that start the port-handler link carry the program and keep
    // it in the data folder.
    if (PortHandlerLinkStartup::settings().enabled && ! isStandalone)
        PortHandlerLinkStartup::installProgramFiles (dataFolder, modelName);

    {
        const auto applicationName = modelName + (isStandalone ? " Editor Standalone" : " Editor");
        preferences = std::make_unique<PreferencesFile> (DataPaths::getPreferencesFile (applicationName, modelName),
                                                         DataPaths::getPreferencesOptions (applicationName, modelName),
                                                         [this] { readAudioThreadPreferences(); });
    }

    // Without a usable home folder nothing can be kept: the library is
    // empty and settings are not saved. The user is told where it looked.
    if (! dataFolder.isDirectory())
        if (auto* prefs = dynamic_cast<PreferencesFile*> (preferences.get()))
            prefs->addProblem ("The editor could not make its data folder \"" + dataFolder.getFullPathName() + "\" (in the home folder \""
                               + File::getSpecialLocation (File::userHomeDirectory).getFullPathName() + "\"). The library is empty "
                               "and settings cannot be saved until that folder can be made.", true);

    preferences->saveIfNeeded();

    writeDefault ("KnobBehavior", "Vertical");
    writeDefault ("MIDI_CH_IN", {});
    writeDefault ("midi_channel_in", {});
    writeDefault ("TooltipsActive", "1");
    writeDefault ("MidiPortWarnings", "1");
    writeDefault ("PresetSelectorFolder", hardwareBankFolder.getFullPathName());
    writeDefault ("CurrentWorkingDirectory", dataFolder.getFullPathName());
    writeDefault ("CurrentWorkingDirectoryBank", dataFolder.getFullPathName());
    writeDefault ("LibrarianBrowserFolder", presetsLibraryFolder.getFullPathName() + File::getSeparatorString() + "Factory Presets");
    writeDefault ("AutoSend", "1");

    // Marks of unsent slots kept in the preferences by earlier versions move
    // into the bank folder, where every instance and the app see them.
    if (const auto error = UnsentSlots::takeOverFromPreferences (hardwareBankFolder, *preferences); error.isNotEmpty())
        Logger::writeToLog ("Couldn't move the marks of unsent slots into the bank folder: " + error);

    writeDefault ("pluginMIDIPort", "pipeConnection");
    preferences->saveIfNeeded();
    readAudioThreadPreferences();

    setPresetSelectorFolder (File (preferences->getValue ("PresetSelectorFolder")));

    if (! isStandalone)
        messageHandler = std::make_unique<Messagehandler> (*this);
    automationTimers = std::make_unique<OrvoAutomationTimers> (this);
    loopFixer = std::make_unique<OrvoAbletonVSTAutomationLoopFixer> (this);
}

void OrvoPluginAudioProcessor::startPortHandlerLink()
{
    // A plug-in scanner's instance starts no program and links to none,
    // whichever way it is asked to (its start, its view settling the place).
    if (hostType.isPluginScanner())
        return;

    link.start (preferences->getValue ("pluginMIDIPort"), hostType, dataFolder, modelName);
}

void OrvoPluginAudioProcessor::startLinkAndPorts()
{
    // Another editor (the other variant's, another host's) has the
    // instrument: neither the program nor the ports are started; the names
    // are listed for the setup page.
    if (! claimInstrument())
    {
        linkPutOff = true;
        rescanMidiPorts();
        waitForInstrument (true);
        return;
    }

    startLinkAndPortsNow();
}

void OrvoPluginAudioProcessor::startLinkAndPortsNow()
{
    linkPutOff = false;

    if (PortHandlerLinkStartup::settings().enabled && ! isStandalone)
        startPortHandlerLink();

    rescanMidiPorts();
    openPortsAtStartUp();
}

//==============================================================================
bool OrvoPluginAudioProcessor::claimInstrument (bool editorShown)
{
    // The standalone app gives way to plug-in editors by itself, and a
    // plug-in scanner talks to nothing.
    if (isStandalone || hostType.isPluginScanner())
        return true;

    return claim->take (this, editorShown);
}

void OrvoPluginAudioProcessor::wantInstrument (bool wanted)
{
    // The claim knows its users by this base's address.
    if (! isStandalone)
        claim->want (this, wanted);
}

void OrvoPluginAudioProcessor::letGoOfInstrument()
{
    if (! isStandalone)
        claim->giveUp (this);
}

void OrvoPluginAudioProcessor::waitForInstrument (bool tellUser)
{
    instanceIsActive = false;
    soundOwed = false;
    outgoingMidi.forgetKeptControllers();
    waitingForInstrument = true;
    tellWhileWaiting = tellUser;
    letGoOfInstrument();
    instrumentWaitBegan();
}

void OrvoPluginAudioProcessor::instrumentBecameFree (bool)
{
    resumeTalkingToInstrument();
}

void OrvoPluginAudioProcessor::resumeTalkingToInstrument()
{
    waitingForInstrument = false;
    instanceIsActive = true;

    if (linkPutOff)
        startLinkAndPortsNow();
    else if (connectionMode == LinkMode::directAccess)
        openPortsAtStartUp();
    else
        linkForTheActivePlace();
}

void OrvoPluginAudioProcessor::yieldInstrument()
{
    if (! isStandalone)
        claim->markHandOver();

    deactivate();
    waitingForInstrument = true;
    tellWhileWaiting = false;
}

void OrvoPluginAudioProcessor::lookAtInstrument (bool editorOpen, bool editorShown)
{
    if (isStandalone || instanceClosed)
        return;

    if (waitingForInstrument)
    {
        wantInstrument (editorShown || wantsAsRestoredHolder);

        if (! claimInstrument (editorShown))
        {
            // Told once while this module waits: by the warning unless an
            // editor shows the notice.
            if (tellWhileWaiting.exchange (false) && ! editorOpen && claim->shouldTellUser())
                PortHandlerLinkStartup::warnIfAllowed (*preferences, PortHandlerLinkStartup::warningTitle (modelName),
                                                       InstrumentClaim::warningText (modelName));
            return;
        }

        // Free again. The share just taken is the instance's while it talks.
        tellWhileWaiting = false;
        wantsAsRestoredHolder = false;
        instrumentBecameFree (editorOpen);
        return;
    }

    if (instanceIsActive && claim->hasUser (this))
    {
        claim->setEditorShown (this, editorShown);

        if (claim->shouldYield())
        {
            yieldInstrument();
            return;
        }
    }
    // An editor shown while the place's holder shows none takes the place.
    else if (! instanceIsActive && editorShown)
    {
        activePlaceFreed();
    }
    // The holder went and nobody took its place.
    else if (! instanceIsActive && activeInstanceID == -1)
    {
        placeLeftFree();
    }

    if (instanceIsActive && connectionMode == LinkMode::pipe && ! portHandlerConnected)
        link.joinPipeIfFree();
}

OrvoPluginAudioProcessor::~OrvoPluginAudioProcessor()
{
    closeInstanceAndMidiPorts();
    shutDownPortHandlerLink();

    loopFixer.reset();
    automationTimers.reset();
    messageHandler.reset();
    preferences.reset();
}

void OrvoPluginAudioProcessor::readAudioThreadPreferences()
{
    if (preferences == nullptr)
        return;

    echoMidiFromHost = preferences->getBoolValue ("EchoMIDIFromHost", false);
    instrumentChannel = jlimit (1, 16, preferences->getValue ("MIDI_CH_IN").getIntValue() + 1);
}

//==============================================================================
void OrvoPluginAudioProcessor::IncomingMidiGate::handleIncomingMidiMessage (MidiInput* source, const MidiMessage& message)
{
    owner.receiveFromInstrument (source, message);
}

void OrvoPluginAudioProcessor::IncomingMidiGate::handlePartialSysexMessage (MidiInput* source, const uint8* data, int numBytesSoFar, double timestamp)
{
    owner.receivePartialFromInstrument (source, data, numBytesSoFar, timestamp);
}

void OrvoPluginAudioProcessor::receiveFromInstrument (MidiInput* source, const MidiMessage& message)
{
    {
        const ScopedLock sl (incomingLock);

        if (incomingState == IncomingState::holding)
        {
            heldMidi.push_back (message);
            return;
        }

        if (incomingState == IncomingState::closed)
            return;
    }

    handleIncomingMidiMessage (source, message);
}

void OrvoPluginAudioProcessor::receivePartialFromInstrument (MidiInput* source, const uint8* data, int numBytesSoFar, double timestamp)
{
    {
        const ScopedLock sl (incomingLock);

        if (incomingState == IncomingState::holding)
            sysexBytesSoFar = (int64) numBytesSoFar;

        if (incomingState != IncomingState::open)
            return;
    }

    handlePartialSysexMessage (source, data, numBytesSoFar, timestamp);
}

void OrvoPluginAudioProcessor::openIncomingMidi()
{
    // What arrived while the processor was being built goes first, in order,
    // then the way opens. The lock is held meanwhile: a message arriving now
    // waits on its port's thread and follows the held ones. Were the lock let
    // go between rounds, an instrument sending faster than the messages are
    // handled would keep the constructor (and the host's thread) here for
    // good.
    const ScopedLock sl (incomingLock);

    if (incomingState != IncomingState::holding)
        return;

    // Only this thread can add to them now (a message its own handling
    // brought about).
    while (! heldMidi.empty())
    {
        std::vector<MidiMessage> held;
        held.swap (heldMidi);

        for (auto& message : held)
            handleIncomingMidiMessage (nullptr, message);
    }

    incomingState = IncomingState::open;
}

void OrvoPluginAudioProcessor::closeIncomingMidi()
{
    const ScopedLock sl (incomingLock);
    incomingState = IncomingState::closed;
    heldMidi.clear();
}

void OrvoPluginAudioProcessor::writeDefault (const String& key, const String& value)
{
    if (! preferences->containsKey (key))
        preferences->setValue (key, value);
}

void OrvoPluginAudioProcessor::openPortsAtStartUp()
{
    const auto savedInput = preferences->getValue ("DefaultMidiInput");
    const auto savedOutput = preferences->getValue ("DefaultMidiOutput");
    const bool proTools = hostType.isProTools();

    // A name that is not saved is looked for as at a first start: the last
    // port that carries the instrument's name. With neither saved, both
    // must be there.
    const auto wanted = "Orvo " + modelName;
    const auto lastWithWantedName = [&wanted] (const StringArray& names)
    {
        String found;

        for (auto& n : names)
            if (n.contains (wanted))
                found = n;

        return found;
    };

    auto foundInput = savedInput.isEmpty() ? lastWithWantedName (midiInputNames) : String();
    auto foundOutput = savedOutput.isEmpty() ? lastWithWantedName (midiOutputNames) : String();

    if (savedInput.isEmpty() && savedOutput.isEmpty() && (foundInput.isEmpty() || foundOutput.isEmpty()))
        foundInput = foundOutput = {};

    if (proTools)
        foundInput = {};

    // What was found is kept only once every found port has opened (see
    // portOpened); a port that does not open leaves the preferences as they
    // were.
    {
        const ScopedLock sl (portNamesLock);
        foundPorts = { foundInput, foundOutput, false, false };
    }

    const auto input = savedInput.isNotEmpty() ? savedInput : foundInput;
    const auto output = savedOutput.isNotEmpty() ? savedOutput : foundOutput;

    if (input.isNotEmpty() && ! proTools)
        openMidiIn (input);

    if (output.isNotEmpty() && openMidiOut (output))
        payOwedSound();
}

void OrvoPluginAudioProcessor::portOpened (bool isInput, const String& name)
{
    {
        const ScopedLock sl (portNamesLock);
        (isInput ? currentMidiInputName : currentMidiOutputName) = name;

        auto& found = isInput ? foundPorts.input : foundPorts.output;

        if (found.isEmpty() || found != name)
        {
            // A port asked for by name (saved, or the user's choice) is kept.
            preferences->setValue (isInput ? "DefaultMidiInput" : "DefaultMidiOutput", name);
        }
        else
        {
            // A found port waits for its partner: the pair is kept whole or
            // not at all, also when the instance ends between the two.
            (isInput ? foundPorts.inputOpened : foundPorts.outputOpened) = true;

            if ((foundPorts.input.isNotEmpty() && ! foundPorts.inputOpened)
                || (foundPorts.output.isNotEmpty() && ! foundPorts.outputOpened))
                return;

            if (foundPorts.input.isNotEmpty())
                preferences->setValue ("DefaultMidiInput", foundPorts.input);

            if (foundPorts.output.isNotEmpty())
                preferences->setValue ("DefaultMidiOutput", foundPorts.output);

            foundPorts = {};
        }
    }

    preferences->saveIfNeeded();
}

String OrvoPluginAudioProcessor::getOpenedPortName (bool isInput) const
{
    const ScopedLock sl (portNamesLock);
    return isInput ? currentMidiInputName : currentMidiOutputName;
}

void OrvoPluginAudioProcessor::oweSoundToInstrument()
{
    soundOwed = true;
}

void OrvoPluginAudioProcessor::payOwedSoundIfOutputOpen()
{
    const bool open = connectionMode == LinkMode::directAccess ? isMidiOutputOpen()
                                                               : portHandlerConnected && getOpenedPortName (false).isNotEmpty();

    if (open)
        payOwedSound();
}

void OrvoPluginAudioProcessor::payOwedSound()
{
    if (soundOwed.exchange (false))
        sendOwnSoundToInstrument();
}

//==============================================================================
const String OrvoPluginAudioProcessor::getName() const
{
    // The standalone app takes the name its preferences file is known by.
    return isStandalone ? String (DULOX_PLUGIN_NAME) + " Standalone" : String (DULOX_PLUGIN_NAME);
}

bool OrvoPluginAudioProcessor::hasEditor() const
{
    CubaseChecker checker (preferences.get());
    return true;
}

void OrvoPluginAudioProcessor::takeActivePlace (bool editorShown)
{
    // Another editor (the other variant's, another host's) has the
    // instrument: the instance waits for it, and takes the place then.
    if (! claimInstrument (editorShown))
    {
        if (activeInstanceID == instanceId)
            activeInstanceID = -1;

        waitForInstrument (true);
        return;
    }

    waitingForInstrument = false;
    bool tookOver = false;

    {
        const ScopedLock sl (registryLock());
        const int previous = activeInstanceID;
        activeInstanceID = instanceId;
        instanceIsActive = true;

        if (previous != instanceId && previous >= 0)
            for (auto* other : liveInstances())
                if (other != this && other->instanceId == previous)
                {
                    other->deactivate();
                    tookOver = true;
                }
    }

    // An instance that waited for the instrument from its start starts the
    // program and the ports now.
    if (linkPutOff)
    {
        startLinkAndPortsNow();
    }
    // An instance that had given up its ports (a state restored as inactive)
    // opens its saved ones again, now that the one before it has let go.
    else if (connectionMode == LinkMode::directAccess && ! isMidiInputOpen() && ! isMidiOutputOpen())
    {
        openPortsAtStartUp();
    }
    else if (connectionMode != LinkMode::directAccess && (tookOver || ! portHandlerConnected))
    {
        linkForTheActivePlace();
    }
}

void OrvoPluginAudioProcessor::linkForTheActivePlace()
{
    if (connectionMode == LinkMode::directAccess || isStandalone || ! PortHandlerLinkStartup::settings().enabled)
        return;

    // The program serves the active instance, so the link is made again now
    // that the holder left it (starting the program when it has ended). A
    // look for the pipe still pending from this instance's own start (the
    // pipe was held then) is dropped: it would connect again over the link
    // made here.
    link.stopPendingRelaunch();
    startPortHandlerLink();
    rescanMidiPorts();
    openPortsAtStartUp();
}

void OrvoPluginAudioProcessor::deactivate()
{
    instanceIsActive = false;
    soundOwed = false;
    wantsAsRestoredHolder = false;
    outgoingMidi.forgetKeptControllers();

    wantInstrument (false);

    closeMidiInput();

    if (activeInstanceID == instanceId)
    {
        activeInstanceID = -1;
        tellOthersThePlaceIsFree();
    }

    closeMidiOutput();

    // An inactive instance sends nothing: it lets go of the port-handler
    // link, for the instance that takes the place.
    link.leave();

    // Then of the instrument: the link is free before another editor takes it.
    waitingForInstrument = false;
    letGoOfInstrument();
}

void OrvoPluginAudioProcessor::processBlock (AudioBuffer<float>& buffer, MidiBuffer&)
{
    for (int ch = getTotalNumInputChannels(); ch < getTotalNumOutputChannels(); ++ch)
        buffer.clear (ch, 0, buffer.getNumSamples());
}

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")

int OrvoPluginAudioProcessor::getNumParameters()
{
    return parametersManager.getNumParameters();
}

const String OrvoPluginAudioProcessor::getParameterName (int index)
{
    return parametersManager.getParameterName (index);
}

float OrvoPluginAudioProcessor::getParameter (int index)
{
    return parametersManager.getHostValue (index);
}

const String OrvoPluginAudioProcessor::getParameterText (int index)
{
    return parametersManager.getParameterText (index);
}

JUCE_END_IGNORE_WARNINGS_GCC_LIKE

//==============================================================================
void OrvoPluginAudioProcessor::handlePartialSysexMessage (MidiInput*, const uint8*, int numBytesSoFar, double)
{
    sysexBytesSoFar = (int64) numBytesSoFar;
}

//==============================================================================
void OrvoPluginAudioProcessor::rescanMidiPorts()
{
    if (connectionMode != LinkMode::directAccess)
        sendToPortHandler (ValueTree ("rescanMidiPorts"));

    if (hostType.isPluginScanner())
        return;

    listMidiPorts (portBackend->getInputDevices(), portBackend->getOutputDevices());
}

void OrvoPluginAudioProcessor::rescanMidiPorts (const Array<MidiDeviceInfo>& inputs, const Array<MidiDeviceInfo>& outputs)
{
    if (connectionMode != LinkMode::directAccess)
        sendToPortHandler (ValueTree ("rescanMidiPorts"));

    if (! hostType.isPluginScanner())
        listMidiPorts (inputs, outputs);
}

void OrvoPluginAudioProcessor::listMidiPorts (const Array<MidiDeviceInfo>& inputs, const Array<MidiDeviceInfo>& outputs)
{
    const auto namesOf = [] (const Array<MidiDeviceInfo>& devices)
    {
        StringArray names;

        for (auto& d : devices)
            names.add (d.name);

        return MidiPortNames::makeUnique (names);
    };

    midiInputNames = namesOf (inputs);
    midiInputDevices = inputs;
    midiOutputNames = namesOf (outputs);
    midiOutputDevices = outputs;
}

bool OrvoPluginAudioProcessor::anOpenDeviceHasLeft (const Array<MidiDeviceInfo>& inputs, const Array<MidiDeviceInfo>& outputs) const
{
    const auto stillListed = [] (const MidiDeviceInfo& device, const Array<MidiDeviceInfo>& listing)
    {
        return listing.contains (device);   // the same name under the same identifier
    };

    // A device that came back under the same identifier is listed as before,
    // but the port opened on the one that left is connected to nothing: the
    // port tells.
    {
        const ScopedLock sl (inputLock);

        if (midiInput != nullptr && (! stillListed (openInputDevice, inputs) || ! midiInput->isConnected()))
            return true;
    }

    std::shared_ptr<MidiOutputPort> output;
    bool listed = false;

    {
        const ScopedLock sl (outputLock);
        output = midiOutput;
        listed = stillListed (openOutputDevice, outputs);
    }

    // Asked outside the lock: the sender thread may be using the port.
    return output != nullptr && (! listed || ! output->isConnected());
}

bool OrvoPluginAudioProcessor::openMidiIn (const String& name, bool)
{
    if (! instanceIsActive || hostType.isPluginScanner())
        return false;

    // The saved port changes only when the program reports success.
    if (connectionMode != LinkMode::directAccess)
        return link.requestPort (true, name);

    closeMidiInput();

    // The name and the device come from the same listing.
    const int index = midiInputNames.indexOf (name);

    if (! isPositiveAndBelow (index, midiInputDevices.size()))
        return false;

    const auto device = midiInputDevices.getReference (index);
    auto port = portBackend->openInputDevice (device.identifier, &incomingGate);

    if (port == nullptr)
        return false;

    port->start();

    {
        const ScopedLock sl (inputLock);
        midiInput = std::move (port);
        openInputDevice = device;
    }

    portOpened (true, name);
    return true;
}

bool OrvoPluginAudioProcessor::openMidiOut (const String& name, bool)
{
    if (! instanceIsActive || hostType.isPluginScanner())
        return false;

    if (connectionMode != LinkMode::directAccess)
    {
        // What follows the request on the link reaches the port it opens.
        const auto connection = link.getConnectionNumber();

        if (! link.requestPort (false, name))
            return false;

        outputAskedOnConnection = connection;
        outgoingMidi.portMayHaveOpened();
        return true;
    }

    const int index = midiOutputNames.indexOf (name);

    if (! isPositiveAndBelow (index, midiOutputDevices.size()))
        return false;

    closeMidiOutput();

    const auto device = midiOutputDevices.getReference (index);
    auto port = portBackend->openOutputDevice (device.identifier);

    if (port == nullptr)
        return false;

    {
        const ScopedLock sl (outputLock);
        midiOutput = std::move (port);
        openOutputDevice = device;
        ++midiOutputGeneration;
    }

    outgoingMidi.portMayHaveOpened();
    portOpened (false, name);
    return true;
}

void OrvoPluginAudioProcessor::closeMidiInput()
{
    std::unique_ptr<MidiInputPort> old;

    {
        const ScopedLock sl (inputLock);
        old = std::move (midiInput);
    }

    // Stopped outside the lock: the input's own thread may be inside a
    // callback that sends.
    if (old != nullptr)
        old->stop();
}

void OrvoPluginAudioProcessor::closeMidiOutput()
{
    std::shared_ptr<MidiOutputPort> old;

    {
        const ScopedLock sl (outputLock);
        old = std::move (midiOutput);
        ++midiOutputGeneration;
    }

    // A message leaving on the old port stops after the piece on its way;
    // the sender lets the port go when it is done with it.
}

bool OrvoPluginAudioProcessor::isMidiInputOpen() const
{
    const ScopedLock sl (inputLock);
    return midiInput != nullptr;
}

bool OrvoPluginAudioProcessor::isMidiOutputOpen() const
{
    const ScopedLock sl (outputLock);
    return midiOutput != nullptr;
}

void OrvoPluginAudioProcessor::sendMidiMessage (const MidiMessage& message)
{
    // Only the instance that holds the active place talks to the instrument;
    // an inactive one may keep its ports open, but sends nothing on them.
    if (! instanceIsActive)
        return;

    outgoingMidi.send (message);
}

bool OrvoPluginAudioProcessor::controllersWaitForPort() const
{
    // An inactive instance's values are not kept: it sends nothing.
    if (! instanceIsActive)
        return false;

    if (connectionMode == LinkMode::directAccess)
        return ! isMidiOutputOpen();

    // The link first: a connection made again changes its number before it is up.
    if (! portHandlerConnected.load())
        return true;

    return link.portsFollowConnection() && outputAskedOnConnection.load() != link.getConnectionNumber();
}

bool OrvoPluginAudioProcessor::sendMidiMessageWithoutWaiting (const uint8* data, int size) noexcept
{
    if (size <= 0 || ! instanceIsActive)
        return true;

    return outgoingMidi.queue (data, (size_t) size);
}

void OrvoPluginAudioProcessor::cancelOutgoingSysex()
{
    outgoingMidi.cancelQueuedSysex();

    // What the program was handed and has not sent yet is its to drop.
    if (connectionMode != LinkMode::directAccess)
        sendToPortHandler (PortHandlerMessage::makeCancelSysex());
}

double OrvoPluginAudioProcessor::getOutgoingSysexProgress() const noexcept
{
    if (connectionMode != LinkMode::directAccess)
        return linkSysexProgress.fraction();

    const auto progress = outgoingMidi.getSysexProgress();
    return progress.total > 0 ? jlimit (0.0, 1.0, progress.sent / (double) progress.total) : 1.0;
}

OrvoPluginAudioProcessor::FollowedSysex OrvoPluginAudioProcessor::sendFollowedSysex (const MidiMessage& message)
{
    FollowedSysex followed;

    if (! instanceIsActive || ! message.isSysEx())
        return followed;

    followed.throughLink = connectionMode != LinkMode::directAccess;
    followed.linkGeneration = linkGeneration.load();

    if (! followed.throughLink)
    {
        const ScopedLock sl (outputLock);

        if (midiOutput == nullptr)
            return followed;

        followed.outputGeneration = midiOutputGeneration.load();
    }

    followed.queued = outgoingMidi.queueFollowed (message.getRawData(), (size_t) message.getRawDataSize(), ++lastFollowedTag);
    return followed;
}

OrvoPluginAudioProcessor::Arrival OrvoPluginAudioProcessor::getArrival (const FollowedSysex& followed) const
{
    using Outcome = MidiOutputSender::Outcome;

    if (! instanceIsActive || followed.queued.tag == 0)
        return Arrival::lost;

    if (followed.throughLink)
    {
        if (connectionMode == LinkMode::directAccess || ! portHandlerConnected
             || linkGeneration.load() != followed.linkGeneration)
            return Arrival::lost;

        switch (outgoingMidi.getOutcome (followed.queued))
        {
            case Outcome::notSent:  return Arrival::lost;
            case Outcome::waiting:  return Arrival::underWay;
            case Outcome::sentWhole: break;
        }

        // Handed to the program: it has left once the program reports the
        // last message it was handed (this one or a later one) gone whole.
        return linkSysexProgress.fraction() >= 1.0 ? Arrival::arrived : Arrival::underWay;
    }

    std::shared_ptr<MidiOutputPort> port;

    {
        const ScopedLock sl (outputLock);

        if (midiOutput == nullptr || midiOutputGeneration.load() != followed.outputGeneration)
            return Arrival::lost;

        port = midiOutput;
    }

    // The same port all along, and still connected to its device now: a
    // port once cut from its device never leads to it again.
    if (! port->isConnected())
        return Arrival::lost;

    switch (outgoingMidi.getOutcome (followed.queued))
    {
        case Outcome::sentWhole: return Arrival::arrived;
        case Outcome::notSent:   return Arrival::lost;
        case Outcome::waiting:   break;
    }

    return Arrival::underWay;
}

bool OrvoPluginAudioProcessor::canReachInstrument() const
{
    if (! instanceIsActive)
        return false;

    if (connectionMode != LinkMode::directAccess)
        return portHandlerConnected.load();

    std::shared_ptr<MidiOutputPort> port;

    {
        const ScopedLock sl (outputLock);
        port = midiOutput;
    }

    return port != nullptr && port->isConnected();
}

void OrvoPluginAudioProcessor::deliverMidiMessage (const MidiMessage& message, MidiOutputPort::Progress& progress)
{
    // What was still queued when the place was lost stays here too.
    if (! instanceIsActive)
        return;

    if (connectionMode != LinkMode::directAccess)
    {
        // A System Exclusive message cancelled since it was taken from the
        // queue is not handed over. One that is carries a ticket: the
        // program reports how far it got by it.
        if (! progress.keepGoing())
            return;

        // While the program is behind, what comes next waits here, where a
        // controller's newer value still replaces its older one, rather than
        // in the link's queue (for a while: closing does not wait long).
        link.waitUntilQueuedAtMost (linkBacklogBytes, 250);

        const int size = message.getRawDataSize();
        const bool sysex = message.isSysEx();
        sendToPortHandler (PortHandlerMessage::fromMidi (message, true, sysex ? linkSysexProgress.handingOver (size) : 0));

        // A cancel that came while it was handed over may have reached the
        // link first: it is said again, behind the message.
        if (sysex && ! progress.keepGoing())
            sendToPortHandler (PortHandlerMessage::makeCancelSysex());

        progress.handedOver (size, size);
        return;
    }

    // The port is sent to outside the lock: a long message waits for the
    // wire, and opening, closing or asking whether the port is open must not.
    std::shared_ptr<MidiOutputPort> port;
    uint32 generation = 0;

    {
        const ScopedLock sl (outputLock);
        port = midiOutput;
        generation = midiOutputGeneration.load();
    }

    if (port == nullptr)
    {
        progress.handedOver (message.getRawDataSize(), message.getRawDataSize());
        return;
    }

    // A port closed or replaced meanwhile gets no more of the message.
    struct WhileCurrent final : MidiOutputPort::Progress
    {
        WhileCurrent (MidiOutputPort::Progress& p, const std::atomic<uint32>& g, uint32 now)
            : outer (p), generation (g), openedAs (now) {}

        bool keepGoing() override                   { return generation.load() == openedAs && outer.keepGoing(); }
        void handedOver (int sent, int total) override { outer.handedOver (sent, total); }

        MidiOutputPort::Progress& outer;
        const std::atomic<uint32>& generation;
        const uint32 openedAs;
    } watch (progress, midiOutputGeneration, generation);

    port->sendWatched (message, watch);
}

//==============================================================================
void OrvoPluginAudioProcessor::closeInstanceAndMidiPorts()
{
    if (instanceClosed)
        return;

    instanceClosed = true;

    // What is queued goes out before the ports and the link close.
    outgoingMidi.stop();

    // The standalone app never counted itself among the instances.
    if (! isStandalone)
    {
        --howMuchInstances;

        {
            const ScopedLock sl (registryLock());
            liveInstances().removeFirstMatchingValue (this);
        }

        if (activeInstanceID == instanceId)
        {
            activeInstanceID = -1;
            instanceId = -1;
            tellOthersThePlaceIsFree();
        }
    }

    link.close();
    closeMidiInput();
    closeMidiOutput();

    // The pipe and the ports are free before another editor takes the instrument.
    waitingForInstrument = false;
    letGoOfInstrument();

    wantsAsRestoredHolder = false;
    wantInstrument (false);
}

bool OrvoPluginAudioProcessor::placeHolderShowsNoEditor()
{
    const ScopedLock sl (registryLock());

    if (activeInstanceID < 0)
        return false;

    for (auto* instance : liveInstances())
        if (instance->instanceId == activeInstanceID)
            return ! instance->showsAnEditor();

    return false;
}

bool OrvoPluginAudioProcessor::anotherInstanceShowsAnEditor()
{
    const ScopedLock sl (registryLock());

    for (auto* other : liveInstances())
        if (other != this && other->showsAnEditor())
            return true;

    return false;
}

void OrvoPluginAudioProcessor::tellOthersThePlaceIsFree()
{
    const ScopedLock sl (registryLock());

    for (auto* other : liveInstances())
        if (other != this)
            other->activePlaceFreed();
}

//==============================================================================
void OrvoPluginAudioProcessor::Messagehandler::handleMessage (const Message& message)
{
    if (auto* change = dynamic_cast<const ParameterChangedMessage*> (&message))
    {
        const InstrumentSendScope noSend;
        processor.setParameterNotifyingHost (change->parameterIndex, change->hostValue);
    }
}

File OrvoPluginAudioProcessor::getPresetSelectorFolder() const
{
    const ScopedLock sl (presetSelectorFolderLock);
    return presetSelectorFolder;
}

void OrvoPluginAudioProcessor::setPresetSelectorFolder (const File& folder)
{
    const ScopedLock sl (presetSelectorFolderLock);
    presetSelectorFolder = folder;
}

//==============================================================================
void OrvoPluginAudioProcessor::linkMessageArrived (const ValueTree& tree)
{
    if (tree.hasType (PortHandlerMessage::midiMessage))
    {
        if (auto message = PortHandlerMessage::toMidi (tree))
            receiveFromInstrument (nullptr, *message);
    }
    else if (auto report = PortHandlerMessage::toSysexProgress (tree))
    {
        linkSysexProgress.reported (report->ticket, report->sent, report->total);
    }
    else if (tree.hasType (PortHandlerMessage::midiMessagePartial))
    {
        if (tree["numBytesSoFar"].isInt())
            receivePartialFromInstrument (nullptr, nullptr, (int) tree["numBytesSoFar"], 0.0);
    }
}

void OrvoPluginAudioProcessor::linkOpenedPort (bool isInput, const String& name)
{
    portOpened (isInput, name);
}

void OrvoPluginAudioProcessor::linkRestored()
{
    ++linkGeneration;

    // The new program knows nothing yet: the ports this instance had open
    // are asked for again.
    rescanMidiPorts();
    openPortsAtStartUp();
}

void OrvoPluginAudioProcessor::warnAboutLink (const File& program)
{
    // Nobody is told once no instance is alive.
    if (getNumLiveInstances() >= 1)
        PortHandlerLinkStartup::warnIfAllowed (*preferences, modelName, program);
}

//==============================================================================
int OrvoPluginAudioProcessor::getInstrumentChannel() const
{
    return instrumentChannel.load (std::memory_order_relaxed);
}

void OrvoPluginAudioProcessor::createCCMidiMessage (int controller, int value)
{
    // Host automation calls this on the audio thread.
    const uint8 bytes[] = { (uint8) (0xB0 | ((getInstrumentChannel() - 1) & 15)), (uint8) (controller & 127), (uint8) (value & 127) };
    sendMidiMessageWithoutWaiting (bytes, 3);
}

void OrvoPluginAudioProcessor::createCCPairMidiMessage (int msbController, int msbValue, int lsbController, int lsbValue)
{
    const auto status = (uint8) (0xB0 | ((getInstrumentChannel() - 1) & 15));
    const uint8 bytes[] = { status, (uint8) (msbController & 127), (uint8) (msbValue & 127),
                            status, (uint8) (lsbController & 127), (uint8) (lsbValue & 127) };
    sendMidiMessageWithoutWaiting (bytes, 6);
}

void OrvoPluginAudioProcessor::createAndSendSysex (const String& hexText)
{
    // One byte per token; every blank, tab or line end ends a token, so two
    // separators in a row make a 00 byte.
    MemoryBlock bytes;
    uint32 value = 0;

    for (auto p = hexText.getCharPointer();; )
    {
        const auto c = p.getAndAdvance();

        if (c == 0 || c == ' ' || c == '\t' || c == '\r' || c == '\n')
        {
            const auto byte = (uint8) (value & 0xFF);
            bytes.append (&byte, 1);
            value = 0;

            if (c == 0)
                break;

            continue;
        }

        const int digit = CharacterFunctions::getHexDigitValue (c);

        if (digit >= 0)
            value = (value << 4) | (uint32) digit;
    }

    sendMidiMessage (MidiMessage (bytes.getData(), (int) bytes.getSize(), 0.0));
}
