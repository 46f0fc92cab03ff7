// What a host holds of the plug-in's parameters after the plug-in took a
// sound on its own: hosts keep the edit controller's value of every
// parameter, save it beside the state and, in some hosts, set it again after
// the state when the project is opened. Loaded through the plug-in's VST3
// interfaces by a host of the test's own (Vst3ProjectHost).
#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include "DataPaths.h"
#include "SysexReader.h"
#include "TestHome.h"
#include "Vst3ProjectHost.h"

using namespace juce;

namespace
{
    using Values = Vst3ProjectHost::Values;
    const auto freshHomeWithDirectAccess = Vst3ProjectHost::freshHomeWithDirectAccess;
    const auto soundOf = Vst3ProjectHost::soundOf;
    const auto sameValues = Vst3ProjectHost::sameValues;

    Values hostValues (Vst3ProjectHost::Instance& instance, const std::vector<uint32>& ids)
    {
        Values values;

        for (auto id : ids)
            values[id] = instance.hostValue (id);

        return values;
    }
}

// A project whose sound the host restored: the host's values follow the
// sound whether or not the host passes the state on to the controller
// itself, so a project saved from it reopens with the same sound. The host
// gave the state: it is not told that its project changed, and hears of no
// edit.
TEST (HostViewOfSound, ARestoredSoundIsWhatTheHostSavesBesideTheState)
{
    freshHomeWithDirectAccess();
    Vst3ProjectHost host (DULOX_VI_BUNDLE);
    ASSERT_TRUE (host.isLoaded()) << host.error;

    // A sound of the user's, made with the host's own knobs: a 14-bit word,
    // list items, a switch.
    MemoryBlock sound;
    Values soundValues;
    {
        auto first = host.create (true);
        ASSERT_NE (first, nullptr);
        first->setHostValue (16, 4095.0 / 16383.0);
        first->setHostValue (27, 1.0);
        first->setHostValue (34, 1.0);
        first->setHostValue (10, 1.0);
        sound = first->state();
        soundValues = hostValues (*first, first->automatableIds());
    }

    for (const bool controllerToo : { false, true })
    {
        SCOPED_TRACE (controllerToo ? "the host passes the state to the controller" : "the host gives the state to the component alone");

        auto second = host.create (true);
        ASSERT_NE (second, nullptr);
        const auto ids = second->automatableIds();
        ASSERT_GE (ids.size(), 46u);
        ASSERT_FALSE (sameValues (hostValues (*second, ids), soundValues)) << "the sound is the fresh one";
        second->forgetTold();

        second->restore (sound, controllerToo);
        EXPECT_TRUE (Vst3ProjectHost::Instance::waitFor ([&] { return sameValues (hostValues (*second, ids), soundValues); }))
            << "the host's values stay those of the sound before";

        const auto told = second->told();
        EXPECT_EQ (told.dirtyMarks, 0);
        EXPECT_TRUE (told.edits.empty());
        EXPECT_EQ (told.gesturesBegun + told.gesturesEnded, 0);

        const auto project = second->save();
        second.reset();

        auto third = host.create (true);
        ASSERT_NE (third, nullptr);
        third->reopen (project, controllerToo);
        EXPECT_EQ (soundOf (third->state()), soundOf (sound)) << "the project reopened with another sound";
        EXPECT_TRUE (sameValues (hostValues (*third, ids), soundValues));
    }
}

namespace
{
    struct Sound
    {
        MemoryBlock state;
        Values values;
    };

    // A sound of the user's, made with the host's own knobs.
    Sound makeSound (Vst3ProjectHost& host, const std::vector<std::pair<uint32, double>>& settings)
    {
        auto instance = host.create (true);

        if (instance == nullptr)
            return {};

        for (auto& [id, value] : settings)
            instance->setHostValue (id, value);

        return { instance->state(), hostValues (*instance, instance->automatableIds()) };
    }

    // The words in which two states' sounds differ, as (word, first, second).
    String differingWords (const MemoryBlock& first, const MemoryBlock& second)
    {
        SysexReader a, b;
        a.fillPresetFromMemory (soundOf (first));
        b.fillPresetFromMemory (soundOf (second));
        String text;

        for (size_t i = 0; i < (size_t) SysexReader::numPresetWords; ++i)
            if (a.preset[i] != b.preset[i])
                text << "(" << (int) i << ", " << (int) a.preset[i] << ", " << (int) b.preset[i] << ") ";

        return text.isEmpty() ? String ("none") : text;
    }

