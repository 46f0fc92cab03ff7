// The pipe end of the port-handler link. Callbacks arrive on the connection's
// own thread.
#pragma once

#include <juce_events/juce_events.h>

class OrvoInterprocessConnection : public juce::InterprocessConnection
{
public:
    static constexpr juce::uint32 magicNumber = 0xf2b49e2cu;

    OrvoInterprocessConnection() : juce::InterprocessConnection (false, magicNumber) {}

    void connectionMade() override {}
    void connectionLost() override {}
    void messageReceived (const juce::MemoryBlock&) override {}
};
