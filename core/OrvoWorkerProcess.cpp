#include "OrvoWorkerProcess.h"
#include "OrvoInterprocessConnection.h"
#include "PortHandlerMessage.h"

using namespace juce;

struct OrvoWorkerProcess::Connection final : public OrvoInterprocessConnection,
                                             private Thread
{
    Connection (OrvoWorkerProcess& o, int timeout)
        : OrvoInterprocessConnection (PortHandlerMessage::workerLinkMagicNumber),
          Thread ("Worker link"),
          owner (o), timeoutMs (timeout)
    {
    }

    ~Connection() override
    {
        signalThreadShouldExit();
        notify();
        stopThread (-1);
        disconnect();
    }

    bool join (const String& pipeName)
    {
        heard();

        if (! connectToPipe (pipeName, timeoutMs))
            return false;

        startThread (Thread::Priority::low);
        return true;
    }

    int getTimeoutMs() const noexcept  { return timeoutMs; }

private:
    void heard() noexcept  { lastHeard = Time::getMillisecondCounter(); }

    void reportLoss()
    {
        if (! lossReported.exchange (true))
            owner.handleConnectionLost();
    }

    void messageReceived (const MemoryBlock& message) override
    {
        heard();

        if (PortHandlerMessage::isWorkerLinkControl (message, PortHandlerMessage::workerLinkPing))
            return;

        if (PortHandlerMessage::isWorkerLinkControl (message, PortHandlerMessage::workerLinkKill))
            return reportLoss();

        if (PortHandlerMessage::isWorkerLinkControl (message, PortHandlerMessage::workerLinkStart))
            return owner.handleConnectionMade();

        owner.handleMessageFromCoordinator (message);
    }

    // The coordinator has gone, or a write failed.
    void connectionLost() override  { reportLoss(); }

    void run() override
    {
        const MemoryBlock ping (PortHandlerMessage::workerLinkPing, PortHandlerMessage::workerLinkControlSize);

        while (! threadShouldExit())
        {
            wait (1000);

            if (threadShouldExit())
                return;

            if (Time::getMillisecondCounter() - lastHeard.load() > (uint32) timeoutMs
                 || ! sendMessage (ping, jmin (timeoutMs, defaultWriteTimeoutMs)))
            {
                reportLoss();
                return;
            }
        }
    }

    OrvoWorkerProcess& owner;
    const int timeoutMs;
    std::atomic<uint32> lastHeard { 0 };
    std::atomic<bool> lossReported { false };
};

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
    Connection* joining = nullptr;

    {
        const ScopedLock sl (connectionLock);
        connection = std::make_unique<Connection> (*this, timeoutMs > 0 ? timeoutMs : PortHandlerMessage::workerLinkDefaultTimeoutMs);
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
    std::unique_ptr<Connection> old;

    {
        const ScopedLock sl (connectionLock);
        old = std::move (connection);
    }
}
