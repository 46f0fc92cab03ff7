// What a host gives back of the values the processor told it: the values of
// a sound the instrument sent, read by the host when it is told and handed
// over with its next process call, and the values a host keeps to six
// significant digits and sets again after a project or a preset of its own.
#include <gtest/gtest.h>
#include "HostViewHooks.h"
#include "MidiOutputSender.h"
#include "PluginProcessor.h"
#include "SimulatedDulox.h"
#include "TestHome.h"
#include <map>
#include <mutex>
#include <thread>

using namespace juce;

namespace
{
    // A host as Ardour 7 is with the plug-ins' VST3 wrapper. After a sound
    // loads, the wrapper copies every parameter's value into the host's view
    // on the message thread (HostViewHooks) and tells the host
    // kParamValuesChanged; the host then reads every value and queues each
    // that changed since its last read as a parameter change for its next
    // process call. The wrapper marks the call (HostValueTells::ProcessCall)
    // and applies the queue at its start, on the audio thread, setting each
    // parameter whose value differs (setValueAndNotifyIfChanged), then
    // processes the block. A value the host sets from its own view goes to
    // the edit controller, which sets the parameter at once on the host's
    // thread while the transport is stopped, also with no process call at
    // all (the engine stopped).
    struct QueueingHost
    {
        explicit QueueingHost (PluginAudioProcessor& p) : processor (p)
        {
            for (auto* parameter : processor.getParameters())
                lastRead.push_back (parameter->getValue());

            current() = this;
            HostViewHooks::install (&QueueingHost::soundLoaded);
        }

        ~QueueingHost()
        {
            HostViewHooks::install (nullptr);
            current() = nullptr;
        }

        static QueueingHost*& current()
        {
            static QueueingHost* host = nullptr;
            return host;
        }

        static void soundLoaded (AudioProcessor& p, bool projectChanged)
        {
            auto* host = current();

            if (host == nullptr || &host->processor != &p)
                return;

            std::vector<float> copy;

            for (auto* parameter : p.getParameters())
                copy.push_back (parameter->getValue());

            const std::lock_guard l (host->lock);
            host->view = copy;
            ++host->copies;

            if (! projectChanged)
                return;

            // restartComponent (kParamValuesChanged): the host reads.
            for (size_t i = 0; i < copy.size(); ++i)
            {
                if (copy[i] != host->lastRead[i])
                {
                    host->lastRead[i] = copy[i];
                    host->queue[(int) i] = copy[i];
                }
            }
        }

        // A change of the host's own (automation) for the next call.
        void automate (int index, float value)
        {
            const std::lock_guard l (lock);
            queue[index] = value;
        }

        // A value set from the host's own view, on its own thread (not the
        // plug-in's message thread), outside any process call.
        void setFromView (int index, float value)
        {
            std::thread ([&]
            {
                auto* parameter = processor.getParameters()[index];

                if (parameter->getValue() != value)
                    parameter->setValueNotifyingHost (value);
            }).join();
        }

        // One process call, on an audio thread of its own.
        void process()
        {
            std::thread audio ([this]
            {
                const HostValueTells::ProcessCall call (HostValueTells::of (processor));
                std::map<int, float> changes;

                {
                    const std::lock_guard l (lock);
                    changes.swap (queue);
                }

                for (auto& [index, value] : changes)
                {
                    auto* parameter = processor.getParameters()[index];

                    if (parameter->getValue() != value)
                        parameter->setValueNotifyingHost (value);
                }

                AudioBuffer<float> buffer (2, 256);
                buffer.clear();
                MidiBuffer midi;
                processor.processBlock (buffer, midi);
            });

            audio.join();
        }

        int copiesMade()
        {
            const std::lock_guard l (lock);
            return copies;
        }

        std::vector<float> hostView()
        {
            const std::lock_guard l (lock);
            return view;
        }

        PluginAudioProcessor& processor;
        std::mutex lock;
        std::vector<float> view, lastRead;
        std::map<int, float> queue;
        int copies = 0;
    };

