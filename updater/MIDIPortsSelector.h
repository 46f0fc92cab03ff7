// Finds the instrument on the computer's MIDI ports: sends the identity
// request, decodes the identity reply of the device being looked for
// (application firmware or bootloader, and its firmware version), asks for
// the panel state, and remembers the pair of ports that answered so later
// polls and the firmware download use them.
//
// The program has one selector (FirmwareUpdater::_MIDISelector); the
// operations are class-wide and work on it. Ports are reached through the
// MIDI port seam (MidiPortBackend), opened only for one operation each.
#pragma once

#include "MidiPortBackend.h"
#include <atomic>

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

    // One reply from the input of this index and name.
    void receive (int inputIndex, const juce::String& inputName, const juce::MidiMessage&);

    static int processMIDIDeviceInquiry (juce::uint16 deviceID, bool checkPanelMode, int unused = 0);
    static int sendDeviceInquiryRequest (const juce::String& outputName, int unused = 0);
    static int getPanelState();
    static Result checkMIDIPorts();
    static std::unique_ptr<MidiOutputPort> getSelectedMidiOutput();
    static int stringVersionToInt (const juce::String& version);

    // The port choice: an index in the system's list and its name, or -1 and
    // "Auto".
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

    static MIDIPortsSelector* _midiInputCallback;

private:
    struct InputTap;
    struct OpenInput;

    static bool askedToStop();
    static std::unique_ptr<OpenInput> openInput (MidiPortBackend&, int index);
    static std::unique_ptr<MidiOutputPort> openOutput (MidiPortBackend&, int index);
    static int queryOutputs (juce::uint16 deviceID);
    static int alternativeInquiry (bool checkPanelMode);
    void decodeVersion (const juce::uint8* b, int size, juce::uint16 deviceID);
    void pickInput (int index, const juce::String& name);

    juce::CriticalSection _lock;
    std::atomic<int> _inputIndex { -1 }, _outputIndex { -1 };
    juce::String _inputName { "Auto" }, _outputName { "Auto" };    // under _lock
    juce::uint16 _deviceID = 0xFFFF;                               // under _lock
    juce::String _firmwareVersion { "Unknown" };                   // under _lock
    std::atomic<bool> _bootloader { false }, _deviceDetected { false };
    bool _alternativeReply = false;                                // under _lock
    int _panelState = 0;                                           // under _lock

    // A reply is credited only to the request whose window is open when it
    // arrives: each request opens a new window and closes the last one.
    std::atomic<bool> _listening { false };
};
