// A project saved after the plug-in took the instrument's sound, and opened
// again, in a host that saves the edit controller's value of every
// parameter beside the state and sets them after the state at reopen
// (Vst3ProjectHost). The plug-in is the built bundle; the instrument is the
// simulated one behind the port-handler program under test, which serves
// under the product's pipe name (so one test at a time). The host calls the
// plug-in from its GUI thread, which runs GLib's loop (GlibUiThread), as the
// GTK and Qt hosts on Linux do.

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>
#define JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY 1
#include <juce_audio_processors/format_types/juce_VST3Headers.h>
#include <atomic>
#include <dlfcn.h>
#include <mutex>
#include <thread>
#include <csignal>
#include <unistd.h>
#include "DataPaths.h"
#include "DisplayPresence.h"
#include "DuloxSysex.h"
#include "EmbeddingHostWindow.h"
#include "GlibUiThread.h"
#include "PortHandlerLinkStartup.h"
#include "PortHandlerMessage.h"
#include "PolledRunLoop.h"
#include "PortHandlerPipe.h"
#include "ProgramHarness.h"
#include "RunLoopFrame.h"
#include "SysexReader.h"
#include "TestHome.h"
#include "Vst3ProjectHost.h"
#include "SpawnedProcess.h"

using namespace juce;
using namespace ProgramHarness;

namespace
{
    using Values = std::map<uint32, double>;

    // A program under the product's own names that a test before left
    // running would serve the plug-in in this test's program's place.
    testing::AssertionResult noProgramServesTheProductsPipe()
    {
        if (waitUntil ([] { return ! PortHandlerPipe::serverIsRunning (PortHandlerMessage::pipeNameFor ("Dulox")); }, 15000))
            return testing::AssertionSuccess();

        return testing::AssertionFailure() << "a port-handler program keeps running on this machine";
    }

    // Every instance starts the product's own copy of the program as it is
    // made (a copy that finds another serving ends), detached. One started
    // in a row's last moments may still be starting when the row kills its
    // program: it then finds the place free and serves the next row's
    // instances in place of that row's program, which ends as a second
    // copy. A row ends them with its own, and waits until they are gone.
    void endTheProductsOwnCopies()
    {
        const auto ownCopy = PortHandlerLinkStartup::programFile (DataPaths::getDataFolder ("Dulox"), "Dulox");

        // Its file may have gone meanwhile (a test wipes the folder).
        const auto isOwnCopy = [path = ownCopy.getFullPathName()] (const String& target)
        {
            return target == path || target == path + " (deleted)";
        };

        auto running = [&]
        {
            std::vector<pid_t> pids;

            for (const auto& entry : RangedDirectoryIterator (File ("/proc"), false, "*", File::findDirectories))
            {
                const auto pid = entry.getFile().getFileName().getIntValue();
                char target[4096] {};
                const auto n = pid > 0 ? ::readlink (("/proc/" + String (pid) + "/exe").toRawUTF8(), target, sizeof (target) - 1) : -1;

                if (n > 0 && isOwnCopy (String::fromUTF8 (target, (int) n)))
                    pids.push_back ((pid_t) pid);
            }

            return pids;
        };

        for (const auto pid : running())
            ::kill (pid, SIGKILL);

        EXPECT_TRUE (waitUntil ([&] { return running().empty(); }, 15000)) << "a copy of the product's program outlived its kill";
    }

    // The test's program started and serving its pipe.
    testing::AssertionResult serving (const Environment& env, const std::unique_ptr<SpawnedProcess>& program)
    {
        if (program == nullptr)
            return testing::AssertionFailure() << "the program could not be started";

        if (! waitUntil ([&] { return PortHandlerPipe::serverIsRunning (env.pipeName); }))
            return testing::AssertionFailure() << "the program never served its pipe";

        return testing::AssertionSuccess();
    }

    // The program ends once the plug-in has left, with nothing on its error
    // output but what is expected.
    void endProgram (Environment& env, SpawnedProcess& program)
    {
        EXPECT_TRUE (waitUntil ([&] { return ! PortHandlerPipe::serverIsRunning (env.pipeName); }, 60000))
            << "the program still runs after the plug-in left";

        if (! program.waitForProcessToFinish (15000))
            program.kill();

        endTheProductsOwnCopies();
        env.expectCleanErrors();
    }

    Values hostValues (Vst3ProjectHost::Instance& instance)
    {
        Values values;

        for (auto id : instance.automatableIds())
            values[id] = instance.hostValue (id);

        return values;
    }

    bool sameValues (const Values& a, const Values& b)
    {
        if (a.size() != b.size())
            return false;

        for (auto& [id, value] : a)
            if (b.count (id) == 0 || std::abs (b.at (id) - value) > 1.0e-6)
                return false;

        return true;
    }

    MemoryBlock imageOf (const MemoryBlock& state)
    {
        return { state.getData(), jmin (state.getSize(), (size_t) SysexReader::presetImageSize) };
    }

    // The sound of a state: the words of its preset image (the header bytes
    // tell where an image came from, and the checksum follows the words).
    SysexReader::PRESET soundOf (const MemoryBlock& state)
    {
        SysexReader reader;
        reader.fillPresetFromMemory (imageOf (state));
        auto words = reader.preset;
        words[(size_t) SysexReader::checksumWord] = 0;
        return words;
    }

    // What reached the instrument, from the program's log: the size and the
    // first bytes of each message.
    StringArray instrumentLines (const Environment& env)
    {
        StringArray lines;

        for (auto& line : env.logLinesStartingWith ("instrument "))
            lines.add (line.fromFirstOccurrenceOf ("instrument ", false, false));

        return lines;
    }

    // A controller message of a sound's parameter (All Notes Off, 123, is
    // what an instance sends as it takes the instrument).
    bool isController (const String& line)  { return line.startsWith ("3 b") && ! line.contains (" 7b "); }
    bool isPresetImage (const String& line) { return line.startsWith (String (SysexReader::presetImageSize) + " f0"); }

    const uint32 sentinel = 10;   // a switch: one controller message

