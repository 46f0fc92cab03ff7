// The maker-wide base of the editor's processor: the parameter table, the
// preferences file, the instrument's MIDI ports (or the port-handler link),
// the instance bookkeeping and the data folder.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include "OrvoParametersManager.h"
#include "MidiPortBackend.h"
#include "MidiOutputSender.h"
#include "HostInfo.h"
#include "LinkMode.h"
#include "LinkToPortHandler.h"
#include "PortHandlerSysexProgress.h"
#include "InstrumentClaim.h"
#include "PreferencesFile.h"

class OrvoAutomationTimers;
class OrvoAbletonVSTAutomationLoopFixer;

class OrvoPluginAudioProcessor : public juce::AudioProcessor,
                                 public juce::MidiInputCallback,
                                 private LinkToPortHandler::Owner
{
public:
    // A parameter change the instrument made, posted from the MIDI thread so
    // that the host learns it on the message thread.
    class ParameterChangedMessage : public juce::Message
    {
    public:
        ParameterChangedMessage (int index, float value) : parameterIndex (index), hostValue (value) {}
        const int parameterIndex;
        const float hostValue;
    };

    // Applies posted parameter changes on the message thread: the host is
    // told, the instrument is not sent its own change back.
    class Messagehandler : public juce::MessageListener
    {
    public:
        explicit Messagehandler (OrvoPluginAudioProcessor& p) : processor (p) {}
        void handleMessage (const juce::Message&) override;

    private:
        OrvoPluginAudioProcessor& processor;
    };

    // While one lives on a thread, parameter changes made on that thread go
    // to the host and the edit-buffer image but not to the instrument: the
    // instrument's own changes, and sounds loaded without sending. Other
    // threads keep sending.
    class InstrumentSendScope
    {
    public:
        InstrumentSendScope() noexcept   { ++depth(); }
        ~InstrumentSendScope()           { --depth(); }
        static bool isSuppressedOnThisThread() noexcept { return depth() > 0; }

    private:
        static int& depth() noexcept { thread_local int d = 0; return d; }
        JUCE_DECLARE_NON_COPYABLE (InstrumentSendScope)
    };

    // The plug-ins' processor, or the standalone app's: no instance
    // bookkeeping, no port-handler link, its own preferences file.
    enum class Variant { plugin, standalone };

    OrvoPluginAudioProcessor (const void* parameterTable, int parameterTableSize, const juce::String& versionText,
                              Variant variant = Variant::plugin);
    ~OrvoPluginAudioProcessor() override;

    //==============================================================================
    const juce::String getName() const override;
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return true; }
    void reset() override {}
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override;

    int getNumParameters() override;
    const juce::String getParameterName (int index) override;
    float getParameter (int index) override;
    const juce::String getParameterText (int index) override;
    void setParameter (int, float) override {}

    // What the host's parameter objects read and set: the index operations,
    // unless a processor tells the host's values from its own.
    virtual float getParameterForHost (int index)                { return getParameter (index); }
    virtual void setParameterFromHost (int index, float value)   { setParameter (index, value); }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 1; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

    const juce::String getInputChannelName (int channelIndex) const override  { return juce::String (channelIndex + 1); }
    const juce::String getOutputChannelName (int channelIndex) const override { return juce::String (channelIndex + 1); }
    bool isInputChannelStereoPair (int) const override  { return true; }
    bool isOutputChannelStereoPair (int) const override { return true; }
    bool silenceInProducesSilenceOut() const override   { return false; }

    //==============================================================================
    void handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage&) override {}
    void handlePartialSysexMessage (juce::MidiInput*, const juce::uint8*, int numBytesSoFar, double) override;

    //==============================================================================
    // Ports.
    void rescanMidiPorts();
    // The same from listings already taken, so the names and the devices
    // they are opened by come from one listing.
    void rescanMidiPorts (const juce::Array<juce::MidiDeviceInfo>& inputs, const juce::Array<juce::MidiDeviceInfo>& outputs);
    bool openMidiIn (const juce::String& name, bool flag = false);
    bool openMidiOut (const juce::String& name, bool flag = false);
    void closeMidiInput();
    void closeMidiOutput();
    bool isMidiInputOpen() const;
    bool isMidiOutputOpen() const;

    // The name of the port of that direction last opened (or, through the
    // port-handler program, last reported open). Any thread.
    juce::String getOpenedPortName (bool isInput) const;

    // Whether an open port's device is missing from these listings, is
    // listed under another identifier, or is listed as before but the port
    // has lost its connection to it (unplugged, perhaps plugged in again).
    bool anOpenDeviceHasLeft (const juce::Array<juce::MidiDeviceInfo>& inputs, const juce::Array<juce::MidiDeviceInfo>& outputs) const;

    // Sends a message to the instrument after every message handed over
    // before it. Any thread; it returns at once: the sender thread waits for
    // the wire (a bank dump takes about 15 s to leave).
    void sendMidiMessage (const juce::MidiMessage& message);

    // For the audio thread and any other: queues one whole message (no lock,
    // no allocation) for the sender thread. False when the queue was full
    // (the message is counted and the count logged).
    bool sendMidiMessageWithoutWaiting (const juce::uint8* data, int size) noexcept;

    // Any thread but the audio thread: the System Exclusive messages handed
    // over so far and not yet on the wire are not sent; one leaving stops
    // where it is. Through the port-handler program, the program is told so.
    void cancelOutgoingSysex();

    // How far the System Exclusive message leaving (or the last one) has
    // gone, 0 to 1; 1 when none was sent yet. Through the port-handler
    // program: the last one handed to the program, as the program reports.
    double getOutgoingSysexProgress() const noexcept;

    // A System Exclusive message whose arrival its sender follows (SEND's
    // slot writes): it counts as arrived only once it has left whole for an
    // instrument that is still there.
    struct FollowedSysex
    {
        MidiOutputSender::Followed queued;
        juce::uint32 outputGeneration = 0;   // the output it was sent to
        juce::uint32 linkGeneration = 0;     // the link it was handed to
        bool throughLink = false;
    };

    enum class Arrival { underWay, arrived, lost };

    // Any thread but the audio thread. A message that cannot leave (no
    // output, an inactive instance) is lost at once.
    FollowedSysex sendFollowedSysex (const juce::MidiMessage& message);

    // Lost once the instrument has gone since it was sent: the output closed
    // or opened again, its port cut from the device (unplugged, perhaps
    // plugged in again), the link to the port-handler program down (or made
    // again since), or the message not sent. Arrived once it left whole while none of that happened.
    Arrival getArrival (const FollowedSysex&) const;

    // Whether what is sent now leaves for an instrument: an open output
    // whose port is still connected to its device, or the link to the
    // port-handler program up.
    bool canReachInstrument() const;

    // Messages the outgoing queue had no room for.
    juce::uint32 getNumDroppedOutgoingMessages() const noexcept { return outgoingMidi.getNumDropped(); }

    //==============================================================================
    // The port-handler link (see LinkToPortHandler), made by the start-up. These
    // make it by hand: over the program's pipe, or with the program as the
    // worker process. Both return whether the link is up.
    static constexpr const char* portHandlerPipeName = "Dulox MidiPorthandler pipe";
    bool connectPortHandlerPipe (const juce::String& pipeName, int waitForServerMs = 1000)  { return link.connectPipe (pipeName, waitForServerMs); }
    bool launchPortHandlerChild (const juce::File& program, const juce::String& linkId)     { return link.launchWorker (program, linkId); }

    // The link's start-up, as the constructor runs it (see LinkToPortHandler::start).
    void startPortHandlerLink();

    // How many port-handler messages could not be sent since construction
    // (the link was down, the program had gone or the queue was full).
    int getNumUnsentPortHandlerMessages() const noexcept  { return link.getNumUnsent(); }

    //==============================================================================
    // Blank-separated hex text ("F0 ... F7") to bytes, sent at once as one message.
    void createAndSendSysex (const juce::String& hexText);

    // One controller message on the instrument's channel.
    void createCCMidiMessage (int controller, int value);

    // A 14-bit value's MSB and LSB on the instrument's channel, queued as
    // one, so that the LSB leaves right behind its own MSB.
    void createCCPairMidiMessage (int msbController, int msbValue, int lsbController, int lsbValue);

    // The instrument's receive channel: "MIDI_CH_IN" + 1, limited to 1..16.
    // Read without a lock (the audio thread asks for it).
    int getInstrumentChannel() const;

    // "EchoMIDIFromHost", read without a lock.
    bool isEchoingHostMidi() const noexcept { return echoMidiFromHost.load (std::memory_order_relaxed); }

    // Closes the instance: gives up the active place, drops the link and
    // closes the ports. Runs once per instance.
    void closeInstanceAndMidiPorts();

    //==============================================================================
    // Writes data into the file at the path (making missing folders). With no
    // data the file ends up absent. Returns whether the file now holds it.
    static bool createFileAndFillFromMemory (const juce::String& path, const void* data, size_t size);

    // "Dulox Editor-VI" -> "Dulox": the plug-in name up to " Editor".
    static juce::String modelNameFromPluginName (const juce::String& pluginName);

    // Makes this instance the active one. The instance that held the place
    // loses it and closes its ports, so two instances never both talk to
    // the instrument. editorShown: for an editor that shows (see
    // InstrumentClaim::take).
    void takeActivePlace (bool editorShown = false);

    // Gives up talking to the instrument: the flag clears, the ports close
    // and the place is freed when this instance held it.
    virtual void deactivate();

    // Whether this instance is held back only because another editor has
    // the instrument: the other variant's in this host, or one in another
    // host (see InstrumentClaim). It sends nothing and opens nothing, and
    // takes over once the instrument is free.
    bool isWaitingForInstrument() const noexcept  { return waitingForInstrument.load(); }

    static int getActiveInstanceId();
    static void setActiveInstanceId (int id);

    // Whether the place is held by a live instance none of whose editors
    // shows. An editor that shows takes the place from such a holder: an
    // instance a host keeps after its track was removed, or whose editor
    // the host has hidden. Message thread.
    static bool placeHolderShowsNoEditor();
    static int getNumLiveInstances();
    static int getLastInstanceNumber();

    //==============================================================================
    int instanceId = 0;
    std::unique_ptr<PreferencesFile> preferences;
    OrvoParametersManager parametersManager;
    std::unique_ptr<MidiPortBackend> portBackend;
    std::unique_ptr<MidiInputPort> midiInput;
    std::shared_ptr<MidiOutputPort> midiOutput;   // the sender keeps its own copy while it sends
    std::atomic<juce::uint32> midiOutputGeneration { 0 };   // changes when midiOutput does
    juce::StringArray midiInputNames, midiOutputNames;
    // The devices behind the names, position for position, from the same listing.
    juce::Array<juce::MidiDeviceInfo> midiInputDevices, midiOutputDevices;
    juce::String currentMidiInputName, currentMidiOutputName;   // under portNamesLock: see getOpenedPortName
    juce::String modelName;
    const juce::String versionText;
    const bool isStandalone;
    std::atomic<bool> sendToHardware { true };
    std::atomic<bool> panelSoundRequested { false };
    std::atomic<bool> instanceIsActive { true };
    std::atomic<bool> followSlotDumps { true };
    std::atomic<juce::int64> sysexBytesSoFar { 0 };
    std::atomic<bool> uiNeedsRefresh { false };
    std::atomic<int> currentSlot { -1 };
    juce::File dataFolder, presetsLibraryFolder, userPresetsFolder, hardwareBankFolder;

    // The folder the header's preset selector lists; the MIDI thread and the
    // message thread both change it.
    juce::File getPresetSelectorFolder() const;
    void setPresetSelectorFolder (const juce::File& folder);
    HostInfo hostType;
    std::unique_ptr<Messagehandler> messageHandler;
    std::unique_ptr<OrvoAutomationTimers> automationTimers;
    std::unique_ptr<OrvoAbletonVSTAutomationLoopFixer> loopFixer;
    // Hands one port-handler message to the link's sender thread (see
    // LinkToPortHandler::send); false at once (and counted) when the link is
    // not up or the queue is full. Nothing waits for the pipe.
    bool sendToPortHandler (const juce::ValueTree& message)                          { return link.send (message); }
    bool sendToPortHandlerAndWait (const juce::ValueTree& message, int timeoutMs)    { return link.sendAndWait (message, timeoutMs); }

    // Makes the port-handler link for an instance that has just taken the
    // active place, when it has none (the holder before had it).
    void linkForTheActivePlace();

