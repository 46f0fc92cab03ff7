// How long ago a moment stamped on another thread was. A link's ping thread
// reads the clock; its reader thread then stamps a message heard a little
// later: that is no silence, let alone one of seven weeks.

#include <gtest/gtest.h>
#include "MillisecondStamp.h"

using namespace juce;

TEST (MillisecondStamp, ElapsedBetweenTwoCounterValues)
{
    struct Case { uint32 then, now, expected; const char* what; };

    const Case cases[] = {
        { 1000, 1000, 0, "the same moment" },
        { 1000, 6000, 5000, "five seconds later" },
        { 6098, 6000, 0, "stamped after the clock was read" },
        { 6001, 6000, 0, "stamped a millisecond after" },
        { 0xffffff00u, 0x100u, 0x200u, "across the counter's wrap" },
        { 0x100u, 0xffffff00u, 0u, "stamped after the clock, across the wrap" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (MillisecondStamp::elapsedBetween (c.then, c.now), c.expected) << c.what;
}

TEST (MillisecondStamp, AStampTakenAfterTheClockWasReadIsJustNow)
{
    MillisecondStamp stamp;
    stamp.set (Time::getMillisecondCounter() + 98);
    EXPECT_LT (stamp.elapsedMs(), 1000u);

    stamp.set (Time::getMillisecondCounter() - 5000);
    EXPECT_GE (stamp.elapsedMs(), 5000u);
}
