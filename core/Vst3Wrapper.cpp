// The framework's VST3 wrapper, compiled into the plug-ins in place of its own
// module file, with what its event-loop hand-over on Linux lacks, the host's
// view of the parameters after a sound the processor loaded (see
// HostViewHooks.h and the end of this file), and the host's process calls
// marked for what the processor told the host (HostValueTells.h).
//
// On Linux the wrapper serves the framework's file descriptors (the display
// connection, the message queue) from the host's run loop. It keeps one
// entry per attached view in a multiset of run loops, but removes a view's
// entry with erase (key), which drops every entry of that run loop. Hosts
// give every view the same run loop, so when one view of a module goes (a
// track whose editor was opened is removed) the module's other views are no
// longer served: their windows never paint again and nothing the framework
// posts to the message thread runs.
//
// Each editor that lies in a host's window therefore adds an entry of its
// own: a run loop of its own that passes everything on to the host's. Its
// entry is distinct, so it survives another view's removal, and the editor
// removes it when it goes.
//
// Some hosts stop serving their run loop while a view is still attached
// (see UnservedLoopWatch below): then the framework's own message thread
// serves the module until the host serves it again.
//
// The module's entry point is its own (see the end of this file): the
// framework's is renamed here.

#if JucePlugin_Build_VST3
 #define GetPluginFactory frameworkGetPluginFactory
#endif

#include <juce_audio_plugin_client/juce_audio_plugin_client_VST3.cpp>

#undef GetPluginFactory

#if JucePlugin_Build_VST3 && (JUCE_LINUX || JUCE_BSD)

#include "EditorWindowHooks.h"
#include "HostCallProxy.h"
#include "HostViewHooks.h"
#include "MillisecondStamp.h"
#include <atomic>
#include <chrono>
#include <thread>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <type_traits>

namespace
{
    using RunLoops = std::multiset<Steinberg::Linux::IRunLoop*>;

    // The wrapper's list of run loops. An explicit instantiation may name a
    // private member; the friend it defines hands the member pointer out.
    struct RunLoopsOfHandler
    {
        using Member = RunLoops juce::EventHandler::*;
        friend Member memberOf (RunLoopsOfHandler);
    };

    template <typename Tag, typename Tag::Member member>
    struct MemberAccess
    {
        friend typename Tag::Member memberOf (Tag) { return member; }
    };

    template struct MemberAccess<RunLoopsOfHandler, &juce::EventHandler::hostRunLoops>;

    // Passes every call on to the host's run loop.
    class EditorRunLoop final : public Steinberg::Linux::IRunLoop
    {
    public:
        explicit EditorRunLoop (Steinberg::Linux::IRunLoop& hostLoop) : host (hostLoop) {}

        Steinberg::tresult PLUGIN_API registerEventHandler (Steinberg::Linux::IEventHandler* handler,
                                                            Steinberg::Linux::FileDescriptor fd) override
        {
            return host.registerEventHandler (handler, fd);
        }

        Steinberg::tresult PLUGIN_API unregisterEventHandler (Steinberg::Linux::IEventHandler* handler) override
        {
            return host.unregisterEventHandler (handler);
        }

        Steinberg::tresult PLUGIN_API registerTimer (Steinberg::Linux::ITimerHandler* handler,
                                                     Steinberg::Linux::TimerInterval milliseconds) override
        {
            return host.registerTimer (handler, milliseconds);
        }

        Steinberg::tresult PLUGIN_API unregisterTimer (Steinberg::Linux::ITimerHandler* handler) override
        {
            return host.unregisterTimer (handler);
        }

        // Owned by the editor's entry, not counted.
        Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID queryIid, void** obj) override
        {
            if (Steinberg::FUnknownPrivate::iidEqual (queryIid, Steinberg::Linux::IRunLoop::iid)
                || Steinberg::FUnknownPrivate::iidEqual (queryIid, Steinberg::FUnknown::iid))
            {
                *obj = this;
                return Steinberg::kResultOk;
            }

            *obj = nullptr;
            return Steinberg::kNoInterface;
        }

        Steinberg::uint32 PLUGIN_API addRef() override  { return 1; }
        Steinberg::uint32 PLUGIN_API release() override { return 1; }