protected:
    // Starts the port-handler link and opens the saved ports. The link's
    // thread calls into this object, so the most derived constructor calls
    // this when it has finished, before it opens the way for incoming MIDI.
    // While another editor has the instrument, both wait (see
    // waitForInstrument).
    void startLinkAndPorts();
    void startLinkAndPortsNow();

    // Incoming MIDI (from a port or the port-handler link) is held until the
    // processor has been built, so nothing reaches the dispatcher before
    // what it works on exists; the most derived constructor opens the way
    // when it has finished, and the destructor closes it first. A message
    // that comes while the held ones are handled waits for them on its
    // port's thread.
    void openIncomingMidi();
    void closeIncomingMidi();

    void openPortsAtStartUp();

    //==============================================================================
    // An instance that takes the instrument over from another editor sends
    // it its own sound once, when its output is open (at once when it is
    // already). The debt goes when the instance loses the place.
    void oweSoundToInstrument();
    void payOwedSoundIfOutputOpen();
    void payOwedSound();
    virtual void sendOwnSoundToInstrument() {}
    std::atomic<bool> soundOwed { false };

    //==============================================================================
    // The instrument among modules and hosts (see InstrumentClaim). Taking
    // this instance's share of its module's claim: true when it may talk to
    // the instrument. Never waits.
    bool claimInstrument (bool editorShown = false);
    void letGoOfInstrument();

    // Whether an editor of this instance shows now. Message thread.
    virtual bool showsAnEditor() { return false; }

    // This instance's editor shows and waits for the instrument another
    // module holds, or no longer does (see InstrumentClaim::want).
    void wantInstrument (bool wanted);

    // The instrument goes to an editor shown elsewhere (see
    // InstrumentClaim::shouldYield): the instance gives up the place, its
    // ports and the link, sends nothing, and waits to take the instrument
    // again once it is free and nobody's shown editor wants it.
    void yieldInstrument();
    InstrumentClaim* claim = nullptr;   // this module's (see InstrumentClaim::forNewInstance)

    // Holds the instance back while another editor has the instrument: the
    // flag clears and nothing is sent or opened until it takes over. When
    // tellUser is set and no editor shows the notice by the next look, the
    // user is warned (once while this module waits).
    void waitForInstrument (bool tellUser);

    // The waiting began; an open editor shows the notice.
    virtual void instrumentWaitBegan() {}

    // This instance let go of the active place: every other live instance
    // hears it through activePlaceFreed (an open editor of one that is
    // inactive may take the place).
    void tellOthersThePlaceIsFree();
    virtual void activePlaceFreed() {}

    // A look at the instrument, from a timer: a waiting instance whose
    // instrument has become free takes over (as an editor shown again would
    // when one is open), and one whose editor shows asks for it; an active
    // one yields it to an editor shown elsewhere while none of its module's
    // shows, and left without the program's pipe joins it once no other
    // client holds it; an inactive one whose editor shows looks whether the
    // place's holder shows none. Message thread.
    void lookAtInstrument (bool editorOpen, bool editorShown);

    // The instrument a waiting instance waited for is free, and the
    // instance holds its share of the claim. With no editor it talks to the
    // instrument again, as from construction, until an editor settles the
    // place.
    virtual void instrumentBecameFree (bool editorOpen);
    void resumeTalkingToInstrument();

    // The active place is free and nobody took it (its holder went: its
    // track removed, the instance deleted): an inactive instance none of
    // whose editors shows takes it, as an editor would, when the instrument
    // is this module's to take without waiting and no other instance of
    // this plug-in shows an editor (that one takes it). Message thread.
    virtual void placeLeftFree() {}

    // Whether an instance other than this one shows an editor. Message thread.
    bool anotherInstanceShowsAnEditor();

    // The instance was restored as the one that held the place in its
    // project, and waits for the instrument another module holds: it wants
    // it as a shown editor does (a holder none of whose editors shows
    // yields it), until it has it.
    std::atomic<bool> wantsAsRestoredHolder { false };

    std::atomic<bool> waitingForInstrument { false };
    std::atomic<bool> tellWhileWaiting { false };

    // The program and the ports were put off at construction, the
    // instrument being held elsewhere: they start when the instance takes over.
    std::atomic<bool> linkPutOff { false };

    // Ends the link's threads: nothing of the link calls into this object
    // once it has returned. The most derived destructor calls it first.
    void shutDownPortHandlerLink()  { link.shutDown(); }

    void writeDefault (const juce::String& key, const juce::String& value);

