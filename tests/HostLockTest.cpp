// A host that holds a lock of its own while it gives the plug-in a state,
// and whose component handler takes that lock, as Ardour's does: it restores
// a preset (the component's state, then the controller's) under the lock
// its restartComponent takes. Like Ardour it keeps a copy of every value,
// which it shows, saves and automates: it reads the controller's values
// into it within its restore when the controller says it took the state,
// and when told kParamValuesChanged. Calls are made on a host's GUI thread
// running GLib's loop (GlibUiThread), as Ardour's is, or on the thread of a
// headless session that runs no loop and opens no editor, as Ardour's Lua
// session tool does.
#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>
#define JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY 1
#include <juce_audio_processors/format_types/juce_VST3Headers.h>
#include <atomic>
#include <future>
#include <mutex>
#include "DataPaths.h"
#include "GlibUiThread.h"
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

    // The host's lock. A wait on it by the thread that holds it would last
    // for good (the real host's lock is not recursive): that is counted, not
    // waited for; any other wait is bounded.
    struct HostLock
    {
        std::timed_mutex mutex;
        std::atomic<std::thread::id> holder {};
        std::atomic<int> waitsOnItself { 0 }, waitsThatNeverEnded { 0 };

        void takenByHandler()
        {
            if (holder.load() == std::this_thread::get_id())
            {
                ++waitsOnItself;
                return;
            }

            if (! mutex.try_lock_for (std::chrono::seconds (60)))
            {
                ++waitsThatNeverEnded;
                return;
            }

            mutex.unlock();
        }

        template <typename Work>
        void around (Work&& work)
        {
            const std::lock_guard l (mutex);
            holder = std::this_thread::get_id();
            work();
            holder = std::thread::id();
        }
    };
}

// Presets P1 and P2, saved with the host's own preset buttons, loaded P1,
// P2, P1: the host never waits on its own lock, each preset gives its own
// sound, and once the host's restore has returned both the plug-in's values
// and the host's own copy of them are each preset's.
TEST (HostLock, PresetsTheHostLoadsUnderItsLockNeverWaitOnIt)
{
    struct Host
    {
        const char* what;
        GlibUiThread::Loop loop;
        bool runsGlibLoop;
    };

    const Host hosts[] = {
        { "a GUI thread running GLib's loop", GlibUiThread::Loop::defaultContext, true },
        { "a headless session's thread, no loop, no editor", GlibUiThread::Loop::ownContextOnly, false },
    };

    for (auto& kind : hosts)
    {
        for (auto* bundle : { DULOX_VI_BUNDLE, DULOX_PLAIN_BUNDLE })
        {
            SCOPED_TRACE (String (kind.what) + ", " + bundle);
            freshHomeWithDirectAccess();
            Vst3ProjectHost host (bundle);
            ASSERT_TRUE (host.isLoaded()) << host.error;
            GlibUiThread ui (kind.loop);

            Vst3ProjectHost::Project p1, p2;
            ui.run ([&]
            {
                auto maker = host.create (true);
                ASSERT_NE (maker, nullptr);
                maker->setHostValue (16, 4095.0 / 16383.0);
                maker->setHostValue (27, 1.0);
                p1 = maker->save();
                maker->setHostValue (16, 12000.0 / 16383.0);
                maker->setHostValue (34, 1.0);
                p2 = maker->save();
            });
            ASSERT_NE (soundOf (p1.state), soundOf (p2.state));
            ASSERT_FALSE (sameValues (p1.values, p2.values));

            std::unique_ptr<Vst3ProjectHost::Instance> instance;
            ui.run ([&] { instance = host.create (true); });
            ASSERT_NE (instance, nullptr);

            // The host's own copy of the values, read from the controller.
            std::mutex copyLock;
            Values copy;
            auto readCopy = [&]
            {
                Values read;

                for (auto& [id, value] : p1.values)
                    read[id] = instance->hostValue (id);

                const std::lock_guard l (copyLock);
                copy = read;
            };
            ui.run (readCopy);

            HostLock lock;
            instance->onRestart ([&] (int flags)
            {
                lock.takenByHandler();

                if ((flags & Steinberg::Vst::kParamValuesChanged) != 0)
                    readCopy();
            });

            for (auto* preset : { &p1, &p2, &p1 })
            {
                ui.run ([&]
                {
                    lock.around ([&]
                    {
                        if (instance->restore (preset->state, true))
                            readCopy();
                    });
                });

                EXPECT_EQ (lock.waitsOnItself.load(), 0) << "the host waited on its own lock for good";
                EXPECT_EQ (lock.waitsThatNeverEnded.load(), 0);

                MemoryBlock state;
                ui.run ([&] { state = instance->state(); });
                EXPECT_EQ (soundOf (state), soundOf (preset->state)) << "the preset did not give its sound";

                EXPECT_TRUE (Vst3ProjectHost::Instance::waitFor ([&]
                {
                    Values shown;
                    ui.run ([&] { for (auto& [id, value] : preset->values) shown[id] = instance->hostValue (id); });
                    return sameValues (shown, preset->values);
                })) << "the plug-in's values are not the preset's";

                EXPECT_TRUE (Vst3ProjectHost::Instance::waitFor ([&]
                {
                    const std::lock_guard l (copyLock);
                    return sameValues (copy, preset->values);
                })) << "the host's own copy of the values is not the preset's";
            }

            // A host running GLib's loop hears of the restarts of its own
            // restores. One with no loop and no editor read the values as its
            // restore returned (the controller took the state): the restart
            // raised inside its own call is not made later on a thread it
            // does not serve, where it may still be in that call.
            if (kind.runsGlibLoop)
                EXPECT_TRUE (Vst3ProjectHost::Instance::waitFor ([&] { return ! instance->told().restarts.empty(); }));
            else
                EXPECT_TRUE (instance->told().restarts.empty()) << "the restart of the host's own restore came off its thread";

            // A host running GLib's loop hears everything on its own thread.
            // One that runs no loop calls the plug-in from its thread only:
            // a call on that thread would come inside one of its own.
            ui.run ([] {});

            for (auto thread : instance->told().threads)
            {
                if (kind.runsGlibLoop)
                    EXPECT_EQ (thread, ui.id()) << "the host was called on a thread not its own";
                else
                    EXPECT_NE (thread, ui.id()) << "the host was called inside a call of its own";
            }

            ui.run ([&] { instance.reset(); });
        }
    }
}

