#include "MidiOutputSender.h"

#include <mutex>
#include <set>

using namespace juce;

namespace
{
    std::mutex& senderRegistryLock()                  { static std::mutex m; return m; }
    std::set<MidiOutputSender*>& liveSenders()  { static std::set<MidiOutputSender*> s; return s; }
}

MidiOutputSender::MidiOutputSender (Deliver d, ControllersWait w)
    : deliver (std::move (d)), controllersWait (std::move (w))
{
    sem_init (&wake, 0, 0);
    thread = std::thread ([this] { run(); });

    const std::lock_guard<std::mutex> l (senderRegistryLock());
    liveSenders().insert (this);
}

MidiOutputSender::~MidiOutputSender()
{
    {
        const std::lock_guard<std::mutex> l (senderRegistryLock());
        liveSenders().erase (this);
    }

    stop();
    sem_destroy (&wake);
}

bool MidiOutputSender::queue (const uint8* data, size_t size, uint32 tag) noexcept
{
    if (stopped.load())
    {
        droppedAtStop.fetch_add (1);
        return false;
    }

    const bool added = pending.push (data, size, tag);

    // Wakes the sender for a full queue too, so that the drop is reported.
    sem_post (&wake);
    return added;
}

MidiOutputSender::Followed MidiOutputSender::queueFollowed (const uint8* data, size_t size, uint32 tag) noexcept
{
    if (tag == 0 || ! queue (data, size, tag))
        return {};

    return { tag, pending.getWritePosition() };
}

MidiOutputSender::Outcome MidiOutputSender::getOutcome (const Followed& followed) const noexcept
{
    if (followed.tag == 0)
        return Outcome::notSent;

    // Read before the tag: a message is counted done only after it was told whole.
    const auto done = doneUpTo.load();

    if (lastTagSentWhole.load() >= followed.tag)
        return Outcome::sentWhole;

    return done >= followed.queuedBefore ? Outcome::notSent : Outcome::waiting;
}

void MidiOutputSender::forgetKeptControllers() noexcept
{
    forgetKept.fetch_add (1);
    sem_post (&wake);
}

void MidiOutputSender::cancelQueuedSysex() noexcept
{
    cancelBefore.store (pending.getWritePosition());
    cancelGeneration.fetch_add (1);
    sem_post (&wake);
}

bool MidiOutputSender::waitUntilSent (int timeoutMs)
{
    const auto target = pending.getWritePosition();
    const auto deadline = Time::getMillisecondCounterHiRes() + timeoutMs;

    while (doneUpTo.load() < target)
    {
        if (Time::getMillisecondCounterHiRes() > deadline || ! thread.joinable())
            return false;

        Thread::sleep (1);
    }

    return true;
}

bool MidiOutputSender::waitUntilAllSent (int timeoutMs)
{
    const auto deadline = Time::getMillisecondCounterHiRes() + timeoutMs;
    const std::lock_guard<std::mutex> l (senderRegistryLock());
    bool all = true;

    for (auto* sender : liveSenders())
        all = sender->waitUntilSent (jmax (0, (int) (deadline - Time::getMillisecondCounterHiRes()))) && all;

    return all;
}

MidiOutputSender::Progress MidiOutputSender::getSysexProgress() const noexcept
{
    const SpinLock::ScopedLockType sl (progressLock);
    return sysexProgress;
}

void MidiOutputSender::setSysexProgress (Progress progress) noexcept
{
    const SpinLock::ScopedLockType sl (progressLock);
    sysexProgress = progress;
}

void MidiOutputSender::stop()
{
    if (! thread.joinable())
        return;

    // What is queued goes out, for a second at most: closing does not wait
    // for a bank still on its way.
    stopWithin (1000);
    thread.join();
    stopped = true;

    // What slipped in while the thread ended.
    MemoryBlock bytes;

    while (pending.pop (bytes))
        droppedAtStop.fetch_add (1);

    droppedAtStop.fetch_add ((uint32) kept.size());
    kept.clear();

    doneUpTo.store (pending.getReadPosition());

    reportDrops (true);
}

