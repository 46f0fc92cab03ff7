// A MIDI port backend for tests: port lists the test sets, and a record of
// what was opened and sent.
#pragma once

#include "MidiPortBackend.h"

class FakeMidiPorts
{
public:
    struct State
    {
        juce::CriticalSection lock;
        juce::StringArray inputNames, outputNames;
        juce::StringArray openedInputs, openedOutputs;   // system names, in order of opening
        juce::Array<int> openedInputIndexes, openedOutputIndexes;
        std::vector<juce::MidiMessage> sent;
        juce::MidiInputCallback* inputCallback = nullptr;
        int liveInputs = 0, liveOutputs = 0;
    };

    // Installs the fake for every processor created until the object dies.
    FakeMidiPorts();
    ~FakeMidiPorts();

    void setPorts (const juce::StringArray& inputs, const juce::StringArray& outputs);
    std::vector<juce::MidiMessage> takeSent();

    std::shared_ptr<State> state = std::make_shared<State>();
};
