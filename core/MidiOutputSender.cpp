#include "MidiOutputSender.h"

using namespace juce;

MidiOutputSender::MidiOutputSender (Deliver d)
    : deliver (std::move (d))
{
    sem_init (&wake, 0, 0);
    thread = std::thread ([this] { run(); });
}

MidiOutputSender::~MidiOutputSender()
{
    stop();
    sem_destroy (&wake);
}

void MidiOutputSender::send (const MidiMessage& message)
{
    const ScopedLock sl (wireLock);
    sendQueued();
    deliver (message);
}

bool MidiOutputSender::queue (const uint8* data, size_t size) noexcept
{
    const bool added = pending.push (data, size);

    // Wakes the sender for a full queue too, so that the drop is reported.
    sem_post (&wake);
    return added;
}

void MidiOutputSender::stop()
{
    if (! thread.joinable())
        return;

    stopping = true;
    sem_post (&wake);
    thread.join();
}

void MidiOutputSender::run()
{
    for (;;)
    {
        while (sem_wait (&wake) != 0 && errno == EINTR) {}

        // Many wakes may stand for messages already sent; take them all.
        while (sem_trywait (&wake) == 0) {}

        {
            const ScopedLock sl (wireLock);
            sendQueued();
        }

        if (stopping)
            return;
    }
}

void MidiOutputSender::sendQueued()
{
    MemoryBlock bytes;

    while (pending.pop (bytes))
        deliver (MidiMessage (bytes.getData(), (int) bytes.getSize(), 0.0));

    reportDrops();
}

void MidiOutputSender::reportDrops()
{
    const auto drops = pending.getNumDropped();

    if (drops == reportedDrops)
        return;

    Logger::writeToLog ("MIDI output: " + String (drops - reportedDrops)
                        + " message(s) not sent, the outgoing queue was full (" + String (drops) + " in all)");
    reportedDrops = drops;
}
