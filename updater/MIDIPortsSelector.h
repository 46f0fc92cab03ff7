// Finds the instrument on the computer's MIDI ports: sends the identity
// request, decodes the identity reply of the device being looked for
// (application firmware or bootloader, and its firmware version), asks for
// the panel state, and remembers the pair of ports that answered so later
// polls and the firmware download use them.
//
// The program has one selector (FirmwareUpdater::_MIDISelector); the
// operations are class-wide and work on it. Ports are reached through the
// MIDI port seam (MidiPortBackend), opened only for one operation each.
//
// A chosen port is a device, not a name: two identical instruments show the
// same port name. The selector follows the device that answered by the
// identifier the system gives it. When that device is no longer listed, the
// chosen port is missing: polls send nothing to it and the port check fails.
// A device of the same name that appears afterwards is taken for it coming
// back (the system may give it a new identifier); a device that was listed
// beside it is never taken for it.
#pragma once

#include "MidiPortBackend.h"
#include <atomic>
#include <set>

class MIDIPortsSelector : public juce::MidiInputCallback
{
public:
    enum Result
    {
        cutShort = 0,
        noDevice = 1,
        deviceDetected = 2,
        bootloaderDetected = 3,
        panelModeDetected = 4,
        panelNoUpdate = 5,
        panelErased = 6,
        panelFirmwareSending = 7,
        panelFirmwareSucceeded = 8,
        panelUpdateFailed = 9
    };

    MIDIPortsSelector();
    ~MIDIPortsSelector() override;

    void handleIncomingMidiMessage (juce::MidiInput* source, const juce::MidiMessage&) override;

    // One reply from the input of this index, name and identifier.
    void receive (int inputIndex, const juce::String& inputName, const juce::String& inputIdentifier, const juce::MidiMessage&);

    static int processMIDIDeviceInquiry (juce::uint16 deviceID, bool checkPanelMode, int unused = 0);
    static int sendDeviceInquiryRequest (const juce::String& outputName, int unused = 0);
    static int getPanelState();
    static Result checkMIDIPorts();
    static std::unique_ptr<MidiOutputPort> getSelectedMidiOutput();
    static int stringVersionToInt (const juce::String& version);

    // The port choice: an index in the system's list and its name, or -1 and
    // "Auto". The device chosen is the one at that index now, when it has
    // that name.
    static void chooseInput (int index, const juce::String& name);
    static void chooseOutput (int index, const juce::String& name);
    static juce::String getInputName();
    static juce::String getOutputName();
    static int getInputIndex();
    static int getOutputIndex();

    static juce::String getFirmwareVersion();
    static bool isBootloader();

    // Back to the state of a fresh program: both ports "Auto", no version.
    static void reset();

    // While on, the instrument looked for is one in its bootloader (an update
    // of it is not complete), wherever it stands: when the followed device
    // is gone, every port is asked again, and a device that answers from its
    // application firmware on another port is passed over. The followed
    // device itself still answers as it is.
    static void searchForBootloader (bool);
    static bool isSearchingForBootloader();

    static MIDIPortsSelector* _midiInputCallback;

private:
    struct InputTap;
    struct OpenInput;

    // The device a port choice follows: its identifier (empty: none), and
    // the identifiers listed beside it while it was listed.
    struct Followed
    {
        juce::String identifier;
        std::set<juce::String> beside;
    };

    static bool askedToStop();
    static std::unique_ptr<OpenInput> openInput (MidiPortBackend&, const juce::Array<juce::MidiDeviceInfo>&, int index);
    static std::unique_ptr<OpenInput> openChosenInput (MidiPortBackend&);
    static std::unique_ptr<MidiOutputPort> openOutput (MidiPortBackend&, const juce::String& identifier);
    static int queryOutputs (juce::uint16 deviceID);
    static int inquire (const juce::MidiDeviceInfo& output);
    static int alternativeInquiry (bool checkPanelMode);
    void decodeVersion (const juce::uint8* b, int size, juce::uint16 deviceID);
    void pickInput (int index, const juce::String& name, const juce::String& identifier);

    // The place of the followed device in this listing, or -1; records what
    // is listed beside it, and takes a device come back for it.
    static int locate (bool input, const juce::Array<juce::MidiDeviceInfo>&);
    static void choose (bool input, int index, const juce::String& name, const juce::Array<juce::MidiDeviceInfo>&);

    juce::CriticalSection _lock;
    std::atomic<int> _inputIndex { -1 }, _outputIndex { -1 };
    juce::String _inputName { "Auto" }, _outputName { "Auto" };    // under _lock
    Followed _inputDevice, _outputDevice;                          // under _lock
    juce::uint16 _deviceID = 0xFFFF;                               // under _lock
    juce::String _firmwareVersion { "Unknown" };                   // under _lock
    std::atomic<bool> _bootloader { false }, _deviceDetected { false };
    bool _alternativeReply = false;                                // under _lock
    int _panelState = 0;                                           // under _lock

    // A reply is credited only to the request whose window is open when it
    // arrives: each request opens a new window and closes the last one.
    std::atomic<bool> _listening { false };

    std::atomic<bool> _bootloaderSearch { false };
};