// The host terminates the controller on a thread of its own while it holds
// its lock, and its GUI thread (running GLib's loop) is in restartComponent,
// waiting for that lock: the release returns while the handler still waits,
// and once the host lets the lock go the handler's call ends; the plug-in
// calls the released handler no more.
TEST (HostLock, ReleasingTheHandlerNeverWaitsForACallInTheHostsHandler)
{
    for (auto* bundle : { DULOX_VI_BUNDLE, DULOX_PLAIN_BUNDLE })
    {
        SCOPED_TRACE (bundle);
        freshHomeWithDirectAccess();
        Vst3ProjectHost host (bundle);
        ASSERT_TRUE (host.isLoaded()) << host.error;
        GlibUiThread ui;

        std::unique_ptr<Vst3ProjectHost::Instance> instance;
        ui.run ([&] { instance = host.create (true); });
        ASSERT_NE (instance, nullptr);
        const auto state = instance->state();

        HostLock lock;
        WaitableEvent inRestart (true);
        std::atomic<bool> released { false }, calledAfterRelease { false };
        std::atomic<int> restartsWaitingWhenReleased { 0 };
        std::atomic<size_t> callsHeardAtRelease { 0 };

        instance->onRestart ([&] (int)
        {
            if (released)
                calledAfterRelease = true;

            inRestart.signal();
            lock.takenByHandler();
        });

        auto releaser = std::async (std::launch::async, [&]
        {
            lock.around ([&]
            {
                // The controller takes a state and restarts the host's view,
                // which the host hears on its GUI thread.
                instance->restore (state, true);

                if (! inRestart.wait (60000))
                    return;

                instance->terminateController();
                released = true;
                callsHeardAtRelease = instance->told().threads.size();
                restartsWaitingWhenReleased = lock.waitsThatNeverEnded.load() == 0 ? 1 : 0;
            });
        });

        releaser.wait();
        ASSERT_TRUE (inRestart.wait (0)) << "the host never heard the restart";
        EXPECT_EQ (restartsWaitingWhenReleased.load(), 1) << "the release waited until the host's handler gave up on its lock";
        EXPECT_EQ (lock.waitsThatNeverEnded.load(), 0);
        EXPECT_EQ (lock.waitsOnItself.load(), 0);

        // The GUI thread goes on; the plug-in calls the released handler no
        // more.
        ui.run ([] {});
        EXPECT_FALSE (calledAfterRelease.load());
        EXPECT_LE (instance->told().threads.size(), callsHeardAtRelease.load() + 1) << "the released handler was called";

        ui.run ([&] { instance.reset(); });
    }
}

// A host that lets go of a controller on a thread of its own right after it
// gave it a state: the framework's thread, bringing the state's sound into
// the host's copy of the values, never reaches the copy once the controller
// is terminated (its values are gone then).
TEST (HostLock, AControllerTerminatedWhileItsSoundLoadsIsNotReachedAfter)
{
    for (auto* bundle : { DULOX_VI_BUNDLE, DULOX_PLAIN_BUNDLE })
    {
        SCOPED_TRACE (bundle);
        freshHomeWithDirectAccess();
        Vst3ProjectHost host (bundle);
        ASSERT_TRUE (host.isLoaded()) << host.error;
        GlibUiThread ui;

        for (int round = 0; round < 25; ++round)
        {
            std::unique_ptr<Vst3ProjectHost::Instance> instance;
            ui.run ([&] { instance = host.create (true); });
            ASSERT_NE (instance, nullptr);
            const auto state = instance->state();

            std::async (std::launch::async, [&]
            {
                instance->restore (state, true);
                instance->terminateController();
            }).wait();

            ui.run ([&] { instance.reset(); });
        }
    }
}
