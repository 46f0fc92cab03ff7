/*
 * Runs either end of a pipe link whose ends ping each other every second: the coordinator calls
 * begin() once the worker is connected, and the worker calls join(). Each message received
 * refreshes lastHeard. run() reports a loss on a stale stamp or a failed ping write, and
 * reportLoss() lets the lost callback fire at most once, from whichever thread sees the loss
 * first.
 */
#include "WorkerLinkConnection.h"
#include "PortHandlerMessage.h"

using namespace juce;

WorkerLinkConnection::WorkerLinkConnection (End e, int timeout, Callbacks c)
    : OrvoInterprocessConnection (PortHandlerMessage::workerLinkMagicNumber),
      Thread ("Worker link"),
      end (e), timeoutMs (timeout), callbacks (std::move (c))
{
}

WorkerLinkConnection::~WorkerLinkConnection()
{
    close();
}

bool WorkerLinkConnection::close()
{
    if (ended)
        return false;

    ended = true;
    signalThreadShouldExit();
    // notify() wakes run() from its one-second wait, so that stopThread, which waits without
    // limit, returns promptly.
    notify();
    stopThread (-1);

    // A worker that never came, or that does not read, is not waited for.
    const bool told = end == End::worker
                       || sendMessage ({ PortHandlerMessage::workerLinkKill, PortHandlerMessage::workerLinkControlSize }, 100);

    disconnect();
    return told;
}

void WorkerLinkConnection::begin()
{
    // Stamped before the pings start, so the silence check counts from now.
    heard();
    sendMessage ({ PortHandlerMessage::workerLinkStart, PortHandlerMessage::workerLinkControlSize }, timeoutMs);
    startThread (Thread::Priority::low);
}

bool WorkerLinkConnection::join (const String& pipeName)
{
    heard();

    if (! connectToPipe (pipeName, timeoutMs))
        return false;

    startThread (Thread::Priority::low);
    return true;
}

void WorkerLinkConnection::reportLoss()
{
    // exchange() returns the old flag, so only the first of the reader or ping thread calls lost.
    if (! lossReported.exchange (true) && callbacks.lost)
        callbacks.lost();
}

void WorkerLinkConnection::messageReceived (const MemoryBlock& message)
{
    heard();

    if (PortHandlerMessage::isWorkerLinkControl (message, PortHandlerMessage::workerLinkPing))
        return;

    // Only the worker acts on kill and start; at the coordinator they fall through to the message
    // callback.
    if (end == End::worker)
    {
        if (PortHandlerMessage::isWorkerLinkControl (message, PortHandlerMessage::workerLinkKill))
            return reportLoss();

        if (PortHandlerMessage::isWorkerLinkControl (message, PortHandlerMessage::workerLinkStart))
        {
            if (callbacks.started)
                callbacks.started();

            return;
        }
    }

    if (callbacks.message)
        callbacks.message (message);
}

void WorkerLinkConnection::run()
{
    const MemoryBlock ping (PortHandlerMessage::workerLinkPing, PortHandlerMessage::workerLinkControlSize);

    while (! threadShouldExit())
    {
        wait (1000);

        // Checked again because close() may have woken the wait.
        if (threadShouldExit())
            return;

        // A write fails at once when the other end has gone.
        // Something heard after the pings last looked is no silence.
        if (lastHeard.elapsedMs() > (uint32) timeoutMs
             || ! sendMessage (ping, jmin (timeoutMs, defaultWriteTimeoutMs)))
        {
            reportLoss();
            return;
        }
    }
}
