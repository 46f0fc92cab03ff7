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
    void freshHomeWithDirectAccess()
    {
        TestHome::wipeConfig();
        auto prefs = DataPaths::openPreferences ("Dulox Editor", "Dulox");
        prefs->setValue ("pluginMIDIPort", "directAccess");
        prefs->save();
    }

    // The sound of a saved state: its preset image.
    MemoryBlock soundOf (const MemoryBlock& state)
    {
        return { state.getData(), jmin (state.getSize(), (size_t) SysexReader::presetImageSize) };
    }

    using Values = std::map<uint32, double>;

    Values hostValues (Vst3ProjectHost::Instance& instance, const std::vector<uint32>& ids)
    {
        Values values;

        for (auto id : ids)
            values[id] = instance.hostValue (id);

        return values;
    }

    bool sameValues (const Values& a, const Values& b)
    {
        for (auto& [id, value] : a)
            if (b.count (id) == 0 || std::abs (b.at (id) - value) > 1.0e-6)
                return false;

        return a.size() == b.size();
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
