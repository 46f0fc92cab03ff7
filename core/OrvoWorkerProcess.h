// The worker end of the worker form of the port-handler link (the program's
// side; OrvoMasterProcess is the other end). The command line names the
// link's pipe inside the user's runtime folder; nothing outside that folder
// is ever opened. Pings both ways every second; the link is lost when the
// coordinator says so, goes away, or is silent for the time-out, and
// handleConnectionLost is then called once, on one of the link's threads.
#pragma once

#include <juce_core/juce_core.h>
#include <memory>

class WorkerLinkConnection;

class OrvoWorkerProcess
{
public:
    OrvoWorkerProcess();
    virtual ~OrvoWorkerProcess();

    // Joins the link when the command line is "--<linkId>:<pipe name>";
    // timeoutMs 0 means 8 s. False when the argument is not there or names
    // anything but a plain pipe name, or the pipe is not there.
    bool initialiseFromCommandLine (const juce::String& commandLine, const juce::String& linkId, int timeoutMs = 0);

    bool sendMessageToCoordinator (const juce::MemoryBlock& message);

    // Ends the link without reporting a loss.
    void closeLink();

    virtual void handleMessageFromCoordinator (const juce::MemoryBlock&) {}
    virtual void handleConnectionMade() {}
    virtual void handleConnectionLost() {}

private:
    juce::CriticalSection connectionLock;   // a close waits for a send under way
    std::unique_ptr<WorkerLinkConnection> connection;

    JUCE_DECLARE_NON_COPYABLE (OrvoWorkerProcess)
};