    private:
        Steinberg::Linux::IRunLoop& host;
    };

    // The frame through which the wrapper finds an editor's run loop.
    class EditorFrame final : public Steinberg::IPlugFrame
    {
    public:
        explicit EditorFrame (EditorRunLoop& l) : loop (l) {}

        Steinberg::tresult PLUGIN_API resizeView (Steinberg::IPlugView*, Steinberg::ViewRect*) override
        {
            return Steinberg::kResultFalse;
        }

        Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID queryIid, void** obj) override
        {
            if (Steinberg::FUnknownPrivate::iidEqual (queryIid, Steinberg::Linux::IRunLoop::iid))
                return loop.queryInterface (queryIid, obj);

            *obj = nullptr;
            return Steinberg::kNoInterface;
        }

        Steinberg::uint32 PLUGIN_API addRef() override  { return 1; }
        Steinberg::uint32 PLUGIN_API release() override { return 1; }

    private:
        EditorRunLoop& loop;
    };

    //==============================================================================
    // Qtractor serves the descriptors of every view, of every plug-in it
    // loaded, from one timer, which it counts up when an editor opens and
    // down when one closes; opening an editor first counts it down as a
    // close would. Once two editors were opened, closing one stops the timer
    // while the other is still shown, whichever plug-in the closed one
    // belonged to: the other variant of this plug-in is a module of its own,
    // and so is another plug-in. Nothing then serves this module's message
    // queue or its display connection: the shown editor no longer paints or
    // answers, and nothing posted to the message thread runs (the editor
    // cannot take the place its instance is offered), until another editor
    // opens. This module may have lost no view.
    //
    // So while any view of the module is attached, a watch posts a message
    // to the message thread now and then. If the host leaves one unserved
    // for two seconds, and has not come into the module on its thread
    // meanwhile, the framework's own message thread serves the module, as it
    // does while no view is attached. A host that serves its run loop is
    // never touched.
    //
    // One thread at a time runs the framework's messages and touches its
    // components, whatever the host calls and however slow the machine:
    // every call of the host's into the module (the component's, the
    // controller's, the view's, the run loop's handlers'; not the audio
    // thread's process calls) passes the module's gate (ModuleGate below).
    // - A call of the host's thread (the one whose loop served the module
    //   before the hand-over) takes the message thread back before it does
    //   anything else, if the framework's thread has it: that thread is
    //   stopped (it ends the message it is in) and the host's thread is the
    //   message thread again, as the wrapper does when the host serves its
    //   loop. A call that serves the host's run loop does so on any thread.
    // - The hand-over happens only under the gate's lock, while no call of
    //   the host's thread is under way; such a call that comes while the
    //   framework's thread is being started waits until it has started, and
    //   then takes the message thread back.
    // - Calls of the host's other threads, and of the framework's own, pass
    //   at once: none waits for a hand-over or for the framework's thread to
    //   stop. The host's thread, while it waits for that thread to stop
    //   (which ends the message it is in first), holds neither the gate's
    //   lock nor the wrapper's: a call back into the module that the
    //   message makes, on that thread or another, is never held up there.
    //
    // The watch lives from the first view attached to the last gone, so the
    // message manager and the wrapper's own thread, which the views keep,
    // outlive every turn of it; a module unloaded with views still attached
    // ends the watch (a static) before what it uses.
    struct HostStateOfHandler
    {
        using Member = juce::HostMessageThreadState*;
        friend Member memberOf (HostStateOfHandler);
    };

    template struct MemberAccess<HostStateOfHandler, &juce::EventHandler::hostMessageThreadState>;

    class ModuleGate
    {
    public:
        // Made before anything runs, with nothing to destroy: a module
        // unloaded with views still attached ends the watch (a static),
        // which uses it, whenever that comes, and a module unloaded leaves
        // nothing of it behind on the heap.
        static ModuleGate& get()
        {
            static ModuleGate gate;
            return gate;
        }

        enum class Call { other, servesLoop };

        void enter (Call call)
        {
            auto& mine = thisThread();

            if (mine.depth++ > 0)
                return;

            mine.counted = false;
            const auto self = juce::Thread::getCurrentThreadId();
            std::unique_lock<std::mutex> l (lock);

            const auto hostsThread = call == Call::servesLoop
                                  || (phase == Phase::hosts ? hostHasTheMessageThread() && isMessageThread()
                                                            : self == hostThread);

            if (! hostsThread)
                return;

            // A hand-over or a taking back under way on another thread takes
            // as long as a thread's start or end: looked at again each
            // millisecond (a condition variable would have to be destroyed).
            while (phase != Phase::hosts && phase != Phase::own)
            {
                l.unlock();
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
                l.lock();
            }

            ++underWay;
            mine.counted = true;

            if (phase != Phase::own)
                return;

            // The framework's thread has the module: it is stopped, and this
            // thread is the message thread again.
            phase = Phase::takingBack;
            const juce::SharedResourcePointer<juce::MessageThread> ownThread;
            l.unlock();

            if (ownThread->isRunning())
                ownThread->stop();

            memberOf (HostStateOfHandler{})->setStateWithAction (juce::HostMessageThreadAttached::yes, []
            {
                juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
            });

            l.lock();
            phase = Phase::hosts;
            hostThread = {};
        }

        void leave()
        {
            auto& mine = thisThread();

            if (--mine.depth > 0 || ! mine.counted)
                return;

            seenAt.stamp();
            const std::lock_guard<std::mutex> l (lock);
            --underWay;
        }

        // The host's thread was last in the module now.
        void hostIsHere()   { seenAt.stamp(); }

        juce::uint32 hostAwayMs() const   { return seenAt.elapsedMs(); }

        // The watch's hand-over to the framework's thread: only while the
        // host's thread has the module and is not in it, and was not for
        // the given time.
        void handOver (juce::MessageThread& ownThread, juce::uint32 awayMs)
        {
            {
                const std::lock_guard<std::mutex> l (lock);

                if (phase != Phase::hosts || underWay != 0 || ownThread.isRunning() || ! hostHasTheMessageThread()
                    || seenAt.elapsedMs() <= awayMs)
                    return;

                auto* mm = juce::MessageManager::getInstanceWithoutCreating();

                if (mm == nullptr)
                    return;

                hostThread = mm->getCurrentMessageThread();
                phase = Phase::handingOver;
            }

            memberOf (HostStateOfHandler{})->setStateWithAction (juce::HostMessageThreadAttached::no,
                                                                  [&ownThread] { ownThread.start(); });

            const std::lock_guard<std::mutex> l (lock);
            phase = Phase::own;
        }

        // The last view went: the framework's thread, if it has the module,
        // keeps it, as it does while no view is attached.
        void noViewsLeft()
        {
            const std::lock_guard<std::mutex> l (lock);

            if (phase == Phase::own)
            {
                phase = Phase::hosts;
                hostThread = {};
                }
        }

    private:
        constexpr ModuleGate() = default;

        // handingOver and takingBack: the thread that changes it is at work.
        enum class Phase { hosts, handingOver, own, takingBack };

        struct ThisThread
        {
            int depth = 0;
            bool counted = false;
        };

        static ThisThread& thisThread()
        {
            static thread_local ThisThread state;
            return state;
        }

        static bool hostHasTheMessageThread()
        {
            return HostCalls::messageThreadIsTheHosts();
        }

        static bool isMessageThread()
        {
            auto* mm = juce::MessageManager::getInstanceWithoutCreating();
            return mm != nullptr && mm->isThisTheMessageThread();
        }

        std::mutex lock;
        Phase phase = Phase::hosts;                 // under the lock
        juce::Thread::ThreadID hostThread {};       // while not the hosts'
        int underWay = 0;                           // the host's thread's calls
        MillisecondStamp seenAt;                    // set as the watch starts
    };

    static_assert (std::is_trivially_destructible_v<ModuleGate>);

    // One call of the host's into the module.
    struct HostEntry
    {
        explicit HostEntry (ModuleGate::Call call = ModuleGate::Call::other)  { ModuleGate::get().enter (call); }
        ~HostEntry()  { ModuleGate::get().leave(); }

        HostEntry (const HostEntry&) = delete;
        HostEntry& operator= (const HostEntry&) = delete;
    };

    // The host's run loop as the module's views see it: every handler the
    // module registers is called through the gate, as a call that serves
    // the host's loop. One per run loop of the host's, and one per handler,
    // kept for the module's life: the wrapper keeps the loops it was shown
    // (without a reference), and a host may still be about to call a handler
    // that another thread has just unregistered.
    class GatedRunLoop final : public Steinberg::Linux::IRunLoop
    {
    public:
        static GatedRunLoop* of (Steinberg::Linux::IRunLoop* hostLoop)
        {
            return wrapperOf<GatedRunLoop> (hostLoop);
        }

        Steinberg::tresult PLUGIN_API registerEventHandler (Steinberg::Linux::IEventHandler* handler,
                                                            Steinberg::Linux::FileDescriptor fd) override
        {
            return host->registerEventHandler (wrapperOf<GatedEventHandler> (handler), fd);
        }

        Steinberg::tresult PLUGIN_API unregisterEventHandler (Steinberg::Linux::IEventHandler* handler) override
        {
            return host->unregisterEventHandler (wrapperOf<GatedEventHandler> (handler));
        }

        Steinberg::tresult PLUGIN_API registerTimer (Steinberg::Linux::ITimerHandler* handler,
                                                     Steinberg::Linux::TimerInterval milliseconds) override
        {
            return host->registerTimer (wrapperOf<GatedTimer> (handler), milliseconds);
        }

        Steinberg::tresult PLUGIN_API unregisterTimer (Steinberg::Linux::ITimerHandler* handler) override
        {
            return host->unregisterTimer (wrapperOf<GatedTimer> (handler));
        }

        Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID queryIid, void** obj) override
        {
            if (Steinberg::FUnknownPrivate::iidEqual (queryIid, Steinberg::Linux::IRunLoop::iid)
                || Steinberg::FUnknownPrivate::iidEqual (queryIid, Steinberg::FUnknown::iid))
            {
                *obj = this;
                return Steinberg::kResultOk;
            }

            *obj = nullptr;
            return Steinberg::kNoInterface;
        }

        Steinberg::uint32 PLUGIN_API addRef() override  { return 1; }
        Steinberg::uint32 PLUGIN_API release() override { return 1; }

        explicit GatedRunLoop (Steinberg::Linux::IRunLoop* hostLoop) : host (hostLoop) {}

    private:
        class GatedEventHandler final : public Steinberg::Linux::IEventHandler
        {
        public:
            explicit GatedEventHandler (Steinberg::Linux::IEventHandler* h) : handler (h) {}

            void PLUGIN_API onFDIsSet (Steinberg::Linux::FileDescriptor fd) override
            {
                const HostEntry entry (ModuleGate::Call::servesLoop);
                handler->onFDIsSet (fd);
            }

            Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID queryIid, void** obj) override
            {
                if (Steinberg::FUnknownPrivate::iidEqual (queryIid, Steinberg::Linux::IEventHandler::iid)
                    || Steinberg::FUnknownPrivate::iidEqual (queryIid, Steinberg::FUnknown::iid))
                {
                    *obj = this;
                    return Steinberg::kResultOk;
                }

                *obj = nullptr;
                return Steinberg::kNoInterface;
            }

            Steinberg::uint32 PLUGIN_API addRef() override  { return 1; }
            Steinberg::uint32 PLUGIN_API release() override { return 1; }

        private:
            Steinberg::Linux::IEventHandler* const handler;
        };

        class GatedTimer final : public Steinberg::Linux::ITimerHandler
        {
        public:
            explicit GatedTimer (Steinberg::Linux::ITimerHandler* h) : handler (h) {}

            void PLUGIN_API onTimer() override
            {
                const HostEntry entry (ModuleGate::Call::servesLoop);
                handler->onTimer();
            }

            Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID queryIid, void** obj) override
            {
                if (Steinberg::FUnknownPrivate::iidEqual (queryIid, Steinberg::Linux::ITimerHandler_iid)
                    || Steinberg::FUnknownPrivate::iidEqual (queryIid, Steinberg::FUnknown::iid))
                {
                    *obj = this;
                    return Steinberg::kResultOk;
                }

                *obj = nullptr;
                return Steinberg::kNoInterface;
            }

            Steinberg::uint32 PLUGIN_API addRef() override  { return 1; }
            Steinberg::uint32 PLUGIN_API release() override { return 1; }

        private:
            Steinberg::Linux::ITimerHandler* const handler;
        };

        // The wrapper of an object, made the first time it is asked for.
        template <typename Wrapper, typename Wrapped>
        static Wrapper* wrapperOf (Wrapped* wrapped)
        {
            if (wrapped == nullptr)
                return nullptr;

            static auto& lock = *new std::mutex();
            static auto& made = *new std::map<Wrapped*, std::unique_ptr<Wrapper>>();
            const std::lock_guard<std::mutex> l (lock);
            auto& wrapper = made[wrapped];

            if (wrapper == nullptr)
                wrapper = std::make_unique<Wrapper> (wrapped);

            return wrapper.get();
        }

        Steinberg::Linux::IRunLoop* const host;
    };

    // A view of the module's as the host holds it: every call passes the
    // gate, and the view sees the host's frame through GatedFrame (the run
    // loop it offers is gated; a resize it asks for names the view the host
    // holds).
    class GatedView final : public Steinberg::IPlugView,
                            public Steinberg::IPlugViewContentScaleSupport
    {
    public:
        // Takes over the caller's reference.
        explicit GatedView (Steinberg::IPlugView* v) : view (Steinberg::owned (v)), frame (*this)
        {
            scaling = Steinberg::FUnknownPtr<Steinberg::IPlugViewContentScaleSupport> (view);
        }

        ~GatedView()
        {
            if (frame.host != nullptr)
                view->setFrame (nullptr);
        }

        Steinberg::tresult PLUGIN_API isPlatformTypeSupported (Steinberg::FIDString type) override  { const HostEntry e; return view->isPlatformTypeSupported (type); }
        Steinberg::tresult PLUGIN_API attached (void* parent, Steinberg::FIDString type) override   { const HostEntry e; return view->attached (parent, type); }
        Steinberg::tresult PLUGIN_API removed() override                                             { const HostEntry e; return view->removed(); }
        Steinberg::tresult PLUGIN_API onWheel (float distance) override                              { const HostEntry e; return view->onWheel (distance); }
        Steinberg::tresult PLUGIN_API onKeyDown (Steinberg::char16 key, Steinberg::int16 keyCode, Steinberg::int16 modifiers) override
        {
            const HostEntry e;
            return view->onKeyDown (key, keyCode, modifiers);
        }
        Steinberg::tresult PLUGIN_API onKeyUp (Steinberg::char16 key, Steinberg::int16 keyCode, Steinberg::int16 modifiers) override
        {
            const HostEntry e;
            return view->onKeyUp (key, keyCode, modifiers);
        }
        Steinberg::tresult PLUGIN_API getSize (Steinberg::ViewRect* size) override                  { const HostEntry e; return view->getSize (size); }
        Steinberg::tresult PLUGIN_API onSize (Steinberg::ViewRect* newSize) override                { const HostEntry e; return view->onSize (newSize); }
        Steinberg::tresult PLUGIN_API onFocus (Steinberg::TBool state) override                     { const HostEntry e; return view->onFocus (state); }
        Steinberg::tresult PLUGIN_API canResize() override                                          { const HostEntry e; return view->canResize(); }
        Steinberg::tresult PLUGIN_API checkSizeConstraint (Steinberg::ViewRect* rect) override      { const HostEntry e; return view->checkSizeConstraint (rect); }

        Steinberg::tresult PLUGIN_API setFrame (Steinberg::IPlugFrame* hostFrame) override
        {
            const HostEntry e;
            frame.host = hostFrame;
            return view->setFrame (hostFrame != nullptr ? &frame : nullptr);
        }

        Steinberg::tresult PLUGIN_API setContentScaleFactor (ScaleFactor factor) override
        {
            const HostEntry e;
            return scaling != nullptr ? scaling->setContentScaleFactor (factor) : Steinberg::kResultFalse;
        }

        Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID queryIid, void** obj) override
        {
            using namespace Steinberg;

            if (FUnknownPrivate::iidEqual (queryIid, IPlugView::iid) || FUnknownPrivate::iidEqual (queryIid, FUnknown::iid))
            {
                addRef();
                *obj = static_cast<IPlugView*> (this);
                return kResultOk;
            }

            if (FUnknownPrivate::iidEqual (queryIid, IPlugViewContentScaleSupport::iid) && scaling != nullptr)
            {
                addRef();
                *obj = static_cast<IPlugViewContentScaleSupport*> (this);
                return kResultOk;
            }

            *obj = nullptr;
            return kNoInterface;
        }

        Steinberg::uint32 PLUGIN_API addRef() override  { return (Steinberg::uint32) ++refCount; }

        // The last reference going takes the view, and the editor in it,
        // with it.
        Steinberg::uint32 PLUGIN_API release() override
        {
            const HostEntry e;
            const auto left = --refCount;

            if (left == 0)
                delete this;

            return (Steinberg::uint32) left;
        }

    private:
        class GatedFrame final : public Steinberg::IPlugFrame
        {
        public:
            explicit GatedFrame (GatedView& v) : owner (v) {}

            Steinberg::tresult PLUGIN_API resizeView (Steinberg::IPlugView*, Steinberg::ViewRect* newSize) override
            {
                return host != nullptr ? host->resizeView (&owner, newSize) : Steinberg::kResultFalse;
            }

            Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID queryIid, void** obj) override
            {
                using namespace Steinberg;

                if (FUnknownPrivate::iidEqual (queryIid, IPlugFrame::iid) || FUnknownPrivate::iidEqual (queryIid, FUnknown::iid))
                {
                    *obj = this;
                    return kResultOk;
                }

                *obj = nullptr;

                if (host == nullptr)
                    return kNoInterface;

                if (FUnknownPrivate::iidEqual (queryIid, Linux::IRunLoop::iid))
                {
                    Linux::IRunLoop* hostLoop = nullptr;

                    if (host->queryInterface (Linux::IRunLoop::iid, (void**) &hostLoop) != kResultOk || hostLoop == nullptr)
                        return kNoInterface;

                    *obj = GatedRunLoop::of (hostLoop);
                    return kResultOk;
                }

                return host->queryInterface (queryIid, obj);
            }

            // The view's own.
            Steinberg::uint32 PLUGIN_API addRef() override  { return 1; }
            Steinberg::uint32 PLUGIN_API release() override { return 1; }

            Steinberg::IPlugFrame* host = nullptr;

        private:
            GatedView& owner;
        };

        Steinberg::IPtr<Steinberg::IPlugView> view;
        Steinberg::IPtr<Steinberg::IPlugViewContentScaleSupport> scaling;
        GatedFrame frame;
        std::atomic<int> refCount { 1 };
    };

    class UnservedLoopWatch final : private juce::Thread
    {
    public:
        UnservedLoopWatch() : Thread ("Dulox run loop watch")
        {
            hostIsHere();
            startThread();
        }

        ~UnservedLoopWatch() override
        {
            stopThread (-1);
            ModuleGate::get().noViewsLeft();
        }

        // The host is in the module on its thread now: it is not away.
        void hostIsHere()
        {
            ModuleGate::get().hostIsHere();
        }

    private:
        static constexpr juce::uint32 unservedLimitMs = 2000;

        void run() override
        {
            auto served = std::make_shared<std::atomic<bool>> (true);
            auto postedAt = juce::Time::getMillisecondCounter();

            while (! threadShouldExit())
            {
                const auto now = juce::Time::getMillisecondCounter();

                if (served->load())
                {
                    served = std::make_shared<std::atomic<bool>> (false);
                    postedAt = now;
                    juce::MessageManager::callAsync ([mark = served] { mark->store (true); });
                }
                else if (now - postedAt > unservedLimitMs && ModuleGate::get().hostAwayMs() > unservedLimitMs)
                {
                    ModuleGate::get().handOver (*ownThread, unservedLimitMs);
                }

                wait (250);
            }
        }

        // The wrapper's own message thread, the one that serves while no
        // view is attached; the views attached share it with the watch.
        const juce::SharedResourcePointer<juce::MessageThread> ownThread;
    };

    std::unique_ptr<UnservedLoopWatch>& loopWatch()
    {
        static std::unique_ptr<UnservedLoopWatch> watch;
        return watch;
    }

    // While an editor lies in a host's window, a timer of the host's run
    // loop hands the calls that wait for the host to it (HostCallProxy.h):
    // on the host's thread, from its loop, as soon as it serves the loop,
    // also after it was busy for a while.
    class HostCallTimer final : public Steinberg::Linux::ITimerHandler
    {
    public:
        void PLUGIN_API onTimer() override
        {
            const HostEntry entry (ModuleGate::Call::servesLoop);
            HostCalls::Proxy::deliverAllFromHostLoop();
        }

        // Owned by the editor's entry, not counted.
        Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID queryIid, void** obj) override
        {
            if (Steinberg::FUnknownPrivate::iidEqual (queryIid, Steinberg::Linux::ITimerHandler_iid)
                || Steinberg::FUnknownPrivate::iidEqual (queryIid, Steinberg::FUnknown::iid))
            {
                *obj = this;
                return Steinberg::kResultOk;
            }

            *obj = nullptr;
            return Steinberg::kNoInterface;
        }

        Steinberg::uint32 PLUGIN_API addRef() override  { return 1; }
        Steinberg::uint32 PLUGIN_API release() override { return 1; }
    };

    struct EditorEntry
    {
        explicit EditorEntry (Steinberg::Linux::IRunLoop& hostLoop) : loop (hostLoop), hostRunLoop (hostLoop)
        {
            hostRunLoop.registerTimer (&hostCalls, hostCallsIntervalMs);
        }

        ~EditorEntry()
        {
            hostRunLoop.unregisterTimer (&hostCalls);
        }

        static constexpr Steinberg::Linux::TimerInterval hostCallsIntervalMs = 100;

        juce::SharedResourcePointer<juce::EventHandler> handler;
        EditorRunLoop loop;
        EditorFrame frame { loop };
        Steinberg::Linux::IRunLoop& hostRunLoop;
        HostCallTimer hostCalls;
    };

    std::map<const void*, std::unique_ptr<EditorEntry>>& editorEntries()
    {
        static std::map<const void*, std::unique_ptr<EditorEntry>> entries;
        return entries;
    }

    bool isEditorLoop (Steinberg::Linux::IRunLoop* loop)
    {
        for (auto& entry : editorEntries())
            if (&entry.second->loop == loop)
                return true;

        return false;
    }

    void editorInHostWindow (const void* editor)
    {
        auto& entries = editorEntries();

        if (entries.find (editor) != entries.end())
            return;

        // Only while a view of this module is attached to a host's run loop;
        // without one the framework serves itself.
        const juce::SharedResourcePointer<juce::EventHandler> handler;

        if (handler.getReferenceCount() < 2)
            return;

        auto& loops = handler.get().*memberOf (RunLoopsOfHandler{});
        Steinberg::Linux::IRunLoop* hostLoop = nullptr;

        for (auto* loop : loops)
            if (! isEditorLoop (loop))
                hostLoop = loop;

        if (hostLoop == nullptr)
            return;

        auto entry = std::make_unique<EditorEntry> (*hostLoop);
        entry->handler->registerHandlerForFrame (&entry->frame);
        entries[editor] = std::move (entry);

        // A view attached: the host may stop serving it at any time, for a
        // view of this module or of another one.
        if (loopWatch() == nullptr)
            loopWatch() = std::make_unique<UnservedLoopWatch>();
        else
            loopWatch()->hostIsHere();
    }

    void editorGone (const void* editor)
    {
        auto& entries = editorEntries();
        const auto found = entries.find (editor);

        if (found == entries.end())
            return;

        // The last view going: the framework serves itself again.
        if (entries.size() == 1)
            loopWatch().reset();
        else if (loopWatch() != nullptr)
            loopWatch()->hostIsHere();

        found->second->handler->unregisterHandlerForFrame (&found->second->frame);
        entries.erase (found);

        // With no editor left, the host may have shown no loop of its own:
        // what waits goes from the framework's message queue then.
        HostCalls::Proxy::postAll();
    }

    const bool hooksInstalled = []
    {
        EditorWindowHooks::install (editorInHostWindow, editorGone);
        return true;
    }();

    //==============================================================================
    // A sound the processor loaded: the edit controller's copy of every
    // parameter value follows the processor (hosts read that copy, show it
    // and save it beside the state, and some set it again after the state
    // when a project is reopened), and the host hears that the project
    // changed. The wrapper's own ways do neither quietly: a value change
    // from the processor reaches the controller as an edit of the user's
    // (performEdit), which hosts record as automation and keep as undo
    // steps, and setting a controller value writes it into the processor
    // again, so a value that moved meanwhile would be set back.
    struct ListenersOfProcessor
    {
        using Member = juce::Array<juce::AudioProcessorListener*> juce::AudioProcessor::*;
        friend Member memberOf (ListenersOfProcessor);
    };

    struct ListenerLockOfProcessor
    {
        using Member = juce::CriticalSection juce::AudioProcessor::*;
        friend Member memberOf (ListenerLockOfProcessor);
    };

    struct ProcessorOfController
    {
        using Member = juce::VSTComSmartPtr<juce::JuceAudioProcessor> juce::JuceVST3EditController::*;
        friend Member memberOf (ProcessorOfController);
    };

    struct NormalizedValueOfParameter
    {
        using Member = Steinberg::Vst::ParamValue Steinberg::Vst::Parameter::*;
        friend Member memberOf (NormalizedValueOfParameter);
    };

    template struct MemberAccess<ListenersOfProcessor, &juce::AudioProcessor::listeners>;
    template struct MemberAccess<ListenerLockOfProcessor, &juce::AudioProcessor::listenerLock>;
    template struct MemberAccess<ProcessorOfController, &juce::JuceVST3EditController::audioProcessor>;
    template struct MemberAccess<NormalizedValueOfParameter, &Steinberg::Vst::Parameter::valueNormalized>;

    // The controllers that show this processor to a host, each held for the
    // time of the call.
    std::vector<Steinberg::IPtr<juce::JuceVST3EditController>> controllersOf (juce::AudioProcessor& processor)
    {
        std::vector<Steinberg::IPtr<juce::JuceVST3EditController>> found;
        const juce::ScopedLock sl (processor.*memberOf (ListenerLockOfProcessor{}));

        for (auto* listener : processor.*memberOf (ListenersOfProcessor{}))
            if (auto* controller = dynamic_cast<juce::JuceVST3EditController*> (listener))
                found.emplace_back (controller);

        return found;
    }

    // The controller's copy of the values, which the host's terminate takes
    // away on a thread of the host's choosing while the framework's thread
    // may be copying a loaded sound into it.
    struct ParametersGuard
    {
        std::mutex lock;
        bool gone = false;
    };

    void soundLoaded (juce::AudioProcessor& processor, bool projectChanged)
    {
        using namespace Steinberg;

        for (auto& controller : controllersOf (processor))
        {
            auto* wrapped = (controller.get()->*memberOf (ProcessorOfController{})).get();
            auto* guard = dynamic_cast<ParametersGuard*> (controller.get());

            if (wrapped == nullptr || wrapped->get() != &processor || guard == nullptr)
                continue;

            // The copy takes the processor's values as they are; the
            // processor is not set again.
            // Held to the end: the proxy is put in place of the handler
            // the terminate lets go of.
            bool valuesChanged = false;
            std::unique_lock<std::mutex> copying (guard->lock);

            if (guard->gone)
                continue;

            for (auto id : wrapped->getParamIDs())
            {
                auto* parameter = wrapped->getParamForVSTParamID (id);
                auto* shown = controller->getParameterObject (id);

                if (parameter == nullptr || shown == nullptr || id == wrapped->getProgramParamID())
                    continue;

                const auto value = (Vst::ParamValue) parameter->getValue();

                if (shown->getNormalized() != value)
                {
                    shown->*memberOf (NormalizedValueOfParameter{}) = value;
                    valuesChanged = true;
                }
            }

            copying.unlock();

            // A state the host restored is the host's own: its copy is made
            // right, and the host, which gave the state, is told nothing.
            if (! projectChanged)
                continue;

            // Through the proxy: the host hears it on its own thread, from
            // its own loop.
            auto proxy = HostCalls::Proxy::of (*controller);

            if (proxy == nullptr)
                continue;

            if (valuesChanged)
                proxy->restartComponent (Vst::kParamValuesChanged);

            proxy->markProjectChanged (wrapped->getBypassParamID());
        }
    }

    // The host's calls into the component that come before the controller's
    // own: a state it sets (the controller then gets it too, while the host
    // may hold a lock its handler takes) and a state it saves.
    void hostCalledIn (juce::AudioProcessor& processor, HostViewHooks::HostCall call)
    {
        for (auto& controller : controllersOf (processor))
        {
            HostCalls::Proxy::hostCallsIn (*controller);

            if (call == HostViewHooks::HostCall::setsState)
                HostCalls::Proxy::stateSetByHost (*controller);
            else if (call == HostViewHooks::HostCall::savesState)
                HostCalls::Proxy::projectSaved (*controller);
        }
    }

    const bool hostViewHookInstalled = []
    {
        HostViewHooks::install (soundLoaded);
        HostViewHooks::installHostCallHook (hostCalledIn);
        return true;
    }();
}

