// The product's output into a port that follows the kernel's rule
// (KernelMidiBridge, on the real clock):
// - a bank restore's wall time against the wire's own time (46,625 bytes at
//   3,125 bytes/s);
// - how soon a knob move after a quiet spell reaches the sequencer;
// - dense automation on the model's own stepped clock: every row at 1 kHz
//   for 10 simulated seconds, then one final value each: controllers that
//   end on another value than their last, messages dropped, how long after
//   the last change the instrument has every final value, and how soon a
//   knob move made 1 s after the automation stopped reaches the port and
//   leaves the wire (20 runs);
// - the longest wait of the message thread under host automation (50
//   parameters at 1 kHz on the message thread, each sweeping once in 20 s, as hosts pass automation to
//   the controller on their GUI thread) while bank restores pace out; the
//   run lasts DULOX_AUTOMATION_SECONDS (60 unless set).
//
// On a busy machine a thread that is ready to run may wait for a CPU; the
// kernel counts that wait per thread (/proc/self/task/<id>/schedstat). Each
// latency figure comes with the part of it that the threads involved spent
// waiting for a CPU, and with the figure less that part: what the code itself
// took. A thread woken after a quiet spell also waits for its CPU to wake
// (in a virtual machine, for the host to run it), which the kernel does not
// count as waiting: the knob figure comes with the same wake of a bare
// thread, the machine's floor.
#include <benchmark/benchmark.h>
#include "PluginProcessor.h"
#include "SequencerMidiOutput.h"
#include "KernelMidiBridge.h"
#include "TestHome.h"
#include "MidiOutputSender.h"
#include <map>
#include <set>
#include <thread>
#include <fcntl.h>
#include <semaphore.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/timerfd.h>
#include <unistd.h>

using namespace juce;

// One step of the framework's own message loop on Linux (what
// runDispatchLoop repeats): it sleeps in poll until an event comes, then
// handles what is ready.
namespace juce { bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages); }

namespace
{
    struct IdleInput final : MidiInputPort
    {
        void start() override {}
        void stop() override {}
    };

    struct BridgedPorts final : MidiPortBackend
    {
        explicit BridgedPorts (KernelMidiBridge& b) : bridge (b) {}
        StringArray getInputNames() override  { return { "Orvo Dulox" }; }
        StringArray getOutputNames() override { return { "Orvo Dulox" }; }
        std::unique_ptr<MidiInputPort> openInput (int, MidiInputCallback*) override { return std::make_unique<IdleInput>(); }
        std::unique_ptr<MidiOutputPort> openOutput (int) override { return std::make_unique<SequencerMidiOutput> (bridge.makeSink()); }
        KernelMidiBridge& bridge;
    };

    struct Rig
    {
        Rig()
        {
            TestHome::wipeConfig();
            MidiPortBackend::setFactory ([this] { return std::make_unique<BridgedPorts> (bridge); });
            processor = std::make_unique<PluginAudioProcessor>();
            MidiPortBackend::setFactory (nullptr);
        }

        KernelMidiBridge bridge { WireClock::system() };
        std::unique_ptr<PluginAudioProcessor> processor;
    };

    MidiMessage bank()
    {
        std::vector<uint8> bytes (46625, 0x21);
        bytes.front() = 0xF0;
        bytes.back() = 0xF7;
        return MidiMessage (bytes.data(), (int) bytes.size());
    }

    double now() { return WireClock::system().now(); }

    pid_t currentThreadId() { return (pid_t) syscall (SYS_gettid); }

    // One thread's time as the scheduler counts it, in milliseconds.
    class ThreadTimes
    {
    public:
        explicit ThreadTimes (pid_t tid)
            : fd (tid > 0 ? open (("/proc/self/task/" + std::to_string (tid) + "/schedstat").c_str(), O_RDONLY | O_CLOEXEC) : -1) {}

        ~ThreadTimes() { if (fd >= 0) close (fd); }

        bool isValid() const { return fd >= 0; }

