/*
 * Tests the automation timers against a listener that records each parameter value change and
 * gesture begin or end, with the time it arrived. The fixture attaches the recorder to the
 * processor after the base setup and detaches it before the base teardown. Each test then drives
 * startAutomation, directly or from a worker thread. It pumps the message loop so timer callbacks
 * can run, and checks the order, count and timing of the recorded events.
 */
#include <gtest/gtest.h>
#include "ProcessorFixture.h"
#include "OrvoAutomationTimers.h"
#include <atomic>
#include <thread>

using namespace juce;

namespace
{
    struct GestureRecorder : AudioProcessorListener
    {
        struct Event { char kind; int index; float value; uint32 time; };

        void audioProcessorParameterChanged (AudioProcessor*, int index, float value) override { add ('v', index, value); }
        void audioProcessorChanged (AudioProcessor*, const ChangeDetails&) override {}
        void audioProcessorParameterChangeGestureBegin (AudioProcessor*, int index) override { add ('b', index, 0); }
        void audioProcessorParameterChangeGestureEnd (AudioProcessor*, int index) override   { add ('e', index, 0); }

        void add (char kind, int index, float value)
        {
            // Events can arrive from the message thread and from other threads, so every append
            // and take goes through the same lock.
            const ScopedLock sl (lock);
            events.push_back ({ kind, index, value, Time::getMillisecondCounter() });
        }

        // Copies and clears the list in one locked step, so each event is returned by exactly one
        // call.
        std::vector<Event> take() { const ScopedLock sl (lock); auto e = events; events.clear(); return e; }

        CriticalSection lock;
        std::vector<Event> events;
    };

    void pumpFor (int ms)
    {
        MessageManager::getInstance()->runDispatchLoopUntil (ms);
    }

    struct AutomationHelpers : ProcessorFixture
    {
        void SetUp() override
        {
            ProcessorFixture::SetUp();
            processor->addListener (&recorder);
        }

        void TearDown() override
        {
            processor->removeListener (&recorder);
            ProcessorFixture::TearDown();
        }

        GestureRecorder recorder;
    };
}

TEST_F (AutomationHelpers, KnobTurnsMakeOneGestureEndingAfterTheLastChange)
{
    auto& timers = *processor->automationTimers;
    const int cutoff = 16;
    std::atomic<uint32> lastChange { 0 };

    // The instrument's changes arrive on a thread other than the message thread.
    std::thread instrument ([&]
    {
        for (int i = 0; i < 10; ++i)
        {
            timers.startAutomation (cutoff);
            lastChange = Time::getMillisecondCounter();
            Thread::sleep (100);
        }
    });

    const auto deadline = Time::getMillisecondCounter() + 10000;
    std::vector<GestureRecorder::Event> events;

    // Events are gathered until a gesture end arrives, or until ten seconds pass if none does.
    while (Time::getMillisecondCounter() < deadline)
    {
        pumpFor (20);

        for (auto& e : recorder.take())
            events.push_back (e);

        if (! events.empty() && events.back().kind == 'e')
            break;

        // The last-parameter check only applies once the first change has happened and while the
        // gesture is still open.
        if (lastChange == 0 || ! timers.isGestureOpen (cutoff))
            continue;

        EXPECT_EQ (timers.getLastAutomatedParam(), cutoff);
    }

    instrument.join();

    ASSERT_EQ (events.size(), 2u);
    EXPECT_EQ (events[0].kind, 'b');
    EXPECT_EQ (events[0].index, cutoff);
    EXPECT_EQ (events[1].kind, 'e');
    EXPECT_EQ (events[1].index, cutoff);
    // The difference is taken as unsigned counter values and then cast, so with the last change at
    // 5000 ms and the end at 5650 ms it is 650, which passes.
    EXPECT_GE ((int) (events[1].time - lastChange.load()), 600);
    EXPECT_EQ (timers.getLastAutomatedParam(), -1);
    EXPECT_FALSE (timers.isGestureOpen (cutoff));
}

TEST_F (AutomationHelpers, EachParameterEndsItsOwnGesture)
{
    auto& timers = *processor->automationTimers;
    timers.startAutomation (3);
    timers.startAutomation (7);
    EXPECT_EQ (timers.getLastAutomatedParam(), 7);
    EXPECT_TRUE (timers.isGestureOpen (3));

    const auto deadline = Time::getMillisecondCounter() + 5000;
    while ((timers.isGestureOpen (3) || timers.isGestureOpen (7)) && Time::getMillisecondCounter() < deadline)
        pumpFor (20);

    const auto events = recorder.take();
    // One begin and one end for each of parameters 3 and 7.
    ASSERT_EQ (events.size(), 4u);
    EXPECT_EQ (std::count_if (events.begin(), events.end(), [] (auto& e) { return e.kind == 'e'; }), 2);

    // Indexes below zero and at maxParameters are out of range, and the test expects them to
    // produce no events at all.
    timers.startAutomation (-1);
    timers.startAutomation (OrvoAutomationTimers::maxParameters);
    EXPECT_TRUE (recorder.take().empty());
}

TEST_F (AutomationHelpers, PostedChangesReachTheHostButNotTheInstrument)
{
    const int cutoff = 16;
    processor->messageHandler->postMessage (new OrvoPluginAudioProcessor::ParameterChangedMessage (cutoff, 0.5f));

    const auto deadline = Time::getMillisecondCounter() + 5000;
    while (processor->getParameter (cutoff) != 0.5f && Time::getMillisecondCounter() < deadline)
        pumpFor (10);

    EXPECT_FLOAT_EQ (processor->getParameter (cutoff), 0.5f);
    // A posted change must update the host-side value without sending anything to the ports.
    EXPECT_TRUE (ports.takeSent().empty());
    EXPECT_TRUE (processor->sendToHardware);

    const auto events = recorder.take();
    ASSERT_FALSE (events.empty());
    EXPECT_EQ (events[0].kind, 'v');
    EXPECT_EQ (events[0].index, cutoff);
}