    struct HostValuesGivenBack : ::testing::Test
    {
        void SetUp() override
        {
            TestHome::wipeConfig();
            HostInfo::setOverride ({}, {});
            OrvoPluginAudioProcessor::setActiveInstanceId (-1);
            processor = std::make_unique<PluginAudioProcessor>();
            ASSERT_TRUE (processor->isMidiOutputOpen());
            ASSERT_TRUE (settle());
            dulox.clearReceived();
        }

        void TearDown() override { processor.reset(); }

        OrvoParametersManager& table() { return processor->parametersManager; }
        int row (const char* name) { return table().getParameterIDFromName (name); }
        int structureId (int r) { return table().getProperty (r, "StructureID").toString().getIntValue(); }

        // Pumps the message loop until done() holds or the time is up.
        static bool pumpUntil (std::function<bool()> done, int timeoutMs = 20000)
        {
            const auto deadline = Time::getMillisecondCounter() + (uint32) timeoutMs;

            while (! done())
            {
                if (Time::getMillisecondCounter() > deadline)
                    return false;

                MessageManager::getInstance()->runDispatchLoopUntil (5);
            }

            return true;
        }

        // Everything sent so far has reached the instrument and been taken.
        bool settle()
        {
            MidiOutputSender::waitUntilAllSent (20000);
            return dulox.waitUntilIdle();
        }

        std::vector<MidiMessage> controllersReceived()
        {
            std::vector<MidiMessage> found;

            for (auto& m : dulox.received())
                if (m.isController())
                    found.push_back (m);

            return found;
        }

        // The instrument sends a sound of its own (an edit-buffer dump);
        // returns once the processor has loaded it.
        bool instrumentSends (const SysexReader& sound)
        {
            dulox.setEditBuffer (sound);
            auto image = sound;
            image.fillMemoryFromPreset();
            dulox.sendRaw (MidiMessage (image.getImage().getData(), (int) image.getImage().getSize()));
            const auto name = sound.getPresetName();
            return pumpUntilLoaded (name);
        }

        bool pumpUntilLoaded (const String& name)
        {
            // The load itself, on the instrument's thread; no message is
            // pumped, so the host has not been told of it yet.
            for (int i = 0; i < 20000; ++i)
            {
                if (processor->copyPanelSound().getPresetName() == name)
                    return true;

                Thread::sleep (1);
            }

            return false;
        }

        // The host sets again every value it kept that is not the
        // processor's, on its own thread or from a process call (a thread
        // of its own here).
        void setAgain (const std::vector<float>& kept, bool onAudioThread)
        {
            auto set = [&]
            {
                const HostValueTells::ProcessCall call (onAudioThread ? HostValueTells::of (*processor) : nullptr);

                for (size_t i = 0; i < kept.size(); ++i)
                    if (processor->getParameters()[(int) i]->getValue() != kept[i])
                        processor->getParameters()[(int) i]->setValueNotifyingHost (kept[i]);
            };

            if (onAudioThread)
                std::thread (set).join();
            else
                set();
        }

        std::vector<uint16> wordsOf (const SysexReader& sound)
        {
            std::vector<uint16> words;

            for (int r = 0; r < table().getNumParameters(); ++r)
                words.push_back (sound.preset[(size_t) structureId (r)]);

            return words;
        }

        SimulatedDulox dulox;
        std::unique_ptr<PluginAudioProcessor> processor;
    };

    // Two sounds apart in 14-bit and 7-bit words, items and switches.
    SysexReader soundNamed (const String& name, bool first)
    {
        auto sound = SimulatedDulox::makePreset (name);
        const struct { int word, a, b; } words[] = {
            { 34, 4095, 12000 },  // FilterCutoffFreq
            { 18, 112, 13 },      // VolumeEGAttack
            { 26, 16383, 59 },    // VCO1Level
            { 38, 100, 20 },      // FilterVelocitySens (7-bit)
            { 45, 20, 3 },        // LFOClockDivider
            { 55, 1, 0 },         // Glide
            { 28, 1, 0 },         // VCO1Waveform
            { 40, 2, 1 },         // TriggerMode
        };

        for (auto& w : words)
            sound.preset[(size_t) w.word] = (uint16) (first ? w.a : w.b);

        sound.fillMemoryFromPreset();
        return sound;
    }
}