        // How long the thread has waited, ready to run, for a CPU.
        double waitedForCpuMs() const
        {
            char text[128];
            const auto n = fd >= 0 ? pread (fd, text, sizeof (text) - 1, 0) : -1;

            if (n <= 0)
                return 0;

            text[n] = 0;
            unsigned long long ran = 0, waited = 0;
            return sscanf (text, "%llu %llu", &ran, &waited) == 2 ? (double) waited / 1.0e6 : 0.0;
        }

    private:
        int fd;
        JUCE_DECLARE_NON_COPYABLE (ThreadTimes)
    };

    // The process's thread of this name (the output's sender names its own).
    pid_t findThread (const String& name)
    {
        for (const auto& entry : RangedDirectoryIterator (File ("/proc/self/task"), false, "*", File::findDirectories))
            if (entry.getFile().getChildFile ("comm").loadFileAsString().trim() == name)
                return (pid_t) entry.getFile().getFileName().getIntValue();

        return 0;
    }
}

static void BankRestoreAgainstWireTime (benchmark::State& state)
{
    Rig rig;
    const double wireTime = 46625 / KernelMidiBridge::drainBytesPerSecond;
    double lastRatio = 0, handedSeconds = 0, wireDoneSeconds = 0;

    for (auto _ : state)
    {
        Thread::sleep (1500);   // the buffer empties from what came before
        const size_t before = rig.bridge.getBytesSeen();
        const double start = now();
        rig.processor->sendMidiMessage (bank());

        while (rig.bridge.getBytesSeen() < before + 46625)
            Thread::sleep (1);

        handedSeconds = now() - start;
        wireDoneSeconds = rig.bridge.getEmptyAt() - start;
        lastRatio = wireDoneSeconds / wireTime;
        state.SetIterationTime (wireDoneSeconds);
    }

    state.counters["wire_s"] = wireTime;
    state.counters["handed_over_s"] = handedSeconds;
    state.counters["wire_done_s"] = wireDoneSeconds;
    state.counters["ratio"] = lastRatio;
    state.counters["dropped_events"] = rig.bridge.getNumDropped();
    state.counters["largest_event"] = rig.bridge.getLargestEvent();
}
BENCHMARK (BankRestoreAgainstWireTime)->Iterations (1)->UseManualTime()->Unit (benchmark::kSecond);

static void KnobMoveAfterQuietSpell (benchmark::State& state)
{
    Rig rig;
    const int row = rig.processor->parametersManager.getParameterIDFromName ("FilterVelocitySens");
    const ThreadTimes sender (findThread ("MIDI output"));

    if (! sender.isValid())
    {
        state.SkipWithError ("the output's sender thread was not found");
        return;
    }

    std::vector<double> micros, microsLessCpuWait, bareWakes;
    double worstCpuWait = 0;
    int step = 0;

    // The machine's own floor: a thread that sleeps on a semaphore, woken
    // after the same quiet spell, and nothing else.
    sem_t bare;
    sem_init (&bare, 0, 0);
    std::atomic<double> bareWokeAt { 0 };
    std::atomic<bool> bareEnds { false };
    std::thread bareThread ([&]
    {
        while (! bareEnds)
        {
            while (sem_wait (&bare) != 0) {}
            bareWokeAt = now();
        }
    });

    for (auto _ : state)
    {
        Thread::sleep (200);
        bareWokeAt = 0;
        double bareStart = 0;
        std::thread ([&] { bareStart = now(); sem_post (&bare); }).join();

        while (bareWokeAt.load() == 0)
            Thread::sleep (1);

        bareWakes.push_back ((bareWokeAt.load() - bareStart) * 1.0e6);

        Thread::sleep (200);   // quiet: the sender sleeps, the buffer is empty
        const int before = rig.bridge.getNumEvents();
        const double senderWaitedBefore = sender.waitedForCpuMs();
        double start = 0, hostWaited = 0;

        // The host's thread moves the knob and returns; the bridge notes when
        // the event came in, so nothing here spins next to the sender.
        std::thread host ([&]
        {
            const ThreadTimes self (currentThreadId());
            const double waitedBefore = self.waitedForCpuMs();
            start = now();
            rig.processor->setParameter (row, (float) (++step % 128) / 127.0f);
            hostWaited = self.waitedForCpuMs() - waitedBefore;
        });
        host.join();

        while (rig.bridge.getNumEvents() == before)
            Thread::sleep (1);

        const double reached = (rig.bridge.getLastEventAt() - start) * 1.0e6;
        const double cpuWait = (sender.waitedForCpuMs() - senderWaitedBefore + hostWaited) * 1.0e3;

        if (micros.empty() || reached > *std::max_element (micros.begin(), micros.end()))
            worstCpuWait = cpuWait;

        micros.push_back (reached);
        microsLessCpuWait.push_back (jmax (0.0, reached - cpuWait));
        state.SetIterationTime (reached / 1.0e6);
    }

    bareEnds = true;
    sem_post (&bare);
    bareThread.join();
    sem_destroy (&bare);

    std::sort (micros.begin(), micros.end());
    std::sort (microsLessCpuWait.begin(), microsLessCpuWait.end());
    std::sort (bareWakes.begin(), bareWakes.end());
    state.counters["bare_wake_median_us"] = bareWakes[bareWakes.size() / 2];
    state.counters["bare_wake_worst_us"] = bareWakes.back();
    state.counters["median_us"] = micros[micros.size() / 2];
    state.counters["worst_us"] = micros.back();
    state.counters["worst_cpu_wait_us"] = worstCpuWait;
    state.counters["median_less_cpu_wait_us"] = microsLessCpuWait[microsLessCpuWait.size() / 2];
    state.counters["worst_less_cpu_wait_us"] = microsLessCpuWait.back();
    state.counters["dropped_events"] = rig.bridge.getNumDropped();
}
BENCHMARK (KnobMoveAfterQuietSpell)->Iterations (50)->UseManualTime()->Unit (benchmark::kMicrosecond);