    // A fresh home whose plug-in reaches the instrument through the program
    // under test, and passes the host's MIDI on to it. The program serves
    // the product's pipe, with the simulated instrument on its ports: the
    // plug-in joins it. Under the product's names: the program the plug-in
    // starts of its own finds this one running and ends.
    std::unique_ptr<SpawnedProcess> startProgramForThePlugin (Environment& env)
    {
        TestHome::wipeConfig();

        {
            auto prefs = DataPaths::openPreferences ("Dulox Editor", "Dulox");
            prefs->setValue ("pluginMIDIPort", "pipeConnection");
            prefs->setValue ("DefaultMidiInput", "Orvo Dulox");
            prefs->setValue ("DefaultMidiOutput", "Orvo Dulox");
            prefs->setValue ("EchoMIDIFromHost", true);
            prefs->save();
        }

        env.pipeName = PortHandlerMessage::pipeNameFor ("Dulox");
        env.applicationName = PortHandlerMessage::programNameFor ("Dulox");
        env.set ("DULOX_PH_PIPE", env.pipeName);
        env.set ("DULOX_PH_APP_NAME", env.applicationName);
        env.set ("DULOX_PH_MODEL", "1");
        // The program ends at a keep-alive that finds no plug-in: on a busy
        // machine a sanitized host can take longer than the usual interval
        // to load the bundle and join.
        env.set ("DULOX_PH_KEEPALIVE_MS", "30000");
        return env.start();
    }

    MemoryBlock stateOn (GlibUiThread& ui, Vst3ProjectHost::Instance& instance)
    {
        MemoryBlock state;
        ui.run ([&] { state = instance.state(); });
        return state;
    }
}

// The edit buffer read from the instrument (the request an editor sends when
// the user agrees to take the instrument's sound), with no knob turned and
// with one turned after it; hosts with and without the dirty notice.
TEST (RealNamesHostView, AProjectSavedAfterTheInstrumentsSoundWasReadReopensWithIt)
{
    ASSERT_TRUE (noProgramServesTheProductsPipe());

    struct Case { const char* what; bool dirtyNotice; bool knobTurned; };
    const Case cases[] = {
        { "no knob turned, a host with the dirty notice", true, false },
        { "one knob turned, a host with the dirty notice", true, true },
        { "no knob turned, a host without the dirty notice", false, false },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Environment env;
        auto program = startProgramForThePlugin (env);
        ASSERT_TRUE (serving (env, program));

        {
            Vst3ProjectHost host (DULOX_VI_BUNDLE);
            ASSERT_TRUE (host.isLoaded()) << host.error;
            GlibUiThread ui;

            // A sound the instrument holds and the plug-in does not: made with
            // the host's knobs in an instance of its own, which then goes.
            SysexReader::PRESET instrumentSound;
            MemoryBlock instrumentImage;
            Values instrumentValues;
            ui.run ([&]
            {
                auto maker = host.create (c.dirtyNotice);
                ASSERT_NE (maker, nullptr);
                maker->setHostValue (16, 4095.0 / 16383.0);
                maker->setHostValue (27, 1.0);
                maker->setHostValue (34, 1.0);
                maker->setHostValue (sentinel, 1.0);
                const auto made = maker->state();
                instrumentSound = soundOf (made);
                instrumentImage = imageOf (made);
                instrumentValues = hostValues (*maker);
            });

            std::unique_ptr<Vst3ProjectHost::Instance> first;
            ui.run ([&] { first = host.create (c.dirtyNotice); });
            ASSERT_NE (first, nullptr);
            const ScopeGuard firstGoesOnTheHostsThread { [&] { ui.run ([&] { first.reset(); }); } };
            Values shown;
            ui.run ([&] { shown = hostValues (*first); });
            ASSERT_FALSE (sameValues (shown, instrumentValues));
            first->forgetTold();

            // The host's MIDI goes on to the instrument: its edit buffer gets
            // the sound, then is asked for (again, until the plug-in has its
            // ports open and takes the reply as its sound).
            DuloxSysex::writeEditBufferHeader (instrumentImage);
            const MidiMessage write (instrumentImage.getData(), (int) instrumentImage.getSize());
            const auto request = DuloxSysex::requestEditBuffer();
            const MidiMessage ask (request.getData(), (int) request.getSize());

            ASSERT_TRUE (waitUntil ([&]
            {
                ui.run ([&] { first->play ({ write, ask }); });
                return Vst3ProjectHost::Instance::waitFor ([&] { return soundOf (stateOn (ui, *first)) == instrumentSound; }, 500);
            }, 60000)) << "the plug-in never took the instrument's sound; the program's log:\n"
                       << env.logLines().joinIntoString ("\n") << "\npreferences:\n"
                       << DataPaths::openPreferences ("Dulox Editor", "Dulox")->getFile().loadFileAsString();

            // The host's values follow, and it hears that its project changed,
            // with no gesture.
            EXPECT_TRUE (Vst3ProjectHost::Instance::waitFor ([&]
            {
                ui.run ([&] { shown = hostValues (*first); });
                return sameValues (shown, instrumentValues);
            }))
                << "the host kept the values of the sound before";

            EXPECT_TRUE (Vst3ProjectHost::Instance::waitFor ([&]
            {
                const auto told = first->told();
                return c.dirtyNotice ? told.dirtyMarks > 0 : ! told.edits.empty();
            })) << "the host was not told that its project changed";

            {
                const auto told = first->told();
                EXPECT_EQ (told.gesturesBegun + told.gesturesEnded, 0);

                // Without the dirty notice the one edit is the bypass, at the
                // value it has: the sound's parameters see no edit.
                for (auto& [id, value] : told.edits)
                {
                    ui.run ([&, id = id, value = value]
                    {
                        EXPECT_EQ (id, first->bypassId()) << "an edit of a sound's parameter";
                        EXPECT_EQ (value, first->hostValue (id));
                    });
                }

                for (auto thread : told.threads)
                    EXPECT_EQ (thread, ui.id()) << "the host was called on a thread not its own";

                if (c.dirtyNotice)
                {
                    EXPECT_TRUE (told.edits.empty());
                }
            }

            // A value a preset word holds exactly, so that the sound read
            // back from the saved state has the very value the host saved.
            Vst3ProjectHost::Project project;
            ui.run ([&]
            {
                if (c.knobTurned)
                {
                    first->setHostValue (16, 8191.0 / 16383.0);
                    instrumentValues[16] = first->hostValue (16);
                }

                project = first->save();
                first.reset();
            });
            const auto savedSound = soundOf (project.state);

            // Reopened: the state, then the values saved beside it.
            const auto before = instrumentLines (env).size();
            std::unique_ptr<Vst3ProjectHost::Instance> second;
            ui.run ([&] { second = host.create (c.dirtyNotice); });
            ASSERT_NE (second, nullptr);
            const ScopeGuard secondGoesOnTheHostsThread { [&] { ui.run ([&] { second.reset(); }); } };
            ui.run ([&]
            {
                second->reopen (project, true);
                EXPECT_EQ (soundOf (second->state()), savedSound) << "the project reopened with another sound";
                EXPECT_TRUE (sameValues (hostValues (*second), instrumentValues));

                // The instrument gets the sound, and then only the knob the
                // test turns afterwards to mark the end.
                second->setHostValue (sentinel, second->hostValue (sentinel) > 0.5 ? 0.0 : 1.0);
            });

            StringArray after;
            EXPECT_TRUE (waitUntil ([&]
            {
                after = instrumentLines (env);
                after.removeRange (0, before);
                const auto image = std::find_if (after.begin(), after.end(), isPresetImage);
                return image != after.end() && std::any_of (image, after.end(), isController);
            })) << "the sound and the marking knob did not reach the instrument: " << after.joinIntoString (", ");

            const auto image = std::find_if (after.begin(), after.end(), isPresetImage);
            ASSERT_NE (image, after.end());
            EXPECT_EQ (std::count_if (image, after.end(), isController), 1)
                << "controllers after the sound: " << after.joinIntoString (", ");
        }

        endProgram (env, *program);
    }
}