#endif

#if JucePlugin_Build_VST3

#include "HostValueTells.h"

namespace
{
    // The edit controller takes the component's state as the framework's
    // does (every value from the processor, which has just taken the
    // state), and says so. The framework's answers kNotImplemented, and a
    // host that reads its copy of the values from the controller only when
    // the controller took the state, or when told kParamValuesChanged, then
    // waits for that notice. Ardour restores a state under a lock its
    // restartComponent takes (VST3PI::load_state under the plug-in's
    // process lock), so the notice is given later, on the host's thread
    // from its own loop; a host that runs no loop there (Ardour's headless
    // session tool) would keep the previous values. Told that the
    // controller took the state, Ardour reads the values within its restore.
    //
    // The host's handler is reached through the proxy of HostCallProxy.h
    // from the moment the host gives it, so every call follows one rule from
    // the instance's start. A change gesture of the instrument's own knob
    // begins on the thread its MIDI comes on, where the framework passes no
    // gesture on: the proxy takes it there, so the host hears the gesture's
    // begin as well as its end.
   #if JUCE_LINUX || JUCE_BSD
    // A call of the host's that passes the module's gate on its way in.
    #define DULOX_GATED(Base, Result, name, params, args) \
        Result PLUGIN_API name params override { const HostEntry entry; return Base::name args; }

