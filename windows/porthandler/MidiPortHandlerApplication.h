// The port-handler program: opens the instrument's MIDI ports for one plug-in
// instance at a time and carries its MIDI over the link. With an empty
// command line it serves the named pipe and proves its presence with a
// keep-alive every 10 s, ending at the first one nobody receives (unless a
// plug-in is connecting just then); with any
// other command line it is the worker end of a child-process link and ends
// when that link is lost. It has no window.
//
// A System Exclusive message that came with a ticket is reported on as it
// leaves (a bank takes the wire's 15 s): at most every
// sysexProgressIntervalMs, and once more when it has left or was cut. The
// plug-in's "cancelSysex" drops what the output has not sent yet.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <condition_variable>
#include <deque>
#include <mutex>
#include "MidiPortBackend.h"
#include "MidiOutputSender.h"
#include "OrvoInterprocessConnection.h"
#include "OrvoWorkerProcess.h"
#include "PortHandlerMessage.h"
#include "SingleInstanceLock.h"

// Both ends of the link live in the user's runtime folder, and every write
// to the plug-in gives up after writeTimeoutMs.
class MidiPortHandlerApplication : public juce::JUCEApplication,
                                   public OrvoInterprocessConnection,
                                   public juce::MultiTimer,
                                   public juce::MidiInputCallback,
                                   public OrvoWorkerProcess
{
public:
    struct Settings
    {
        // The single-instance lock is keyed by the application name.
        juce::String applicationName { PortHandlerMessage::programNameFor ("Dulox") };
        juce::String pipeName { PortHandlerMessage::pipeNameFor ("Dulox") };
        juce::String linkId { PortHandlerMessage::linkIdFor ("Dulox") };
        int keepAliveIntervalMs = 10000;
        int devicePollIntervalMs = 5000;   // how often the open ports are checked for a re-plug
        int writeTimeoutMs = OrvoInterprocessConnection::defaultWriteTimeoutMs;
    };

    static constexpr int keepAliveTimerId = 2;
    static constexpr int sysexProgressTimerId = 3;
    static constexpr int sysexProgressIntervalMs = 100;
    static constexpr int devicePollTimerId = 4;

    // A worker whose link is lost sends what is queued for this long at
    // most, well within the time the plug-in gives it to end
    // (OrvoMasterProcess::workerEndWaitMs, counted from the telling).
    static constexpr int workerEndDrainMs = 250;

    MidiPortHandlerApplication();
    explicit MidiPortHandlerApplication (Settings settings);
    ~MidiPortHandlerApplication() override;

    //==============================================================================
    const juce::String getApplicationName() override      { return settings.applicationName; }
    const juce::String getApplicationVersion() override   { return "1.3.5"; }
    // One copy at a time all the same: the rule is kept by a lock of the
    // user's own (SingleInstanceLock) instead of the framework's machine-wide
    // one, which another user's leftover file could break.
    bool moreThanOneInstanceAllowed() override            { return true; }
    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void anotherInstanceStarted (const juce::String&) override {}
    void systemRequestedQuit() override;

    //==============================================================================
    // Pipe mode: requests arrive on the pipe's thread and wait, in order, to
    // be handled on the message thread. At most receivedQueueBytes of them
    // wait: past that the pipe's thread stops reading until there is room,
    // and the pipe then holds up the plug-in's writes. The plug-in's sender
    // paces itself well below that.
    static constexpr size_t receivedQueueBytes = 1024 * 1024;
    void messageReceived (const juce::MemoryBlock& message) override;

    // Message thread: handles the requests that waited when it was called,
    // and asks for another call if more came meanwhile.
    void handleReceivedRequests();

    void timerCallback (int timerId) override;

    void handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage& message) override;
    void handlePartialSysexMessage (juce::MidiInput*, const juce::uint8*, int numBytesSoFar, double) override;

    void handleMessageFromCoordinator (const juce::MemoryBlock& message) override;
    void handleConnectionMade() override;
    void handleConnectionLost() override;

    //==============================================================================
    void rescanMidiPorts();
    bool openMidiIn (const juce::String& name);
    bool openMidiOut (const juce::String& name);
    // Queues the message for the output's sender thread and returns at once:
    // the pipe is read on while a bank dump paces out. A System Exclusive
    // message's ticket (0: none) names it in the progress reports.
    void sendMidiMessage (const juce::MidiMessage& message, int ticket = 0);

    // False for a copy that found another one running and is ending.
    bool isServing() const noexcept  { return serving; }

private:
    // In pipe mode the reply goes only to the client that asked (see
    // OrvoInterprocessConnection::getNumDroppedClients); -1: any.
    void handleRequest (const juce::MemoryBlock& payload, int client = -1);

    struct ReceivedRequest
    {
        juce::MemoryBlock payload;
        int client = -1;
    };

    std::mutex receivedLock;
    std::condition_variable receivedTaken;
    std::deque<ReceivedRequest> receivedRequests;   // under receivedLock, as the next three
    size_t receivedBytes = 0;
    bool handlingAsked = false, readingPaused = false;

    // Sends to the plug-in over the link of the current mode; in pipe mode
    // only while a plug-in is connected.
    bool sendToPlugin (const juce::MemoryBlock& payload, int client = -1);
    bool sendToPlugin (const juce::ValueTree& message, int client = -1)  { return sendToPlugin (PortHandlerMessage::encode (message), client); }

    // Pipe mode, when a keep-alive found nobody: closes the pipe and says
    // true unless a plug-in is connecting (or has just connected).
    bool stopServingUnlessAPluginConnects();

    // Where the name stands in the list, after one rescan if it is missing.
    int findPort (const juce::String& name, bool isInput);

    // An open port whose device has gone, even one that came back under the
    // same identifier, is connected to nothing: the ports the plug-in asked
    // for are opened again by their names, as soon as those are listed.
    void pollMidiDevices();

    void closePorts();

    // Message thread: tells the plug-in how far the System Exclusive message
    // leaving has gone, when that changed since the last report.
    void reportSysexProgress();
    MidiOutputSender::Progress reportedSysexProgress;   // message thread

    const Settings settings;
    std::unique_ptr<MidiPortBackend> backend;

    juce::CriticalSection portLock, sendLock;
    juce::CriticalSection openLock;   // one opening at a time: requests come on the link's thread in child mode
    juce::String wantedInput, wantedOutput;   // the names the plug-in opened last, under openLock
    std::unique_ptr<MidiInputPort> input;
    std::shared_ptr<MidiOutputPort> output;   // the sender keeps its own copy while it sends
    std::atomic<juce::uint32> outputGeneration { 0 };   // changes when output does
    juce::StringArray inputNames, outputNames;
    bool childMode = false, serving = false;
    std::atomic<bool> quitting { false };
    std::unique_ptr<SingleInstanceLock> instanceLock;

    void deliver (const juce::MidiMessage&, MidiOutputPort::Progress&);

    // Last: its thread ends before the ports go.
    MidiOutputSender outgoing { [this] (const juce::MidiMessage& m, MidiOutputPort::Progress& p) { deliver (m, p); } };

    JUCE_DECLARE_NON_COPYABLE (MidiPortHandlerApplication)
};
