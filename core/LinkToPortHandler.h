// A processor's link to the port-handler program: its start-up, its mode,
// the pipe or worker connection, the sender thread every write goes through,
// the open requests awaiting their reply, and the bounded start of the
// program again after a loss. The processor owns one and hears from it only
// through Owner.
//
// In pipe mode the link is the client end of the named pipe the program
// serves; in worker mode it starts the program as its worker process. A
// write waits for a program that does not read, on the sender's thread
// only, up to the link's time-out: timeoutMs on the pipe, the worker link's
// own (PortHandlerMessage::workerLinkDefaultTimeoutMs unless the settings
// say otherwise) in worker mode. A kill or a disconnect does not wait for it.
#pragma once

#include <juce_events/juce_events.h>
#include <juce_data_structures/juce_data_structures.h>
#include "OrvoInterprocessConnection.h"
#include "OrvoMasterProcess.h"
#include "HostInfo.h"
#include "LinkMode.h"
#include "PortHandlerPipe.h"
#include "PortHandlerLinkSender.h"
#include "PortHandlerLinkStartup.h"
#include <vector>

class LinkToPortHandler : private OrvoInterprocessConnection,
                        private OrvoMasterProcess
{
public:
    class Owner
    {
    public:
        virtual ~Owner() = default;

        // A message of the program's that the link does not answer itself
        // (incoming MIDI, how far an incoming System Exclusive message
        // got). On the link's own threads.
        virtual void linkMessageArrived (const juce::ValueTree& message) = 0;

        // The program opened the port of this name, as asked. On the
        // link's own threads.
        virtual void linkOpenedPort (bool isInput, const juce::String& name) = 0;

        // The program was started again after a loss and the link is back:
        // it knows nothing of this instance's ports yet. Message thread.
        virtual void linkRestored() = 0;

        // The program can be neither started nor reached; the owner tells
        // the user unless told not to. Message thread.
        virtual void warnAboutLink (const juce::File& program) = 0;
    };

    explicit LinkToPortHandler (Owner& owner);

    // Ends the link (see shutDown).
    ~LinkToPortHandler() override;

    // How long a write may wait for a program that does not read before the
    // link counts as lost.
    static constexpr int timeoutMs = 8000;

    // How long closing an instance, or giving up the active place, waits
    // for what is queued for the program before it leaves the link.
    static constexpr int closingWaitMs = 1000;

    //==============================================================================
    // The whole start-up, on the message thread (the processor's, once its
    // most derived constructor has finished, or an instance's that takes
    // the active place without a link): chooses the mode from the "pluginMIDIPort" preference, starts
    // the program and makes the link, and warns when the program can be
    // neither started nor reached. Returns the pipe stage (none in other
    // modes).
    PortHandlerLinkStartup::Stage start (const juce::String& preference, const HostInfo& host,
                                         const juce::File& dataFolder, const juce::String& modelName);

    // Pipe mode: joins the pipe only while a program serves it (waiting up
    // to waitForServerMs for one) and no other instance holds it. Worker
    // mode: starts the program (only the one this build carries) as the
    // worker. Both return whether the link is up.
    // portsFollow: the owner asks for its ports once the link is up (the
    // start-up, a start again, a join); a link made by hand carries what is
    // sent as soon as it is up.
    bool connectPipe (const juce::String& pipeName, int waitForServerMs = 1000, bool portsFollow = false);
    bool launchWorker (const juce::File& program, const juce::String& linkId, bool portsFollow = false);

    // Hands one message to the sender thread, after every message handed
    // over before it; false at once (and counted) when the link is not up
    // or the queue is full. Nothing waits for the pipe.
    bool send (const juce::ValueTree& message);

    // The same, then waits up to waitMs until it was written; true when it
    // went out whole.
    bool sendAndWait (const juce::ValueTree& message, int waitMs);

    // Waits up to waitMs while more than this many bytes wait to be written
    // (see PortHandlerLinkSender::waitUntilQueuedAtMost).
    bool waitUntilQueuedAtMost (size_t bytes, int waitMs)  { return sender.waitUntilQueuedAtMost (bytes, waitMs); }

    // Asks the program to open a port. The reply reports it through
    // Owner::linkOpenedPort when it opened; false when the request could
    // not be handed over.
    bool requestPort (bool isInput, const juce::String& name);

    // The instance closes: what is queued goes first (with "quit" in pipe
    // mode, within closingWaitMs), then the link is left. Nothing reported
    // by the link reaches the owner afterwards.
    void close();

    // The instance gives up the active place: it leaves as a closing one
    // does (in pipe mode with "quit": the program then waits a whole
    // keep-alive interval for the next instance before it ends).
    void leave();

    // Ends the link and its threads: nothing calls the owner once this has
    // returned. The owner's most derived destructor calls it first.
    void shutDown();

    // A look for a started program's pipe, or a start again after a loss,
    // that is still pending is dropped (the link is made anew instead).
    void stopPendingRelaunch();

    // Pipe mode, while the link is down with nothing pending (the pipe was
    // held by another client when this one looked, or the program had gone):
    // joins the pipe when a program serves it and no other client holds it,
    // and tells the owner as after a start again (Owner::linkRestored). True
    // when it joined. When no program serves the pipe, starts it again
    // (within the bound on starts) and looks for its pipe. Message thread;
    // waits for nothing.
    bool joinPipeIfFree();

    // The program file a lost link starts again.
    void setProgram (const juce::File& program);

    //==============================================================================
    LinkMode getMode() const noexcept                 { return mode.load(); }

    // Counts the connections made: it changes before the link comes up
    // again, so what was asked of the program on an earlier one is known
    // not to hold. Any thread.
    juce::uint32 getConnectionNumber() const noexcept { return connections.load(); }

    // Whether the owner asks for its ports on the current connection once
    // it is up (see connectPipe). Any thread.
    bool portsFollowConnection() const noexcept       { return portsFollow.load(); }
    bool isUp() const noexcept                        { return up.load(); }
    int getStage() const noexcept                     { return stage; }

    // How many messages could not be sent since construction (the link was
    // down, the program had gone or the queue was full).
    int getNumUnsent() const noexcept                 { return sender.getNumUnsent(); }

    // The same state as atomics, for the owner's read-only forwarders.
    const std::atomic<LinkMode>& modeState() const noexcept  { return mode; }
    const std::atomic<bool>& upState() const noexcept        { return up; }
    const int& stageState() const noexcept                   { return stage; }
    const int& startupMsState() const noexcept               { return startupMs; }

private:
    // Starts the program again when the link is lost, on the message
    // thread. In pipe mode the new program is given a few seconds to make
    // its pipe, looked for by the timer without holding the thread up.
    struct Relauncher : juce::AsyncUpdater, juce::Timer
    {
        explicit Relauncher (LinkToPortHandler& l) : link (l) {}
        void handleAsyncUpdate() override;
        void timerCallback() override;

        // Looks for the pipe of a program that was just started, for up to
        // the relaunch connect time; true when it was started again after a
        // loss (a failure is then reported to the user).
        void lookForPipe (bool afterLoss);

        LinkToPortHandler& link;
        juce::uint32 waitingSince = 0;
        bool reportFailure = false;
    };

    void payloadArrived (const juce::MemoryBlock& payload);

    // OrvoInterprocessConnection (pipe mode), on the pipe's reader thread.
    void messageReceived (const juce::MemoryBlock& message) override;
    void connectionLost() override;

    // OrvoMasterProcess (worker mode), on the worker link's threads.
    void handleMessageFromWorker (const juce::MemoryBlock& message) override;
    void handleConnectionLost() override;

    // Writes one payload on the link of the current mode (the sender
    // thread's only call).
    bool write (const juce::MemoryBlock& payload);

    // Whether one more start fits into the relaunch window; the user is told
    // once when it does not.
    bool mayRelaunch();
    void warnAboutRelaunches();

    // Pipe mode, no program serving: starts it again and looks for its pipe.
    void startProgramAgain();

    Owner& owner;

    // Written on the message thread, read by the link and sender threads.
    std::atomic<LinkMode> mode { LinkMode::directAccess };
    std::atomic<bool> up { false };
    std::atomic<juce::uint32> connections { 0 };
    std::atomic<bool> portsFollow { false };
    std::atomic<bool> shutDownBegun { false };
    int stage = PortHandlerLinkStartup::none;   // how far the latest pipe start-up got
    int startupMs = 0;                          // how long the latest pipe start-up held its thread

    juce::CriticalSection pendingOpenLock;
    juce::StringArray pendingInputNames, pendingOutputNames;   // open requests awaiting their reply, oldest first

    juce::File program;
    juce::String linkId, pipeName;
    std::atomic<bool> relaunching { false };
    std::vector<juce::uint32> relaunchTimes;   // message thread: the starts inside the window
    bool relaunchWarningShown = false;
    PortHandlerPipe::ClientLock pipeClientLock;
    Relauncher relauncher { *this };

    // Every write on the link happens on this one's thread, in order.
    PortHandlerLinkSender sender { [this] (const juce::MemoryBlock& m) { return write (m); } };

    JUCE_DECLARE_NON_COPYABLE (LinkToPortHandler)
};