// The instrument sends sound after sound while the host reads and queues
// what it is told of each: whatever the order of the loads, the host's reads
// and its process calls, no controller carries an earlier sound, and the
// processor, the instrument and the state end on the last sound loaded. The
// host's own automation and the user's edits still reach the instrument, also
// to a value an earlier sound had.
TEST_F (HostValuesGivenBack, AHostsQueueOfAnEarlierSoundNeverReachesTheInstrument)
{
    QueueingHost host (*processor);

    // Each step: the instrument sends the next sound; then the host is told
    // of it (the message loop runs) or not yet; then so many process calls.
    const struct { bool hostToldFirst; int processCalls; } steps[] = {
        { true, 0 }, { false, 1 }, { true, 1 }, { false, 1 }, { false, 0 }, { false, 2 },
        { true, 0 }, { true, 0 }, { false, 1 }, { true, 2 }, { false, 1 }, { true, 1 },
    };

    int n = 0;
    SysexReader last;

    for (auto& step : steps)
    {
        ++n;
        last = soundNamed ("Sound " + String (n), n % 2 == 1);
        const auto copiesBefore = host.copiesMade();
        ASSERT_TRUE (instrumentSends (last)) << "step " << n;

        if (step.hostToldFirst)
            ASSERT_TRUE (pumpUntil ([&] { return host.copiesMade() > copiesBefore; })) << "step " << n;

        for (int i = 0; i < step.processCalls; ++i)
            host.process();

        EXPECT_EQ (wordsOf (processor->copyPanelSound()), wordsOf (last)) << "step " << n << ": the processor left the sound";
    }

    // The host is told of the last sound, and plays on.
    ASSERT_TRUE (pumpUntil ([&] { return host.copiesMade() > 0 && host.hostView() == [&]
    {
        std::vector<float> values;
        for (auto* parameter : processor->getParameters())
            values.push_back (parameter->getValue());
        return values;
    }(); }));

    for (int i = 0; i < 4; ++i)
        host.process();

    ASSERT_TRUE (settle());
    EXPECT_TRUE (controllersReceived().empty()) << controllersReceived().size() << " controllers, the first "
                                                << (controllersReceived().empty() ? String() : controllersReceived().front().getDescription());
    EXPECT_EQ (wordsOf (dulox.editBuffer()), wordsOf (last)) << "the instrument left the last sound";
    EXPECT_EQ (wordsOf (processor->copyPanelSound()), wordsOf (last));

    MemoryBlock state;
    processor->getStateInformation (state);
    SysexReader saved;
    saved.fillPresetFromMemory (MemoryBlock (state.getData(), (size_t) SysexReader::presetImageSize));
    EXPECT_EQ (saved.getPresetName(), last.getPresetName());
    EXPECT_EQ (wordsOf (saved), wordsOf (last)) << "the state saved another sound";

    // The last sound is sound 12 (the second kind). The host's automation
    // moves the cutoff to the first kind's value, and the user turns Glide
    // on, as the first kind had it: both reach the instrument.
    const int cutoff = row ("FilterCutoffFreq"), glide = row ("Glide");
    host.automate (cutoff, 4095.0f / 16383.0f);
    host.process();
    processor->setParameterNotifyingHost (glide, 1.0f);

    ASSERT_TRUE (settle());
    EXPECT_EQ (dulox.editBuffer().preset[34], 4095);
    EXPECT_EQ (dulox.editBuffer().preset[55], 1);
    EXPECT_EQ (controllersReceived().size(), 3u);
}

