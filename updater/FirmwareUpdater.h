// The firmware updater's engine: it loads its device's state machine from
// the definitions document, collects and checks the firmware archives, and
// runs the machine on its own thread: it reports each state to the window,
// executes the state's instructions (texts, the button, commands, the paced
// firmware download, waits, jumps, version checks) and polls the instrument
// until a poll result, a time-out or the user's choice selects the next state.
#pragma once

#include "BoundedXml.h"
#include "FirmwareUpdaterCallback.h"
#include "MIDIPortsSelector.h"
#include <juce_events/juce_events.h>
#include <atomic>
#include <functional>
#include <map>
#include <vector>

class FirmwareUpdater : public juce::Thread
{
public:
    // Thrown only while the definitions are loaded; code 0 for every load error.
    struct FirmwareUpdaterException
    {
        int _code = 0;
        juce::String _message;
    };

    class StatesMachine
    {
    public:
        class State
        {
        public:
            struct Instruction
            {
                virtual ~Instruction() = default;
            };

            struct TextFieldInstruction : Instruction
            {
                juce::String _name, _text;
                bool _visible = true;
            };

            struct ButtonInstruction : Instruction
            {
                juce::String _name, _text, _state, _gotoState;
            };

            struct PrintInstruction : Instruction
            {
                juce::String _text;
            };

            struct SendSysExInstruction : Instruction
            {
                juce::String _messageKind, _endPollingMode;
                juce::int32 _packetSize = 256;
                float _waitTime = 0.5f;
                std::map<int, juce::String> _pollingStates;
            };

            struct WaitInstruction : Instruction
            {
                float _time = 0;
            };

            struct GotoStateInstruction : Instruction
            {
                juce::String _state;
            };

            struct CheckInstruction : Instruction
            {
                juce::String _name;
                bool _value = false;
                std::vector<std::unique_ptr<Instruction>> _instructions;
            };

            virtual ~State() = default;

            juce::String _name;
            std::map<juce::String, juce::String> _attributes;
            std::vector<std::unique_ptr<Instruction>> _instructions;
            std::map<int, juce::String> _pollingStates;
        };

        virtual ~StatesMachine() = default;

        State* findState (const juce::String& name) const;

        juce::String _initialState;
        std::map<juce::String, std::unique_ptr<State>> _states;
    };

    using Instructions = std::vector<std::unique_ptr<StatesMachine::State::Instruction>>;

    // Builds the updater for a device: parses the definitions (throws
    // FirmwareUpdaterException on a bad document) and collects the firmware
    // archives found in the folders, in order.
    FirmwareUpdater (const juce::String& deviceName, const juce::XmlElement* definitions,
                     const juce::StringArray& firmwareFolders, FirmwareUpdaterCallback* callback);

    // Builds the updater without archives: they come later through
    // takeArchives, before the runner starts.
    FirmwareUpdater (const juce::String& deviceName, const juce::XmlElement* definitions,
                     FirmwareUpdaterCallback* callback);

    // What a definitions text may hold; it is read by the bounded reader
    // (a text it refuses gives no definitions: null).
    static constexpr BoundedXml::Limits definitionsLimits { 1024 * 1024, 16 };
    ~FirmwareUpdater() override;

    void run() override;

    // Definitions.
    void parseXml (const juce::XmlElement* root);
    Instructions parseXmlInstruction (juce::XmlElement* first, StatesMachine*, StatesMachine::State*);
    static int resultFromName (const juce::String& value);

    // Firmware archives.
    struct Archive
    {
        std::unique_ptr<juce::InputStream> stream;
        std::map<juce::String, juce::String> imageDigests;   // entry name to lower-case hex SHA-256

        // The file the stream was opened on, as it was when it was checked
        // (none for an archive read into memory).
        juce::File file;
        juce::uint64 fileDevice = 0, fileInode = 0;
    };

    struct Refusal { juce::String file, reason; };

    // What one collection found: the valid archives by version, and the
    // refused ones, each with its file and why.
    struct CollectedArchives
    {
        std::map<int, Archive> archives;
        std::vector<Refusal> refused;
        juce::StringArray places;       // where they were looked for
    };

    // Collects and checks a device's archives: those inside the program's own
    // file, then those of each place in order (a folder's archive files, or
    // the place itself when it is a file). Runs on any thread; shouldStop is
    // asked between two archives, and a stop returns what was found so far.
    static CollectedArchives collectArchives (const juce::String& deviceName, const juce::StringArray& places,
                                              const std::function<bool()>& shouldStop = {});

    // Takes over what a collection found (before the runner starts).
    void takeArchives (CollectedArchives&&);

    void collectAvailableFirmwares (const juce::StringArray& folders);
    static int checkFirmwareFile (juce::InputStream&, std::map<juce::String, juce::String>* imageDigests = nullptr,
                                  juce::String* whyRefused = nullptr);

    // What one archive may make the updater read, each bound checked before
    // anything it bounds is read. The Dulox's program memory is 2 MiB; carried
    // in 7-bit System Exclusive messages with their headers an image of it
    // stays under 2.5 MB.
    // - An image: 4 MiB, room for that and still read in a moment.
    // - A digest list: 64 KiB (a line is about 90 bytes).
    // - Images in one archive: 16 (the device's firmware is one).
    // - Bytes inflated in all, images and digest lists: 16 MiB, six times a
    //   whole firmware.
    // - An archive file: 64 MiB, four times the most it can hold uncompressed.
    // - The archive's list of entries, which the zip reader reads in one
    //   block: 1 MiB (over 10,000 entries).
    static constexpr juce::int64 maxImageSize = 4 * 1024 * 1024;
    static constexpr juce::int64 maxDigestListSize = 64 * 1024;
    static constexpr int maxImagesPerArchive = 16;
    static constexpr juce::int64 maxBytesInflatedPerArchive = 16 * 1024 * 1024;
    static constexpr juce::int64 maxArchiveFileSize = 64 * 1024 * 1024;
    static constexpr juce::int64 maxZipDirectorySize = 1024 * 1024;

