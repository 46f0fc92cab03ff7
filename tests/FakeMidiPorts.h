// A MIDI port backend for tests: port lists the test sets, and a record of
// what was opened and sent.
//
// Devices follow the rules of the Linux sequencer, which this machine's
// kernel lacks:
// - A device's identifier is "client-port". The kernel numbers a sound
//   card's sequencer clients from 16 + 4 x the card's number, and a card
//   takes the lowest free card number; so a device unplugged and plugged in
//   again usually comes back under the same identifier.
// - Opening a port connects (subscribes) it to the device. When a device goes,
//   the kernel deletes its client's ports and every connection to them; the
//   device that comes back has none. A port whose connection is gone is dead:
//   what is sent to it reaches nobody, and it hears nothing.
#pragma once

#include "MidiPortBackend.h"
#include <map>
#include <set>

class FakeMidiPorts
{
public:
    struct State
    {
        juce::CriticalSection lock;
        juce::Array<juce::MidiDeviceInfo> inputs, outputs;   // what the system lists now
        juce::StringArray openedInputs, openedOutputs;        // system names, in order of opening
        juce::Array<int> openedInputIndexes, openedOutputIndexes;
        std::vector<juce::MidiMessage> sent;                  // what reached a plugged-in device
        int sentToDeadPorts = 0;
        juce::MidiInputCallback* inputCallback = nullptr;     // of the input opened last
        int liveInputs = 0, liveOutputs = 0;

        // The connections the kernel keeps, by device ("in " or "out " and
        // its identifier): the open ports' connection numbers.
        std::map<juce::String, std::set<int>> connections;
        std::map<int, juce::MidiInputCallback*> listeners;    // an input's connection: its callback
        int nextConnection = 1;

        bool isConnected (int connection, const juce::String& identifier, bool input) const;
        void unplug (const juce::String& identifier, bool input);
    };

    // Installs the fake for every processor created until the object dies.
    FakeMidiPorts();
    ~FakeMidiPorts();

    // The devices listed from now on, in this order. A name listed before
    // keeps its device (identifier and connections); a new name is a device
    // plugged in; a name no longer listed is a device unplugged.
    void setPorts (const juce::StringArray& inputs, const juce::StringArray& outputs);

    // The device of this name is unplugged and plugged in again between two
    // looks at the lists: same name and place, no connections, and the same
    // identifier unless another device took its number meanwhile.
    void replug (const juce::String& name, bool sameIdentifier = true);

    // The device of this name sends a message: the inputs connected to it
    // hear it. False when none is.
    bool sendFromDevice (const juce::String& name, const juce::MidiMessage&);

    std::vector<juce::MidiMessage> takeSent();

    std::shared_ptr<State> state = std::make_shared<State>();
};
