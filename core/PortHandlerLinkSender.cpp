/*
 * Payloads are queued under one mutex and written in order by a worker thread that starts in the
 * constructor, one at a time, with the lock released during each write. Each queued payload gets a
 * ticket counting up from 1, and finishedTicket holds the highest ticket written or dropped, which
 * is what waiters compare against. The condition variable wakes the worker and every waiter on
 * each change of state. Nothing is queued until open is called; stop drops the queue and joins the
 * worker.
 */
#include "PortHandlerLinkSender.h"

using namespace juce;

PortHandlerLinkSender::PortHandlerLinkSender (Write w, size_t capacityBytes)
    : write (std::move (w)), capacity (capacityBytes)
{
    thread = std::thread ([this] { run(); });
}

PortHandlerLinkSender::~PortHandlerLinkSender()
{
    stop();
}

uint64 PortHandlerLinkSender::send (const MemoryBlock& payload)
{
    {
        const std::lock_guard<std::mutex> l (mutex);

        if (linkOpen && ! stopping)
        {
            // The limit covers everything queued: with 3 MiB queued and a 4 MiB capacity, a 2 MiB
            // payload is refused, and a payload larger than the capacity never fits.
            if (queuedBytes + payload.getSize() <= capacity)
            {
                const auto ticket = nextTicket++;
                queued.emplace_back (ticket, payload);
                queuedBytes += payload.getSize();
                changed.notify_all();
                return ticket;
            }

            // Reported from the sender's thread, so that this one does not
            // wait for the log.
            ++notFitting;
            changed.notify_all();
        }
    }

    // Reached both when the link is closed and when the queue is full; the counter is atomic, so
    // it needs no lock.
    ++unsent;
    return 0;
}

bool PortHandlerLinkSender::waitUntilWritten (uint64 ticket, int timeoutMs)
{
    if (ticket == 0)
        return false;

    std::unique_lock<std::mutex> l (mutex);
    changed.wait_for (l, std::chrono::milliseconds (jmax (0, timeoutMs)), [&] { return finishedTicket >= ticket; });

    return finishedTicket >= ticket
            && std::find (failedTickets.begin(), failedTickets.end(), ticket) == failedTickets.end();
}

bool PortHandlerLinkSender::waitUntilEmpty (int timeoutMs)
{
    std::unique_lock<std::mutex> l (mutex);
    // The worker pops a message before writing it, so only an empty queue together with no write
    // in progress means everything has gone out.
    return changed.wait_for (l, std::chrono::milliseconds (jmax (0, timeoutMs)), [&] { return queued.empty() && ! writing; });
}

bool PortHandlerLinkSender::waitUntilQueuedAtMost (size_t bytes, int timeoutMs)
{
    std::unique_lock<std::mutex> l (mutex);
    // A closed or stopping link also ends the wait, because its queue is dropped and will never
    // shrink by being written.
    return changed.wait_for (l, std::chrono::milliseconds (jmax (0, timeoutMs)),
                             [&] { return queuedBytes <= bytes || ! linkOpen || stopping; });
}

void PortHandlerLinkSender::open()
{
    const std::lock_guard<std::mutex> l (mutex);
    linkOpen = true;
}

void PortHandlerLinkSender::close()
{
    const std::lock_guard<std::mutex> l (mutex);
    linkOpen = false;
    dropQueued();
}

bool PortHandlerLinkSender::isOpen() const
{
    const std::lock_guard<std::mutex> l (mutex);
    return linkOpen;
}

void PortHandlerLinkSender::stop()
{
    {
        const std::lock_guard<std::mutex> l (mutex);
        stopping = true;
        linkOpen = false;
        dropQueued();
        changed.notify_all();
    }

    // The join is skipped when stop runs on the worker thread itself, since a thread cannot join
    // itself.
    if (thread.joinable() && thread.get_id() != std::this_thread::get_id())
        thread.join();
}

void PortHandlerLinkSender::dropQueued()
{
    unsent += (int) queued.size();

    // Marking the last dropped ticket finished wakes the waiters of dropped messages instead of
    // leaving them to time out.
    if (! queued.empty())
        finishedTicket = queued.back().first;

    queued.clear();
    queuedBytes = 0;
    changed.notify_all();
}

void PortHandlerLinkSender::run()
{
    std::unique_lock<std::mutex> l (mutex);

    for (;;)
    {
        changed.wait (l, [this] { return stopping || ! queued.empty() || notFitting != reportedNotFitting; });

        // Refusals are reported before the stop check, with the lock released so that send never
        // waits for the log; three refusals since the last report log a count of 3.
        if (notFitting != reportedNotFitting)
        {
            const auto count = notFitting - reportedNotFitting;
            reportedNotFitting = notFitting;
            l.unlock();
            Logger::writeToLog ("Port-handler link: " + String (count)
                                + " message(s) not sent, the outgoing queue was full");
            l.lock();
            continue;
        }

        if (stopping)
            return;

        auto [ticket, payload] = std::move (queued.front());
        queued.pop_front();
        queuedBytes -= payload.getSize();
        writing = true;

        // The write may take as long as the program is slow to read; nobody
        // else waits for it.
        l.unlock();
        const bool written = write (payload);
        l.lock();

        writing = false;
        // jmax keeps finishedTicket from moving back when close dropped later tickets while this
        // write ran.
        finishedTicket = jmax (finishedTicket, ticket);

        if (! written)
        {
            ++unsent;
            failedTickets.push_back (ticket);

            while (failedTickets.size() > 64)
                failedTickets.pop_front();
        }

        changed.notify_all();
    }
}
