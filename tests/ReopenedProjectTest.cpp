// A project opened again the way Qtractor opens one: while it loads the
// plug-in it makes the editor's view and lets it go at once (to learn that
// there is one), before any state is set; only then does it give the saved
// state, and after it the values it kept beside the state. The view asks the
// instrument for its sound, and the instrument's answer comes before or
// after the state.
#include <gtest/gtest.h>
#include "PluginProcessor.h"
#include "DuloxSysex.h"
#include "HostViewHooks.h"
#include "MidiOutputSender.h"
#include "PostedMessages.h"
#include "SimulatedDulox.h"
#include "TestHome.h"

using namespace juce;

namespace
{
    // What the processor tells the host of its sounds (through what the
    // plug-in's format wrapper installs).
    struct ProjectChangeRecord
    {
        static std::vector<bool>& told()
        {
            static std::vector<bool> projectChanged;
            return projectChanged;
        }

        static void record (AudioProcessor&, bool projectChanged)   { told().push_back (projectChanged); }

        ProjectChangeRecord()  { told().clear(); HostViewHooks::install (record); }
        ~ProjectChangeRecord() { HostViewHooks::install (nullptr); told().clear(); }

        static int changesTold()   { return (int) std::count (told().begin(), told().end(), true); }
    };

    struct ReopenedProject : ::testing::Test
    {
        void SetUp() override
        {
            TestHome::wipeConfig();
            OrvoPluginAudioProcessor::setActiveInstanceId (-1);
            dulox = std::make_unique<SimulatedDulox>();
        }

        void TearDown() override
        {
            dulox.reset();
            OrvoPluginAudioProcessor::setActiveInstanceId (-1);
        }

        // A project's plug-in: its state and the values the host kept.
        struct Saved
        {
            MemoryBlock state;
            std::vector<float> values;
        };

        static SysexReader soundOf (const MemoryBlock& state)
        {
            SysexReader sound;
            sound.fillPresetFromMemory (MemoryBlock (state.getData(), (size_t) SysexReader::presetImageSize));
            return sound;
        }

        static Saved save (PluginAudioProcessor& p)
        {
            Saved saved;
            p.getStateInformation (saved.state);

            for (auto* parameter : p.getParameters())
                saved.values.push_back (parameter->getValue());

            return saved;
        }

        void settle()
        {
            ASSERT_TRUE (MidiOutputSender::waitUntilAllSent (30000));
            ASSERT_TRUE (dulox->waitUntilIdle());
            ASSERT_TRUE (PostedMessages::pumpUntilHandled());
        }

        // The sound images the instrument got into its edit buffer.
        std::vector<SysexReader> imagesReceived() const
        {
            std::vector<SysexReader> images;

            for (auto& m : dulox->received())
                if (m.isSysEx() && m.getRawDataSize() == SysexReader::presetImageSize && m.getRawData()[3] == 0x04 && m.getRawData()[4] == 0x05)
                    images.push_back (soundOf (MemoryBlock (m.getRawData(), (size_t) m.getRawDataSize())));

            return images;
        }

        static bool sameWords (const SysexReader& a, const SysexReader& b)
        {
            for (int i = 0; i < SysexReader::numPresetWords; ++i)
                if (i != SysexReader::checksumWord && a.preset[(size_t) i] != b.preset[(size_t) i])
                    return false;

            return true;
        }

        std::unique_ptr<SimulatedDulox> dulox;
    };
}

// The instrument holds the sound the project saved (it was left so), or
// another one, and answers the view's request before Qtractor sets the
// state or after it. A project whose sound the instrument plays is not
// changed by reading it: the host is told of no change, and the instrument
// gets the saved sound once. A sound the instrument answers with after the
// state, other than the saved one, is a change the host hears of; one that
// came before the state is replaced by it. (Here the notice of an answer
// that came before the state is still waiting when the state comes; where
// it was already handed to the host's handler, the VST3 wrapper drops it
// when the host sets the state.)
TEST_F (ReopenedProject, ReadingTheInstrumentsSoundChangesTheProjectOnlyWhenItDiffers)
{
    Saved saved;
    {
        auto user = std::make_unique<PluginAudioProcessor>();
        auto sound = SimulatedDulox::makePreset ("Reopened", 5);
        sound.preset[20] = 1234;
        sound.preset[30] = 7;
        sound.fillMemoryFromPreset();
        user->loadPreset (sound, false);
        saved = save (*user);
        user.reset();
        settle();
    }

    const auto savedSound = soundOf (saved.state);
    auto otherSound = SimulatedDulox::makePreset ("Something Else", 9);
    otherSound.preset[20] = 99;
    otherSound.fillMemoryFromPreset();

    const struct Case { bool instrumentHasTheSavedSound, answersAfterTheState; } cases[] = {
        { true, false }, { true, true }, { false, false }, { false, true },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (String (c.instrumentHasTheSavedSound ? "the instrument plays the saved sound" : "the instrument plays another sound")
                      + (c.answersAfterTheState ? ", answering after the state" : ", answering before the state"));

        const auto instrumentSound = c.instrumentHasTheSavedSound ? savedSound : otherSound;
        dulox->setEditBuffer (instrumentSound);
        dulox->setFault (c.answersAfterTheState ? SimulatedDulox::Fault::silent : SimulatedDulox::Fault::none);
        dulox->clearReceived();
        OrvoPluginAudioProcessor::setActiveInstanceId (-1);

        const ProjectChangeRecord record;
        auto p = std::make_unique<PluginAudioProcessor>();

        // The view made and let go while the plug-in loads.
        {
            std::unique_ptr<AudioProcessorEditor> view (p->createEditor());
        }

        ASSERT_TRUE (MidiOutputSender::waitUntilAllSent (30000));
        ASSERT_TRUE (dulox->waitUntilIdle());

        if (! c.answersAfterTheState)
        {
            ASSERT_TRUE (sameWords (p->copyPanelSound(), instrumentSound)) << "the instrument's answer was not loaded before the state";
        }

        // The host's own thread goes on loading: the state, then its values.
        p->setStateInformation (saved.state.getData(), (int) saved.state.getSize());

        for (size_t i = 0; i < saved.values.size(); ++i)
            p->getParameters()[(int) i]->setValue (saved.values[i]);

        if (c.answersAfterTheState)
        {
            dulox->setFault (SimulatedDulox::Fault::none);
            auto answer = instrumentSound;
            answer.fillMemoryFromPreset();
            dulox->sendRaw (MidiMessage (answer.getImage().getData(), (int) answer.getImage().getSize()));
        }

        settle();

        const bool changeExpected = c.answersAfterTheState && ! c.instrumentHasTheSavedSound;
        EXPECT_EQ (ProjectChangeRecord::changesTold() > 0, changeExpected)
            << ProjectChangeRecord::changesTold() << " changes told in " << ProjectChangeRecord::told().size() << " notices";
        EXPECT_TRUE (sameWords (p->copyPanelSound(), changeExpected ? instrumentSound : savedSound));

        const auto images = imagesReceived();
        ASSERT_EQ (images.size(), 1u) << "the saved sound was not sent once";
        EXPECT_TRUE (sameWords (images[0], savedSound));

        p.reset();
        settle();
    }
}