// What the host sets, after the instrument sent sounds A and B and the host
// was told of each, reaches the instrument and the sound: a value A had,
// another, A's again, and a value moved away from B's own and back. With the
// engine stopped the host makes no process call at all and sets the values
// from its view; with it running they go with its process calls, once the
// calls that could still hand A's values back have passed. Then B comes
// again (as the same sound does when a state or a preset holds it): a value
// moved away and back to B's own right after it, within the calls that
// could hand back what the host was told, reaches the instrument too.
TEST_F (HostValuesGivenBack, WhatTheHostSetsReachesTheInstrumentWithOrWithoutProcessCalls)
{
    QueueingHost host (*processor);
    const int cutoff = row ("FilterCutoffFreq"), glide = row ("Glide");

    // The instrument sends a sound and the host is told of it.
    auto hostToldOf = [&] (const SysexReader& sound)
    {
        const auto copiesBefore = host.copiesMade();
        return instrumentSends (sound) && pumpUntil ([&] { return host.copiesMade() > copiesBefore; });
    };

    for (const bool engineRuns : { false, true })
    {
        SCOPED_TRACE (engineRuns ? "with process calls" : "the engine stopped");

        auto set = [&] (int index, float value, int word, int expected)
        {
            SCOPED_TRACE ("word " + String (word) + " to " + String (expected));
            dulox.clearReceived();

            if (engineRuns)
            {
                host.automate (index, value);
                host.process();
            }
            else
            {
                host.setFromView (index, value);
            }

            ASSERT_TRUE (settle());
            EXPECT_EQ (processor->copyPanelSound().preset[(size_t) word], expected);
            EXPECT_EQ (dulox.editBuffer().preset[(size_t) word], expected);
            EXPECT_FALSE (controllersReceived().empty()) << "nothing reached the instrument";
        };

        auto setCutoff = [&] (int word)
        {
            const auto value = (float) word / 16383.0f;
            ASSERT_EQ ((int) (value * 16383.0f), word) << "no case";
            set (cutoff, value, 34, word);
        };

        ASSERT_TRUE (hostToldOf (soundNamed ("A " + String ((int) engineRuns), true)));
        ASSERT_TRUE (hostToldOf (soundNamed ("B " + String ((int) engineRuns), false)));

        if (engineRuns)
            for (int i = 0; i < 4; ++i)
                host.process();

        setCutoff (4095);          // A's
        setCutoff (8000);
        setCutoff (4095);          // A's again
        set (glide, 1.0f, 55, 1);  // A's
        setCutoff (6000);
        setCutoff (12000);         // B's own
        set (glide, 0.0f, 55, 0);  // B's own

        ASSERT_TRUE (hostToldOf (soundNamed ("B again " + String ((int) engineRuns), false)));
        setCutoff (6000);
        setCutoff (12000);         // B's own, also what the host was told of B before
    }
}

// The user's edit made right after a sound loaded, before the host was told
// of it, is the user's: it reaches the instrument.
TEST_F (HostValuesGivenBack, AnEditRightAfterALoadReachesTheInstrument)
{
    QueueingHost host (*processor);
    ASSERT_TRUE (instrumentSends (soundNamed ("First", true)));
    ASSERT_TRUE (pumpUntil ([&] { return host.copiesMade() > 0; }));
    ASSERT_TRUE (instrumentSends (soundNamed ("Second", false)));

    processor->setParameterNotifyingHost (row ("Glide"), 1.0f);
    ASSERT_TRUE (settle());
    EXPECT_EQ (dulox.editBuffer().preset[55], 1);
}