    // What a host keeps of a value that stores six significant digits.
    double sixDigits (double value)
    {
        return String::formatted ("%.6g", value).getDoubleValue();
    }
}

// A host that reads every value when it hears of new ones and hands each that
// changed to the plug-in with its next process call, while another sound
// loads before that call: the values it gives back are the earlier sound's,
// and the plug-in stays on the last sound, also in what the host saves.
// Later on, the host's automation may move a value back to the earlier
// sound's: that is a change.
TEST (HostViewOfSound, AnEarlierSoundsValuesGivenBackLeaveTheLastSound)
{
    freshHomeWithDirectAccess();
    Vst3ProjectHost host (DULOX_VI_BUNDLE);
    ASSERT_TRUE (host.isLoaded()) << host.error;

    // Cutoff (14 bits), attack, clock divider (items), Glide (switch),
    // waveform, velocity sensitivity (7 bits).
    const auto a = makeSound (host, { { 16, 4095.0 / 16383.0 }, { 0, 112.0 / 16383.0 }, { 27, 1.0 }, { 34, 1.0 }, { 10, 1.0 }, { 20, 12287.0 / 16383.0 } });
    const auto b = makeSound (host, { { 16, 12000.0 / 16383.0 }, { 0, 13.0 / 16383.0 }, { 27, 0.25 }, { 34, 0.0 }, { 10, 0.0 }, { 20, 1638.0 / 16383.0 } });
    ASSERT_NE (soundOf (a.state), soundOf (b.state));

    for (const bool toldOfTheNextFirst : { false, true })
    {
        SCOPED_TRACE (toldOfTheNextFirst ? "the host's view took the next sound before the call" : "the call comes before the host's view takes the next sound");

        auto instance = host.create (true);
        ASSERT_NE (instance, nullptr);
        const auto ids = instance->automatableIds();
        instance->play();

        instance->restore (a.state, false);
        ASSERT_TRUE (Vst3ProjectHost::Instance::waitFor ([&] { return sameValues (hostValues (*instance, ids), a.values); }));
        instance->readValuesIntoNextBlock();

        instance->restore (b.state, false);

        if (toldOfTheNextFirst)
        {
            ASSERT_TRUE (Vst3ProjectHost::Instance::waitFor ([&] { return sameValues (hostValues (*instance, ids), b.values); }));
        }

        instance->play();
        instance->play();

        EXPECT_EQ (soundOf (instance->state()), soundOf (b.state))
            << "the earlier sound's values were taken; words (word, now, last sound's): " << differingWords (instance->state(), b.state);
        EXPECT_TRUE (Vst3ProjectHost::Instance::waitFor ([&] { return sameValues (hostValues (*instance, ids), b.values); }))
            << "the host's view is not the last sound";
        EXPECT_EQ (soundOf (instance->save().state), soundOf (b.state));

        // Later on, the host's automation sets the cutoff and Glide to what
        // the earlier sound had.
        for (int i = 0; i < 4; ++i)
            instance->play();

        instance->changeWithNextBlock (16, 4095.0 / 16383.0);
        instance->changeWithNextBlock (34, 1.0);
        instance->play();

        const auto moved = makeSound (host, { { 16, 4095.0 / 16383.0 }, { 0, 13.0 / 16383.0 }, { 27, 0.25 }, { 34, 1.0 }, { 10, 0.0 }, { 20, 1638.0 / 16383.0 } });
        EXPECT_EQ (soundOf (instance->state()), soundOf (moved.state))
            << "the host's automation did not move the sound: " << differingWords (instance->state(), moved.state);
    }
}