// Whether a sound the user picks changes the project depends on the sound the
// project holds (the one of the state the host set or took last), not on the
// one the instance plays: a new instance reads the instrument's sound, and the
// host may not have heard of that (Qtractor gives its handler after the view
// has asked the instrument, and a notice that comes before it is lost), so a
// preset of that same sound picked afterwards (a bank slot holding it) is
// still a change the host must hear of. A sound the project holds, picked
// again, is none.
TEST_F (ReopenedProject, APickedSoundChangesTheProjectWhenItDiffersFromTheSoundTheProjectHolds)
{
    auto make = [] (const char* name, int category, uint16 word20)
    {
        auto sound = SimulatedDulox::makePreset (name, category);
        sound.preset[20] = word20;
        sound.fillMemoryFromPreset();
        return sound;
    };

    const auto savedSound = make ("Saved Sound", 5, 1234);
    const auto readSound = make ("Read Sound", 7, 321);
    const auto otherSound = make ("Other Sound", 9, 99);

    Saved saved;
    {
        auto user = std::make_unique<PluginAudioProcessor>();
        user->loadPreset (savedSound, false);
        saved = save (*user);
        user.reset();
        settle();
    }

    enum class Pick { theReadSound, theSavedSound, another };

    const struct Row
    {
        const char* what;
        bool reopened;          // the project's state set, else a new instance that reads the instrument
        bool hostTakesState;    // the host takes the state after the instrument's sound was read
        Pick pick;
        bool changeExpected;
    } rows[] = {
        { "new instance: a bank slot holding the sound read from the instrument", false, false, Pick::theReadSound, true },
        { "new instance: another sound",                                           false, false, Pick::another,      true },
        { "new instance, saved since: the sound read from the instrument again",   false, true,  Pick::theReadSound, false },
        { "reopened: the saved sound again",                                       true,  false, Pick::theSavedSound, false },
        { "reopened: another sound",                                               true,  false, Pick::another,      true },
    };

    for (auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        dulox->setEditBuffer (row.reopened ? savedSound : readSound);
        dulox->setFault (SimulatedDulox::Fault::none);
        dulox->clearReceived();
        OrvoPluginAudioProcessor::setActiveInstanceId (-1);

        const ProjectChangeRecord record;
        auto p = std::make_unique<PluginAudioProcessor>();

        if (row.reopened)
        {
            p->setStateInformation (saved.state.getData(), (int) saved.state.getSize());

            // The instrument answers with the sound it was given.
            dulox->sendRaw (MidiMessage (savedSound.getImage().getData(), (int) savedSound.getImage().getSize()));
        }
        else
        {
            // The view asks the instrument for its sound.
            std::unique_ptr<AudioProcessorEditor> view (p->createEditor());
        }

        settle();
        ASSERT_TRUE (sameWords (p->copyPanelSound(), row.reopened ? savedSound : readSound));

        if (row.hostTakesState)
        {
            MemoryBlock state;
            p->getStateInformation (state);
        }

        ProjectChangeRecord::told().clear();
        p->loadPreset (row.pick == Pick::theReadSound ? readSound : row.pick == Pick::theSavedSound ? savedSound : otherSound, false);
        settle();

        EXPECT_EQ (ProjectChangeRecord::changesTold() > 0, row.changeExpected)
            << ProjectChangeRecord::changesTold() << " changes told in " << ProjectChangeRecord::told().size() << " notices";

        p.reset();
        settle();
    }
}
