#include <gtest/gtest.h>
#include "MidiLed.h"

#include <atomic>
#include <functional>
#include <thread>

using namespace juce;

namespace
{
    double nowMs() { return Time::getMillisecondCounterHiRes(); }

    // Runs the message loop until the condition holds or the time is up.
    bool pumpUntil (const std::function<bool()>& condition, double timeoutMs)
    {
        const auto end = nowMs() + timeoutMs;

        while (! condition())
        {
            if (nowMs() > end)
                return false;

            MessageManager::getInstance()->runDispatchLoopUntil (1);
        }

        return true;
    }

    void pumpFor (double ms)
    {
        pumpUntil ([] { return false; }, ms);
    }

    // Dispatches one message at a time until the condition holds, so no
    // state between two messages is missed. Returns the time at which the
    // dispatch that made the condition hold began: the change happened no
    // earlier than that, however long the dispatch or this thread stalled.
    // Zero on time-out.
    double dispatchUntil (const std::function<bool()>& condition, double timeoutMs)
    {
        const auto end = nowMs() + timeoutMs;

        while (nowMs() <= end)
        {
            const auto began = nowMs();
            MessageManager::getInstance()->runDispatchLoopUntil (0);

            if (condition())
                return began;
        }

        return 0.0;
    }

    ImageButton& lampOf (MidiLed& led)
    {
        for (auto* child : led.getChildren())
            if (child->getName() == "led")
                if (auto* button = dynamic_cast<ImageButton*> (child))
                    return *button;

        ADD_FAILURE() << "the LED has no image button named \"led\"";
        throw std::runtime_error ("no lamp");
    }

    bool samePixels (const Image& a, const Image& b)
    {
        if (a.getWidth() != b.getWidth() || a.getHeight() != b.getHeight())
            return false;

        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt (x, y).getARGB() != b.getPixelAt (x, y).getARGB())
                    return false;

        return true;
    }

    Image snapshotOf (MidiLed& led)
    {
        return led.createComponentSnapshot (led.getLocalBounds()).convertedToFormat (Image::ARGB);
    }
}

TEST (MidiLed, TriggerLightsOnDeliveryAndGoesOutAboutFiftyMsLater)
{
    MidiLed led;
    led.setSize (26, 26);
    auto& lamp = lampOf (led);
    auto isLit = [&lamp] { return lamp.getToggleState(); };

    const auto unlit = snapshotOf (led);
    EXPECT_FALSE (isLit());

    led.triggerLed();
    EXPECT_FALSE (isLit()) << "the lamp must wait for the message thread";

    const auto litNoEarlierThan = dispatchUntil (isLit, 60000);
    ASSERT_GT (litNoEarlierThan, 0.0) << "the lamp never lit";
    const auto lit = snapshotOf (led);
    EXPECT_FALSE (samePixels (lit, unlit)) << "the lit lamp must look different";

    // Seen out no earlier than it went out, and lit no earlier than the
    // dispatch that lit it began: the span between is never shorter than the
    // flash, however busy the machine. A lamp that goes out at once shows a
    // span of a few milliseconds on a quiet one.
    ASSERT_TRUE (pumpUntil ([&] { return ! isLit(); }, 60000));
    EXPECT_GE (nowMs() - litNoEarlierThan, 40.0);
    EXPECT_TRUE (samePixels (snapshotOf (led), unlit));

    // A single flash leaves nothing behind that lights the lamp again.
    pumpFor (150);
    EXPECT_FALSE (isLit());
}

