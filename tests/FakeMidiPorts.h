// A MIDI port backend for tests: port lists the test sets, and a record of
// what was opened and sent.
//
// Devices follow the system's rule: each one listed has an identifier that
// stays while it stays plugged in; one that leaves and comes back (a re-plug)
// gets a new identifier, and the ports opened on it before are dead: what is
// sent to them reaches nobody.
#pragma once

#include "MidiPortBackend.h"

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
        juce::MidiInputCallback* inputCallback = nullptr;
        int liveInputs = 0, liveOutputs = 0;
        int nextIdentifier = 1;

        bool isListed (const juce::String& identifier, bool input) const;
    };

    // Installs the fake for every processor created until the object dies.
    FakeMidiPorts();
    ~FakeMidiPorts();

    // The devices listed from now on, in this order. A name listed before
    // keeps its device (and identifier); a new name is a device plugged in.
    void setPorts (const juce::StringArray& inputs, const juce::StringArray& outputs);

    // The device of this name is unplugged and plugged in again: same name
    // and place in the lists, a new identifier.
    void replug (const juce::String& name);

    std::vector<juce::MidiMessage> takeSent();

    std::shared_ptr<State> state = std::make_shared<State>();
};