void MidiOutputSender::stopWithin (int graceMs) noexcept
{
    const double deadline = Time::getMillisecondCounterHiRes() + jmax (0, graceMs);
    auto current = stopDeadline.load();

    while (deadline < current && ! stopDeadline.compare_exchange_weak (current, deadline)) {}

    stopping = true;
    sem_post (&wake);
}

void MidiOutputSender::run()
{
    // Named, so that it can be told apart in a debugger, in top and in the
    // process's task list.
    Thread::setCurrentThreadName ("MIDI output");

    for (;;)
    {
        waitForWork();

        // Many wakes may stand for messages already sent; take them all.
        while (sem_trywait (&wake) == 0) {}

        sendQueued();

        if (stopping)
            return;
    }
}

void MidiOutputSender::waitForWork()
{
    // Drops not yet in the log are written when their report is due, even
    // when nothing else comes.
    if (getNumDropped() != reportedDrops)
    {
        const double due = lastDropReport + dropReportIntervalMs;
        const double waitMs = jmax (0.0, due - Time::getMillisecondCounterHiRes());

        timespec until {};
        clock_gettime (CLOCK_MONOTONIC, &until);
        const auto nanoseconds = (long long) until.tv_nsec + (long long) (waitMs * 1.0e6);
        until.tv_sec += (time_t) (nanoseconds / 1000000000LL);
        until.tv_nsec = (long) (nanoseconds % 1000000000LL);

        while (sem_clockwait (&wake, CLOCK_MONOTONIC, &until) != 0 && errno == EINTR) {}
        return;
    }

    while (sem_wait (&wake) != 0 && errno == EINTR) {}
}

void MidiOutputSender::sendQueued()
{
    struct Watch final : MidiOutputPort::Progress
    {
        Watch (MidiOutputSender& s, bool isSysex, uint32 cancelsSoFar, uint32 messageTag, int messageSize)
            : sender (s), sysex (isSysex), generation (cancelsSoFar), tag (messageTag), size (messageSize) {}

        bool keepGoing() override
        {
            return ! sysex || (sender.cancelGeneration.load() == generation && ! sender.pastStopDeadline());
        }

        void handedOver (int bytesSoFar, int) override
        {
            if (sysex)
            {
                sender.setSysexProgress ({ bytesSoFar, size, tag });

                if (tag != 0 && bytesSoFar >= size && tag > sender.lastTagSentWhole.load())
                    sender.lastTagSentWhole.store (tag);
            }
        }

        MidiOutputSender& sender;
        const bool sysex;
        const uint32 generation, tag;
        const int size;
    };

    MemoryBlock bytes;
    size_t position = 0;
    uint32 tag = 0;

    // Values kept while the port was closed go before anything queued after them.
    sendKeptIfPortOpen();

    while (pending.pop (bytes, &position, &tag))
    {
        const ScopeGuard done { [this] { doneUpTo.store (pending.getReadPosition()); } };
        const auto* data = static_cast<const uint8*> (bytes.getData());
        const int size = (int) bytes.getSize();
        const bool sysex = size > 0 && data[0] == 0xF0;

        if (isController (data, (size_t) size) && keepsControllers())
        {
            for (int offset = 0; offset + 3 <= size; offset += 3)
                keepController (data + offset);

            continue;
        }

        sendKeptIfPortOpen();

        if (! sysex && size > 3)
        {
            // A controller's waiting values: an MSB and its LSB, one after
            // the other.
            for (int offset = 0; offset + 3 <= size; offset += 3)
            {
                if (pastStopDeadline())
                {
                    droppedAtStop.fetch_add (1);
                    continue;
                }

                Watch watch (*this, false, 0, 0, 3);
                deliver (MidiMessage (data + offset, 3, 0.0), watch);
            }

            reportDrops();
            continue;
        }

        // Taken before the look at what was cancelled: a cancel that comes
        // after the look still stops the message (cancelQueuedSysex moves
        // the bound before it counts the cancel).
        const auto cancelsSoFar = cancelGeneration.load();

        if (sysex && position < cancelBefore.load())
            continue;   // cancelled before it left

        if (pastStopDeadline())
        {
            droppedAtStop.fetch_add (1);
            continue;
        }

        if (sysex)
            setSysexProgress ({ 0, size, tag });

        Watch watch (*this, sysex, cancelsSoFar, tag, size);
        deliver (MidiMessage (data, size, 0.0), watch);
        reportDrops();
    }

    reportDrops();
}

