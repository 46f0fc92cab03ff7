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

    led.triggerLed();
    auto lastTrigger = nowMs();
    ASSERT_TRUE (pumpUntil (isLit, 2000));

    // Triggers every ~10 ms for 400 ms. The lamp may only be seen off when the
    // last trigger is at least a flash length ago (which can happen on a
    // stalled machine, but never while triggers keep coming in time).
    int tooEarlyOffs = 0;
    double shortestGap = 1.0e9;
    const auto burstEnd = nowMs() + 400;

    while (nowMs() < burstEnd)
    {
        const auto nextTrigger = nowMs() + 10;

        while (nowMs() < nextTrigger)
        {
            MessageManager::getInstance()->runDispatchLoopUntil (1);

            if (! isLit())
            {
                const auto gap = nowMs() - lastTrigger;
                shortestGap = jmin (shortestGap, gap);

                if (gap < 40.0)
                    ++tooEarlyOffs;
            }
        }

        led.triggerLed();
        lastTrigger = nowMs();
    }

    EXPECT_EQ (tooEarlyOffs, 0) << "lamp went off " << shortestGap << " ms after a trigger";

    ASSERT_TRUE (pumpUntil ([&] { return ! isLit(); }, 2000));
    EXPECT_GE (nowMs() - lastTrigger, 40.0);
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