static void MessageThreadUnderAutomation (benchmark::State& state)
{
    const double seconds = jmax (1.0, String (std::getenv ("DULOX_AUTOMATION_SECONDS")).getDoubleValue() > 0
                                           ? String (std::getenv ("DULOX_AUTOMATION_SECONDS")).getDoubleValue() : 60.0);
    Rig rig;
    auto& processor = *rig.processor;
    processor.prepareToPlay (44100.0, 512);

    // 50 parameters that each send controllers.
    Array<int> rows;

    for (int i = 0; i < processor.parametersManager.getNumParameters() && rows.size() < 50; ++i)
        rows.add (i);

    // This thread is the message thread.
    const auto messageThreadId = currentThreadId();
    const ThreadTimes messageThread (messageThreadId);

    struct Posted
    {
        std::atomic<double> worst { 0 }, worstCpuWait { 0 }, worstLessCpuWait { 0 };
        std::atomic<int> count { 0 };
    };

    auto posted = std::make_shared<Posted>();
    auto messageThreadTimes = std::make_shared<ThreadTimes> (messageThreadId);
    std::atomic<bool> running { true };

    // Posted calls measure how long the message thread keeps a message
    // waiting. The part of the wait that the message thread spent ready but
    // without a CPU is the machine's.
    std::thread poster ([&]
    {
        while (running)
        {
            const double messageThreadWaitedBefore = messageThreadTimes->waitedForCpuMs();
            const double sent = now();
            ++posted->count;

            MessageManager::callAsync ([sent, messageThreadWaitedBefore, posted, messageThreadTimes]
            {
                const double waited = (now() - sent) * 1000.0;
                const double cpuWait = messageThreadTimes->waitedForCpuMs() - messageThreadWaitedBefore;

                if (waited > posted->worst.load())
                {
                    posted->worst = waited;
                    posted->worstCpuWait = cpuWait;
                }

                if (waited - cpuWait > posted->worstLessCpuWait.load())
                    posted->worstLessCpuWait = waited - cpuWait;
            });

            Thread::sleep (5);
        }
    });

    double worstTick = 0, worstTickCpuWait = 0, worstTickLessCpuWait = 0;
    long ticks = 0, ticksThatWaited = 0;
    double nextBank = 0;

    const auto tick = [&]
    {
        // A bank restore keeps the wire busy the whole run.
        if (now() >= nextBank)
        {
            processor.sendMidiMessage (bank());
            nextBank = now() + 15.0;
        }

        rusage before {}, after {};
        getrusage (RUSAGE_THREAD, &before);
        const double cpuWaitBefore = messageThread.waitedForCpuMs();
        const double tickStart = now();

        // Each parameter sweeps up and down once in 20 s: about what the
        // wire carries for 50 of them, with the banks on top.
        for (int r = 0; r < rows.size(); ++r)
        {
            const double phase = std::fmod ((double) ticks / 20000.0 + r / 50.0, 1.0);
            processor.setParameter (rows[r], (float) (phase < 0.5 ? 2.0 * phase : 2.0 - 2.0 * phase));
        }

        const double took = (now() - tickStart) * 1000.0;
        const double tickCpuWait = messageThread.waitedForCpuMs() - cpuWaitBefore;
        getrusage (RUSAGE_THREAD, &after);

        // A voluntary context switch in a tick: the thread waited for
        // something (a lock, a write), not for a CPU.
        if (after.ru_nvcsw != before.ru_nvcsw)
            ++ticksThatWaited;

        if (took > worstTick)
        {
            worstTick = took;
            worstTickCpuWait = tickCpuWait;
        }

        worstTickLessCpuWait = jmax (worstTickLessCpuWait, took - tickCpuWait);
        ++ticks;
    };

    // The ticks come from a 1 ms timer on the message loop, and between
    // them the loop sleeps until its next event, as a GUI thread does (the
    // framework's runDispatchLoopUntil naps 1 ms at a time when its queue is
    // empty, which would count the nap as the product's wait).
    const int timer = timerfd_create (CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    itimerspec everyMillisecond {};
    everyMillisecond.it_interval.tv_nsec = 1000000;
    everyMillisecond.it_value.tv_nsec = 1000000;
    timerfd_settime (timer, 0, &everyMillisecond, nullptr);
    LinuxEventLoop::registerFdCallback (timer, [&] (int fd)
    {
        uint64_t expirations = 0;

        if (read (fd, &expirations, sizeof (expirations)) == (ssize_t) sizeof (expirations))
            tick();
    });

    for (auto _ : state)
    {
        const double start = now();
        nextBank = start;

        while (now() - start < seconds)
            dispatchNextMessageOnSystemQueue (false);

        state.SetIterationTime (now() - start);
    }

    LinuxEventLoop::unregisterFdCallback (timer);
    close (timer);

    running = false;
    poster.join();
    MessageManager::getInstance()->runDispatchLoopUntil (50);

    state.counters["seconds"] = seconds;
    state.counters["ticks"] = (double) ticks;
    state.counters["ticks_that_waited"] = (double) ticksThatWaited;
    state.counters["worst_tick_ms"] = worstTick;
    state.counters["worst_tick_cpu_wait_ms"] = worstTickCpuWait;
    state.counters["worst_tick_less_cpu_wait_ms"] = worstTickLessCpuWait;
    state.counters["posted"] = posted->count.load();
    state.counters["worst_posted_ms"] = posted->worst.load();
    state.counters["worst_posted_cpu_wait_ms"] = posted->worstCpuWait.load();
    state.counters["worst_posted_less_cpu_wait_ms"] = posted->worstLessCpuWait.load();
    state.counters["queue_full"] = processor.getNumDroppedOutgoingMessages();
    state.counters["dropped_events"] = rig.bridge.getNumDropped();
}
BENCHMARK (MessageThreadUnderAutomation)->Iterations (1)->UseManualTime()->Unit (benchmark::kSecond);

//==============================================================================
namespace
{
    // Wire time that moves only when the benchmark moves it: a sleep of the
    // output waits until the clock has gone that far.
    class SteppedWireClock final : public WireClock
    {
    public:
        double now() override
        {
            const std::lock_guard<std::mutex> l (mutex);
            return time;
        }

        void sleepFor (double seconds) override
        {
            std::unique_lock<std::mutex> l (mutex);
            const double until = time + jmax (1.0e-9, seconds);
            const auto waiting = targets.insert (until);
            moved.wait (l, [&] { return time >= until; });
            targets.erase (waiting);
        }

        void advanceTo (double t)
        {
            const std::lock_guard<std::mutex> l (mutex);
            time = jmax (time, t);
            moved.notify_all();
        }

        // Whether a sleep waits for time that has not come yet.
        bool someoneWaits()
        {
            const std::lock_guard<std::mutex> l (mutex);
            return ! targets.empty() && *targets.rbegin() > time;
        }

    private:
        std::mutex mutex;
        std::condition_variable moved;
        std::multiset<double> targets;
        double time = 0;
    };

    struct SteppedPorts final : MidiPortBackend
    {
        SteppedPorts (KernelMidiBridge& b, WireClock& c) : bridge (b), clock (c) {}
        StringArray getInputNames() override  { return { "Orvo Dulox" }; }
        StringArray getOutputNames() override { return { "Orvo Dulox" }; }
        std::unique_ptr<MidiInputPort> openInput (int, MidiInputCallback*) override { return std::make_unique<IdleInput>(); }
        std::unique_ptr<MidiOutputPort> openOutput (int) override { return std::make_unique<SequencerMidiOutput> (bridge.makeSink(), clock); }
        KernelMidiBridge& bridge;
        WireClock& clock;
    };

    std::map<int, int> lastControllerValuesOnWire (const MemoryBlock& wire, size_t from = 0)
    {
        std::map<int, int> last;
        const auto* b = static_cast<const uint8*> (wire.getData());

        for (size_t i = from; i < wire.getSize();)
        {
            if (b[i] == 0xF0)
            {
                while (i < wire.getSize() && b[i] != 0xF7)
                    ++i;

                ++i;
                continue;
            }

            const size_t length = (size_t) MidiMessage::getMessageLengthFromFirstByte (b[i]);

            if (length == 3 && (b[i] & 0xF0) == 0xB0 && i + 2 < wire.getSize())
                last[b[i + 1]] = b[i + 2];

            i += length;
        }

        return last;
    }

    bool endsOn (const std::map<int, int>& ended, const std::map<int, int>& expected)
    {
        for (auto [controller, value] : expected)
            if (ended.count (controller) == 0 || ended.at (controller) != value)
                return false;

        return true;
    }

    struct DenseRun
    {
        int stale = 0, controllers = 0;
        double dropped = 0;
        double finalsReachedMs = 0, finalsLeftWireMs = 0;   // after the final values were set
        double knobReachedMs = 0, knobLeftWireMs = 0;       // after the knob move
    };

    DenseRun runDenseAutomation (double automationSeconds)
    {
        TestHome::wipeConfig();
        SteppedWireClock clock;
        KernelMidiBridge bridge (clock);
        MidiPortBackend::setFactory ([&] { return std::make_unique<SteppedPorts> (bridge, clock); });
        auto processor = std::make_unique<PluginAudioProcessor>();
        MidiPortBackend::setFactory (nullptr);

        const int rows = processor->parametersManager.getNumParameters();
        const double step = 0.001;
        double t = 0;

        // Until the sender waits for the wire or has nothing left.
        const auto settle = [&]
        {
            while (! clock.someoneWaits() && ! MidiOutputSender::waitUntilAllSent (0))
                std::this_thread::yield();
        };

        const auto runFor = [&] (double seconds)
        {
            for (const double end = t + seconds; t < end - step / 2;)
            {
                settle();
                t += step;
                clock.advanceTo (t);
            }

            settle();
        };

        const auto setAll = [&] (const std::function<float (int)>& value)
        {
            for (int r = 0; r < rows; ++r)
                processor->setParameter (r, value (r));
        };

        const auto finalValue = [] (int r) { return (float) ((r * 37 + 11) % 100) / 100.0f; };

        // What the final values send while the wire keeps up.
        setAll ([&] (int r) { return 1.0f - finalValue (r); });
        runFor (1.0);
        const auto before = bridge.wire().getSize();
        setAll (finalValue);
        runFor (1.0);
        const auto expected = lastControllerValuesOnWire (bridge.wire(), before);

        // The automation, then the final values.
        const int steps = (int) std::lround (automationSeconds / step);

        for (int k = 0; k < steps; ++k)
        {
            setAll ([k] (int r) { return (float) ((k * 7 + r * 13) % 1000) / 999.0f; });
            settle();
            t += step;
            clock.advanceTo (t);
        }

        setAll (finalValue);
        const double finalsAt = t;
        double finalsReached = -1, finalsLeft = -1;

        // One second on, watching for the moment the bridge has them all.
        for (const double end = t + 1.0; t < end - step / 2;)
        {
            settle();

            if (finalsReached < 0 && endsOn (lastControllerValuesOnWire (bridge.wire()), expected))
            {
                finalsReached = clock.now() - finalsAt;
                finalsLeft = bridge.getEmptyAt() - finalsAt;
            }

            t += step;
            clock.advanceTo (t);
        }

        DenseRun run;
        const auto ended = lastControllerValuesOnWire (bridge.wire());
        run.controllers = (int) expected.size();

        for (auto [controller, value] : expected)
            run.stale += (ended.count (controller) == 0 || ended.at (controller) != value) ? 1 : 0;

        run.finalsReachedMs = finalsReached * 1000.0;
        run.finalsLeftWireMs = finalsLeft * 1000.0;

        // A knob move a second after the automation stopped.
        const int knob = processor->parametersManager.getParameterIDFromName ("FilterCutoffFreq");
        const int eventsBefore = bridge.getNumEvents();
        const double movedAt = clock.now();
        processor->setParameter (knob, 0.123f);
        settle();

        for (int i = 0; i < 10000 && bridge.getNumEvents() < eventsBefore + 2; ++i)
        {
            t += step;
            clock.advanceTo (t);
            settle();
        }

        run.knobReachedMs = (bridge.getLastEventAt() - movedAt) * 1000.0;
        run.knobLeftWireMs = (bridge.getEmptyAt() - movedAt) * 1000.0;
        run.dropped = processor->getNumDroppedOutgoingMessages() + (double) bridge.getNumDropped();

        processor.reset();
        return run;
    }
}

// Every row changes every millisecond for 10 simulated seconds (about 69,000
// controller messages a second against the wire's 1,040), then takes one
// final value; a second later a knob moves. Times are the model's clock.
static void DenseAutomationThenKnobMove (benchmark::State& state)
{
    std::vector<DenseRun> runs;

    for (auto _ : state)
    {
        const double started = now();
        runs.push_back (runDenseAutomation (10.0));
        state.SetIterationTime (now() - started);
    }

    const auto figure = [&] (double DenseRun::* field, bool worst)
    {
        std::vector<double> values;

        for (auto& r : runs)
            values.push_back (r.*field);

        std::sort (values.begin(), values.end());
        return worst ? values.back() : values[values.size() / 2];
    };

    int stale = 0, controllers = 0;
    double dropped = 0;

    for (auto& r : runs)
    {
        stale = jmax (stale, r.stale);
        controllers = r.controllers;
        dropped += r.dropped;
    }

    state.counters["runs"] = (double) runs.size();
    state.counters["controllers"] = controllers;
    state.counters["stale_controllers_worst"] = stale;
    state.counters["dropped_all_runs"] = dropped;
    state.counters["finals_reached_port_median_ms"] = figure (&DenseRun::finalsReachedMs, false);
    state.counters["finals_reached_port_worst_ms"] = figure (&DenseRun::finalsReachedMs, true);
    state.counters["finals_left_wire_median_ms"] = figure (&DenseRun::finalsLeftWireMs, false);
    state.counters["finals_left_wire_worst_ms"] = figure (&DenseRun::finalsLeftWireMs, true);
    state.counters["knob_reached_port_median_ms"] = figure (&DenseRun::knobReachedMs, false);
    state.counters["knob_reached_port_worst_ms"] = figure (&DenseRun::knobReachedMs, true);
    state.counters["knob_left_wire_median_ms"] = figure (&DenseRun::knobLeftWireMs, false);
    state.counters["knob_left_wire_worst_ms"] = figure (&DenseRun::knobLeftWireMs, true);
}
BENCHMARK (DenseAutomationThenKnobMove)->Iterations (20)->UseManualTime()->Unit (benchmark::kSecond);
