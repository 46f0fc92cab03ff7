// What a host sees of the parameters, and the one rule for rows of items:
// for any host value, the text shown, the controller value the instrument
// receives, the edit-buffer word and the state a project restores all name
// the same item.
#include <gtest/gtest.h>
#include "MidiOutputSender.h"
#include "PluginProcessor.h"
#include "SimulatedDulox.h"
#include "TestHome.h"
#include <cmath>

using namespace juce;

namespace
{
    // Each test gets a fresh processor after the config is wiped and the host override cleared.
    // The instrument member is declared before the processor, so it is built before the processor
    // opens its output and destroyed after it.
    struct HostParameters : ::testing::Test
    {
        void SetUp() override
        {
            TestHome::wipeConfig();
            HostInfo::setOverride ({}, {});
            OrvoPluginAudioProcessor::setActiveInstanceId (-1);
            processor = std::make_unique<PluginAudioProcessor>();
            // Every test needs the processor's MIDI output, so a processor that could not open it
            // stops the test here.
            ASSERT_TRUE (processor->isMidiOutputOpen());
        }

        // Dropping the processor here ends it before the fixture's own destructor runs.
        void TearDown() override { processor.reset(); }

        // Rows and parameter indices are the same numbers, which the first test checks through
        // getParameterIndex.
        AudioProcessorParameter& param (int row) { return *processor->getParameters()[row]; }
        AudioProcessorParameter& param (const char* name) { return param (table().getParameterIDFromName (name)); }
        OrvoParametersManager& table() { return processor->parametersManager; }

        // A row's StructureID is the index of its word in a preset's word array.
        int structureId (int row) { return table().getProperty (row, "StructureID").toString().getIntValue(); }

        // Reads the word under the processor's panelSoundLock, the same lock that guards
        // panelSound.
        int word (PluginAudioProcessor& p, int row)
        {
            const ScopedLock sl (p.panelSoundLock);
            return p.panelSound->preset[(size_t) structureId (row)];
        }

        // Waits until the instrument has taken every message sent so far.
        void waitForTheInstrument()
        {
            processor->cancellGet();

            // The messages leave on the sender thread.
            MidiOutputSender::waitUntilAllSent (20000);

            // Polls a snapshot of the received log about once a millisecond, at most 5000 times.
            // It stops once the last message is a five-byte SysEx whose fourth byte is 0x28.
            for (int i = 0; i < 5000; ++i)
            {
                const auto log = dulox.received();

                if (! log.empty() && log.back().isSysEx() && log.back().getRawDataSize() == 5 && log.back().getRawData()[3] == 0x28)
                    return;

                Thread::sleep (1);
            }

            // FAIL only returns from this helper; the calling test still runs on, with the failure
            // recorded.
            FAIL() << "the instrument did not take the messages";
        }

        SimulatedDulox dulox;
        std::unique_ptr<PluginAudioProcessor> processor;
    };

    // Host values lie in 0..1, so -1 never clashes with a real value. It marks a row a round
    // leaves alone.
    constexpr float unset = -1.0f;
}

TEST_F (HostParameters, EachRowIsAParameterObjectWithItsNameStepsAndDefault)
{
    // Every loop below counts rows up to this fixed 46.
    ASSERT_EQ (processor->getParameters().size(), 46);

    for (int row = 0; row < 46; ++row)
    {
        EXPECT_EQ (param (row).getParameterIndex(), row);
        EXPECT_EQ (param (row).getName (100), table().getParameterName (row));
        EXPECT_EQ (param (row).getLabel(), "");
        EXPECT_EQ (param (row).isDiscrete(), table().getNumItems (row) > 0) << row;
    }

    // Steps of 0 mean a continuous row, which reports the default step count. Item defaults are
    // item over last item: BendUpAmount has 8 items (0..7), so item 2 is 2/7, and LFOClockDivider
    // has 21, so item 9 is 9/20.
    const struct { const char* name; int steps; bool boolean; float defaultValue; } rows[] = {
        { "VolumeEGSustain",    0,  false, 1.0f },
        { "VCO1Level",          0,  false, 8192.0f / 16383.0f },
        { "FilterVelocitySens", 0,  false, 64.0f / 16383.0f },
        { "VCO1Waveform",       2,  true,  0.0f },
        { "Release",            2,  true,  1.0f },
        { "TriggerMode",        3,  false, 0.0f },
        { "LfoShape",           6,  false, 0.0f },
        { "BendUpAmount",       8,  false, 2.0f / 7.0f },
        { "LFOClockDivider",    21, false, 9.0f / 20.0f },
    };

    for (auto& r : rows)
    {
        auto& p = param (r.name);
        EXPECT_EQ (p.isDiscrete(), r.steps > 0) << r.name;
        EXPECT_EQ (p.getNumSteps(), r.steps > 0 ? r.steps : AudioProcessor::getDefaultNumParameterSteps()) << r.name;
        EXPECT_EQ (p.isBoolean(), r.boolean) << r.name;
        EXPECT_FLOAT_EQ (p.getDefaultValue(), r.defaultValue) << r.name;
    }
}