// A host like Qtractor: its handler has no dirty notice (no
// IComponentHandler2), and it keeps every performEdit as a step on its undo
// stack (each runs through its command list); its GUI thread runs GLib's
// loop, and its command list and widgets are made for that thread only.
// Sounds the instrument sends one after another (the edit buffer, asked for
// with the host's MIDI) each mark the project changed: the host hears of
// them only on its GUI thread, and gains one undo step for them until it
// saves the project, not one per sound.
TEST (RealNamesHostView, SoundsTheInstrumentSendsReachAHostWithoutTheDirtyNoticeOnItsThreadAsOneUndoStep)
{
    ASSERT_TRUE (noProgramServesTheProductsPipe());

    Environment env;
    auto program = startProgramForThePlugin (env);
    ASSERT_TRUE (serving (env, program));

    {
        Vst3ProjectHost host (DULOX_VI_BUNDLE);
        ASSERT_TRUE (host.isLoaded()) << host.error;
        GlibUiThread ui;

        // Two sounds the instrument holds in turn, told apart by one knob.
        const uint32 knob = 16;
        struct Sound { std::vector<MidiMessage> writeAndAsk; double knobValue; };
        std::vector<Sound> sounds;

        ui.run ([&]
        {
            auto maker = host.create (false);
            ASSERT_NE (maker, nullptr);

            for (auto value : { 4095.0 / 16383.0, 12000.0 / 16383.0 })
            {
                maker->setHostValue (knob, value);
                auto image = imageOf (maker->state());
                DuloxSysex::writeEditBufferHeader (image);
                const auto request = DuloxSysex::requestEditBuffer();
                sounds.push_back ({ { MidiMessage (image.getData(), (int) image.getSize()),
                                      MidiMessage (request.getData(), (int) request.getSize()) },
                                    maker->hostValue (knob) });
            }
        });
        ASSERT_EQ (sounds.size(), 2u);

        std::unique_ptr<Vst3ProjectHost::Instance> instance;
        ui.run ([&] { instance = host.create (false); });
        ASSERT_NE (instance, nullptr);
        const ScopeGuard goesOnTheHostsThread { [&] { ui.run ([&] { instance.reset(); }); } };

        auto knobShown = [&]
        {
            double shown = 0.0;
            ui.run ([&] { shown = instance->hostValue (knob); });
            return shown;
        };

        ASSERT_GT (std::abs (knobShown() - sounds[0].knobValue), 1.0e-6);
        instance->forgetTold();

        // One sound: the host's MIDI writes it into the instrument's edit
        // buffer and asks for it (again, until the plug-in has its ports
        // open and takes the reply), until the host's copy of the knob shows
        // it, which it does once the plug-in took the sound and told the
        // host's view.
        auto load = [&] (const Sound& sound)
        {
            return waitUntil ([&]
            {
                ui.run ([&] { instance->play (sound.writeAndAsk); });
                return Vst3ProjectHost::Instance::waitFor ([&] { return std::abs (knobShown() - sound.knobValue) < 1.0e-6; }, 500);
            }, 60000);
        };

        auto expectAllOnTheHostsThread = [&] (const Vst3ProjectHost::Told& told)
        {
            for (auto thread : told.threads)
                if (thread != ui.id())
                    return ::testing::AssertionFailure() << "a call of " << told.threads.size() << " came on a thread not the host's GUI thread";

            return ::testing::AssertionSuccess();
        };

        // The undo steps the host makes: one per performEdit.
        auto undoSteps = [&] { return instance->told().edits.size(); };

        const int sent = 8;

        for (int i = 0; i < sent; ++i)
            ASSERT_TRUE (load (sounds[(size_t) i % 2])) << "the plug-in never took sound " << i << " from the instrument; the program's log:\n"
                                                        << env.logLines().joinIntoString ("\n");

        EXPECT_TRUE (Vst3ProjectHost::Instance::waitFor ([&] { return undoSteps() > 0; }))
            << "the host was not told that its project changed";
        EXPECT_LE (undoSteps(), 1u) << "undo steps after " << sent << " sounds";
        EXPECT_TRUE (expectAllOnTheHostsThread (instance->told()));

        // Saved: the next sound changes the project again, one step more.
        ui.run ([&] { instance->save(); });
        ASSERT_TRUE (load (sounds[0]));
        EXPECT_TRUE (Vst3ProjectHost::Instance::waitFor ([&] { return undoSteps() > 1; }))
            << "the host was not told that its saved project changed";
        EXPECT_EQ (undoSteps(), 2u) << "undo steps after " << sent << " sounds, a save and a sound";
        EXPECT_TRUE (expectAllOnTheHostsThread (instance->told()));

        // The one edit is the bypass, at the value the host has: it changes
        // nothing in the sound.
        for (auto& [id, value] : instance->told().edits)
            ui.run ([&, id = id, value = value]
            {
                EXPECT_EQ (id, instance->bypassId());
                EXPECT_EQ (value, instance->hostValue (id));
            });
    }

    endProgram (env, *program);
}