    #define DULOX_GATED_UNIT_INFO(Base) \
        DULOX_GATED (Base, Steinberg::int32, getUnitCount, (), ()) \
        DULOX_GATED (Base, Steinberg::tresult, getUnitInfo, (Steinberg::int32 index, Steinberg::Vst::UnitInfo& info), (index, info)) \
        DULOX_GATED (Base, Steinberg::int32, getProgramListCount, (), ()) \
        DULOX_GATED (Base, Steinberg::tresult, getProgramListInfo, (Steinberg::int32 index, Steinberg::Vst::ProgramListInfo& info), (index, info)) \
        DULOX_GATED (Base, Steinberg::tresult, getProgramName, \
                     (Steinberg::Vst::ProgramListID list, Steinberg::int32 program, Steinberg::Vst::String128 name), (list, program, name)) \
        DULOX_GATED (Base, Steinberg::tresult, getProgramInfo, \
                     (Steinberg::Vst::ProgramListID list, Steinberg::int32 program, Steinberg::Vst::CString attribute, Steinberg::Vst::String128 value), \
                     (list, program, attribute, value)) \
        DULOX_GATED (Base, Steinberg::tresult, hasProgramPitchNames, (Steinberg::Vst::ProgramListID list, Steinberg::int32 program), (list, program)) \
        DULOX_GATED (Base, Steinberg::tresult, getProgramPitchName, \
                     (Steinberg::Vst::ProgramListID list, Steinberg::int32 program, Steinberg::int16 pitch, Steinberg::Vst::String128 name), \
                     (list, program, pitch, name)) \
        DULOX_GATED (Base, Steinberg::Vst::UnitID, getSelectedUnit, (), ()) \
        DULOX_GATED (Base, Steinberg::tresult, selectUnit, (Steinberg::Vst::UnitID unit), (unit)) \
        DULOX_GATED (Base, Steinberg::tresult, getUnitByBus, \
                     (Steinberg::Vst::MediaType type, Steinberg::Vst::BusDirection dir, Steinberg::int32 bus, Steinberg::int32 channel, Steinberg::Vst::UnitID& unit), \
                     (type, dir, bus, channel, unit)) \
        DULOX_GATED (Base, Steinberg::tresult, setUnitProgramData, \
                     (Steinberg::int32 listOrUnit, Steinberg::int32 program, Steinberg::IBStream* data), (listOrUnit, program, data))
   #endif

