/*
 * Checks from a worker thread whether a plug-in editor serves a named pipe, and reports back on
 * the message thread. look sets the looking flag and hands the name to the Worker, which wakes,
 * runs reachesEditor and posts the result through the shared Owner. answered clears the flag and
 * calls onReached only on success. The destructor clears Owner::probe first, so answers still
 * queued find null and are dropped.
 */
#include "PresenceProbe.h"

using namespace juce;

namespace
{
    // A connection used only on the probe's thread, so its callbacks run
    // there too; it expects nothing back.
    struct ProbeConnection : InterprocessConnection
    {
        ProbeConnection() : InterprocessConnection (false) {}
        // Disconnecting here, while the overridden callbacks still exist, keeps the connection
        // from calling into a half-destroyed object.
        ~ProbeConnection() override { disconnect(); }

        void connectionMade() override {}
        void connectionLost() override {}
        void messageReceived (const MemoryBlock&) override {}
    };

    // A served pipe is a pair of FIFOs; a relative name lies in /tmp, as the
    // framework places it.
    bool pipeFilesExist (const String& pipeName)
    {
        const auto path = File::isAbsolutePath (pipeName) ? pipeName
                                                          : "/tmp/" + File::createLegalFileName (pipeName);

        // Both FIFOs must exist: a name "probe" checks /tmp/probe_in and /tmp/probe_out.
        return File (path + "_in").exists() && File (path + "_out").exists();
    }
}

//==============================================================================
class PresenceProbe::Worker : public Thread
{
public:
    explicit Worker (std::shared_ptr<Owner> o) : Thread ("Presence probe"), owner (std::move (o)) {}

    void lookAt (const String& pipeName)
    {
        {
            const ScopedLock sl (lock);
            pending = pipeName;
        }

        notify();
    }

    void run() override
    {
        for (;;)
        {
            // Sleeps until notify; a notify sent before this wait stays signalled, so a look
            // started early is not lost.
            wait (-1);

            if (threadShouldExit())
                return;

            String pipeName;

            {
                const ScopedLock sl (lock);
                pipeName = pending;
            }

            const bool reached = reachesEditor (pipeName);

            // The lambda holds its own copy of owner, so the Owner stays alive until the answer is
            // handled, even after the probe and this thread are gone.
            MessageManager::callAsync ([o = owner, reached]
            {
                if (o->probe != nullptr)
                    o->probe->answered (reached);
            });
        }
    }

private:
    const std::shared_ptr<Owner> owner;
    CriticalSection lock;
    String pending;
};

//==============================================================================
PresenceProbe::PresenceProbe (std::function<void()> reached)
    : onReached (std::move (reached)),
      owner (std::make_shared<Owner>())
{
    owner->probe = this;
    worker = std::make_unique<Worker> (owner);
    worker->startThread();
}

PresenceProbe::~PresenceProbe()
{
    // Cleared before the thread stops, so an answer already posted, or one from the last look,
    // finds no probe.
    owner->probe = nullptr;
    worker->signalThreadShouldExit();
    worker->notify();
    worker->stopThread (5000);
}

bool PresenceProbe::look (const String& pipeName)
{
    // One look at a time: the flag is cleared only by answered on the message thread.
    if (looking)
        return false;

    looking = true;
    worker->lookAt (pipeName);
    return true;
}

void PresenceProbe::answered (bool reached)
{
    looking = false;

    if (reached && onReached != nullptr)
        onReached();
}

bool PresenceProbe::reachesEditor (const String& pipeName)
{
    if (! pipeFilesExist (pipeName))
        return false;

    ProbeConnection connection;
    // connectToPipe gives up after 50 ms; the look counts as reached only when the empty message
    // is sent as well.
    return connection.connectToPipe (pipeName, 50) && connection.sendMessage (MemoryBlock());
}