//==============================================================================
namespace
{
    // The instrument on scripted ports behind the program under test: it
    // sends what the test hands it, in turn (its input plays one file after
    // another, each once it exists). No host MIDI is needed, so a host that
    // plays no blocks hears the instrument too.
    struct ScriptedInstrument
    {
        // itemsAtMost: how many sends the instrument's script has room for.
        explicit ScriptedInstrument (Environment& env, int itemsAtMost = 12) : items (itemsAtMost)
        {
            TestHome::wipeConfig();
            folder = TestHome::getHome().getChildFile ("instrument-says");
            folder.deleteRecursively();
            folder.createDirectory();

            {
                auto prefs = DataPaths::openPreferences ("Dulox Editor", "Dulox");
                prefs->setValue ("pluginMIDIPort", "pipeConnection");
                prefs->setValue ("DefaultMidiInput", "Orvo Dulox In");
                prefs->setValue ("DefaultMidiOutput", "Orvo Dulox Out");
                prefs->save();
            }

            StringArray script;

            for (int i = 0; i < items; ++i)
                script.add ("file:" + folder.getChildFile (String (i)).getFullPathName());

            env.pipeName = PortHandlerMessage::pipeNameFor ("Dulox");
            env.applicationName = PortHandlerMessage::programNameFor ("Dulox");
            env.set ("DULOX_PH_PIPE", env.pipeName);
            env.set ("DULOX_PH_APP_NAME", env.applicationName);
            env.set ("DULOX_PH_INPUTS", "Orvo Dulox In");
            env.set ("DULOX_PH_OUTPUTS", "Orvo Dulox Out");
            env.set ("DULOX_PH_INPUT_SCRIPT", script.joinIntoString (";"));
            env.set ("DULOX_PH_KEEPALIVE_MS", "30000");
            program = env.start();
        }

        void send (const std::vector<MidiMessage>& messages)
        {
            StringArray lines;

            for (auto& m : messages)
                lines.add (String::toHexString (m.getRawData(), m.getRawDataSize()));

            const auto file = folder.getChildFile (String (next++));
            const auto written = file.getSiblingFile ("written");
            written.replaceWithText (lines.joinIntoString ("\n"));
            written.moveFileTo (file);
        }

        const int items;
        File folder;
        int next = 0;
        std::unique_ptr<SpawnedProcess> program;
    };

    MidiMessage editBufferDump (MemoryBlock image)
    {
        DuloxSysex::writeEditBufferHeader (image);
        return { image.getData(), (int) image.getSize() };
    }

    // A sound for the instrument to send (its edit buffer dump), and the
    // values a host reads from the plug-in once it has taken it.
    struct Sound { MidiMessage dump; Values values; };

    // Two sounds, made by an instance of a host's (on the host's GUI
    // thread): parameter 16 low with the sentinel off, then high with it on.
    std::vector<Sound> twoSoundsMadeBy (Vst3ProjectHost::Instance& maker)
    {
        std::vector<Sound> sounds;

        for (auto value : { 4095.0 / 16383.0, 12000.0 / 16383.0 })
        {
            maker.setHostValue (16, value);
            maker.setHostValue (sentinel, value > 0.5 ? 1.0 : 0.0);
            sounds.push_back ({ editBufferDump (imageOf (maker.state())), hostValues (maker) });
        }

        return sounds;
    }

    // The same two sounds, made by a new instance of the host's on its GUI
    // thread (none if the host could not make one).
    std::vector<Sound> twoSoundsMadeOn (GlibUiThread& ui, Vst3ProjectHost& host, bool dirtyNotice)
    {
        std::vector<Sound> sounds;

        ui.run ([&]
        {
            if (auto maker = host.create (dirtyNotice))
                sounds = twoSoundsMadeBy (*maker);
            else
                ADD_FAILURE() << "the host could not make an instance";
        });

        return sounds;
    }
}

// A host whose thread runs no GLib loop, that opens no editor and plays no
// blocks (a headless session; a small host of its own kind; a DAW with its
// engine stopped), keeps its own copy of the values, read when told
// kParamValuesChanged. Sounds the instrument sends, A and B in turn: the
// host hears of each within the wait, its copy follows each, it hears once
// per sound at most, and that its project changed (setDirty, or without
// the dirty notice the one bypass edit); none of it inside a call of its
// own (its thread calls only into the plug-in).
TEST (RealNamesHostView, SoundsTheInstrumentSendsReachAHostThatRunsNoLoop)
{
    ASSERT_TRUE (noProgramServesTheProductsPipe());

    for (const bool dirtyNotice : { true, false })
    {
        SCOPED_TRACE (dirtyNotice ? "a host with the dirty notice" : "a host without the dirty notice");
        Environment env;
        ScriptedInstrument instrument (env);
        ASSERT_TRUE (serving (env, instrument.program));

        {
            Vst3ProjectHost host (DULOX_VI_BUNDLE);
            ASSERT_TRUE (host.isLoaded()) << host.error;
            GlibUiThread ui (GlibUiThread::Loop::ownContextOnly);

            const auto sounds = twoSoundsMadeOn (ui, host, dirtyNotice);
            ASSERT_EQ (sounds.size(), 2u);

            std::unique_ptr<Vst3ProjectHost::Instance> instance;
            ui.run ([&] { instance = host.create (dirtyNotice); });
            ASSERT_NE (instance, nullptr);
            const ScopeGuard goesOnTheHostsThread { [&] { ui.run ([&] { instance.reset(); }); } };

            std::mutex copyLock;
            Values copy;
            ui.run ([&] { copy = hostValues (*instance); });

            instance->onRestart ([&] (int flags)
            {
                if ((flags & Steinberg::Vst::kParamValuesChanged) == 0)
                    return;

                const auto read = hostValues (*instance);
                const std::lock_guard l (copyLock);
                copy = read;
            });

            const int sent = 4;

            for (int i = 0; i < sent; ++i)
            {
                SCOPED_TRACE ("sound " + String (i));
                const auto& sound = sounds[(size_t) i % 2];
                instrument.send ({ sound.dump });

                // Taken: the controller's values are the sound's (the host's
                // state is not asked for: that is the host saving).
                ASSERT_TRUE (waitUntil ([&]
                {
                    Values shown;
                    ui.run ([&] { shown = hostValues (*instance); });
                    return sameValues (shown, sound.values);
                })) << "the plug-in never took the instrument's sound; the program's log:\n" << env.logLines().joinIntoString ("\n");

                EXPECT_TRUE (Vst3ProjectHost::Instance::waitFor ([&]
                {
                    const std::lock_guard l (copyLock);
                    return sameValues (copy, sound.values);
                })) << "the host's own copy of the values is not the sound's";

                EXPECT_TRUE (Vst3ProjectHost::Instance::waitFor ([&]
                {
                    const auto told = instance->told();
                    return dirtyNotice ? told.dirtyMarks > 0 : ! told.edits.empty();
                })) << "the host was not told that its project changed";
            }

            const auto told = instance->told();
            EXPECT_LE (told.restarts.size(), (size_t) sent + 1) << "more than one restart per sound (and the one of the controller's first state)";
            EXPECT_EQ (told.gesturesBegun + told.gesturesEnded, 0);
            EXPECT_EQ (told.edits.size(), dirtyNotice ? 0u : 1u);

            for (auto thread : told.threads)
                EXPECT_NE (thread, ui.id()) << "the host was called inside a call of its own";
        }

        endProgram (env, *instrument.program);
    }
}