// getText is asked for values the parameter does not hold, and the loop after it checks that every
// value is still the fresh 0.
TEST_F (HostParameters, TextOfAnyValueNotOnlyTheCurrentOne)
{
    const struct { const char* name; float value; const char* text; } cases[] = {
        { "VCO1Waveform",     0.0f,        "Saw" },
        { "VCO1Waveform",     1.0f,        "Square" },
        { "Glide",            0.75f,       "On" },
        { "TriggerMode",      0.75f,       "EG reset" },
        { "LFOClockDivider",  1.0f,        "1/64T" },
        { "LFOClockDivider",  9.0f / 20.0f, "1/2T" },
        { "FilterCutoffFreq", 0.5f,        "0.500 " },
    };

    for (auto& c : cases)
        EXPECT_EQ (param (c.name).getText (c.value, 100), c.text) << c.name << " " << c.value;

    // None of that moved a value.
    for (int row = 0; row < 46; ++row)
        EXPECT_EQ (param (row).getValue(), 0.0f);
}

// A fresh fixture holds 0 everywhere, so text that names nothing must give 0.0. Numbers on a
// continuous row are clamped, so "7" gives 1.0.
TEST_F (HostParameters, TextToValue)
{
    const struct { const char* name; const char* text; float value; } cases[] = {
        { "VCO1Waveform",     "Square",    1.0f },
        { "Glide",            "On",        1.0f },
        { "KeyPriority",      "High Note", 0.5f },
        { "LFOClockDivider",  "1/4",       0.5f },
        { "LFOClockDivider",  "1/64T",     1.0f },
        { "BendUpAmount",     "24 semi",   1.0f },
        { "LfoShape",         "Sample & Hold", 0.8f },
        { "FilterCutoffFreq", "0.25",      0.25f },
        { "FilterCutoffFreq", "0.250 ",    0.25f },
        { "FilterCutoffFreq", "7",         1.0f },
        // An item's text in any case, with blanks around it.
        { "Glide",            " On",       1.0f },
        { "Glide",            "on",        1.0f },
        { "LfoShape",         "square",    0.2f },
        { "KeyPriority",      " high note ", 0.5f },
        { "BendUpAmount",     " 24 semi ", 1.0f },
        { "BendUpAmount",     "7 SEMI",    5.0f / 7.0f },
        // In a list of numbers the number alone names its item.
        { "BendUpAmount",     "24",        1.0f },
        { "BendDownAmount",   " 2 ",       1.0f / 7.0f },
        { "BendUpAmount",     "12.0",      6.0f / 7.0f },
        // Text that names nothing keeps the current value.
        { "LfoShape",         "Sine",      0.0f },
        { "LfoShape",         "2",         0.0f },
        { "BendUpAmount",     "25",        0.0f },
        { "BendUpAmount",     "+",         0.0f },
        { "LFOClockDivider",  "4",         0.0f },
        { "FilterCutoffFreq", "loud",      0.0f },
    };

    for (auto& c : cases)
        EXPECT_FLOAT_EQ (param (c.name).getValueForText (c.text), c.value) << c.name << " \"" << c.text << "\"";

    // Every item's text leads back to that item.
    for (int row = 0; row < 46; ++row)
    {
        // Rows without items report 0 items and are skipped. The round trip item to value to text
        // to value must hold exactly, not within float tolerance.
        for (int item = 0; item < table().getNumItems (row); ++item)
        {
            const float value = table().convertTo01 (row, (float) item);
            const auto text = param (row).getText (value, 100);
            EXPECT_FALSE (text.isEmpty()) << row << "/" << item;
            EXPECT_EQ (param (row).getValueForText (text), value) << text;
            EXPECT_EQ (param (row).getText (param (row).getValueForText (text), 100), text);
        }
    }
}