private:
    // What the ports call: everything goes through the gate below.
    struct IncomingMidiGate final : juce::MidiInputCallback
    {
        explicit IncomingMidiGate (OrvoPluginAudioProcessor& p) : owner (p) {}
        void handleIncomingMidiMessage (juce::MidiInput* source, const juce::MidiMessage& message) override;
        void handlePartialSysexMessage (juce::MidiInput* source, const juce::uint8* data, int numBytesSoFar, double timestamp) override;
        OrvoPluginAudioProcessor& owner;
    };

    void receiveFromInstrument (juce::MidiInput* source, const juce::MidiMessage& message);
    void receivePartialFromInstrument (juce::MidiInput* source, const juce::uint8* data, int numBytesSoFar, double timestamp);
    void readAudioThreadPreferences();

    enum class IncomingState { holding, open, closed };
    juce::CriticalSection incomingLock;
    IncomingState incomingState = IncomingState::holding;      // guarded by incomingLock
    std::vector<juce::MidiMessage> heldMidi;                   // guarded by incomingLock
    IncomingMidiGate incomingGate { *this };

    juce::File presetSelectorFolder;          // guarded by presetSelectorFolderLock
    mutable juce::CriticalSection presetSelectorFolderLock;

    std::atomic<bool> echoMidiFromHost { false };
    std::atomic<int> instrumentChannel { 1 };

    // LinkToPortHandler::Owner
    void linkMessageArrived (const juce::ValueTree& message) override;
    void linkOpenedPort (bool isInput, const juce::String& name) override;
    void linkRestored() override;
    void warnAboutLink (const juce::File& program) override;

    bool instanceClosed = false;

    // A port opened: its name becomes the current one and is kept in the
    // preferences, a found one together with its partner (see foundPorts).
    // The message thread or the link's.
    void portOpened (bool isInput, const juce::String& name);

    // The ports the start-up found by the instrument's name (none where a
    // name was saved), awaiting their opening: they are kept as a pair once
    // each has opened, so that an instance that ends between the two
    // openings leaves no half pair the user never chose.
    struct FoundPorts
    {
        juce::String input, output;
        bool inputOpened = false, outputOpened = false;
    };

    mutable juce::CriticalSection portNamesLock;
    FoundPorts foundPorts;   // and the current names, guarded by portNamesLock

    // Guard the port objects: sends come from several threads while opening,
    // the device poll and deactivation replace or close them.
    mutable juce::CriticalSection inputLock, outputLock;
    juce::MidiDeviceInfo openInputDevice, openOutputDevice;   // the open ports' devices, under the locks above

    // Takes the name lists and their devices from these listings.
    void listMidiPorts (const juce::Array<juce::MidiDeviceInfo>& inputs, const juce::Array<juce::MidiDeviceInfo>& outputs);

    // Puts a message on the wire of the current mode (on the sender thread).
    void deliverMidiMessage (const juce::MidiMessage& message, MidiOutputPort::Progress&);

    // In the link modes the sender hands a message over only while no more
    // than this waits to be written to the program.
    static constexpr size_t linkBacklogBytes = 16 * 1024;

    // The port-handler link; it outlives the sender below, which hands it
    // what goes to the instrument.
    LinkToPortHandler link { *this };

    // How far the System Exclusive message last handed to the program got.
    PortHandlerSysexProgress linkSysexProgress;

    std::atomic<juce::uint32> lastFollowedTag { 0 };

    // Changes each time the link is made again: what was handed to the link
    // before may not have left.
    std::atomic<juce::uint32> linkGeneration { 0 };

public:
    // The link's state, read-only, under the names the editor, the library
    // and the tests know.
    const std::atomic<LinkMode>& connectionMode { link.modeState() };
    const std::atomic<bool>& portHandlerConnected { link.upState() };
    const int& portHandlerStage { link.stageState() };   // how far the latest pipe start-up got
    const int& portHandlerStartupMs { link.startupMsState() };   // how long it held the host's thread

private:

    // The link connection on which the output was last asked for.
    std::atomic<juce::uint32> outputAskedOnConnection { 0 };

    // Everything sent to the instrument passes here, in order; its thread
    // ends before the ports and the link go.
    MidiOutputSender outgoingMidi { [this] (const juce::MidiMessage& m, MidiOutputPort::Progress& p) { deliverMidiMessage (m, p); },
                                    [this] { return controllersWaitForPort(); } };

    // Whether what this active instance sends would reach no port yet: no
    // output open, or the link to the program not made, or made by the
    // start-up without the output asked for on it yet (the program drops
    // what comes before).
    // The sender keeps controller values meanwhile. Sender thread.
    bool controllersWaitForPort() const;


    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrvoPluginAudioProcessor)
};