// A fresh instance (no state given, no editor, no sound yet) while the user
// turns a knob on the instrument: the host hears the change gesture whole,
// its begin before its end, in a host whose GUI thread runs GLib's loop (on
// that thread) and in one whose thread runs no loop (never inside a call of
// its own).
TEST (RealNamesHostView, AKnobTurnedOnTheInstrumentReachesTheHostAsAWholeGesture)
{
    ASSERT_TRUE (noProgramServesTheProductsPipe());

    for (const auto loop : { GlibUiThread::Loop::defaultContext, GlibUiThread::Loop::ownContextOnly })
    {
        const bool runsGlibLoop = loop == GlibUiThread::Loop::defaultContext;
        SCOPED_TRACE (runsGlibLoop ? "a GUI thread running GLib's loop" : "a host thread running no loop");
        Environment env;
        ScriptedInstrument instrument (env);
        ASSERT_TRUE (serving (env, instrument.program));

        {
            Vst3ProjectHost host (DULOX_VI_BUNDLE);
            ASSERT_TRUE (host.isLoaded()) << host.error;
            GlibUiThread ui (loop);

            std::unique_ptr<Vst3ProjectHost::Instance> instance;
            ui.run ([&] { instance = host.create (true); });
            ASSERT_NE (instance, nullptr);
            const ScopeGuard goesOnTheHostsThread { [&] { ui.run ([&] { instance.reset(); }); } };

            // VCO 1 Waveform's controller (70), turned three times; the
            // gesture ends 750 ms after the last.
            instrument.send ({ MidiMessage::controllerEvent (1, 70, 127), MidiMessage::controllerEvent (1, 70, 0), MidiMessage::controllerEvent (1, 70, 127) });

            ASSERT_TRUE (waitUntil ([&] { return instance->told().gesturesEnded > 0; }))
                << "the gesture never ended; the program's log:\n" << env.logLines().joinIntoString ("\n");

            const auto told = instance->told();
            EXPECT_EQ (told.gestures, "be") << "the gesture the host heard";

            for (auto thread : told.threads)
            {
                if (runsGlibLoop)
                    EXPECT_EQ (thread, ui.id()) << "the host was called on a thread not its own";
                else
                    EXPECT_NE (thread, ui.id()) << "the host was called inside a call of its own";
            }
        }

        endProgram (env, *instrument.program);
    }
}

//==============================================================================
namespace
{
    // What the framework's own hosting tells its user of the plug-in: its
    // restart and dirty notices end in its listeners' audioProcessorChanged.
    struct FrameworkHostNotices final : AudioProcessorListener
    {
        void audioProcessorParameterChanged (AudioProcessor*, int, float) override {}

        void audioProcessorChanged (AudioProcessor*, const ChangeDetails& details) override
        {
            const std::lock_guard l (lock);

            // A restart reaches the listeners later, on the message thread,
            // whatever thread it came on; the dirty notice on the thread
            // that called the host.
            if (details.programChanged)
                ++restarts;

            if (details.nonParameterStateChanged)
            {
                ++projectChanges;
                dirtyThreads.push_back (std::this_thread::get_id());
            }
        }

        std::mutex lock;
        int restarts = 0, projectChanges = 0;
        std::vector<std::thread::id> dirtyThreads;
    };

    Values frameworkHostValues (AudioPluginInstance& plugin, const Values& ids)
    {
        Values values;

        for (auto* parameter : plugin.getParameters())
            if (auto* hosted = dynamic_cast<HostedAudioProcessorParameter*> (parameter))
                if (const auto id = (uint32) hosted->getParameterID().getLargeIntValue(); ids.count (id) != 0)
                    values[id] = parameter->getValue();

        return values;
    }

    // Sounds the instrument sends, A and B in turn, to a plug-in the
    // framework's own hosting loaded on this thread (its message thread,
    // no GLib loop), with or without the plug-in's editor open in a window
    // of the host's. The host's values follow each sound, it hears of each
    // (a restart, its project changed) at most once per sound; with the
    // editor open, every notice comes on its message thread, from its run
    // loop; with none, the only thread the plug-in can reach it on outside
    // one of its own calls is the plug-in's own.
    void soundsReachAFrameworkHost (bool withEditor)
    {
        ASSERT_TRUE (noProgramServesTheProductsPipe());

        Environment env;
        ScriptedInstrument instrument (env);
        ASSERT_TRUE (serving (env, instrument.program));

        {
            std::vector<Sound> sounds;

            {
                Vst3ProjectHost maker (DULOX_VI_BUNDLE);
                ASSERT_TRUE (maker.isLoaded()) << maker.error;
                GlibUiThread ui (GlibUiThread::Loop::ownContextOnly);

                sounds = twoSoundsMadeOn (ui, maker, true);
                ASSERT_EQ (sounds.size(), 2u);
            }

            AudioPluginFormatManager formats;
            formats.addDefaultFormats();
            OwnedArray<PluginDescription> found;
            VST3PluginFormat().findAllTypesForFile (found, File (DULOX_VI_BUNDLE).getFullPathName());
            ASSERT_FALSE (found.isEmpty());
            String error;
            auto plugin = formats.createPluginInstance (*found[0], 44100.0, 512, error);
            ASSERT_NE (plugin, nullptr) << error;

            FrameworkHostNotices notices;
            plugin->addListener (&notices);
            std::unique_ptr<AudioProcessorEditor> editor;

            if (withEditor)
            {
                editor.reset (plugin->createEditorIfNeeded());
                ASSERT_NE (editor, nullptr);
                editor->addToDesktop (ComponentPeer::windowHasTitleBar);
                editor->setVisible (true);
            }

            const int sent = 4;

            for (int i = 0; i < sent; ++i)
            {
                SCOPED_TRACE ("sound " + String (i));
                const auto& sound = sounds[(size_t) i % 2];
                const int changesBefore = [&] { const std::lock_guard l (notices.lock); return notices.projectChanges; }();
                instrument.send ({ sound.dump });

                EXPECT_TRUE (waitUntil ([&] { return sameValues (frameworkHostValues (*plugin, sound.values), sound.values); }))
                    << "the host's values are not the sound's; the program's log:\n" << env.logLines().joinIntoString ("\n");

                EXPECT_TRUE (waitUntil ([&] { const std::lock_guard l (notices.lock); return notices.projectChanges > changesBefore; }))
                    << "the host was not told that its project changed";
            }

            waitUntil ([] { return false; }, 500);
            plugin->removeListener (&notices);
            const std::lock_guard l (notices.lock);
            EXPECT_LE (notices.restarts, sent + 1) << "more than one restart per sound (and the one of the host's first state)";
            EXPECT_LE (notices.projectChanges, sent) << "more than one dirty notice per sound";

            // This thread runs the host's message loop.
            ASSERT_TRUE (MessageManager::getInstance()->isThisTheMessageThread());
            const auto messageThread = std::this_thread::get_id();

            for (auto thread : notices.dirtyThreads)
            {
                if (withEditor)
                    EXPECT_EQ (thread, messageThread) << "the host was called off its message thread";
                else
                    EXPECT_NE (thread, messageThread) << "the host was called inside a call of its own";
            }

            editor.reset();
            plugin.reset();
        }

        endProgram (env, *instrument.program);
    }
}

