// The port-handler link: a MIDI message from the processor through the
// port-handler program to its output port and, by the port's loop-back, back
// in through the program to the processor. Each measured time covers both
// directions. Runs the program built with scripted ports
// (tests/porthandler/ScriptedMidiPorts.h).
#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include "PluginProcessor.h"
#include "PortHandlerPipe.h"
#include "TestHome.h"
#include <condition_variable>
#include <mutex>

using namespace juce;

namespace
{
    // Counts every message that comes back in and keeps the size of the last one, so that
    // roundTrip can tell when its own message has returned.
    class LoopedProcessor final : public PluginAudioProcessor
    {
    public:
        // Runs when a message arrives from the link; it records the arrival under the mutex and
        // wakes any roundTrip that is waiting.
        void handleIncomingMidiMessage (MidiInput*, const MidiMessage& message) override
        {
            const std::lock_guard<std::mutex> l (mutex);
            lastSize = message.getRawDataSize();
            ++received;
            arrived.notify_all();
        }

        // Sends and waits until the message is back.
        bool roundTrip (const MidiMessage& message)
        {
            // The count is read before sending, so a reply that arrives before the wait starts
            // still counts. The lock is released during the send so the incoming callback can take
            // it meanwhile.
            std::unique_lock<std::mutex> l (mutex);
            const auto before = received;
            l.unlock();
            sendMidiMessage (message);
            l.lock();
            // The trip succeeds only if a new arrival comes within 5 s and the last message that
            // arrived has the same raw size as the one sent.
            return arrived.wait_for (l, std::chrono::seconds (5), [&] { return received > before; })
                    && lastSize == message.getRawDataSize();
        }

    private:
        std::mutex mutex;
        std::condition_variable arrived;
        int received = 0, lastSize = 0;
    };

    struct Link
    {
        Link()
        {
            // The time in milliseconds makes the pipe name differ from one run to the next.
            const auto pipe = "DuloxLinkBench_" + String (Time::currentTimeMillis());
            // These variables are set before the program starts, so the child process inherits
            // them.
            setenv ("DULOX_PH_PIPE", pipe.toRawUTF8(), 1);
            setenv ("DULOX_PH_APP_NAME", ("Dulox MidiPortHandler bench " + pipe).toRawUTF8(), 1);
            setenv ("DULOX_PH_INPUTS", "In", 1);
            setenv ("DULOX_PH_OUTPUTS", "Out", 1);
            setenv ("DULOX_PH_LOOPBACK", "1", 1);
            setenv ("DULOX_PH_LOG", "/dev/null", 1);
            program.start (StringArray { DULOX_PROGRAM_UNDER_TEST }, 0);

            processor = std::make_unique<LoopedProcessor>();
            // The checks stop at the first failure, and ok is true only if the pipe connects and
            // both ports open.
            ok = processor->connectPortHandlerPipe (pipe, 10000)
                  && processor->openMidiOut ("Out") && processor->openMidiIn ("In");

            // The replies come first; let them pass.
            Thread::sleep (300);
        }

        ~Link()
        {
            // The processor goes first; then the program is given up to 15000 ms to finish.
            processor.reset();
            program.waitForProcessToFinish (15000);
        }

        ChildProcess program;
        std::unique_ptr<LoopedProcessor> processor;
        bool ok = false;
    };

    MidiMessage bank()
    {
        // Each data byte is masked to 7 bits, as sysex data requires; for example i = 20 gives 143
        // & 0x7f = 15. With the F0 and F7 that createSysExMessage adds, the message is 46625 bytes
        // long.
        std::vector<uint8> body (46623);

        for (size_t i = 0; i < body.size(); ++i)
            body[i] = (uint8) ((i * 7 + 3) & 0x7f);

        return MidiMessage::createSysExMessage (body.data(), (int) body.size());
    }
}

static void ControllerThroughTheLinkAndBack (benchmark::State& state)
{
    Link link;

    if (! link.ok)
    {
        state.SkipWithError ("no link");
        return;
    }

    const auto message = MidiMessage::controllerEvent (1, 74, 64);

    // A lost message marks the run with an error, but the loop still goes on to the end.
    for (auto _ : state)
        if (! link.processor->roundTrip (message))
            state.SkipWithError ("a message was lost");
}
// Each of the three repetitions builds its own Link, and ReportAggregatesOnly (false) reports
// every repetition as well as the aggregates.
BENCHMARK (ControllerThroughTheLinkAndBack)->Unit (benchmark::kMicrosecond)->Repetitions (3)->ReportAggregatesOnly (false);

static void BankThroughTheLinkAndBack (benchmark::State& state)
{
    Link link;

    if (! link.ok)
    {
        state.SkipWithError ("no link");
        return;
    }

    const auto message = bank();

    for (auto _ : state)
        if (! link.processor->roundTrip (message))
            state.SkipWithError ("the bank was lost");
}
BENCHMARK (BankThroughTheLinkAndBack)->Unit (benchmark::kMillisecond);

int main (int argc, char** argv)
{
    TestHome::setUp();
    int result = 0;

    {
        // The framework is shut down at the end of this block, before TestHome::tearDown runs.
        ScopedJuceInitialiser_GUI juce;
        benchmark::Initialize (&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
    }

    TestHome::tearDown();
    return result;
}