// A host that keeps each value to six significant digits and sets them all
// again: after its project reopened (the state, then the values), and after
// a preset of its own loaded (the same on a live instance). Words that such a
// value truncates one lower come back as they were, and nothing is sent
// beyond the sound's own image; a value that is not the sound's own still
// truncates.
TEST_F (HostValuesGivenBack, SixDigitValuesOfTheSoundGiveItsWordsAndSendNothing)
{
    // Word index, word: each of these, kept to six digits, truncates to the
    // word below.
    const struct { int word, value; } words[] = {
        { 20, 112 }, { 21, 13 }, { 22, 42 }, { 23, 71 }, { 27, 59 }, { 34, 6 },
        { 18, 8 }, { 19, 16311 }, { 24, 35 }, { 25, 8181 }, { 30, 15 }, { 31, 7 },
        { 44, 52 }, { 75, 68 }, { 38, 33 }, { 77, 26 },
    };

    auto sound = SimulatedDulox::makePreset ("Six Digits");

    for (auto& w : words)
        sound.preset[(size_t) w.word] = (uint16) w.value;

    sound.preset[45] = 9;   // LFOClockDivider, 9/20
    sound.preset[40] = 1;   // TriggerMode, 1/2
    sound.fillMemoryFromPreset();

    for (auto& w : words)
    {
        const auto kept = String::formatted ("%.6g", (double) w.value / 16383.0).getDoubleValue();
        ASSERT_LT ((int) ((float) kept * 16383.0f), w.value) << "word " << w.word << " is no case";
    }

    MemoryBlock state;
    processor->loadPreset (sound, false);
    processor->getStateInformation (state);
    ASSERT_TRUE (instrumentSends (soundNamed ("Before", false)));

    // What the host keeps of every value.
    auto keptValues = [&]
    {
        std::vector<float> kept;

        for (auto* parameter : processor->getParameters())
            kept.push_back ((float) String::formatted ("%.6g", (double) parameter->getValue()).getDoubleValue());

        return kept;
    };

    for (const bool onAudioThread : { false, true })
    {
        SCOPED_TRACE (onAudioThread ? "set with a process call" : "set on the host's own thread");

        // The project reopened: the state, then the values it kept.
        dulox.clearReceived();
        processor->setStateInformation (state.getData(), (int) state.getSize());
        const auto kept = keptValues();
        setAgain (kept, onAudioThread);

        ASSERT_TRUE (settle());
        EXPECT_EQ (wordsOf (processor->copyPanelSound()), wordsOf (sound));
        EXPECT_EQ (wordsOf (dulox.editBuffer()), wordsOf (sound));
        EXPECT_TRUE (controllersReceived().empty()) << controllersReceived().size() << " controllers";

        // A preset of the host's: the instance has another sound meanwhile.
        ASSERT_TRUE (instrumentSends (soundNamed ("Meanwhile", true)));
        ASSERT_TRUE (settle());
        dulox.clearReceived();
        processor->setStateInformation (state.getData(), (int) state.getSize());
        setAgain (kept, onAudioThread);

        ASSERT_TRUE (settle());
        EXPECT_EQ (wordsOf (processor->copyPanelSound()), wordsOf (sound));
        EXPECT_EQ (wordsOf (dulox.editBuffer()), wordsOf (sound));
        EXPECT_TRUE (controllersReceived().empty()) << controllersReceived().size() << " controllers";
    }

    // Another value than the sound's own truncates as always: half of the
    // range is word 8191, sent as 63 and 127.
    dulox.clearReceived();
    processor->getParameters()[row ("VolumeEGSustain")]->setValueNotifyingHost (0.5f);
    ASSERT_TRUE (settle());
    EXPECT_EQ (processor->copyPanelSound().preset[20], 8191);
    ASSERT_EQ (controllersReceived().size(), 2u);
    EXPECT_EQ (controllersReceived()[0].getControllerValue(), 63);
    EXPECT_EQ (controllersReceived()[1].getControllerValue(), 127);
}

