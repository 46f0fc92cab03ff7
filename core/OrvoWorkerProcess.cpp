#include "OrvoWorkerProcess.h"
#include "WorkerLinkConnection.h"
#include "PortHandlerMessage.h"

using namespace juce;

//==============================================================================
OrvoWorkerProcess::OrvoWorkerProcess() = default;

OrvoWorkerProcess::~OrvoWorkerProcess()
{
    closeLink();
}

bool OrvoWorkerProcess::initialiseFromCommandLine (const String& commandLine, const String& linkId, int timeoutMs)
{
    closeLink();

    const auto prefix = PortHandlerMessage::workerArgumentPrefix (linkId);
    const auto trimmed = commandLine.trim();

    if (! trimmed.startsWith (prefix))
        return false;

    const auto pipeName = trimmed.fromFirstOccurrenceOf (prefix, false, false).upToFirstOccurrenceOf (" ", false, false);

    // A plain name only: the pipe is always the one in the runtime folder.
    if (pipeName.isEmpty() || ! pipeName.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_"))
        return false;

    // Kept before joining: the coordinator's first message may be answered
    // before the join returns.
    WorkerLinkConnection* joining = nullptr;

    {
        const ScopedLock sl (connectionLock);
        connection = std::make_unique<WorkerLinkConnection> (WorkerLinkConnection::End::worker,
                                                             timeoutMs > 0 ? timeoutMs : PortHandlerMessage::workerLinkDefaultTimeoutMs,
                                                             WorkerLinkConnection::Callbacks { [this] (const MemoryBlock& m) { handleMessageFromCoordinator (m); },
                                                                                               [this] { handleConnectionMade(); },
                                                                                               [this] { handleConnectionLost(); } });
        joining = connection.get();
    }

    if (joining->join (pipeName))
        return true;

    closeLink();
    return false;
}

bool OrvoWorkerProcess::sendMessageToCoordinator (const MemoryBlock& message)
{
    const ScopedLock sl (connectionLock);
    // Within the link's own time-out, as its pings: a peer busy for less
    // than that is not lost.
    return connection != nullptr && connection->sendMessage (message, connection->getTimeoutMs());
}

void OrvoWorkerProcess::closeLink()
{
    std::unique_ptr<WorkerLinkConnection> old;

    {
        const ScopedLock sl (connectionLock);
        old = std::move (connection);
    }
}
