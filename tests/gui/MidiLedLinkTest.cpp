#include "ProcessorFixture.h"
#include "MidiLed.h"
#include "MidiLedLink.h"
#include "GuiTestUtils.h"

#include <atomic>
#include <thread>

using namespace juce;
using namespace GuiTest;

namespace
{
    bool isLit (MidiLed& led)
    {
        for (auto* child : led.getChildren())
            if (auto* button = dynamic_cast<Button*> (child))
                return button->getToggleState();

        return false;
    }
}

TEST (MidiLedLink, TriggersTheLampItHolds)
{
    MidiLed led;
    MidiLedLink link;

    link.trigger();   // no lamp: nothing to do
    link.set (&led);
    EXPECT_EQ (link.get(), &led);

    link.trigger();
    EXPECT_TRUE (pumpUntil ([&] { return isLit (led); }));
}

TEST (MidiLedLink, ALampLetsGoOfEveryLinkBeforeItGoes)
{
    MidiLedLink first, second, other;
    MidiLed stays;
    other.set (&stays);

    {
        MidiLed goes;
        first.set (&goes);
        second.set (&goes);

        // Clearing with another lamp leaves the link alone.
        first.clear (&stays);
        EXPECT_EQ (first.get(), &goes);
    }

    EXPECT_EQ (first.get(), nullptr);
    EXPECT_EQ (second.get(), nullptr);
    EXPECT_EQ (other.get(), &stays);

    first.trigger();
    second.trigger();

    // Moved from one lamp to another, the first no longer holds the link.
    {
        MidiLed a;
        {
            MidiLed b;
            first.set (&a);
            first.set (&b);
        }
        EXPECT_EQ (first.get(), nullptr);
        first.set (&a);
    }
    EXPECT_EQ (first.get(), nullptr);
}

TEST (MidiLedLink, ALinkThatGoesFirstLeavesTheLampUsable)
{
    MidiLed led;

    {
        MidiLedLink link;
        link.set (&led);
    }

    led.triggerLed();
    EXPECT_TRUE (pumpUntil ([&] { return isLit (led); }));
}

using MidiLedLinkProcessorTest = ProcessorFixture;

// The MIDI thread and the host's thread flash the lamps while pages come
// and go on the message thread. Run under AddressSanitizer, a call into a
// deleted lamp fails the test.
TEST_F (MidiLedLinkProcessorTest, LampsComeAndGoWhileOtherThreadsFlashThem)
{
    ASSERT_TRUE (processor->instanceIsActive);
    const int cutoff = index ("FilterCutoffFreq");
    ASSERT_GE (cutoff, 0);

    std::atomic<bool> stop { false };
    std::atomic<int> incoming { 0 }, outgoing { 0 };

    std::thread midiThread ([&]
    {
        const auto note = MidiMessage::noteOn (1, 60, (uint8) 100);

        while (! stop)
        {
            processor->handleIncomingMidiMessage (nullptr, note);
            ++incoming;
        }
    });

    std::thread hostThread ([&]
    {
        for (int i = 0; ! stop; ++i)
        {
            processor->setParameter (cutoff, (float) (i % 100) / 100.0f);
            ++outgoing;

            if (i % 64 == 0)
                ports.takeSent();
        }
    });

    int litSeen = 0;

    for (int round = 0; round < 300; ++round)
    {
        auto in = std::make_unique<MidiLed>();
        auto out = std::make_unique<MidiLed>();
        processor->incomingLed.set (in.get());
        processor->outgoingLed.set (out.get());

        MessageManager::getInstance()->runDispatchLoopUntil (1);
        litSeen += isLit (*in) ? 1 : 0;

        // Every other round a page goes without clearing anything itself.
        if (round % 2 == 0)
        {
            processor->incomingLed.clear (in.get());
            processor->outgoingLed.clear (out.get());
        }

        in.reset();
        out.reset();
    }

    stop = true;
    midiThread.join();
    hostThread.join();

    EXPECT_EQ (processor->incomingLed.get(), nullptr);
    EXPECT_EQ (processor->outgoingLed.get(), nullptr);
    EXPECT_GT (incoming.load(), 0);
    EXPECT_GT (outgoing.load(), 0);
    EXPECT_GT (litSeen, 0) << "the lamps were flashed from the other threads";

    // Pending flashes of deleted lamps deliver nothing.
    pumpFor (100);
}
