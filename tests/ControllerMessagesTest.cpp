/*
 * Tests how a host parameter change becomes MIDI controller messages and the word stored in the
 * panel sound's preset. The fixture gathers what the ports sent since its last call and reads the
 * preset word at the parameter's structure id. Each test calls setParameter and checks both. The
 * tests cover several kinds of parameter, clearing the send flag, values outside the range, the
 * channel taken from preferences, and a host override under which an echoed change is held back.
 */
#include <gtest/gtest.h>
#include "ProcessorFixture.h"
#include "OrvoAbletonVSTAutomationLoopFixer.h"

using namespace juce;

namespace
{
    struct ControllerMessages : ProcessorFixture
    {
        // Controller messages sent since the last call, as (channel, controller, value).
        std::vector<std::array<int, 3>> sentControllers()
        {
            std::vector<std::array<int, 3>> result;

            // takeSent empties the record, so each call sees only the messages sent since the
            // previous one. A message that is not a controller fails the check but is still
            // recorded.
            for (auto& m : ports.takeSent())
            {
                EXPECT_TRUE (m.isController()) << m.getDescription();
                result.push_back ({ m.getChannel(), m.getControllerNumber(), m.getControllerValue() });
            }

            return result;
        }

        int word (const char* name) { return processor->panelSound->preset[(size_t) structureId (name)]; }
    };

    using CC = std::vector<std::array<int, 3>>;
}

TEST_F (ControllerMessages, EveryParameterKindSendsItsControllers)
{
    // The cases run in order on one processor, so each one changes its parameter's value; a repeat
    // would send nothing. Two-controller parameters carry the word's high seven bits and then its
    // low seven: 8191 is 63·128+127, giving 63 then 127, and 4095 gives 31 then 127.
    const struct { const char* name; float host; CC expected; int word; } cases[] = {
        { "FilterCutoffFreq",   0.5f,         { { 1, 19, 63 }, { 1, 51, 127 } },  8191 },
        { "FilterCutoffFreq",   1.0f,         { { 1, 19, 127 }, { 1, 51, 127 } }, 16383 },
        { "VolumeEGAttack",     0.25f,        { { 1, 28, 31 }, { 1, 60, 127 } },  4095 },
        { "VolumeEGAttack",     0.0f,         { { 1, 28, 0 }, { 1, 60, 0 } },     0 },
        { "FilterVelocitySens", 0.5f,         { { 1, 89, 63 } },                  8191 },
        { "VcfEgHold",          1.0f,         { { 1, 105, 127 } },                16383 },
        { "Glide",              1.0f,         { { 1, 65, 65 } },                  1 },
        { "Glide",              0.49f,        { { 1, 65, 0 } },                   0 },
        { "Glide",              0.5f,         { { 1, 65, 65 } },                  1 },   // sent as on, so written as on
        { "VCO2Waveform",       1.0f,         { { 1, 71, 64 } },                  1 },
        { "TriggerMode",        0.5f,         { { 1, 73, 43 } },                  1 },
        { "TriggerMode",        0.75f,        { { 1, 73, 86 } },                  2 },   // between two items: the nearer
        { "KeyPriority",        1.0f,         { { 1, 91, 86 } },                  2 },
        { "LfoShape",           0.6f,         { { 1, 85, 66 } },                  3 },
        { "BendUpAmount",       1.0f,         { { 1, 107, 112 } },                7 },
        { "LFOClockDivider",    9.0f / 20.0f, { { 1, 86, 55 } },                  9 },
        { "LFOClockDivider",    1.0f,         { { 1, 86, 122 } },                 20 },
        { "LFOClockDivider",    1.0f / 20.0f, { { 1, 86, 7 } },                   1 },
    };

    for (auto& c : cases)
    {
        processor->setParameter (index (c.name), c.host);
        EXPECT_EQ (sentControllers(), c.expected) << c.name << " at " << c.host;
        EXPECT_EQ (word (c.name), c.word) << c.name << " at " << c.host;
    }
}

// Steps the divider through all 21 items, from last to first so that each step is a change, using
// convertTo01. Items 1, 9 and 20 give 7, 55 and 122, the same as in the first test without the
// override.
TEST_F (ControllerMessages, SpreadListIsTheSameInLogic)
{
    HostInfo::setOverride (HostInfo::Host::logic);
    const int divider = index ("LFOClockDivider");
    const int expected[] = { 1, 7, 13, 19, 25, 31, 37, 43, 49, 55, 61, 68, 74, 80, 86, 92, 98, 104, 110, 116, 122 };

    for (int item = 20; item >= 0; --item)
    {
        processor->setParameter (divider, processor->parametersManager.convertTo01 (divider, (float) item));
        const auto sent = sentControllers();
        ASSERT_EQ (sent.size(), 1u) << item;
        EXPECT_EQ (sent[0][2], expected[item]) << item;
    }
}

