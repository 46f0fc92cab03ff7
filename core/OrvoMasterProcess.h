// The coordinator end of the worker form of the port-handler link: starts the
// program as a child process and talks to it over a pipe of its own in the
// user's runtime folder (FIFOs made 0600 for this user, never through a
// symlink, removed when the link ends). The program is handed the pipe's
// name on its command line (OrvoWorkerProcess is the other end).
//
// Both ends ping each other every second; a link that hears nothing for its
// time-out, or whose worker has gone, reports handleConnectionLost (on the
// link's own threads). Every write has the link's time-out. The processor's
// link (LinkToPortHandler) derives from this and ends it before it goes.
#pragma once

#include <juce_core/juce_core.h>
#include <memory>

class ChildProgram;
class WorkerLinkConnection;

class OrvoMasterProcess
{
public:
    OrvoMasterProcess();
    virtual ~OrvoMasterProcess();

    // Kills any worker of this link, makes a new pipe, starts the program
    // with "--<linkId>:<pipe name>" and waits up to timeoutMs (0: 8 s) for
    // it to take its end. True once the program was started and the pipe
    // made; a worker that does not come is reported lost after the time-out.
    bool launchWorkerProcess (const juce::File& executable, const juce::String& linkId,
                              int timeoutMs = 0, int streamFlags = 0);

    // Tells the worker to end, drops the link and waits for the worker to
    // have gone, killing it when it has not within workerEndWaitMs (or the
    // link's time-out, if shorter); no loss is reported. A send under way is
    // not waited for: it gives up as soon as the worker does not read, and a
    // worker that holds its end of the pipe but reads nothing is killed at
    // once.
    void killWorkerProcess();

    // The caller may be the host's message thread: a worker that hangs as it
    // ends holds it up no longer than this.
    static constexpr int workerEndWaitMs = 1000;

    // False when there is no link or the message could not be written whole
    // in time.
    bool sendMessageToWorker (const juce::MemoryBlock& message);

    virtual void handleMessageFromWorker (const juce::MemoryBlock&) {}
    virtual void handleConnectionLost() {}

private:
    // A send holds connectionLock while it writes. The connection changes
    // under both locks; abandonLock alone lets a kill reach the connection
    // while a send writes.
    juce::CriticalSection connectionLock, abandonLock;
    std::unique_ptr<WorkerLinkConnection> connection;
    std::unique_ptr<ChildProgram> childProcess;
    juce::String workersPipeEnd;   // the FIFO the worker reads

    JUCE_DECLARE_NON_COPYABLE (OrvoMasterProcess)
};