// Qtractor keeps a VST3 parameter of more than two steps as a whole number of
// its 0..1 value: qtractorVst3Plugin.cpp makes such a parameter an integer one
// (Param::isInteger: stepCount > 1) over 0..1, and qtractorObserver.h's
// qtractorSubject::safeValue truncates an integer value, so every item but
// the last is kept as 0. It saves what it keeps beside the state and sets it
// all after the state when its project reopens or a preset of its own loads.
// The sound's items come back as they were and nothing is sent. From it, 1
// still moves to the last item and 0 from the last item to the first; from
// another host, 0 is the first item.
TEST_F (HostValuesGivenBack, QtractorsWholeListValuesGiveTheSoundsItems)
{
    // Word index, parameter, item: each item between the first and the last.
    const struct { int word; const char* name; int item; } items[] = {
        { 45, "LFOClockDivider", 10 },
        { 53, "BendUpAmount", 1 },
        { 54, "BendDownAmount", 6 },
        { 40, "TriggerMode", 1 },
        { 43, "LfoShape", 4 },
    };

    auto sound = SimulatedDulox::makePreset ("Whole Items");

    for (auto& i : items)
        sound.preset[(size_t) i.word] = (uint16) i.item;

    sound.fillMemoryFromPreset();

    MemoryBlock state;
    processor->loadPreset (sound, false);
    processor->getStateInformation (state);

    // Moves to an item: from another host, and from Qtractor.
    struct Move { const char* name; float value; int word, item; };

    auto move = [&] (const Move& m)
    {
        SCOPED_TRACE (String (m.name) + " to " + String (m.value));
        dulox.clearReceived();
        processor->getParameters()[row (m.name)]->setValueNotifyingHost (m.value);
        ASSERT_TRUE (settle());
        EXPECT_EQ (processor->copyPanelSound().preset[(size_t) m.word], m.item);
        EXPECT_EQ (dulox.editBuffer().preset[(size_t) m.word], m.item);
        EXPECT_FALSE (controllersReceived().empty());
    };

    {
        SCOPED_TRACE ("another host");
        processor->setStateInformation (state.getData(), (int) state.getSize());
        ASSERT_TRUE (settle());
        move ({ "LFOClockDivider", 0.0f, 45, 0 });
    }

    // An instance in Qtractor.
    struct PosingAsQtractor
    {
        PosingAsQtractor()  { HostInfo::setOverride (HostInfo::Host::other, String ("/usr/local/bin/qtractor")); }
        ~PosingAsQtractor() { HostInfo::setOverride ({}, {}); }
    };

    processor.reset();
    PosingAsQtractor posing;
    processor = std::make_unique<PluginAudioProcessor>();
    ASSERT_TRUE (settle());
    ASSERT_TRUE (instrumentSends (soundNamed ("Before", false)));

    // What Qtractor keeps of every value: a whole number for more than two
    // items (one less in its steps), six digits for the rest.
    auto keptValues = [&]
    {
        std::vector<float> kept;

        for (int r = 0; r < table().getNumParameters(); ++r)
        {
            const auto value = processor->getParameters()[r]->getValue();
            kept.push_back (table().getNumItems (r) > 2 ? std::trunc (value)
                                                        : (float) String::formatted ("%.6g", (double) value).getDoubleValue());
        }

        return kept;
    };

    for (const bool onAudioThread : { false, true })
    {
        SCOPED_TRACE (onAudioThread ? "set with a process call" : "set on the host's own thread");

        // The project reopened, then a preset of the host's loaded while the
        // instance has another sound: the state, then the values kept.
        for (const bool presetOverAnotherSound : { false, true })
        {
            SCOPED_TRACE (presetOverAnotherSound ? "the host's preset" : "the project reopened");

            if (presetOverAnotherSound)
                ASSERT_TRUE (instrumentSends (soundNamed ("Meanwhile", true)));

            ASSERT_TRUE (settle());
            dulox.clearReceived();
            processor->setStateInformation (state.getData(), (int) state.getSize());
            const auto kept = keptValues();

            for (auto& i : items)
                ASSERT_EQ (kept[(size_t) row (i.name)], 0.0f) << i.name << " is no case";

            setAgain (kept, onAudioThread);

            ASSERT_TRUE (settle());
            EXPECT_EQ (wordsOf (processor->copyPanelSound()), wordsOf (sound));
            EXPECT_EQ (wordsOf (dulox.editBuffer()), wordsOf (sound));
            EXPECT_TRUE (controllersReceived().empty()) << controllersReceived().size() << " controllers";
        }
    }

    SCOPED_TRACE ("Qtractor");
    move ({ "BendUpAmount", 1.0f, 53, 7 });
    move ({ "BendUpAmount", 0.0f, 53, 0 });
}
