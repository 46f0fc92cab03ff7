// The coordinator end of the child-process form of the port-handler link.
// The host owns the processor that derives from it, so nothing else (in
// particular not the framework's shutdown) deletes it.
#pragma once

#include <juce_events/juce_events.h>

class OrvoMasterProcess : public juce::ChildProcessCoordinator
{
public:
    void handleMessageFromWorker (const juce::MemoryBlock&) override {}
    void handleConnectionLost() override {}
};