    class EditController final : public juce::JuceVST3EditController,
                                 public ParametersGuard
    {
    public:
        using JuceVST3EditController::JuceVST3EditController;

        Steinberg::tresult PLUGIN_API initialize (Steinberg::FUnknown* context) override
        {
           #if JUCE_LINUX || JUCE_BSD
            const HostEntry entry;
           #endif
            const auto result = JuceVST3EditController::initialize (context);
            const std::lock_guard<std::mutex> l (lock);
            gone = false;
            return result;
        }

        Steinberg::tresult PLUGIN_API setComponentState (Steinberg::IBStream* state) override
        {
           #if JUCE_LINUX || JUCE_BSD
            const HostEntry entry;
            HostCalls::Proxy::hostCallsIn (*this);
            const HostCalls::InsideHostCall insideHostCall;
           #endif
            JuceVST3EditController::setComponentState (state);
            return Steinberg::kResultOk;
        }

        // Builds the editor.
        Steinberg::IPlugView* PLUGIN_API createView (Steinberg::FIDString name) override
        {
           #if JUCE_LINUX || JUCE_BSD
            const HostEntry entry;
            auto* view = JuceVST3EditController::createView (name);
            return view != nullptr ? new GatedView (view) : nullptr;
           #else
            return JuceVST3EditController::createView (name);
           #endif
        }

       #if JUCE_LINUX || JUCE_BSD
        Steinberg::tresult PLUGIN_API setComponentHandler (Steinberg::Vst::IComponentHandler* handler) override
        {
            const HostEntry entry;

            if (auto previous = HostCalls::Proxy::of (*this))
                previous->close();

            if (handler == nullptr)
                return JuceVST3EditController::setComponentHandler (nullptr);

            const auto proxy = HostCalls::Proxy::make (*handler, *this);
            return JuceVST3EditController::setComponentHandler (proxy);
        }

        Steinberg::tresult PLUGIN_API terminate() override
        {
            const HostEntry entry;

            if (auto proxy = HostCalls::Proxy::of (*this))
                proxy->close();

            {
                const std::lock_guard<std::mutex> l (lock);
                gone = true;
            }

            return JuceVST3EditController::terminate();
        }

        // The host's other calls into the controller.
        DULOX_GATED (JuceVST3EditController, Steinberg::tresult, setState, (Steinberg::IBStream* state), (state))
        DULOX_GATED (JuceVST3EditController, Steinberg::tresult, getState, (Steinberg::IBStream* state), (state))
        DULOX_GATED (JuceVST3EditController, Steinberg::int32, getParameterCount, (), ())
        DULOX_GATED (JuceVST3EditController, Steinberg::tresult, getParameterInfo, (Steinberg::int32 index, Steinberg::Vst::ParameterInfo& info), (index, info))
        DULOX_GATED (JuceVST3EditController, Steinberg::tresult, getParamStringByValue,
                     (Steinberg::Vst::ParamID id, Steinberg::Vst::ParamValue value, Steinberg::Vst::String128 text), (id, value, text))
        DULOX_GATED (JuceVST3EditController, Steinberg::tresult, getParamValueByString,
                     (Steinberg::Vst::ParamID id, Steinberg::Vst::TChar* text, Steinberg::Vst::ParamValue& value), (id, text, value))
        DULOX_GATED (JuceVST3EditController, Steinberg::Vst::ParamValue, normalizedParamToPlain,
                     (Steinberg::Vst::ParamID id, Steinberg::Vst::ParamValue value), (id, value))
        DULOX_GATED (JuceVST3EditController, Steinberg::Vst::ParamValue, plainParamToNormalized,
                     (Steinberg::Vst::ParamID id, Steinberg::Vst::ParamValue value), (id, value))
        DULOX_GATED (JuceVST3EditController, Steinberg::Vst::ParamValue, getParamNormalized, (Steinberg::Vst::ParamID id), (id))
        DULOX_GATED (JuceVST3EditController, Steinberg::tresult, setParamNormalized,
                     (Steinberg::Vst::ParamID id, Steinberg::Vst::ParamValue value), (id, value))
        DULOX_GATED (JuceVST3EditController, Steinberg::tresult, setKnobMode, (Steinberg::Vst::KnobMode mode), (mode))
        DULOX_GATED (JuceVST3EditController, Steinberg::tresult, openHelp, (Steinberg::TBool onlyCheck), (onlyCheck))
        DULOX_GATED (JuceVST3EditController, Steinberg::tresult, openAboutBox, (Steinberg::TBool onlyCheck), (onlyCheck))
        DULOX_GATED (JuceVST3EditController, Steinberg::tresult, connect, (Steinberg::Vst::IConnectionPoint* other), (other))
        DULOX_GATED (JuceVST3EditController, Steinberg::tresult, disconnect, (Steinberg::Vst::IConnectionPoint* other), (other))
        DULOX_GATED (JuceVST3EditController, Steinberg::tresult, notify, (Steinberg::Vst::IMessage* message), (message))
        DULOX_GATED (JuceVST3EditController, Steinberg::tresult, getMidiControllerAssignment,
                     (Steinberg::int32 bus, Steinberg::int16 channel, Steinberg::Vst::CtrlNumber number, Steinberg::Vst::ParamID& id),
                     (bus, channel, number, id))
        DULOX_GATED (JuceVST3EditController, Steinberg::tresult, setChannelContextInfos, (Steinberg::Vst::IAttributeList* list), (list))
        DULOX_GATED_UNIT_INFO (JuceVST3EditController)

        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor* processor, int index) override
        {
            if (onMessageThread())
                JuceVST3EditController::audioProcessorParameterChangeGestureBegin (processor, index);
            else
                offMessageThread (index, [] (HostCalls::Proxy& proxy, Steinberg::Vst::ParamID id) { proxy.beginEdit (id); });
        }