TEST (RealNamesHostView, SoundsTheInstrumentSendsReachTheFrameworksOwnHosting)
{
    soundsReachAFrameworkHost (false);
}

// Needs a display: run under xvfb-run (the ctest entry
// framework_host_editor_on_display does).
TEST (RealNamesHostViewOnDisplay, SoundsTheInstrumentSendsReachTheFrameworksOwnHostingWithAnEditorOpen)
{
    if (! DisplayPresence::exists())
        GTEST_SKIP() << "no display";

    // Xvfb runs without a window manager, so some window properties fail with
    // an X error; without a handler of its own Xlib ends the process.
    using Handler = int (*) (void*, void*);

    if (auto* xlib = dlopen ("libX11.so.6", RTLD_LAZY))
        if (auto* setHandler = reinterpret_cast<Handler (*) (Handler)> (dlsym (xlib, "XSetErrorHandler")))
            setHandler ([] (void*, void*) { return 0; });

    soundsReachAFrameworkHost (true);
}

//==============================================================================
namespace
{
    using namespace Steinberg;

    // The instance's editor, shown in a window of the host's and served by
    // its run loop; made and closed on the host's GUI thread.
    struct EditorInHostWindow
    {
        EditorInHostWindow (Vst3ProjectHost::Instance& instance, PolledRunLoop& loop) : frame (loop)
        {
            auto* controller = static_cast<Vst::IEditController*> (instance.editController());
            view = owned (controller->createView (Vst::ViewType::kEditor));

            if (view == nullptr)
                return;

            ViewRect size;
            view->getSize (&size);
            window = std::make_unique<EmbeddingHostWindow> (20, 20, size.getWidth(), size.getHeight());
            view->setFrame (&frame);
            attached = view->attached ((void*) (pointer_sized_uint) window->nativeWindow(), kPlatformTypeX11EmbedWindowID) == kResultOk;
            window->map();
        }

        ~EditorInHostWindow()
        {
            if (window != nullptr)
                window->unmap();

            if (view != nullptr)
            {
                if (attached)
                    view->removed();

                view->setFrame (nullptr);
            }
        }

        RunLoopFrame frame;
        IPtr<IPlugView> view;
        std::unique_ptr<EmbeddingHostWindow> window;
        bool attached = false;
    };
}