// A host whose engine is stopped makes no process call at all. After sounds
// A and B, the user sets values from the host's view: a value A had, another,
// A's again, and a value moved away from B's own and back. Each is the
// sound's at once, and the project the host saves holds the last.
TEST (HostViewOfSound, ValuesSetWithTheEngineStoppedAreTheSounds)
{
    freshHomeWithDirectAccess();
    Vst3ProjectHost host (DULOX_VI_BUNDLE);
    ASSERT_TRUE (host.isLoaded()) << host.error;

    // Cutoff (14 bits, word 34) and Glide (a switch, word 55).
    const auto a = makeSound (host, { { 16, 4095.0 / 16383.0 }, { 34, 1.0 } });
    const auto b = makeSound (host, { { 16, 12000.0 / 16383.0 }, { 34, 0.0 } });

    auto instance = host.create (true);
    ASSERT_NE (instance, nullptr);
    const auto ids = instance->automatableIds();

    for (auto* sound : { &a, &b })
    {
        instance->restore (sound->state, false);
        ASSERT_TRUE (Vst3ProjectHost::Instance::waitFor ([&] { return sameValues (hostValues (*instance, ids), sound->values); }));
    }

    auto wordOf = [] (const MemoryBlock& state, int word)
    {
        SysexReader sound;
        sound.fillPresetFromMemory (soundOf (state));
        return (int) sound.preset[(size_t) word];
    };

    const struct { uint32 id; int word, value; } steps[] = {
        { 16, 34, 4095 },   // A's
        { 16, 34, 8000 },
        { 16, 34, 4095 },   // A's again
        { 34, 55, 1 },      // A's
        { 16, 34, 6000 },
        { 16, 34, 12000 },  // B's own
        { 34, 55, 0 },      // B's own
    };

    for (auto& step : steps)
    {
        SCOPED_TRACE ("word " + String (step.word) + " to " + String (step.value));
        const auto value = step.word == 55 ? (double) step.value : step.value / 16383.0;
        instance->setHostValue (step.id, value);
        EXPECT_EQ (wordOf (instance->state(), step.word), step.value);
    }

    const auto saved = instance->save().state;
    EXPECT_EQ (wordOf (saved, 34), 12000);
    EXPECT_EQ (wordOf (saved, 55), 0);
}

// A host that keeps each value to six significant digits and sets them all
// after the state, when its project is opened again, and when a preset of
// its own (the state and the values) is loaded into a live instance: the
// sound comes back word for word, also the words whose kept value is a hair
// below theirs, and saved and opened once more it is still the same.
TEST (HostViewOfSound, SixDigitValuesBringTheSoundBackWordForWord)
{
    freshHomeWithDirectAccess();
    Vst3ProjectHost host (DULOX_VI_BUNDLE);
    ASSERT_TRUE (host.isLoaded()) << host.error;

    // Parameter id, word: six digits of each word's value truncate to the
    // word below.
    const struct { uint32 id; int word; } words[] = {
        { 2, 112 }, { 3, 13 }, { 4, 42 }, { 5, 71 }, { 9, 59 }, { 16, 6 }, { 0, 8 }, { 1, 16311 },
        { 6, 35 }, { 7, 8181 }, { 12, 15 }, { 13, 7 }, { 26, 52 }, { 38, 68 }, { 20, 33 }, { 42, 26 },
    };

    std::vector<std::pair<uint32, double>> settings;

    for (auto& w : words)
    {
        settings.emplace_back (w.id, (double) w.word / 16383.0);
        ASSERT_LT ((int) ((float) sixDigits ((double) w.word / 16383.0) * 16383.0f), w.word) << "no case: " << w.word;
    }

    settings.emplace_back (27, 9.0 / 20.0);
    settings.emplace_back (22, 0.5);
    const auto sound = makeSound (host, settings);

    auto keptToSixDigits = [] (Vst3ProjectHost::Project project)
    {
        for (auto& [id, value] : project.values)
            value = sixDigits (value);

        return project;
    };

    for (const bool controllerToo : { false, true })
    {
        SCOPED_TRACE (controllerToo ? "the host passes the state to the controller" : "the host gives the state to the component alone");

        // Saved, opened again, saved and opened once more.
        auto project = keptToSixDigits ({ sound.state, sound.values });

        for (int opening = 1; opening <= 2; ++opening)
        {
            auto instance = host.create (true);
            ASSERT_NE (instance, nullptr);
            instance->reopen (project, controllerToo);
            instance->play();
            EXPECT_EQ (soundOf (instance->state()), soundOf (sound.state))
                << "opening " << opening << ", words (word, now, saved): " << differingWords (instance->state(), sound.state);
            project = keptToSixDigits (instance->save());
        }

        // The host's preset, loaded into an instance that plays another sound.
        auto live = host.create (true);
        ASSERT_NE (live, nullptr);
        live->setHostValue (16, 0.3);
        live->setHostValue (34, 1.0);
        live->play();
        live->reopen (project, controllerToo);
        live->play();
        EXPECT_EQ (soundOf (live->state()), soundOf (sound.state))
            << "the preset, words (word, now, saved): " << differingWords (live->state(), sound.state);
    }
}
