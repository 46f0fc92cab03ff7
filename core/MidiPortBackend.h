// The processor reaches the system's MIDI ports through this small interface.
// The product uses the framework's real ports; tests put a simulated
// instrument behind it.
#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <functional>

class MidiInputPort
{
public:
    virtual ~MidiInputPort() = default;
    virtual void start() = 0;
    virtual void stop() = 0;

    // False once the device the port was opened on has gone, even when a
    // device has come back since under the same identifier: the system does
    // not carry a port's connection over to the device that came back. A
    // port that cannot tell says true. Any thread may ask, also while
    // another one uses the port.
    virtual bool isConnected() { return true; }
};

class MidiOutputPort
{
public:
    virtual ~MidiOutputPort() = default;

    // Puts the message on the wire. It may wait for the wire: only a sender
    // thread calls it.
    virtual void sendMessageNow (const juce::MidiMessage&) = 0;

    // False once the device the port was opened on has gone, even when a
    // device has come back since under the same identifier: the system does
    // not carry a port's connection over to the device that came back. A
    // port that cannot tell says true. Any thread may ask, also while
    // another one uses the port.
    virtual bool isConnected() { return true; }

    // Watches a message that leaves in pieces (a long System Exclusive
    // message): told what was handed over so far, asked between pieces
    // whether to go on.
    struct Progress
    {
        virtual ~Progress() = default;
        virtual bool keepGoing() = 0;
        virtual void handedOver (int bytesSoFar, int totalBytes) = 0;
    };

    // As sendMessageNow, watched. A port that sends each message whole tells
    // the progress once, at the end.
    virtual void sendWatched (const juce::MidiMessage& m, Progress& progress)
    {
        if (! progress.keepGoing())
            return;

        sendMessageNow (m);
        progress.handedOver (m.getRawDataSize(), m.getRawDataSize());
    }
};

class MidiPortBackend
{
public:
    virtual ~MidiPortBackend() = default;

    // Device names in the system's order, as the system gives them.
    virtual juce::StringArray getInputNames() = 0;
    virtual juce::StringArray getOutputNames() = 0;

    // Opens the device at this position of the last listing; null on failure.
    virtual std::unique_ptr<MidiInputPort> openInput (int index, juce::MidiInputCallback* callback) = 0;
    virtual std::unique_ptr<MidiOutputPort> openOutput (int index) = 0;

    // Devices in the system's order, each with the identifier the system
    // gives it. A device that is unplugged and plugged in again may come
    // back under the same identifier or another one: an identifier that is
    // gone tells that an open port leads nowhere, one still listed does not
    // tell that it leads somewhere (ask the port). By default (a backend that
    // knows only names) the identifier is the device's position and name.
    virtual juce::Array<juce::MidiDeviceInfo> getInputDevices();
    virtual juce::Array<juce::MidiDeviceInfo> getOutputDevices();

    // Opens the device with this identifier, whatever its place in any
    // listing; null when no device listed now has it.
    virtual std::unique_ptr<MidiInputPort> openInputDevice (const juce::String& identifier, juce::MidiInputCallback* callback);
    virtual std::unique_ptr<MidiOutputPort> openOutputDevice (const juce::String& identifier);

    // The backend new processors use: the real ports unless a test installed
    // a factory of its own (pass nullptr to go back to the real ports).
    using Factory = std::function<std::unique_ptr<MidiPortBackend>()>;
    static void setFactory (Factory);
    static std::unique_ptr<MidiPortBackend> create();
};

// The system's real MIDI ports: the framework's listing and input, and our
// own paced output on the ALSA sequencer (SequencerMidiOutput).
class JuceMidiPortBackend : public MidiPortBackend
{
public:
    juce::StringArray getInputNames() override;
    juce::StringArray getOutputNames() override;
    std::unique_ptr<MidiInputPort> openInput (int index, juce::MidiInputCallback*) override;
    std::unique_ptr<MidiOutputPort> openOutput (int index) override;
    juce::Array<juce::MidiDeviceInfo> getInputDevices() override;
    juce::Array<juce::MidiDeviceInfo> getOutputDevices() override;
    std::unique_ptr<MidiInputPort> openInputDevice (const juce::String& identifier, juce::MidiInputCallback*) override;
    std::unique_ptr<MidiOutputPort> openOutputDevice (const juce::String& identifier) override;

private:
    juce::CriticalSection lock;
    juce::Array<juce::MidiDeviceInfo> inputs, outputs;
};
