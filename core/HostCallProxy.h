// The host's component handler as the edit controller sees it. VST3 asks for
// IComponentHandler to be called on the host's UI thread, and hosts hold
// locks of their own while they call into the plug-in: Ardour holds one
// while it gives a preset's state to the component and the controller, and
// its restartComponent takes the same lock. So the controller reaches the
// host only through this proxy, which it holds in place of the host's
// handler from the moment the host gives one:
// - restartComponent and setDirty are queued, never called inside a call
//   of the host's (the framework's setComponentState restarts the host's
//   view from within the host's own call);
// - edits are passed on at once when they come on the host's thread, else
//   queued; a gesture's end whose begin never reached the host is dropped,
//   so the host sees each gesture whole or not at all;
// - the queue is delivered outside any call of the host's, on the host's
//   thread from its own loop wherever the plug-in knows one: an idle source
//   on the default GLib main context when the host's thread runs it (GTK
//   and Qt hosts do; GLib is found at run time, the plug-in does not link
//   it), the framework's message queue while an editor has the framework's
//   message thread on the host's run loop, and a timer on the host's run
//   loop while an editor lies in a host's window (so what waited while the
//   host's thread was busy, or before the editor opened, goes as soon as
//   the host serves it). An instance whose host has shown no GLib loop
//   (none of its calls into the instance came from a thread running GLib's
//   default loop) is served whenever the framework's own message thread
//   runs the module's message queue: while no editor of the module lies in
//   a host's window, and while the host leaves its run loop unserved (the
//   wrapper then gives the module back to that thread, as with no editor).
//   The calls are then made from a thread of the proxy's own, which holds
//   nothing of the module's, never from the framework's thread: a host may
//   run its handler's calls on its GUI thread and wait for them there, or
//   take a lock its GUI thread holds, and that thread may itself be waiting
//   for the framework's thread (the framework builds and deletes an editor
//   under its message manager's lock, and a host serving its run loop
//   takes the message thread back from it). Such a host is called on a
//   thread it does not serve (the framework's own hosting copes, and says
//   so in its debug builds): with no loop of its own in reach, the only
//   other thread is its own, inside one of its calls.
// - the restart the framework raises inside the host's own setting of the
//   controller's state is not one of those: the host that gave the state
//   was told the controller took it, and reads the values then. It goes
//   only from a loop of the host's (or with a later notice of the
//   plug-in's own), never from the proxy's own thread on its own, which
//   would call a host that has no loop of its own on a thread it does not
//   serve while it may still be in that call.
// A host without the dirty notice (IComponentHandler2) learns of a changed
// project only from an edit, which it keeps as an undo step: that edit (the
// bypass, set to the value it has) is made once until the host next saves
// the project, not once per sound.
// The handler is let go when the host gives another or the controller is
// terminated: what waits is dropped and no call reaches the host after
// that; the release waits only for a delivery that is in the plug-in's own
// code, never for one inside the host's handler (which may wait for a lock
// the releasing thread holds).
// Included by the VST3 wrapper only, after the framework's wrapper.
#pragma once