// Setting the same value again sends nothing and leaves uiNeedsRefresh false. With sendToHardware
// cleared, the value and the word still change (0.75 gives 12287) and the UI is flagged, but no
// message goes out.
TEST_F (ControllerMessages, UnchangedValuesAndAClearedSendFlagSendNothing)
{
    const int cutoff = index ("FilterCutoffFreq");
    processor->setParameter (cutoff, 0.3f);
    EXPECT_EQ (sentControllers().size(), 2u);

    processor->uiNeedsRefresh = false;
    processor->setParameter (cutoff, 0.3f);
    EXPECT_TRUE (sentControllers().empty());
    EXPECT_FALSE (processor->uiNeedsRefresh);

    processor->sendToHardware = false;
    processor->setParameter (cutoff, 0.75f);
    EXPECT_TRUE (sentControllers().empty());
    EXPECT_FLOAT_EQ (processor->getParameter (cutoff), 0.75f);
    EXPECT_EQ (word ("FilterCutoffFreq"), 12287);
    EXPECT_TRUE (processor->uiNeedsRefresh);
}

// Values past either end are limited: 1.5 acts as 1.0, -2.0 acts as 0, and 7.0 on the divider
// gives its last item, 20. NaN on Glide sends nothing and leaves the word 0.
TEST_F (ControllerMessages, HostValuesOutsideTheRangeAreLimited)
{
    const struct { const char* name; float host; CC expected; int word; } cases[] = {
        { "FilterCutoffFreq", 1.5f,  { { 1, 19, 127 }, { 1, 51, 127 } }, 16383 },
        { "FilterCutoffFreq", -2.0f, { { 1, 19, 0 }, { 1, 51, 0 } },     0 },
        { "KeyPriority",      1.5f,  { { 1, 91, 86 } },                  2 },
        { "LFOClockDivider",  7.0f,  { { 1, 86, 122 } },                 20 },
        { "Glide",            std::numeric_limits<float>::quiet_NaN(), {}, 0 },
    };

    for (auto& c : cases)
    {
        processor->setParameter (index (c.name), c.host);
        EXPECT_EQ (sentControllers(), c.expected) << c.name << " at " << c.host;
        EXPECT_EQ (word (c.name), c.word) << c.name;
    }

    // An index outside the table sends nothing.
    processor->setParameter (46, 0.5f);
    processor->setParameter (-1, 0.5f);
    // Indices -1 and 46 both fall outside the table and send nothing.
    EXPECT_TRUE (sentControllers().empty());
}

TEST_F (ControllerMessages, ChannelFollowsTheInstrumentsReceiveChannel)
{
    // MIDI_CH_IN holds a zero-based channel as text: "3" sends on channel 4, values past 15 send
    // on 16, and empty, negative or non-numeric text sends on 1.
    const struct { String stored; int channel; } cases[] = {
        { "", 1 }, { "0", 1 }, { "3", 4 }, { "15", 16 }, { "20", 16 }, { "-4", 1 }, { "x", 1 },
    };

    const int glide = index ("Glide");

    for (auto& c : cases)
    {
        processor->preferences->setValue ("MIDI_CH_IN", c.stored);
        // Flipping Glide between 0 and 1 guarantees a change, so each case sends exactly one
        // message.
        processor->setParameter (glide, processor->getParameter (glide) > 0.5f ? 0.0f : 1.0f);
        const auto sent = sentControllers();
        ASSERT_EQ (sent.size(), 1u);
        EXPECT_EQ (sent[0][0], c.channel) << c.stored;
    }
}

// With the loop fixer's flag set under this host override, the host's echo of the cutoff updates
// the word (0.25 gives 4095) but sends nothing. pumpUntil waits for the flag to clear, which must
// take at least 320 ms; after that the cutoff sends its two controllers again.
TEST_F (ControllerMessages, AbletonEchoOfTheInstrumentsOwnChangeIsNotSentBack)
{
    HostInfo::setOverride (HostInfo::Host::abletonLive);
    const int cutoff = index ("FilterCutoffFreq");

    processor->loopFixer->flagHasJustBeenChanged (cutoff);
    const auto flagged = Time::getMillisecondCounter();
    processor->setParameter (cutoff, 0.25f);
    EXPECT_TRUE (sentControllers().empty());
    EXPECT_EQ (word ("FilterCutoffFreq"), 4095);

    // Other parameters are not held back.
    processor->setParameter (index ("Glide"), 1.0f);
    EXPECT_EQ (sentControllers().size(), 1u);

    pumpUntil ([&] { return ! processor->loopFixer->hasJustBeenChanged (cutoff); });

    ASSERT_FALSE (processor->loopFixer->hasJustBeenChanged (cutoff));
    EXPECT_GE ((int) (Time::getMillisecondCounter() - flagged), 320);
    processor->setParameter (cutoff, 0.5f);
    EXPECT_EQ (sentControllers().size(), 2u);
}

// With no host override, a flagged parameter is still sent.
TEST_F (ControllerMessages, OtherHostsIgnoreTheLoopFixer)
{
    const int cutoff = index ("FilterCutoffFreq");
    processor->loopFixer->flagHasJustBeenChanged (cutoff);
    processor->setParameter (cutoff, 0.25f);
    EXPECT_EQ (sentControllers().size(), 2u);
}
