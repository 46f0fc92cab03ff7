// The framework's MIDI devices reached from several threads of one process
// at once, as the processors of a host do: one is built on the host's
// thread (it lists and opens the ports) while another's device poll runs on
// the message thread, and a port-handler program opens a port on its
// link's thread while its own poll lists. The framework keeps one sequencer
// client for the whole process and makes and drops it with no lock of its
// own, so the product's calls must never meet in it.
#include <gtest/gtest.h>
#include "MidiPortBackend.h"
#include "StandardErrorCapture.h"
#include <alsa/asoundlib.h>
#include <atomic>
#include <thread>

using namespace juce;

namespace
{
    struct Ignored final : MidiInputCallback
    {
        void handleIncomingMidiMessage (MidiInput*, const MidiMessage&) override {}
    };

    // The sequencer library reports each failed open on standard error;
    // with no sequencer in the machine that is thousands of lines here.
    void quietSequencerErrors (const char*, int, const char*, int, const char*, ...) {}

    // Calls that meet show as a crash or an assertion only when they
    // overlap in time: many rounds. ThreadSanitizer reports any two that
    // no lock orders, overlapping or not, and each call into the sequencer
    // library takes it some 20 ms: a few rounds there.
   #if defined (__SANITIZE_THREAD__)
    constexpr int roundsPerThread = 40;
   #else
    constexpr int roundsPerThread = 1000;
   #endif
}

TEST (FrameworkMidiPorts, BackendsOnSeveralThreadsNeverMeetInTheFramework)
{
    snd_lib_error_set_handler (quietSequencerErrors);
    StandardErrorCapture standardError;
    Ignored ignored;
    std::atomic<int> ready { 0 };
    std::vector<std::thread> threads;
    constexpr int numThreads = 4;

    for (int t = 0; t < numThreads; ++t)
        threads.emplace_back ([&, t]
        {
            JuceMidiPortBackend backend;
            ++ready;

            while (ready < numThreads)
                std::this_thread::yield();

            for (int round = 0; round < roundsPerThread; ++round)
            {
                switch ((round + t) % 4)
                {
                    case 0:  backend.getInputNames(); backend.getOutputNames(); break;
                    case 1:  backend.getInputDevices(); backend.getOutputDevices(); break;
                    case 2:  backend.openInputDevice ("0-0", &ignored); break;
                    default: backend.openOutputDevice ("0-0"); backend.openInput (0, &ignored); break;
                }
            }
        });

    for (auto& thread : threads)
        thread.join();

    const auto reported = standardError.finish();
    snd_lib_error_set_handler (nullptr);

    EXPECT_FALSE (reported.contains ("JUCE Assertion failure"))
        << "two threads were in the framework's MIDI devices at once:\n" << reported.substring (0, 2000);
}
