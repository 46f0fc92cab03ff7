// Puts outgoing MIDI on the wire in the order it was handed over. No thread
// but the sender's own waits for the wire: every thread, the audio thread
// among them, queues its message (no lock, no allocation) and returns; the
// sender thread sends them one by one and waits as the wire asks (a
// 46,625-byte bank dump takes about 15 s at 31,250 baud). While the wire is
// behind, a controller's newer value replaces its older one that has not
// left (MidiOutputQueue): automation faster than the wire ends with every
// controller on its last value, at most one waiting value per controller
// behind. Messages that find the queue full are counted and the count is
// written to the log.
//
// While the owner says its port is not open yet, controller values are not
// handed to deliver but kept, the latest per controller (an MSB together
// with its LSB); once the port is open they leave first, before any message
// queued after them. A value set while the instrument was being reached
// (the port opening, the port-handler link being made) is not lost.
#pragma once

#include "MidiOutputQueue.h"
#include "MidiPortBackend.h"
#include <juce_audio_basics/juce_audio_basics.h>
#include <functional>
#include <limits>
#include <thread>
#include <vector>
#include <semaphore.h>

class MidiOutputSender
{
public:
    // deliver puts one message on the wire, on the sender thread, in order;
    // it tells the progress as the message leaves and asks it between pieces.
    using Deliver = std::function<void (const juce::MidiMessage&, MidiOutputPort::Progress&)>;

    // controllersWait, when given, is asked on the sender thread: true while
    // controllers must wait for the port (see above).
    using ControllersWait = std::function<bool()>;

    explicit MidiOutputSender (Deliver deliver, ControllersWait controllersWait = {});
    ~MidiOutputSender();

    // Any thread: no lock, no allocation, no wait. Queues the bytes (one
    // whole message) behind what was queued before, or merges a controller's
    // value into its waiting one; false (and counted) when the queue is full
    // or has stopped. A System Exclusive message's tag
    // (the caller's, 0 for none) comes back with its progress.
    bool queue (const juce::uint8* data, size_t size, juce::uint32 tag = 0) noexcept;
    bool send (const juce::MidiMessage& message, juce::uint32 tag = 0) noexcept
    {
        return queue (message.getRawData(), (size_t) message.getRawDataSize(), tag);
    }

    // Any thread, no wait: the System Exclusive messages queued before this
    // call and not yet sent are not sent, and one that is leaving stops
    // after the piece on its way (the wire gets its end byte). Short
    // messages and what is queued later go out as usual.
    void cancelQueuedSysex() noexcept;

    // How far the System Exclusive message leaving (or the last one to
    // leave) has gone: bytes handed over, its size and its tag; {0, 0, 0}
    // before any. The three always belong to one message.
    struct Progress
    {
        int sent = 0, total = 0;
        juce::uint32 tag = 0;
        bool operator== (const Progress& o) const noexcept  { return sent == o.sent && total == o.total && tag == o.tag; }
        bool operator!= (const Progress& o) const noexcept  { return ! operator== (o); }
    };

    Progress getSysexProgress() const noexcept;

    // Any thread, no wait: the port may have opened; kept controller values
    // leave as soon as the sender sees it open.
    void portMayHaveOpened() noexcept  { sem_post (&wake); }

    // Any thread, no wait: the controller values kept so far are dropped,
    // not sent (the owner no longer talks to the instrument).
    void forgetKeptControllers() noexcept;

    // A System Exclusive message queued under a tag of its own (not 0, each
    // one larger than the one before) can be followed: whether it has left
    // whole, was not sent (cancelled, stopped part-way, dropped), or waits.
    struct Followed
    {
        juce::uint32 tag = 0;      // 0: it was never queued
        size_t queuedBefore = 0;   // the queue's position right after it
    };

    enum class Outcome { waiting, sentWhole, notSent };

    Followed queueFollowed (const juce::uint8* data, size_t size, juce::uint32 tag) noexcept;
    Outcome getOutcome (const Followed&) const noexcept;

    // Waits, at most this long, until every message queued before the call
    // has been sent (or dropped). For a thread that is about to change the
    // port and may wait a moment; true when all went.
    bool waitUntilSent (int timeoutMs);

    // The same for every sender of the process (tests and tools that look
    // at what was sent).
    static bool waitUntilAllSent (int timeoutMs);

    // Ends the sender thread once what is queued went out, or a second
    // passed: then a message on its way stops (a System Exclusive one gets
    // its end byte) and the rest is dropped and counted, as are messages
    // queued later.
    void stop();

    // Any thread, no wait: the sender ends as stop() says, but within
    // graceMs of now, or sooner when an earlier call said so. For a process
    // that is told to end and may be killed soon after: the instrument is
    // not left inside a message. stop() then waits for the thread.
    void stopWithin (int graceMs) noexcept;

    juce::uint32 getNumDropped() const noexcept { return pending.getNumDropped() + droppedAtStop.load(); }

private:
    void run();
    void sendQueued();

    // Controller values kept while the port was not open (sender thread only).
    struct KeptController
    {
        int key = 0;                         // channel and controller (an LSB under its MSB's)
        juce::uint8 msb[3] {}, lsb[3] {};    // a plain controller's value is in msb
        bool hasMsb = false, hasLsb = false;
    };

    static bool isController (const juce::uint8* data, size_t size) noexcept;
    bool keepsControllers();
    void keepController (const juce::uint8* data);
    void sendKeptIfPortOpen();
    void dropForgottenKept();
    void reportDrops (bool now = false);
    void waitForWork();
    bool pastStopDeadline() const noexcept;

    const Deliver deliver;
    const ControllersWait controllersWait;
    MidiOutputQueue pending;
    std::vector<KeptController> kept;                    // sender thread only, oldest first
    std::atomic<juce::uint32> forgetKept { 0 };
    juce::uint32 keptForgetSeen = 0;                     // sender thread only
    // A queue that stays full is reported now and then, not once a message.
    static constexpr double dropReportIntervalMs = 1000.0;
    juce::uint32 reportedDrops = 0;             // sender thread only
    double lastDropReport = 0;                  // sender thread only
    std::atomic<size_t> cancelBefore { 0 };     // queue positions below it: SysEx not sent
    std::atomic<juce::uint32> cancelGeneration { 0 };
    juce::SpinLock progressLock;               // held for a copy at most
    Progress sysexProgress;                    // guarded by progressLock
    void setSysexProgress (Progress) noexcept;
    std::atomic<juce::uint32> droppedAtStop { 0 };
    std::atomic<juce::uint32> lastTagSentWhole { 0 };
    std::atomic<size_t> doneUpTo { 0 };         // queue positions below it were sent (or dropped)
    sem_t wake;
    std::atomic<bool> stopping { false }, stopped { false };
    std::atomic<double> stopDeadline { std::numeric_limits<double>::max() };
    std::thread thread;

    JUCE_DECLARE_NON_COPYABLE (MidiOutputSender)
};