bool MidiOutputSender::isController (const uint8* data, size_t size) noexcept
{
    // One controller message (0..119), or a controller's waiting values from
    // the queue: an MSB and its LSB.
    return (size == 3 || size == 6) && (data[0] & 0xF0) == 0xB0 && data[1] < 120;
}

bool MidiOutputSender::keepsControllers()
{
    dropForgottenKept();
    return controllersWait != nullptr && controllersWait();
}

void MidiOutputSender::dropForgottenKept()
{
    const auto forgets = forgetKept.load();

    if (forgets != keptForgetSeen)
    {
        keptForgetSeen = forgets;
        kept.clear();
    }
}

void MidiOutputSender::keepController (const uint8* data)
{
    // The queue's rule: an MSB and its LSB are one value; a new MSB drops
    // the LSB kept with the old one (its own LSB follows it).
    const int channel = data[0] & 15;
    const int controller = data[1];
    const bool isLsb = controller >= 32 && controller < 64;
    const int key = channel * 128 + (isLsb ? controller - 32 : controller);

    KeptController entry;

    for (auto it = kept.begin(); it != kept.end(); ++it)
    {
        if (it->key == key)
        {
            entry = *it;
            kept.erase (it);
            break;
        }
    }

    entry.key = key;

    if (isLsb)
    {
        std::copy (data, data + 3, entry.lsb);
        entry.hasLsb = true;
    }
    else
    {
        std::copy (data, data + 3, entry.msb);
        entry.hasMsb = true;
        entry.hasLsb = false;
    }

    // The latest value last.
    kept.push_back (entry);
}

void MidiOutputSender::sendKeptIfPortOpen()
{
    dropForgottenKept();

    if (kept.empty() || (controllersWait != nullptr && controllersWait()))
        return;

    std::vector<KeptController> values;
    values.swap (kept);

    struct Plain final : MidiOutputPort::Progress
    {
        bool keepGoing() override { return true; }
        void handedOver (int, int) override {}
    };

    for (auto& value : values)
    {
        for (auto* bytes : { value.hasMsb ? value.msb : nullptr, value.hasLsb ? value.lsb : nullptr })
        {
            if (bytes == nullptr)
                continue;

            if (pastStopDeadline())
            {
                droppedAtStop.fetch_add (1);
                continue;
            }

            Plain progress;
            deliver (MidiMessage (bytes, 3, 0.0), progress);
        }
    }
}

bool MidiOutputSender::pastStopDeadline() const noexcept
{
    return stopping.load() && Time::getMillisecondCounterHiRes() > stopDeadline.load();
}

void MidiOutputSender::reportDrops (bool now)
{
    const auto drops = getNumDropped();

    if (drops == reportedDrops)
        return;

    // The first drops after a quiet while are reported at once, later ones
    // when the interval has passed (waitForWork wakes for them).
    const auto time = Time::getMillisecondCounterHiRes();

    if (! now && reportedDrops != 0 && time < lastDropReport + dropReportIntervalMs)
        return;

    lastDropReport = time;

    Logger::writeToLog ("MIDI output: " + String (drops - reportedDrops)
                        + " message(s) not sent, the outgoing queue was full or closing (" + String (drops) + " in all)");
    reportedDrops = drops;
}