// A host whose GUI thread runs no GLib loop, with the plug-in's editor open
// in its window and its run loop served, keeps its own copy of the values
// (read when told kParamValuesChanged). Its GUI thread is then busy for
// seconds (a save, a render, a scan: it neither serves its run loop nor
// calls in) while the instrument sends sound B. Soon after it serves again
// at the latest it has heard of B, once, and its copy follows B; none of it
// inside a call of its own other than its run loop.
TEST (RealNamesHostViewOnDisplay, ASoundSentWhileAHostWithNoLoopIsBusyReachesItWhenItServesAgain)
{
    if (! DisplayPresence::exists() || ! EmbeddingHostWindow::displayAvailable())
        GTEST_SKIP() << "no display";

    // Xvfb runs without a window manager, so some window properties fail with
    // an X error; without a handler of its own Xlib ends the process.
    using Handler = int (*) (void*, void*);

    if (auto* xlib = dlopen ("libX11.so.6", RTLD_LAZY))
        if (auto* setHandler = reinterpret_cast<Handler (*) (Handler)> (dlsym (xlib, "XSetErrorHandler")))
            setHandler ([] (void*, void*) { return 0; });

    ASSERT_TRUE (noProgramServesTheProductsPipe());

    Environment env;
    ScriptedInstrument instrument (env);
    ASSERT_TRUE (serving (env, instrument.program));

    {
        Vst3ProjectHost host (DULOX_VI_BUNDLE);
        ASSERT_TRUE (host.isLoaded()) << host.error;
        GlibUiThread ui (GlibUiThread::Loop::ownContextOnly);

        const auto sounds = twoSoundsMadeOn (ui, host, true);
        ASSERT_EQ (sounds.size(), 2u);

        // Calls of the host's into the plug-in other than its run loop's.
        std::atomic<bool> hostCalling { false };
        auto callIn = [&] (std::function<void()> work)
        {
            ui.run ([&] { hostCalling = true; work(); hostCalling = false; });
        };

        std::unique_ptr<Vst3ProjectHost::Instance> instance;
        callIn ([&] { instance = host.create (true); });
        ASSERT_NE (instance, nullptr);
        const ScopeGuard goesOnTheHostsThread { [&] { callIn ([&] { instance.reset(); }); } };

        std::mutex copyLock;
        Values copy;
        int restartsInsideAHostCall = 0;
        callIn ([&] { copy = hostValues (*instance); });

        instance->onRestart ([&] (int flags)
        {
            if (hostCalling && std::this_thread::get_id() == ui.id())
            {
                const std::lock_guard l (copyLock);
                ++restartsInsideAHostCall;
            }

            if ((flags & Vst::kParamValuesChanged) == 0)
                return;

            const auto read = hostValues (*instance);
            const std::lock_guard l (copyLock);
            copy = read;
        });

        // The host's run loop for its plug-ins' views, served on its GUI
        // thread only when the host's own timer ticks. A host with no GLib
        // loop offers the plug-in nothing else to run on.
        PolledRunLoop loop;
        std::unique_ptr<EditorInHostWindow> editor;
        callIn ([&] { editor = std::make_unique<EditorInHostWindow> (*instance, loop); });
        ASSERT_TRUE (editor != nullptr && editor->attached);
        const ScopeGuard editorClosesOnTheHostsThread { [&] { callIn ([&] { editor.reset(); }); } };

        // The host serving its run loop, its timer ticking, until the
        // condition holds.
        auto serveUntil = [&] (std::function<bool()> condition, int timeoutMs)
        {
            return waitUntil ([&]
            {
                ui.run ([&] { loop.serve(); });
                return condition();
            }, timeoutMs);
        };

        auto copyIs = [&] (const Values& values)
        {
            const std::lock_guard l (copyLock);
            return sameValues (copy, values);
        };

        // Sound A, with the host serving.
        instrument.send ({ sounds[0].dump });
        ASSERT_TRUE (serveUntil ([&] { return copyIs (sounds[0].values) && instance->told().dirtyMarks > 0; }, eventWaitMs))
            << "the host never heard of sound A; the program's log:\n" << env.logLines().joinIntoString ("\n");
        serveUntil ([] { return false; }, 500);
        instance->forgetTold();

        // Sound B while the host's GUI thread is busy, for longer than an
        // unserved run loop is waited for.
        std::atomic<bool> busy { false };
        std::thread busyHost ([&]
        {
            ui.run ([&]
            {
                busy = true;
                Thread::sleep (5000);
            });
        });
        waitUntil ([&] { return busy.load(); });
        instrument.send ({ sounds[1].dump });
        busyHost.join();

        // It serves again.
        const auto heard = serveUntil ([&] { return copyIs (sounds[1].values) && instance->told().dirtyMarks > 0; }, eventWaitMs);
        auto told = instance->told();

        if (! heard)
        {
            Values shown;
            callIn ([&] { shown = hostValues (*instance); });
            ADD_FAILURE() << "after the host served again it heard " << told.restarts.size() << " restarts and "
                          << told.dirtyMarks << " dirty notices in " << eventWaitMs / 1000 << " s; the host's copy is sound "
                          << (copyIs (sounds[0].values) ? "A" : copyIs (sounds[1].values) ? "B" : "neither")
                          << ", the plug-in's controller shows sound "
                          << (sameValues (shown, sounds[0].values) ? "A" : sameValues (shown, sounds[1].values) ? "B" : "neither");
        }
        else
        {
            serveUntil ([] { return false; }, 500);
            told = instance->told();
            const auto valueRestarts = std::count_if (told.restarts.begin(), told.restarts.end(),
                                                      [] (int flags) { return (flags & Vst::kParamValuesChanged) != 0; });
            EXPECT_EQ (valueRestarts, 1) << "value restarts for one sound";
            EXPECT_EQ (told.dirtyMarks, 1) << "dirty notices for one sound";
            EXPECT_EQ (told.gesturesBegun + told.gesturesEnded, 0);
            EXPECT_TRUE (told.edits.empty());
        }

        const std::lock_guard l (copyLock);
        EXPECT_EQ (restartsInsideAHostCall, 0) << "the host was called inside a call of its own";
    }

    endProgram (env, *instrument.program);
}

//==============================================================================
namespace
{
    // How a host runs the calls the plug-in makes into its component
    // handler. The interfaces ask for those calls on the host's UI thread; a
    // host may enforce that, or guard its state with a lock its GUI thread
    // holds while it calls into a plug-in.
    enum class HandlerCalls { runOnTheGuiThreadAndWaited, madeUnderTheGuiThreadsLock };

    // A host with no GLib loop (its GUI thread serves a context of its own
    // and its plug-ins' run loop, and nothing else), whose handler's calls
    // that come on another thread wait for its GUI thread: in its queue, or
    // for its lock. A real host waits for good; this one gives up after
    // handlerWaitMs and counts it, so a host frozen by the plug-in fails the
    // test rather than hanging it.
    struct HostWhoseHandlerWaits
    {
        static constexpr int handlerWaitMs = 30000;

        explicit HostWhoseHandlerWaits (HandlerCalls k) : kind (k) {}

        // A call of the host's into the plug-in, on its GUI thread, under
        // its lock.
        void callIn (std::function<void()> work)
        {
            ui.run ([&]
            {
                const std::lock_guard l (guiLock);
                holder = std::this_thread::get_id();
                work();
                holder = std::thread::id();
            });
        }

        // The handler's calls, as this host runs them.
        void runHandlerCall (const std::function<void()>& call)
        {
            if (std::this_thread::get_id() == ui.id() || holder.load() == std::this_thread::get_id())
            {
                call();
                return;
            }

            // Waiting: until the GUI thread begins the call, or this
            // thread has the lock.
            ++callsOffItsThread;
            ++callsWaiting;
            bool served = false;

            if (kind == HandlerCalls::runOnTheGuiThreadAndWaited)
            {
                served = ui.runWithin ([&] { --callsWaiting; call(); }, handlerWaitMs);

                if (! served)
                    --callsWaiting;
            }
            else
            {
                served = Vst3ProjectHost::Instance::waitFor ([&] { return guiLock.try_lock(); }, handlerWaitMs);
                --callsWaiting;

                if (served)
                {
                    call();
                    guiLock.unlock();
                }
            }

            if (! served)
                ++callsNeverServed;
        }

        // The host's GUI thread does this work the moment one of the
        // handler's calls is waiting for it.
        void doWhileAHandlerCallWaits (std::function<void()> work)
        {
            callIn ([&]
            {
                if (! Vst3ProjectHost::Instance::waitFor ([&] { return callsWaiting > 0; }, eventWaitMs))
                    ADD_FAILURE() << "no call of the plug-in's came to wait for the host's GUI thread";

                work();
            });
        }

        const HandlerCalls kind;
        GlibUiThread ui { GlibUiThread::Loop::ownContextOnly };
        std::mutex guiLock;
        std::atomic<std::thread::id> holder {};
        std::atomic<int> callsOffItsThread { 0 }, callsWaiting { 0 }, callsNeverServed { 0 };
    };
}