TEST (MidiLed, BurstOfTriggersKeepsLampLitUntilFiftyMsAfterTheLast)
{
    MidiLed led;
    auto& lamp = lampOf (led);
    auto isLit = [&lamp] { return lamp.getToggleState(); };

    // A trigger lights the lamp when the message thread delivers it, which
    // on a busy machine can be long after the call. Each delivery is timed
    // by the start of the dispatch that made it: the lamp lit no earlier.
    struct Deliveries : ChangeListener
    {
        double dispatchBegan = 0.0, lastNoEarlierThan = 0.0;
        bool pending = false;

        void changeListenerCallback (ChangeBroadcaster*) override
        {
            lastNoEarlierThan = dispatchBegan;
            pending = false;
        }
    } deliveries;

    led.addChangeListener (&deliveries);

    const auto trigger = [&]
    {
        deliveries.pending = true;
        led.triggerLed();
    };

    const auto dispatch = [&]
    {
        deliveries.dispatchBegan = nowMs();
        MessageManager::getInstance()->runDispatchLoopUntil (1);
    };

    const auto dispatchUntilTrue = [&] (const std::function<bool()>& condition, double timeoutMs)
    {
        for (const auto end = nowMs() + timeoutMs; ! condition();)
        {
            if (nowMs() > end)
                return false;

            dispatch();
        }

        return true;
    };

    trigger();
    ASSERT_TRUE (dispatchUntilTrue (isLit, 2000));

    // Triggers every ~10 ms for 400 ms, then one more after the message
    // thread was held up for longer than a flash (a busy machine's), which
    // lets the lamp go out first. The lamp may only be seen off when the
    // last trigger delivered is at least a flash length ago, also while a
    // trigger made meanwhile is still on its way.
    int tooEarlyOffs = 0;
    double shortestGap = 1.0e9;
    const auto burstEnd = nowMs() + 400;

    const auto lookAtTheLamp = [&]
    {
        if (! isLit())
        {
            const auto gap = nowMs() - deliveries.lastNoEarlierThan;
            shortestGap = jmin (shortestGap, gap);

            if (gap < 40.0)
                ++tooEarlyOffs;
        }
    };

    while (nowMs() < burstEnd)
    {
        for (const auto nextTrigger = nowMs() + 10; nowMs() < nextTrigger;)
        {
            dispatch();
            lookAtTheLamp();
        }

        trigger();
    }

    Thread::sleep (80);
    ASSERT_TRUE (dispatchUntilTrue ([&] { return ! isLit(); }, 60000));
    lookAtTheLamp();
    trigger();
    lookAtTheLamp();

    EXPECT_EQ (tooEarlyOffs, 0) << "lamp went off " << shortestGap << " ms after a trigger";

    // The last trigger lights the lamp again, for a whole flash: once it
    // is delivered, the lamp goes out no earlier.
    ASSERT_TRUE (dispatchUntilTrue ([&] { return ! deliveries.pending; }, 60000));
    ASSERT_TRUE (dispatchUntilTrue ([&] { return ! isLit(); }, 60000));
    EXPECT_GE (nowMs() - deliveries.lastNoEarlierThan, 40.0);

    led.removeChangeListener (&deliveries);
}

TEST (MidiLed, TriggersFromAnotherThreadFlashOnTheMessageThread)
{
    MidiLed led;
    auto& lamp = lampOf (led);
    auto isLit = [&lamp] { return lamp.getToggleState(); };

    std::thread single ([&led] { led.triggerLed(); });
    single.join();
    EXPECT_FALSE (isLit());
    ASSERT_TRUE (pumpUntil (isLit, 2000));
    ASSERT_TRUE (pumpUntil ([&] { return ! isLit(); }, 2000));

    // A stream of triggers while the message thread is busy delivering them.
    std::atomic<bool> done { false };
    std::thread stream ([&]
    {
        for (int i = 0; i < 300; ++i)
        {
            led.triggerLed();
            Thread::sleep (1);
        }

        done = true;
    });

    bool litDuringStream = false;
    pumpUntil ([&] { litDuringStream = litDuringStream || isLit(); return done.load(); }, 10000);
    stream.join();

    EXPECT_TRUE (litDuringStream || pumpUntil (isLit, 2000));
    EXPECT_TRUE (pumpUntil ([&] { return ! isLit(); }, 2000));
    pumpFor (150);
    EXPECT_FALSE (isLit());
}

TEST (MidiLed, ClickingTheLampChangesNothing)
{
    MidiLed led;
    led.setBounds (0, 0, 26, 26);
    led.setVisible (true);
    auto& lamp = lampOf (led);

    // Mouse clicks land on the LED, not on its lamp.
    EXPECT_EQ (led.getComponentAt (13, 13), &led);

    // Even a click delivered to the lamp itself leaves it unlit.
    lamp.triggerClick();
    pumpFor (200);
    EXPECT_FALSE (lamp.getToggleState());
}

TEST (MidiLed, LampImagesAreTwentySixSquareAndDiffer)
{
    MidiLed led;
    auto& lamp = lampOf (led);

    const auto off = lamp.getNormalImage();
    const auto on = lamp.getDownImage();

    for (auto& image : { off, on })
    {
        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (image.getWidth(), 26);
        EXPECT_EQ (image.getHeight(), 26);
    }

    EXPECT_FALSE (samePixels (off.convertedToFormat (Image::ARGB), on.convertedToFormat (Image::ARGB)));

    // Hovering shows the unlit lamp.
    EXPECT_TRUE (samePixels (lamp.getOverImage().convertedToFormat (Image::ARGB), off.convertedToFormat (Image::ARGB)));
}