    // Empty when the stream can be given to the framework's zip reader: it
    // ends with a zip's end record and its list of entries is of a sane
    // size. Reads only the stream's last bytes (at most 1 MiB).
    static juce::String zipProblem (juce::InputStream&);

    // The archives refused while collecting, each with its file and why.
    const std::vector<Refusal>& getRefusedArchives() const   { return _refusedArchives; }
    static int versionFromDigestListName (const juce::String& entryName);
    static juce::String versionText (int versionNumber);
    juce::StringArray getAvailableFirmwares() const;
    juce::String getLatestAvailableFirmware() const;
    void selectFirmware (const juce::String& version);

    // The window's side.
    void requestState (const juce::String& name);       // the user's button choice
    StatesMachine::State* getNextState() const          { return _nextState; }
    double getDownloadProgress() const                  { return _downloadProgress; }

    // True from the erase command until the instrument answers from its
    // application firmware again: all that time it is without a whole
    // firmware, whether the image is being sent, the instrument is away or
    // the download broke off.
    bool isWritingFirmware() const                      { return _writingFirmware || _updateIncomplete; }

    static int unsentTrailingBytesFor (const juce::String& deviceName);

    // Read-only views for the window and for checks.
    const StatesMachine* getStatesMachine() const;
    juce::uint16 getMIDIDeviceID() const                { return _MIDIDeviceID; }
    int getTimeout() const                              { return _timeout; }
    const juce::String& getTimeoutState() const         { return _timeoutState; }
    const juce::String& getSelectedFirmwareVersion() const { return _selectedFirmwareVersion; }
    juce::InputStream* getSelectedFirmwareStream() const   { return _selectedFirmwareStream; }
    juce::String getCurrentStateName() const;

    static MIDIPortsSelector _MIDISelector;
    static std::atomic<FirmwareUpdaterCallback*> _callback;

private:
    void processInstructions (Instructions&);
    void sendSysEx (StatesMachine::State::SendSysExInstruction&);
    void installImage (StatesMachine::State::SendSysExInstruction&);
    void endPolling (StatesMachine::State::SendSysExInstruction&);
    bool loadVerifiedImage (const juce::String& entryName, juce::MemoryBlock& image, juce::String& problem,
                            bool* archiveGone = nullptr);
    juce::String lookAtArchivesAgain();
    void followTimeout (StatesMachine::State* target);
    int noteAnswer (const juce::String& mode, int result);
    void tellUpdateIncomplete();
    juce::String firmwareEntryName (const juce::String& messageKind) const;
    const StatesMachine::State::SendSysExInstruction* findFirmwareInstruction() const;
    void haltWithMessage (const juce::String&);
    bool hasTimedOut() const;
    StatesMachine::State* timeoutTarget() const;
    StatesMachine::State* findState (const juce::String&) const;
    juce::String takePendingState();
    bool hasPendingState() const;
    int poll (const juce::String& mode);
    void report (std::function<void (FirmwareUpdaterCallback&)>);
    void reportStateChange();
    void reportProgress();

    int _unsentTrailingBytes = 2;
    juce::String _deviceName;
    juce::uint16 _MIDIDeviceID = 0;
    bool _consoleMode = false;
    int _timeout = -1;
    juce::String _timeoutState;
    mutable juce::CriticalSection _archivesLock;      // the archives and the selection, replaced by a new look
    std::map<int, Archive> _firmwareStreams;
    juce::InputStream* _selectedFirmwareStream = nullptr;
    const Archive* _selectedArchive = nullptr;
    juce::String _selectedFirmwareVersion;
    juce::StringArray _archivePlaces;
    std::map<std::pair<juce::String, bool>, std::unique_ptr<StatesMachine>> _statesMachines;
    juce::int64 _stateEntryTime = 0;
    StatesMachine* _stateMachine = nullptr;
    std::atomic<StatesMachine::State*> _currentState { nullptr }, _nextState { nullptr };
    mutable juce::CriticalSection _pendingLock;
    juce::String _pendingState;                        // under _pendingLock
    std::atomic<double> _downloadProgress { 0.0 };
    std::atomic<bool> _writingFirmware { false };

    // The firmware image read and checked before the erase; the download
    // sends exactly these bytes.
    juce::String _verifiedImageName;
    juce::MemoryBlock _verifiedImage;
    bool _halted = false;
    std::vector<Refusal> _refusedArchives;

    // From the erase command until the instrument answers from its
    // application firmware again, its firmware is not whole (written by the
    // runner thread).
    std::atomic<bool> _updateIncomplete { false };
    bool _imageWritten = false;                 // some of the image was sent since the erase
    bool _imageSentWhole = false;               // all of it was, without a break
    bool _imageBroken = false;                  // the download broke off mid-image
    bool _tellIncompleteUpdate = false;         // at the next state's entry
    juce::String _incompleteMessage;            // what was said when the instrument left

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FirmwareUpdater)
};