// A host whose handler's calls wait for its GUI thread, with no GLib loop,
// and the instrument sending a sound every 125 ms (each one a restart and a
// dirty notice for the host). While a call of the plug-in's waits for the
// GUI thread, that thread opens the editor, closes it, removes the instance
// or serves its run loop: each of these needs the framework's message
// thread (its lock for building or deleting the editor, disconnecting the
// component, and taking the message thread back). The host never freezes:
// no call waits for the GUI thread while the GUI thread waits for the
// plug-in; and it goes on hearing of the sounds.
TEST (RealNamesHostViewOnDisplay, AHostWhoseHandlerWaitsForItsGuiThreadNeverFreezesWhileTheInstrumentSends)
{
    if (! DisplayPresence::exists() || ! EmbeddingHostWindow::displayAvailable())
        GTEST_SKIP() << "no display";

    // Xvfb runs without a window manager, so some window properties fail with
    // an X error; without a handler of its own Xlib ends the process.
    using Handler = int (*) (void*, void*);

    if (auto* xlib = dlopen ("libX11.so.6", RTLD_LAZY))
        if (auto* setHandler = reinterpret_cast<Handler (*) (Handler)> (dlsym (xlib, "XSetErrorHandler")))
            setHandler ([] (void*, void*) { return 0; });

    // What the GUI thread does while a call waits for it; whether the
    // editor is open before, and the host has then left its loop unserved
    // until the framework's own thread took the module over (a host busy
    // elsewhere, or one that serves its loop only while its last-opened
    // editor is shown).
    enum class Step { openTheEditor, closeTheEditor, removeTheInstance, serveTheLoop };
    struct Case { const char* what; Step step; bool editorOpenAndLeftUnserved; };
    const Case cases[] = {
        { "the host opens the editor", Step::openTheEditor, false },
        { "the host closes the editor", Step::closeTheEditor, true },
        { "the host removes the instance", Step::removeTheInstance, false },
        { "the host serves its loop again", Step::serveTheLoop, true },
    };

    // One row; a step that fails ends the row only.
    auto row = [&] (HandlerCalls kind, const Case& c)
    {
        ASSERT_TRUE (noProgramServesTheProductsPipe());
        const int soundsAtMost = 480;
        Environment env;
        ScriptedInstrument instrument (env, soundsAtMost);

        // Ended with the row: how the program ends is not this test's.
        const ScopeGuard programEnds { [&]
        {
            if (instrument.program != nullptr)
                instrument.program->kill();

            endTheProductsOwnCopies();
        } };
        ASSERT_TRUE (serving (env, instrument.program));

        {
            Vst3ProjectHost host (DULOX_VI_BUNDLE);
            ASSERT_TRUE (host.isLoaded()) << host.error;
            HostWhoseHandlerWaits gui (kind);

            const auto sounds = twoSoundsMadeOn (gui.ui, host, true);
            ASSERT_EQ (sounds.size(), 2u);

            std::unique_ptr<Vst3ProjectHost::Instance> instance;
            gui.callIn ([&] { instance = host.create (true); });
            ASSERT_NE (instance, nullptr);
            instance->runHandlerCallsThrough ([&] (const std::function<void()>& call) { gui.runHandlerCall (call); });

            PolledRunLoop loop;
            std::unique_ptr<EditorInHostWindow> editor;
            const ScopeGuard goOnTheHostsThread { [&]
            {
                gui.callIn ([&] { editor.reset(); instance.reset(); });

                // A call that was in the handler by then ends.
                waitUntil ([&] { return gui.callsWaiting == 0; }, HostWhoseHandlerWaits::handlerWaitMs * 2);
            } };

            // The editor of a row that starts with one is opened before the
            // instrument sends.
            if (c.editorOpenAndLeftUnserved)
            {
                gui.callIn ([&] { editor = std::make_unique<EditorInHostWindow> (*instance, loop); });
                ASSERT_TRUE (editor->attached);
            }

            std::atomic<bool> sending { true };
            std::thread instrumentSends ([&]
            {
                for (int i = 0; sending && i < soundsAtMost; ++i)
                {
                    instrument.send ({ sounds[(size_t) i % 2].dump });
                    Thread::sleep (125);
                }
            });
            const ScopeGuard stopSending { [&] { sending = false; instrumentSends.join(); } };

            auto restartsHeard = [&] { return instance->told().restarts.size(); };

            // The host's loop is served only while an editor is open.
            auto hearsASoundMore = [&]
            {
                const auto before = restartsHeard();
                return waitUntil ([&]
                {
                    gui.callIn ([&] { if (editor != nullptr) loop.serve(); });
                    return restartsHeard() > before;
                });
            };

            ASSERT_TRUE (hearsASoundMore()) << "the host never heard of the instrument's sounds; the program's log:\n"
                                            << env.logLines().joinIntoString ("\n");

            if (c.editorOpenAndLeftUnserved)
            {
                // The host served from its loop alone for a while; then
                // the framework's thread takes over and the calls come
                // off the host's thread.
                waitUntil ([&] { gui.callIn ([&] { loop.serve(); }); return false; }, 500);
                const int offItsThread = gui.callsOffItsThread;
                ASSERT_TRUE (waitUntil ([&] { return gui.callsOffItsThread > offItsThread; }))
                    << "the host left its loop unserved and heard nothing";
            }

            gui.doWhileAHandlerCallWaits ([&]
            {
                switch (c.step)
                {
                    case Step::openTheEditor:     editor = std::make_unique<EditorInHostWindow> (*instance, loop); break;
                    case Step::closeTheEditor:    editor.reset(); break;
                    case Step::removeTheInstance: instance.reset(); break;
                    case Step::serveTheLoop:
                        for (const auto end = Time::getMillisecondCounter() + 1000; Time::getMillisecondCounter() < end;)
                        {
                            loop.serve();
                            Thread::sleep (10);
                        }
                        break;
                }
            });

            if (c.step == Step::openTheEditor)
            {
                EXPECT_TRUE (editor != nullptr && editor->attached);
            }

            if (instance != nullptr)
            {
                EXPECT_TRUE (hearsASoundMore()) << "the host heard of no sound after that";
            }

            EXPECT_EQ (gui.callsNeverServed.load(), 0)
                << "a call of the plug-in's waited " << HostWhoseHandlerWaits::handlerWaitMs / 1000
                << " s for the host's GUI thread, which waited for the plug-in: the host froze";
        }

    };

    for (const auto kind : { HandlerCalls::runOnTheGuiThreadAndWaited, HandlerCalls::madeUnderTheGuiThreadsLock })
    {
        for (auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.what) + (kind == HandlerCalls::runOnTheGuiThreadAndWaited ? ", handler calls run on the GUI thread"
                                                                                              : ", handler calls under the GUI thread's lock"));
            row (kind, c);
        }
    }
}