#include <atomic>
#include <condition_variable>
#include <dlfcn.h>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace HostCalls
{
    // The few GLib calls the delivery needs, when the host's process has GLib.
    struct GLib
    {
        using Context = void;
        using Source = void;
        using SourceFunc = int (*) (void*);
        using FreeData = void (*) (void*);

        Context* (*defaultContext)() = nullptr;
        int (*isOwner) (Context*) = nullptr;
        Source* (*idleSourceNew)() = nullptr;
        void (*setCallback) (Source*, SourceFunc, void*, FreeData) = nullptr;
        unsigned (*attach) (Source*, Context*) = nullptr;
        void (*destroy) (Source*) = nullptr;
        void (*unref) (Source*) = nullptr;

        bool available() const  { return unref != nullptr; }

        // The calling thread runs the host's GLib main loop (it owns the
        // default context while it dispatches).
        bool thisThreadRunsTheLoop() const
        {
            return available() && isOwner (defaultContext()) != 0;
        }

        static const GLib& get()
        {
            static const GLib glib = []
            {
                GLib g;
                auto find = [] (auto& fn, const char* name) { fn = reinterpret_cast<std::decay_t<decltype (fn)>> (dlsym (RTLD_DEFAULT, name)); };
                find (g.defaultContext, "g_main_context_default");
                find (g.isOwner, "g_main_context_is_owner");
                find (g.idleSourceNew, "g_idle_source_new");
                find (g.setCallback, "g_source_set_callback");
                find (g.attach, "g_source_attach");
                find (g.destroy, "g_source_destroy");
                find (g.unref, "g_source_unref");

                if (! (g.defaultContext && g.isOwner && g.idleSourceNew && g.setCallback && g.attach && g.destroy && g.unref))
                    g = GLib{};

                return g;
            }();

            return glib;
        }
    };

    //==============================================================================
    // The framework's message thread is the host's own while an editor has
    // it on the host's run loop.
    struct StateOfHostThread
    {
        using Member = juce::HostMessageThreadAttached juce::HostMessageThreadState::*;
        friend Member memberOf (StateOfHostThread);
    };

    struct LockOfHostThread
    {
        using Member = std::mutex juce::HostMessageThreadState::*;
        friend Member memberOf (LockOfHostThread);
    };

    struct HostThreadOfHandler
    {
        using Member = juce::HostMessageThreadState*;
        friend Member memberOf (HostThreadOfHandler);
    };

    template <typename Tag, typename Tag::Member member>
    struct Access
    {
        friend typename Tag::Member memberOf (Tag) { return member; }
    };

    template struct Access<StateOfHostThread, &juce::HostMessageThreadState::state>;
    template struct Access<LockOfHostThread, &juce::HostMessageThreadState::m>;
    template struct Access<HostThreadOfHandler, &juce::EventHandler::hostMessageThreadState>;

    inline bool messageThreadIsTheHosts()
    {
        auto* state = memberOf (HostThreadOfHandler{});
        const std::lock_guard<std::mutex> l (state->*memberOf (LockOfHostThread{}));
        return state->*memberOf (StateOfHostThread{}) == juce::HostMessageThreadAttached::yes;
    }

    // Whether the calling thread is the one the host serves the plug-in from.
    inline bool onHostThread()
    {
        if (GLib::get().thisThreadRunsTheLoop())
            return true;

        auto* mm = juce::MessageManager::getInstanceWithoutCreating();
        return mm != nullptr && mm->isThisTheMessageThread() && messageThreadIsTheHosts();
    }

    //==============================================================================
    // Marks the calling thread as inside a call of the host's into the
    // controller for the scope's time.
    class InsideHostCall
    {
    public:
        InsideHostCall()   { ++depth(); }
        ~InsideHostCall()  { --depth(); }

        static bool now()  { return depth() > 0; }

    private:
        static int& depth()
        {
            static thread_local int calls = 0;
            return calls;
        }
    };

    //==============================================================================
    class Proxy final : public Steinberg::Vst::IComponentHandler,
                        public Steinberg::Vst::IComponentHandler2
    {
    public:
        // The proxy the controller holds in place of the host's handler.
        static Steinberg::IPtr<Proxy> make (Steinberg::Vst::IComponentHandler& hostHandler, Steinberg::Vst::EditController& owner)
        {
            return Steinberg::owned (new Proxy (hostHandler, owner));
        }

        // At the start of a call of the host's into the controller's
        // instance, on the host's thread: a host that calls in from a thread
        // running GLib's default loop is known to run it.
        static void hostCallsIn (Steinberg::Vst::EditController& controller)
        {
            if (! GLib::get().thisThreadRunsTheLoop())
                return;

            if (auto proxy = of (controller))
                proxy->pending->hostRunsGlib = true;
        }

        // The controller's proxy, held for the caller; null while the host
        // has given no handler.
        static Steinberg::IPtr<Proxy> of (Steinberg::Vst::EditController& controller)
        {
            const std::lock_guard<std::mutex> l (registryLock());
            auto* handler = controller.getComponentHandler();

            for (auto* proxy : registry())
            {
                if (proxy != handler)
                    continue;

                // Not one whose last reference has just gone.
                for (auto count = proxy->refCount.load(); count > 0;)
                    if (proxy->refCount.compare_exchange_weak (count, count + 1))
                        return Steinberg::owned (proxy);

                return {};
            }

            return {};
        }

        // The host saved the project: a later sound marks it changed again.
        static void projectSaved (Steinberg::Vst::EditController& controller)
        {
            const std::lock_guard<std::mutex> l (registryLock());

            for (auto* proxy : registry())
                if (proxy == controller.getComponentHandler())
                {
                    const std::lock_guard<std::mutex> pl (proxy->pending->lock);
                    proxy->pending->markedSinceSave = false;
                }
        }

        // The host sets the state: its project holds that state now, so a
        // change of the project not yet told is dropped (Qtractor makes the
        // view before it sets the state of a plug-in it loads; the sound the
        // view asked the instrument for may come before the state).
        static void stateSetByHost (Steinberg::Vst::EditController& controller)
        {
            const std::lock_guard<std::mutex> l (registryLock());

            for (auto* proxy : registry())
                if (proxy == controller.getComponentHandler())
                {
                    const std::lock_guard<std::mutex> pl (proxy->pending->lock);
                    proxy->pending->projectChanged = false;
                }
        }

        // On the host's thread, from its loop (a timer of its run loop):
        // every proxy's queue goes.
        static void deliverAllFromHostLoop()
        {
            for (auto& p : allPending())
                deliver (p, From::hostLoop);
        }

        // Every proxy's queue is handed to the framework's message queue
        // (a loop of the host's came or went).
        static void postAll()
        {
            for (auto& p : allPending())
                post (p);
        }

        // Tells the host that its project changed: setDirty, else the
        // bypass edit, once until the host saves.
        void markProjectChanged (Steinberg::Vst::ParamID bypass)
        {
            queue ([&] (Pending& p) { p.projectChanged = true; p.bypass = bypass; });
        }

        // The controller lets go of the host's handler: what waits is
        // dropped and no call of the proxy reaches the host any more. Waits
        // only while a delivery on another thread is in the plug-in's own
        // code (it reads the controller), never while it is in the host's.
        void close()
        {
            {
                const std::lock_guard<std::mutex> l (registryLock());
                registry().erase (this);
            }

            void* source = nullptr;
            Steinberg::IPtr<Steinberg::Vst::IComponentHandler> host;
            Steinberg::IPtr<Steinberg::Vst::IComponentHandler2> host2;

            {
                std::unique_lock<std::mutex> l (pending->lock);
                pending->closed = true;
                std::swap (source, pending->idleSource);
                const auto self = std::this_thread::get_id();
                pending->delivered.wait (l, [&]
                {
                    return pending->deliveringOn == std::thread::id() || pending->deliveringOn == self || pending->callsInHost > 0;
                });
                pending->controller = nullptr;

                // A call in the host's handler lets it go when it returns.
                if (pending->callsInHost == 0)
                {
                    host = std::move (pending->host);
                    host2 = std::move (pending->host2);
                }
            }

            if (source != nullptr)
            {
                GLib::get().destroy (source);
                GLib::get().unref (source);
            }
        }

        //==============================================================================
        Steinberg::tresult PLUGIN_API beginEdit (Steinberg::Vst::ParamID id) override
        {
            return edit (Edit::begin, id, 0.0);
        }

        Steinberg::tresult PLUGIN_API performEdit (Steinberg::Vst::ParamID id, Steinberg::Vst::ParamValue value) override
        {
            return edit (Edit::perform, id, value);
        }

        Steinberg::tresult PLUGIN_API endEdit (Steinberg::Vst::ParamID id) override
        {
            return edit (Edit::end, id, 0.0);
        }

        Steinberg::tresult PLUGIN_API restartComponent (Steinberg::int32 flags) override
        {
            const auto insideHostCall = InsideHostCall::now();
            queue ([&] (Pending& p) { (insideHostCall ? p.restartFlagsOfHostCall : p.restartFlags) |= flags; });
            return Steinberg::kResultOk;
        }

        Steinberg::tresult PLUGIN_API setDirty (Steinberg::TBool state) override
        {
            if (! takesDirtyNotice)
                return Steinberg::kNotImplemented;

            if (state)
                queue ([&] (Pending& p) { p.dirty = true; });

            return Steinberg::kResultOk;
        }

        Steinberg::tresult PLUGIN_API requestOpenEditor (Steinberg::FIDString name) override
        {
            return callHost2 ([&] (Steinberg::Vst::IComponentHandler2& h) { return h.requestOpenEditor (name); });
        }

        Steinberg::tresult PLUGIN_API startGroupEdit() override
        {
            return callHost2 ([&] (Steinberg::Vst::IComponentHandler2& h) { return h.startGroupEdit(); });
        }

        Steinberg::tresult PLUGIN_API finishGroupEdit() override
        {
            return callHost2 ([&] (Steinberg::Vst::IComponentHandler2& h) { return h.finishGroupEdit(); });
        }

        // The handler's other interfaces are the host's own.
        Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID iid, void** obj) override
        {
            using namespace Steinberg;

            if (FUnknownPrivate::iidEqual (iid, Vst::IComponentHandler::iid) || FUnknownPrivate::iidEqual (iid, FUnknown::iid))
            {
                addRef();
                *obj = static_cast<Vst::IComponentHandler*> (this);
                return kResultOk;
            }

            if (FUnknownPrivate::iidEqual (iid, Vst::IComponentHandler2::iid))
            {
                if (! takesDirtyNotice)
                {
                    *obj = nullptr;
                    return kNoInterface;
                }

                addRef();
                *obj = static_cast<Vst::IComponentHandler2*> (this);
                return kResultOk;
            }

            *obj = nullptr;
            auto host = hostForCall();
            return host != nullptr ? host->queryInterface (iid, obj) : kNoInterface;
        }

        Steinberg::uint32 PLUGIN_API addRef() override  { return (Steinberg::uint32) ++refCount; }

        Steinberg::uint32 PLUGIN_API release() override
        {
            const auto left = --refCount;

            if (left == 0)
                delete this;

            return (Steinberg::uint32) left;
        }

    private:
        enum class Edit { begin, perform, end };

        struct QueuedEdit
        {
            Edit kind;
            Steinberg::Vst::ParamID id;
            Steinberg::Vst::ParamValue value;
        };

        // What waits for the host. Shared with the deliveries under way; the
        // controller is reached, and the host called, only while it is open.
        struct Pending
        {
            std::mutex lock;
            std::condition_variable delivered;
            bool closed = false, projectChanged = false, dirty = false, markedSinceSave = false, posted = false, withOwnThread = false;
            Steinberg::int32 restartFlags = 0, restartFlagsOfHostCall = 0;
            Steinberg::Vst::ParamID bypass = Steinberg::Vst::kNoParamId;
            std::vector<QueuedEdit> edits;
            std::set<Steinberg::Vst::ParamID> openGestures;   // begun, as the host will hear it
            void* idleSource = nullptr;
            std::thread::id deliveringOn;
            int callsInHost = 0;
            std::atomic<bool> hostRunsGlib { false };

            Steinberg::IPtr<Steinberg::Vst::IComponentHandler> host;
            Steinberg::IPtr<Steinberg::Vst::IComponentHandler2> host2;
            Steinberg::Vst::EditController* controller = nullptr;

            bool empty() const  { return restartFlagsOfHostCall == 0 && ! anyOfItsOwn(); }

            // Anything besides the restart raised inside a call of the
            // host's.
            bool anyOfItsOwn() const  { return projectChanged || dirty || restartFlags != 0 || ! edits.empty(); }

            // After a call in the host's handler: the handler is let go here
            // when the proxy closed meanwhile and no other call is in it.
            void callReturned()
            {
                Steinberg::IPtr<Steinberg::Vst::IComponentHandler> h;
                Steinberg::IPtr<Steinberg::Vst::IComponentHandler2> h2;

                {
                    const std::lock_guard<std::mutex> l (lock);

                    if (--callsInHost == 0 && closed)
                    {
                        h = std::move (host);
                        h2 = std::move (host2);
                    }

                    delivered.notify_all();
                }
            }
        };

        Proxy (Steinberg::Vst::IComponentHandler& hostHandler, Steinberg::Vst::EditController& owner)
            : pending (std::make_shared<Pending>())
        {
            pending->host = &hostHandler;
            pending->controller = &owner;

            Steinberg::Vst::IComponentHandler2* second = nullptr;

            if (hostHandler.queryInterface (Steinberg::Vst::IComponentHandler2::iid, (void**) &second) == Steinberg::kResultOk && second != nullptr)
                pending->host2 = Steinberg::owned (second);

            takesDirtyNotice = pending->host2 != nullptr;
            pending->hostRunsGlib = GLib::get().thisThreadRunsTheLoop();

            const std::lock_guard<std::mutex> l (registryLock());
            registry().insert (this);
        }

        ~Proxy()
        {
            close();
        }

        // The host's handler for a call made now, outside the queue; null
        // once closed.
        Steinberg::IPtr<Steinberg::Vst::IComponentHandler> hostForCall()
        {
            const std::lock_guard<std::mutex> l (pending->lock);
            return pending->closed ? nullptr : pending->host;
        }

        template <typename Call>
        Steinberg::tresult callHost2 (Call&& call)
        {
            Steinberg::IPtr<Steinberg::Vst::IComponentHandler2> host2;

            {
                const std::lock_guard<std::mutex> l (pending->lock);

                if (pending->closed || pending->host2 == nullptr)
                    return Steinberg::kNotImplemented;

                host2 = pending->host2;
            }

            return call (*host2);
        }

        Steinberg::tresult edit (Edit kind, Steinberg::Vst::ParamID id, Steinberg::Vst::ParamValue value)
        {
            Steinberg::Vst::IComponentHandler* host = nullptr;

            {
                const std::lock_guard<std::mutex> l (pending->lock);

                if (pending->closed)
                    return Steinberg::kResultFalse;

                // An end whose begin the host never heard (the instance had
                // no handler then) is not passed on.
                if (kind == Edit::begin)
                    pending->openGestures.insert (id);
                else if (kind == Edit::end && pending->openGestures.erase (id) == 0)
                    return Steinberg::kResultOk;

                // At once only in order behind what waits.
                if (pending->empty() && onHostThread())
                {
                    host = pending->host.get();
                    ++pending->callsInHost;
                }
            }

            if (host != nullptr)
            {
                Steinberg::tresult result = Steinberg::kResultOk;

                switch (kind)
                {
                    case Edit::begin:   result = host->beginEdit (id); break;
                    case Edit::perform: result = host->performEdit (id, value); break;
                    case Edit::end:     result = host->endEdit (id); break;
                }

                pending->callReturned();
                return result;
            }

            queue ([&] (Pending& p) { p.edits.push_back ({ kind, id, value }); });
            return Steinberg::kResultOk;
        }

        template <typename Change>
        void queue (Change&& change)
        {
            {
                const std::lock_guard<std::mutex> l (pending->lock);

                if (pending->closed)
                    return;

                change (*pending);
                const auto& glib = GLib::get();

                if (pending->idleSource == nullptr && glib.available())
                {
                    auto* source = glib.idleSourceNew();
                    glib.setCallback (source, fromIdle, new std::shared_ptr<Pending> (pending),
                                      [] (void* p) { delete static_cast<std::shared_ptr<Pending>*> (p); });
                    pending->idleSource = source;
                    glib.attach (source, nullptr);
                }
            }

            post (pending);
        }

        // To the framework's message queue: delivered from there while the
        // host serves the message thread, or while no loop of the host's is
        // known. One message at a time.
        static void post (const std::shared_ptr<Pending>& p)
        {
            {
                const std::lock_guard<std::mutex> l (p->lock);

                if (p->closed || p->posted || p->empty())
                    return;

                p->posted = true;
            }

            auto* mm = juce::MessageManager::getInstanceWithoutCreating();

            if (mm == nullptr || ! mm->callAsync ([p] { fromMessageQueue (p); }))
            {
                const std::lock_guard<std::mutex> l (p->lock);
                p->posted = false;
            }
        }

        static void fromMessageQueue (const std::shared_ptr<Pending>& p)
        {
            {
                const std::lock_guard<std::mutex> l (p->lock);
                p->posted = false;
            }

            // The host's thread from its run loop; for a host that has shown
            // no GLib loop, while the framework's own thread runs the module,
            // the proxy's own thread (this one dispatches a message of the
            // framework's, and a host's thread may be waiting for it).
            if (onHostThread())
                deliver (p, From::hostLoop);
            else if (servedFromOwnThread (*p))
                OwnThread::get().deliverSoon (p);
        }

        static bool servedFromOwnThread (const Pending& p)
        {
            return ! p.hostRunsGlib && ! messageThreadIsTheHosts();
        }

        // The thread that calls a host with no loop in reach. It holds no
        // lock of the module's, nor the framework's message thread, while it
        // is in the host's handler, so a host that waits there for its own
        // thread never waits for the plug-in. One for the module, started
        // when first needed and ended as the module is unloaded; a queue
        // waits for it once at most.
        class OwnThread
        {
        public:
            static OwnThread& get()
            {
                static OwnThread thread;
                return thread;
            }

            void deliverSoon (const std::shared_ptr<Pending>& p)
            {
                {
                    const std::lock_guard<std::mutex> l (p->lock);

                    if (p->closed || p->withOwnThread)
                        return;

                    p->withOwnThread = true;
                }

                {
                    const std::lock_guard<std::mutex> l (lock);
                    waiting.push_back (p);
                }

                wake.notify_one();
            }

        private:
            OwnThread() : thread ([this] { run(); }) {}

            ~OwnThread()
            {
                {
                    const std::lock_guard<std::mutex> l (lock);
                    stopping = true;
                }

                wake.notify_one();
                thread.join();
            }

            void run()
            {
                for (;;)
                {
                    std::vector<std::shared_ptr<Pending>> turn;

                    {
                        std::unique_lock<std::mutex> l (lock);
                        wake.wait (l, [this] { return stopping || ! waiting.empty(); });

                        if (stopping)
                            return;

                        std::swap (turn, waiting);
                    }

                    for (auto& p : turn)
                    {
                        {
                            const std::lock_guard<std::mutex> l (p->lock);
                            p->withOwnThread = false;
                        }

                        // Unless the host's thread took the module back
                        // meanwhile: it hears from its loop then.
                        if (servedFromOwnThread (*p))
                            deliver (p, From::ownThread);
                    }
                }
            }

            std::mutex lock;
            std::condition_variable wake;
            std::vector<std::shared_ptr<Pending>> waiting;
            bool stopping = false;
            std::thread thread;
        };

        static int fromIdle (void* data)
        {
            const auto p = *static_cast<std::shared_ptr<Pending>*> (data);
            void* source = nullptr;

            {
                const std::lock_guard<std::mutex> l (p->lock);
                std::swap (source, p->idleSource);
            }

            if (GLib::get().thisThreadRunsTheLoop())
                deliver (p, From::hostLoop);

            if (source != nullptr)
                GLib::get().unref (source);

            return 0;   // G_SOURCE_REMOVE
        }

        enum class From { hostLoop, ownThread };

        // Outside any call of the host's, on a thread the caller chose: a
        // loop of the host's, or the proxy's own thread.
        static void deliver (const std::shared_ptr<Pending>& shared, From from)
        {
            auto& p = *shared;

            struct Call
            {
                enum Kind { begin, perform, end, restart, dirty, bypassEdit } kind;
                Steinberg::Vst::ParamID id = 0;
                Steinberg::Vst::ParamValue value = 0.0;
                Steinberg::int32 flags = 0;
            };

            std::vector<Call> calls;

            {
                const std::lock_guard<std::mutex> l (p.lock);

                if (p.closed || p.deliveringOn != std::thread::id() || p.empty())
                    return;

                // The restart of a host's own call waits for its loop, or
                // goes with a restart of the plug-in's own.
                if (from == From::ownThread && ! p.anyOfItsOwn())
                    return;

                if (from == From::hostLoop || p.restartFlags != 0)
                {
                    p.restartFlags |= p.restartFlagsOfHostCall;
                    p.restartFlagsOfHostCall = 0;
                }

                p.deliveringOn = std::this_thread::get_id();

                for (auto& e : p.edits)
                    calls.push_back ({ e.kind == Edit::begin ? Call::begin : e.kind == Edit::end ? Call::end : Call::perform, e.id, e.value });

                p.edits.clear();

                if (p.restartFlags != 0)
                    calls.push_back ({ Call::restart, 0, 0.0, p.restartFlags });

                if ((p.dirty || p.projectChanged) && p.host2 != nullptr)
                    calls.push_back ({ Call::dirty });
                else if (p.projectChanged && ! p.markedSinceSave && p.bypass != Steinberg::Vst::kNoParamId)
                    calls.push_back ({ Call::bypassEdit, p.bypass });

                if (p.projectChanged && p.host2 == nullptr)
                    p.markedSinceSave = true;

                p.restartFlags = 0;
                p.dirty = p.projectChanged = false;
            }

            for (auto& call : calls)
            {
                Steinberg::Vst::IComponentHandler* host = nullptr;
                Steinberg::Vst::IComponentHandler2* host2 = nullptr;

                {
                    const std::lock_guard<std::mutex> l (p.lock);

                    if (p.closed)
                        break;

                    // The bypass as the host has it now: the edit changes
                    // nothing. Read from the controller's own parameter, not
                    // through the host's entry (the wrapper's override),
                    // which may wait for the framework's thread to give
                    // the message thread back: that thread may be waiting
                    // for this lock to deliver.
                    if (call.kind == Call::bypassEdit)
                        call.value = p.controller->Steinberg::Vst::EditController::getParamNormalized (call.id);

                    host = p.host.get();
                    host2 = p.host2.get();
                    ++p.callsInHost;
                }

                switch (call.kind)
                {
                    case Call::begin:      host->beginEdit (call.id); break;
                    case Call::perform:    host->performEdit (call.id, call.value); break;
                    case Call::end:        host->endEdit (call.id); break;
                    case Call::restart:    host->restartComponent (call.flags); break;
                    case Call::dirty:      host2->setDirty (true); break;
                    case Call::bypassEdit: host->performEdit (call.id, call.value); break;
                }

                p.callReturned();
            }

            {
                const std::lock_guard<std::mutex> l (p.lock);
                p.deliveringOn = {};
                p.delivered.notify_all();
            }

            // What came meanwhile (a delivery elsewhere gave way to this
            // one) goes from the message queue.
            post (shared);
        }

        static std::vector<std::shared_ptr<Pending>> allPending()
        {
            std::vector<std::shared_ptr<Pending>> all;
            const std::lock_guard<std::mutex> l (registryLock());

            for (auto* proxy : registry())
                all.push_back (proxy->pending);

            return all;
        }

        static std::mutex& registryLock()
        {
            static std::mutex m;
            return m;
        }

        static std::set<Proxy*>& registry()
        {
            static std::set<Proxy*> proxies;
            return proxies;
        }

        std::atomic<int> refCount { 1 };
        std::shared_ptr<Pending> pending;
        bool takesDirtyNotice = false;
    };
}
