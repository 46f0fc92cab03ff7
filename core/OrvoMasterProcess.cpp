#include "OrvoMasterProcess.h"
#include "WorkerLinkConnection.h"
#include "ChildProgram.h"
#include "PortHandlerMessage.h"
#include "PortHandlerPipe.h"

using namespace juce;

//==============================================================================
OrvoMasterProcess::OrvoMasterProcess() = default;

OrvoMasterProcess::~OrvoMasterProcess()
{
    killWorkerProcess();
}

bool OrvoMasterProcess::launchWorkerProcess (const File& executable, const String& linkId, int timeoutMs, int streamFlags)
{
    killWorkerProcess();

    const auto pipeName = "p" + String::toHexString (Random().nextInt64());
    auto newConnection = std::make_unique<WorkerLinkConnection> (WorkerLinkConnection::End::coordinator,
                                                                 timeoutMs > 0 ? timeoutMs : PortHandlerMessage::workerLinkDefaultTimeoutMs,
                                                                 WorkerLinkConnection::Callbacks { [this] (const MemoryBlock& m) { handleMessageFromWorker (m); },
                                                                                                   nullptr,
                                                                                                   [this] { handleConnectionLost(); } });

    // The pipe is there before the worker looks for it.
    if (! newConnection->createPipe (pipeName))
        return false;

    // The program holds nothing of this process's (ChildProgram); its
    // standard output and error are not read.
    ignoreUnused (streamFlags);
    auto process = std::make_unique<ChildProgram>();

    if (! process->start (StringArray { executable.getFullPathName(),
                                        PortHandlerMessage::workerArgumentPrefix (linkId) + pipeName }))
        return false;

    // The worker takes its end of the pipe once it runs. One that ends
    // first (another copy of the program runs, it cannot run here) is lost
    // at once: its link is never counted as up, and nothing waits out the
    // link's time-out for it.
    const auto workersEnd = PortHandlerPipe::getBasePath (pipeName) + "_out";
    const auto deadline = Time::getMillisecondCounter() + (uint32) newConnection->getTimeoutMs();

    while (! PortHandlerPipe::hasReader (workersEnd))
    {
        if (! process->isRunning())
        {
            newConnection.reset();
            handleConnectionLost();
            return false;
        }

        if (Time::getMillisecondCounter() >= deadline)
            break;

        Thread::sleep (2);
    }

    newConnection->begin();

    const ScopedLock sl (connectionLock);
    const ScopedLock al (abandonLock);
    connection = std::move (newConnection);
    childProcess = std::move (process);
    workersPipeEnd = workersEnd;
    return true;
}

void OrvoMasterProcess::killWorkerProcess()
{
    std::unique_ptr<WorkerLinkConnection> old;
    std::unique_ptr<ChildProgram> oldProcess;
    String oldWorkersEnd;

    // A send to a worker that does not read holds connectionLock for up to
    // the link's time-out: it is told to give up first, so that closing an
    // instance or starting the program again never waits for the wire.
    {
        const ScopedLock al (abandonLock);

        if (connection != nullptr)
            connection->abandonWrites();
    }

    {
        const ScopedLock sl (connectionLock);
        const ScopedLock al (abandonLock);
        old = std::move (connection);
        oldProcess = std::move (childProcess);
        oldWorkersEnd = std::exchange (workersPipeEnd, {});
    }

    // Outside the lock: the link's threads may be sending or reporting.
    // A worker that holds its end of the pipe but takes nothing from it
    // (stalled, stopped) cannot be told to end: it is not waited for.
    const int waitMs = old != nullptr ? juce::jmin (old->getTimeoutMs(), workerEndWaitMs) : 0;
    const bool holdsItsEnd = oldWorkersEnd.isNotEmpty() && PortHandlerPipe::hasReader (oldWorkersEnd);
    const bool told = old != nullptr && old->close();
    const bool mayEndByItself = told || ! holdsItsEnd;
    old.reset();

    // Only one copy of the program runs at a time: the worker told to end
    // holds that place until it has gone, and a worker started for the next
    // link before then would end at once. One that does not end in time,
    // or that reads nothing, is killed.
    if (oldProcess != nullptr && oldProcess->isRunning()
         && ! (mayEndByItself && oldProcess->waitForProcessToFinish (waitMs)))
    {
        oldProcess->kill();
        oldProcess->waitForProcessToFinish (1000);
    }
}

bool OrvoMasterProcess::sendMessageToWorker (const MemoryBlock& message)
{
    const ScopedLock sl (connectionLock);
    // Within the link's own time-out, as its pings: a peer busy for less
    // than that is not lost.
    return connection != nullptr && connection->sendMessage (message, connection->getTimeoutMs());
}