        void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor* processor, int index) override
        {
            if (onMessageThread())
                JuceVST3EditController::audioProcessorParameterChangeGestureEnd (processor, index);
            else
                offMessageThread (index, [] (HostCalls::Proxy& proxy, Steinberg::Vst::ParamID id) { proxy.endEdit (id); });
        }

    private:
        static bool onMessageThread()
        {
            auto* mm = juce::MessageManager::getInstanceWithoutCreating();
            return mm != nullptr && mm->isThisTheMessageThread();
        }

        template <typename Call>
        void offMessageThread (int index, Call&& call)
        {
            auto* wrapped = (this->*memberOf (ProcessorOfController{})).get();
            auto proxy = HostCalls::Proxy::of (*this);

            if (wrapped != nullptr && proxy != nullptr)
                call (*proxy, wrapped->getVSTParamIDForIndex (index));
        }
       #endif
    };

    Steinberg::FUnknown* createEditController (Steinberg::Vst::IHostApplication* host)
    {
       #if JUCE_LINUX || JUCE_BSD
        const HostEntry entry;
       #endif
        return static_cast<Steinberg::Vst::IEditController*> (new EditController (host));
    }

    // The component marks each of the host's process calls for the
    // processor's record of what the host was told (HostValueTells): only
    // the values a host hands over within one can be its echo of an earlier
    // sound; what the host sets outside one is always taken.
    class MarkingComponent final : public juce::JuceVST3Component
    {
    public:
        explicit MarkingComponent (Steinberg::Vst::IHostApplication* host)
            : JuceVST3Component (host), tells (HostValueTells::of (getPluginInstance()))
        {
        }

        Steinberg::tresult PLUGIN_API process (Steinberg::Vst::ProcessData& data) override
        {
            const HostValueTells::ProcessCall call (tells);
            return JuceVST3Component::process (data);
        }

       #if JUCE_LINUX || JUCE_BSD
        // The host's calls into the component, but for the audio thread's:
        // process, setProcessing and the few it may ask for on that thread
        // (latency, tail, sample sizes, context needs), which touch nothing
        // of the framework's messages or components.
        DULOX_GATED (JuceVST3Component, Steinberg::tresult, initialize, (Steinberg::FUnknown* context), (context))
        DULOX_GATED (JuceVST3Component, Steinberg::tresult, terminate, (), ())
        DULOX_GATED (JuceVST3Component, Steinberg::tresult, getControllerClassId, (Steinberg::TUID classId), (classId))
        DULOX_GATED (JuceVST3Component, Steinberg::tresult, setIoMode, (Steinberg::Vst::IoMode mode), (mode))
        DULOX_GATED (JuceVST3Component, Steinberg::int32, getBusCount, (Steinberg::Vst::MediaType type, Steinberg::Vst::BusDirection dir), (type, dir))
        DULOX_GATED (JuceVST3Component, Steinberg::tresult, getBusInfo,
                     (Steinberg::Vst::MediaType type, Steinberg::Vst::BusDirection dir, Steinberg::int32 index, Steinberg::Vst::BusInfo& bus),
                     (type, dir, index, bus))
        DULOX_GATED (JuceVST3Component, Steinberg::tresult, getRoutingInfo,
                     (Steinberg::Vst::RoutingInfo& inInfo, Steinberg::Vst::RoutingInfo& outInfo), (inInfo, outInfo))
        DULOX_GATED (JuceVST3Component, Steinberg::tresult, activateBus,
                     (Steinberg::Vst::MediaType type, Steinberg::Vst::BusDirection dir, Steinberg::int32 index, Steinberg::TBool state),
                     (type, dir, index, state))
        DULOX_GATED (JuceVST3Component, Steinberg::tresult, setActive, (Steinberg::TBool state), (state))
        DULOX_GATED (JuceVST3Component, Steinberg::tresult, setState, (Steinberg::IBStream* state), (state))
        DULOX_GATED (JuceVST3Component, Steinberg::tresult, getState, (Steinberg::IBStream* state), (state))
        DULOX_GATED (JuceVST3Component, Steinberg::tresult, setBusArrangements,
                     (Steinberg::Vst::SpeakerArrangement* inputs, Steinberg::int32 numIns, Steinberg::Vst::SpeakerArrangement* outputs, Steinberg::int32 numOuts),
                     (inputs, numIns, outputs, numOuts))
        DULOX_GATED (JuceVST3Component, Steinberg::tresult, getBusArrangement,
                     (Steinberg::Vst::BusDirection dir, Steinberg::int32 index, Steinberg::Vst::SpeakerArrangement& arrangement), (dir, index, arrangement))
        DULOX_GATED (JuceVST3Component, Steinberg::tresult, setupProcessing, (Steinberg::Vst::ProcessSetup& setup), (setup))
        DULOX_GATED (JuceVST3Component, Steinberg::tresult, connect, (Steinberg::Vst::IConnectionPoint* other), (other))
        DULOX_GATED (JuceVST3Component, Steinberg::tresult, disconnect, (Steinberg::Vst::IConnectionPoint* other), (other))
        DULOX_GATED (JuceVST3Component, Steinberg::tresult, notify, (Steinberg::Vst::IMessage* message), (message))
        DULOX_GATED_UNIT_INFO (JuceVST3Component)
       #endif

    private:
        HostValueTells* const tells;
    };

   #if JUCE_LINUX || JUCE_BSD
    #undef DULOX_GATED_UNIT_INFO
    #undef DULOX_GATED
   #endif

    // Makes the processor.
    Steinberg::FUnknown* createComponent (Steinberg::Vst::IHostApplication* host)
    {
       #if JUCE_LINUX || JUCE_BSD
        const HostEntry entry;
       #endif
        return static_cast<Steinberg::Vst::IAudioProcessor*> (new MarkingComponent (host));
    }

    // The factory's classes, as it registered them.
    struct ClassesOfFactory
    {
        friend auto classesOf (ClassesOfFactory);
    };

    template <typename Tag, auto member>
    struct DeducedMemberAccess
    {
        friend auto classesOf (Tag) { return member; }
    };

    template struct DeducedMemberAccess<ClassesOfFactory, &juce::JucePluginFactory::classes>;
}

// The framework's factory, which makes the controller and the component above.
extern "C" SMTG_EXPORT_SYMBOL Steinberg::IPluginFactory* PLUGIN_API GetPluginFactory()
{
    auto* factory = frameworkGetPluginFactory();

    if (juce::globalFactory != nullptr)
        for (auto& entry : juce::globalFactory->*classesOf (ClassesOfFactory{}))
            if (entry != nullptr && entry->createFunction == juce::createControllerInstance)
                entry->createFunction = createEditController;
            else if (entry != nullptr && entry->createFunction == juce::createComponentInstance)
                entry->createFunction = createComponent;

    return factory;
}

#endif