TEST_F (HostParameters, EveryHostValueNamesOneItemEverywhere)
{
    // Host values for every row at once, and every exact step of each row of
    // items, computed three ways.
    std::vector<std::vector<float>> rounds;

    // Each of these values goes to every row at once, most of them between two items' steps.
    for (float h : { 0.0f, 0.1f, 0.3f, 0.5f, 0.75f, 0.99f, 1.0f })
        rounds.push_back (std::vector<float> (46, h));

    // The three forms compute k/last with different float rounding, so a step may land a last bit
    // above or below. A row's own steps never exceed its item count, and rows with no items (last
    // of -1) stay unset here. Continuous rows therefore appear only in the seven rounds above.
    for (int form = 0; form < 3; ++form)
    {
        for (int k = 0; k <= 20; ++k)
        {
            std::vector<float> round (46, unset);

            for (int row = 0; row < 46; ++row)
            {
                const int last = table().getNumItems (row) - 1;

                if (last >= k)
                    round[(size_t) row] = form == 0 ? (float) k / (float) last
                                        : form == 1 ? (float) ((double) k / last)
                                                    : (float) k * (1.0f / (float) last);
            }

            rounds.push_back (round);
        }
    }

    // A single second instance is reused across rounds; each round's state is loaded over the
    // previous one.
    PluginAudioProcessor restored;

    for (auto& round : rounds)
    {
        dulox.clearReceived();

        // From a value far away, to the value of the round, as a host does.
        for (int row = 0; row < 46; ++row)
        {
            const float h = round[(size_t) row];

            if (h != unset)
            {
                // Setting the far end first makes the round's value a real change. For example, h
                // = 0.3 is set after 1.0, and h = 0.75 after 0.0.
                param (row).setValue (h < 0.5f ? 1.0f : 0.0f);
                param (row).setValue (h);
            }
        }

        waitForTheInstrument();
        const auto instrument = dulox.editBuffer();

        // Save the project, open it in a new instance.
        MemoryBlock state;
        processor->getStateInformation (state);
        // Only the leading preset image's length of the saved state is handed to the new instance.
        restored.setStateInformation (state.getData(), SysexReader::presetImageSize);

        // The restored instance writes the sound into the edit buffer from
        // its own sender thread: that write is taken before the next round.
        MidiOutputSender::waitUntilAllSent (20000);

        // Waits at most about 5 s for a message the size of a preset image. On a timeout the loop
        // just ends, and the checks below run anyway.
        for (int i = 0; i < 5000; ++i)
        {
            const auto log = dulox.received();

            if (! log.empty() && log.back().getRawDataSize() == SysexReader::presetImageSize)
                break;

            Thread::sleep (1);
        }

        for (int row = 0; row < 46; ++row)
        {
            const float h = round[(size_t) row];

            if (h == unset)
                continue;

            const auto label = table().getParameterName (row) + " at " + String (h, 9);
            const auto text = param (row).getCurrentValueAsText();
            const int w = word (*processor, row);
            const int items = table().getNumItems (row);

            // The current text must be the text of h itself, so the value stored names the same
            // item h does.
            EXPECT_EQ (param (row).getText (h, 1024), text) << label;
            EXPECT_EQ (restored.getParameterText (row), text) << label;
            EXPECT_EQ (word (restored, row), w) << label;

            if (items > 0)
            {
                // The word, turned back into a host value, must give the same text as h.
                EXPECT_EQ (text, table().getTextForHostValue (row, table().convertTo01 (row, (float) w))) << label;
                EXPECT_EQ ((int) instrument.preset[(size_t) structureId (row)], w) << label;

                const double steps = items - 1;

                // Exact-step values must land on their own item. LFOClockDivider has 20 steps, so
                // 9/20 as a float gives about 9.0000002 steps and must give word 9. With 6 steps,
                // 0.3 gives 1.8, which is not near a whole step, so it is not checked here.
                if (std::abs (h * steps - std::round (h * steps)) < 1.0e-4)
                {
                    EXPECT_EQ (w, (int) std::round (h * steps)) << label;
                }
            }
            else if (table().getProperty (row, "MidiCCLSB").toString().isNotEmpty())
            {
                EXPECT_EQ ((int) instrument.preset[(size_t) structureId (row)], w) << label;
            }
        }
    }
}
