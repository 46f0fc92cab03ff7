// The Dulox processor: the instrument-specific layer on the maker-wide base.
// It owns the edit-buffer preset image and writes the instrument's data files.
#pragma once

#include "OrvoPluginProcessor.h"
#include "SysexReader.h"
#include "ProcessorListener.h"
#include "Filmstrips.h"
#include "PictureCache.h"
#include "HostValueTells.h"
#include <array>

class PluginAudioProcessor : public juce::MultiTimer,
                             public OrvoPluginAudioProcessor,
                             public HostValueTells::Holder
{
public:
    explicit PluginAudioProcessor (Variant variant = Variant::plugin);
    ~PluginAudioProcessor() override;

    // Closes the instance and ends every thread that calls into it (the
    // link's, the ports', the sender's); runs once. The destructor calls it
    // first; a class derived from this one that overrides a callback calls
    // it first in its own destructor, before its part of the object goes.
    void shutDown();

    void timerCallback (int timerID) override;
    void setParameter (int index, float newValue) override;

    // The host's side of a parameter. A value the host gives that is the
    // current one within what the host keeps of a value is the current one;
    // a value the host gives back in a process call from what it was told of
    // an earlier sound, after the sound has moved on, is not a change
    // (HostValueTells). A value the host sets outside a process call, the
    // editor's and the instrument's own changes are never taken for echoes.
    float getParameterForHost (int index) override;
    void setParameterFromHost (int index, float newValue) override;

    // What the host was told of each sound; the VST3 wrapper marks the
    // host's process calls on it.
    HostValueTells& hostValueTells() noexcept override   { return *hostTells; }

    //==============================================================================
    // Everything the instrument sends enters here, on the thread that delivers
    // it (never the message thread).
    void handleIncomingMidiMessage (juce::MidiInput* source, const juce::MidiMessage& message) override;

    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;

    // The state a host saves: the edit-buffer image and the active flag.
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    // Settles the active place, then makes the editor.
    juce::AudioProcessorEditor* createEditor() override;

    // The rule createEditor settles the place by, for an editor the host
    // shows again instead of making a new one: a free place is taken (and
    // an open editor told), a place another instance of this plug-in holds
    // leaves this one inactive, an instrument another editor has makes it
    // wait. Returns whether the instance is active. Message thread.
    bool settleActivePlace();

    // An editor of this processor stopped showing, or is going: a want of
    // the instrument made for the editors that show ends once none does.
    // Message thread.
    void editorNoLongerShown();

    // The editors open on this processor (the editor counts itself).
    std::atomic<int> openEditors { 0 };

    // Makes this instance inactive: its ports close and the place is freed,
    // and an open editor shows that another instance is the active one.
    void setPluginActive (bool active);
    void deactivate() override;

protected:
    void instrumentWaitBegan() override;
    void activePlaceFreed() override;
    bool showsAnEditor() override;
    void instrumentBecameFree (bool editorOpen) override;
    void placeLeftFree() override;

    // The edit-buffer image, whole, to the instrument's edit buffer: what an
    // instance that takes the instrument over sends once.
    void sendOwnSoundToInstrument() override;

public:

    // Message thread. The editor and its library page register once they are
    // built and remove themselves before anything of theirs goes. Removing
    // returns when no other thread is inside a call to the listener, and no
    // call reaches it afterwards. Calls take no lock, so the audio thread
    // makes them too.
    void addProcessorListener (ProcessorListener* listener);
    void removeProcessorListener (ProcessorListener* listener);

    // The settings element of a saved state, or null when the bytes are not
    // well-formed binary XML.
    static std::unique_ptr<juce::XmlElement> readSettingsElement (const void* data, int size);
    static constexpr juce::int64 maxSettingsSize = 64 * 1024;
    static constexpr int maxSettingsDepth = 4;

    // True for a well-formed 381-byte preset image: the only kind a restored
    // state may carry and the only kind sent to the edit buffer.
    static bool isWellFormedPresetImage (const juce::uint8* data, size_t size);

    //==============================================================================
    // Controller encoders: host value to controller messages.
    void sendValueTo14BitsMSBLSB (int msbController, int lsbController, float hostValue);
    void sendValueTo8BitsMSB (int controller, float hostValue);
    void sendValueToOnOffMSB (int controller, float hostValue);
    void sendValueToSteppedMSB (int controller, float hostValue, int parameterIndex, float step, int offset);
    void sendValueToUnspecifiedSteppedMSB (int controller, float hostValue, int parameterIndex);

    //==============================================================================
    // Makes a preset the current sound without sending controller messages
    // (unless send is true). The parameters are set quietly, with no change
    // gesture or edit a host would record; afterwards, on the message thread,
    // the host's copy of the values is brought up to date and its project
    // marked changed (HostNotice).
    void loadPreset (SysexReader preset, bool send);
    void loadPreset (const juce::File& presetFile, bool send);

    // The edit-buffer image, read or changed under its lock. Each returns a
    // copy taken under the lock: files are written from the copy, with no
    // lock held.
    SysexReader copyPanelSound() const;
    SysexReader renamePanelSound (const juce::String& name);
    SysexReader setPanelSoundCategory (int category);

    //==============================================================================
    // System Exclusive requests and commands. Those with a slot or setting
    // return false, and send nothing, when a value does not fit a data byte.
    void requestAllPresets();
    void requestPanelSound();
    bool requestPreset (int slot);
    void requestGlobal();
    bool savePanelSoundToSlot (int slot);
    void requestCvMapping();
    bool sendGlobalSysexToHardware (int setting, int value, bool flag, int extraValue);
    void cancellGet();
    void sendToPanelSound (SysexReader preset);

    // What an editor of the active instance does as it opens or is
    // uncovered: it asks the instrument for its edit buffer when the
    // instance has no sound of its own, or when its sound is only what the
    // instrument held when last asked (no state, no preset or edit of the
    // user's, nothing the host played since). Such a sound is nobody's
    // choice: a new editor shows what the instrument plays now, and the
    // sound is never sent back over it.
    void askInstrumentUnlessOwnSound();

    // Sends one whole System Exclusive message of the instrument's (built by
    // DuloxSysex) as it is.
    void sendSysex (const juce::MemoryBlock& bytes);

    // Set when the instrument reported its globals or CV mapping; the editor
    // refreshes its setup page from it on the message thread.
    std::atomic<bool> setupPageNeedsRecall { false };

    static constexpr int devicePollTimer = 4;
    static constexpr int echoedProgramChangesTimer = 5;
    static constexpr int followSlotDumpsTimer = 1;
    static constexpr int instrumentTimer = 6;   // the look at the instrument, every second

    //==============================================================================
    juce::String cvMappingNames[3];
    juce::CriticalSection cvMappingLock;   // the names are written on the MIDI thread
    juce::File presetCategoriesFile;
    juce::OwnedArray<SysexReader> selectorPresets;
    std::unique_ptr<SysexReader> panelSound;

    // The edit-buffer image an instance holds before any sound reached it
    // (from the instrument, a preset or a state): a state that carries it
    // has no sound to load or send.
    juce::MemoryBlock imageBeforeAnySound;

    // Guards panelSound: the MIDI thread loads sounds into it while the host
    // saves or restores states, so a saved state is always one whole sound.
    // Held for no file access. setParameter off the message thread never
    // waits for it (see ImageLock).
    mutable juce::CriticalSection panelSoundLock;

private:
    // Taking the instrument over: the instance's own sound is owed to it.
    // What the host played counts as its sound unless told otherwise.
    void oweOwnSoundToInstrument (bool playedValuesAreItsSound = true);

    // Whether the host played a value other than the current one and its
    // default into the instance, within a process call, since its state
    // was last set or an editor asked the instrument for its sound (see
    // setParameterFromHost).
    std::atomic<bool> hostPlayedValues { false };

    // Set when an editor asks the instrument for its sound as the
    // instance's own; cleared by a state, a sound the user loads, a value
    // the user or the host changes (see askInstrumentUnlessOwnSound).
    std::atomic<bool> soundOnlyFromInstrument { false };

    bool shutDownDone = false;
    // The knob pictures start decoding with the processor, so that an editor
    // opened later finds them ready; an editor opened at once waits only for
    // the strips of the page it shows.
    juce::SharedResourcePointer<Filmstrips> filmstrips;

    // The pages' decoded pictures stay shared while a processor lives.
    juce::SharedResourcePointer<PictureCache> pictureCache;

    // The registered listeners. A slot's users count the calls in progress
    // through it, so removal can wait for them without any caller locking.
    struct ListenerSlot
    {
        std::atomic<ProcessorListener*> listener { nullptr };
        std::atomic<int> users { 0 };
    };

    std::array<ListenerSlot, 8> listenerSlots;

    template <typename Call>
    void tellListeners (Call&& call)
    {
        for (auto& slot : listenerSlots)
        {
            ++slot.users;

            if (auto* l = slot.listener.load())
                call (*l);

            --slot.users;
        }
    }

    // Writes a slot dump into its slot file in the bank folder; returns the
    // file, or none when it could not be written.
    juce::File writeSlotDump (int slot, const SysexReader& dump);

    // What setParameter and loadPreset need of a row, read once.
    struct ParameterRow
    {
        enum class Encoder { fourteenBit, sevenBit, onOff, stepped, spread };
        Encoder encoder = Encoder::spread;
        bool isFloat = false;
        int structureId = -1, msb = 0, lsb = 0, stepSize = 0, offset = 0;
        float step = 0.0f, min = 0.0f, max = 1.0f;
    };

    // Holds panelSoundLock. A host change that found the lock taken and was
    // put off is applied before the holder goes on, and again right after it
    // lets go, so none waits for the next holder.
    struct ImageLock
    {
        explicit ImageLock (const PluginAudioProcessor& p);
        ~ImageLock();
        PluginAudioProcessor& owner;
        JUCE_DECLARE_NON_COPYABLE (ImageLock)
    };

    // The host value and image word of a row, with panelSoundLock held;
    // false when nothing changed or the row has no word.
    bool storeParameterLocked (int index, float hostValue);

    // Changes put off by setParameter: per row the latest value (NaN when
    // none), and the value each row was last asked for, which tells a
    // repeated value without the lock.
    std::unique_ptr<std::atomic<float>[]> putOffValues, askedValues;
    std::atomic<bool> changesPutOff { false };

    // What the host was told of each sound (made by the host notice).
    std::unique_ptr<HostValueTells> hostTells;

    // Whether the host gives every item but the last back as 0 (see
    // setParameterFromHost).
    const bool hostKeepsItemsWhole = hostType.isQtractor();
    void applyPutOffChangesLocked();
    void applyPutOffChanges();

    void loadPresetLocked (const SysexReader& preset, bool send);
    void cacheParameterRows();
    void handleSystemExclusive (const juce::MidiMessage& message);
    void handleGlobalsReply (const juce::MidiMessage& message);
    void handleProgramChange (int program);
    void handleController (int controller, int value);
    int findRowByController (int controller) const;

    // Program changes echoed from the host's audio thread are handled on the
    // message thread.
    // Program changes the host sent, from the audio thread to the message
    // thread without a lock: the audio thread writes them into the FIFO and
    // a timer on the message thread takes them out (a posted message could
    // make the audio thread wait on the message queue's lock).
    struct EchoedProgramChanges
    {
        explicit EchoedProgramChanges (PluginAudioProcessor& p) : owner (p) {}
        void handOver();   // message thread
        PluginAudioProcessor& owner;
        juce::AbstractFifo fifo { 64 };
        std::array<int, 64> programs {};
    };

    EchoedProgramChanges echoedProgramChanges { *this };

    // Tells the host of the sounds loaded on any thread, on the message
    // thread (HostViewHooks): its copy of every parameter value follows the
    // sound, and a sound it did not restore itself marks its project
    // changed, unless it is the sound the project holds (projectSound: the
    // instrument answering a reopened project with the sound it was saved
    // with, a saved preset picked again). A state the host restores is what
    // its project holds: a change not yet told when it comes is replaced by
    // it. Notices that come close together are told once. Closed first thing
    // when the processor closes: no notice reaches it afterwards.
    struct HostNotice : private juce::AsyncUpdater
    {
        explicit HostNotice (PluginAudioProcessor& p) : owner (p) {}
        ~HostNotice() override { close(); }
        void soundLoaded (bool projectChanged);   // any thread; false: the host's own restore
        void sameSoundLoaded();                   // any thread
        void close();                             // any thread; returns once no notice runs

    private:
        void handleAsyncUpdate() override;
        PluginAudioProcessor& owner;
        juce::CriticalSection lock;
        std::atomic<bool> closed { false }, projectChanged { false };
    };

    HostNotice hostNotice { *this };

    // Loads the sound and tells the host; a restore is the host's own.
    void loadSound (const SysexReader& preset, bool send, bool restoredByHost);

    // Restored from a state saved before the instance had any sound: the
    // instance is as it was made again (the parameters' defaults, no sound
    // image), and the host is told; nothing goes to the instrument.
    void loadNoSound();

    // The sound the host's project holds of this instance: the one of the
    // last state the host set or took, else the one the instance started
    // with. Not the sound the instance plays: a sound read from the
    // instrument before the host was told of it (a host may not have given
    // its handler yet) is no sound of the project, and a preset of the same
    // sound picked afterwards still changes the project. Guarded by
    // panelSoundLock.
    std::unique_ptr<SysexReader> projectSound;

    std::vector<ParameterRow> rows;
    std::array<int, SysexReader::numPresetWords> rowOfWord {};

    void unpackFactoryPresetsIfNeeded();
    void pollMidiDevices();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginAudioProcessor)
};

// Makes the editor of a processor; it is built with the editor.
juce::AudioProcessorEditor* createEditorForProcessor (PluginAudioProcessor& processor);
