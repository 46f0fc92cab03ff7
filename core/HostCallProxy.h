// The host's component handler as the edit controller sees it. VST3 asks for
// IComponentHandler to be called on the host's UI thread, and hosts hold
// locks of their own while they call into the plug-in: Ardour holds one
// while it gives a preset's state to the component and the controller, and
// its restartComponent takes the same lock. So the controller reaches the
// host only through this proxy, which it holds in place of the host's
// handler:
// - restartComponent and setDirty are queued, never called inside a call
//   of the host's (the framework's setComponentState restarts the host's
//   view from within the host's own call);
// - edits are passed on at once when they come on the host's thread, else
//   queued;
// - the queue is delivered on the host's thread from its own loop, outside
//   any call of the host's: from an idle source on the default GLib main
//   context when the host's thread runs it (GTK and Qt hosts do; GLib is
//   found at run time, the plug-in does not link it), or from the
//   framework's message queue while an editor has the framework's message
//   thread on the host's run loop. Otherwise calls wait for one of these.
// A host without the dirty notice (IComponentHandler2) learns of a changed
// project only from an edit, which it keeps as an undo step: that edit (the
// bypass, set to the value it has) is made once until the host next saves
// the project, not once per sound.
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
    class Proxy final : public Steinberg::Vst::IComponentHandler,
                        public Steinberg::Vst::IComponentHandler2
    {
    public:
        // Puts a proxy in place of the controller's handler (once) and
        // returns it; nullptr while the host has given no handler.
        static Proxy* of (Steinberg::Vst::EditController& controller)
        {
            const std::lock_guard<std::mutex> l (registryLock());
            auto* handler = controller.getComponentHandler();

            if (handler == nullptr)
                return nullptr;

            for (auto* proxy : registry())
                if (proxy == handler)
                    return proxy;

            auto* proxy = new Proxy (*handler, controller);
            controller.setComponentHandler (proxy);
            proxy->release();
            return proxy;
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

        // Tells the host that its project changed: setDirty, else the
        // bypass edit, once until the host saves.
        void markProjectChanged (Steinberg::Vst::ParamID bypass)
        {
            queue ([&] (Pending& p) { p.projectChanged = true; p.bypass = bypass; });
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
            queue ([&] (Pending& p) { p.restartFlags |= flags; });
            return Steinberg::kResultOk;
        }

        Steinberg::tresult PLUGIN_API setDirty (Steinberg::TBool state) override
        {
            if (pending->host2 == nullptr)
                return Steinberg::kNotImplemented;

            if (state)
                queue ([&] (Pending& p) { p.dirty = true; });

            return Steinberg::kResultOk;
        }

        Steinberg::tresult PLUGIN_API requestOpenEditor (Steinberg::FIDString name) override
        {
            return pending->host2 != nullptr ? pending->host2->requestOpenEditor (name) : Steinberg::kNotImplemented;
        }

        Steinberg::tresult PLUGIN_API startGroupEdit() override
        {
            return pending->host2 != nullptr ? pending->host2->startGroupEdit() : Steinberg::kNotImplemented;
        }

        Steinberg::tresult PLUGIN_API finishGroupEdit() override
        {
            return pending->host2 != nullptr ? pending->host2->finishGroupEdit() : Steinberg::kNotImplemented;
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
                if (pending->host2 == nullptr)
                {
                    *obj = nullptr;
                    return kNoInterface;
                }

                addRef();
                *obj = static_cast<Vst::IComponentHandler2*> (this);
                return kResultOk;
            }

            return pending->host->queryInterface (iid, obj);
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

        // What waits for the host's thread. Shared with the deliveries under
        // way; the controller is reached only while it is open.
        struct Pending
        {
            std::mutex lock;
            std::condition_variable delivered;
            bool closed = false, projectChanged = false, dirty = false, markedSinceSave = false;
            Steinberg::int32 restartFlags = 0;
            Steinberg::Vst::ParamID bypass = Steinberg::Vst::kNoParamId;
            std::vector<QueuedEdit> edits;
            void* idleSource = nullptr;
            std::thread::id deliveringOn;

            Steinberg::IPtr<Steinberg::Vst::IComponentHandler> host;
            Steinberg::IPtr<Steinberg::Vst::IComponentHandler2> host2;
            Steinberg::Vst::EditController* controller = nullptr;

            bool empty() const  { return ! projectChanged && ! dirty && restartFlags == 0 && edits.empty(); }
        };

        Proxy (Steinberg::Vst::IComponentHandler& hostHandler, Steinberg::Vst::EditController& owner)
            : pending (std::make_shared<Pending>())
        {
            pending->host = &hostHandler;
            pending->controller = &owner;

            Steinberg::Vst::IComponentHandler2* second = nullptr;

            if (hostHandler.queryInterface (Steinberg::Vst::IComponentHandler2::iid, (void**) &second) == Steinberg::kResultOk && second != nullptr)
                pending->host2 = Steinberg::owned (second);

            registry().insert (this);
        }

        // The controller lets go of its handler when it is terminated or
        // destroyed: what waits is dropped, and no delivery reaches it.
        ~Proxy()
        {
            {
                const std::lock_guard<std::mutex> l (registryLock());
                registry().erase (this);
            }

            void* source = nullptr;

            {
                std::unique_lock<std::mutex> l (pending->lock);
                pending->closed = true;
                std::swap (source, pending->idleSource);
                const auto self = std::this_thread::get_id();
                pending->delivered.wait (l, [&] { return pending->deliveringOn == std::thread::id() || pending->deliveringOn == self; });
                pending->controller = nullptr;
            }

            if (source != nullptr)
            {
                GLib::get().destroy (source);
                GLib::get().unref (source);
            }
        }

        Steinberg::tresult edit (Edit kind, Steinberg::Vst::ParamID id, Steinberg::Vst::ParamValue value)
        {
            bool now = false;

            {
                // In order behind what waits.
                const std::lock_guard<std::mutex> l (pending->lock);
                now = ! pending->closed && pending->empty() && onHostThread();
            }

            if (now)
            {
                switch (kind)
                {
                    case Edit::begin:   return pending->host->beginEdit (id);
                    case Edit::perform: return pending->host->performEdit (id, value);
                    case Edit::end:     return pending->host->endEdit (id);
                }
            }

            queue ([&] (Pending& p) { p.edits.push_back ({ kind, id, value }); });
            return Steinberg::kResultOk;
        }

        template <typename Change>
        void queue (Change&& change)
        {
            std::shared_ptr<Pending> toDeliver;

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

                toDeliver = pending;
            }

            if (auto* mm = juce::MessageManager::getInstanceWithoutCreating())
                if (messageThreadIsTheHosts())
                    mm->callAsync ([toDeliver] { deliver (*toDeliver); });
        }

        static int fromIdle (void* data)
        {
            auto& p = **static_cast<std::shared_ptr<Pending>*> (data);
            void* source = nullptr;

            {
                const std::lock_guard<std::mutex> l (p.lock);
                std::swap (source, p.idleSource);
            }

            deliver (p);

            if (source != nullptr)
                GLib::get().unref (source);

            return 0;   // G_SOURCE_REMOVE
        }

        // On the host's thread, from its loop.
        static void deliver (Pending& p)
        {
            if (! onHostThread())
                return;

            std::vector<QueuedEdit> edits;
            Steinberg::int32 restartFlags = 0;
            bool dirty = false, projectChanged = false, markByEdit = false;
            Steinberg::Vst::ParamID bypass;

            {
                const std::lock_guard<std::mutex> l (p.lock);

                if (p.closed || p.deliveringOn != std::thread::id() || p.empty())
                    return;

                p.deliveringOn = std::this_thread::get_id();
                std::swap (edits, p.edits);
                std::swap (restartFlags, p.restartFlags);
                std::swap (dirty, p.dirty);
                std::swap (projectChanged, p.projectChanged);
                bypass = p.bypass;

                if (projectChanged && p.host2 == nullptr)
                {
                    markByEdit = ! p.markedSinceSave;
                    p.markedSinceSave = true;
                }
            }

            for (auto& e : edits)
            {
                switch (e.kind)
                {
                    case Edit::begin:   p.host->beginEdit (e.id); break;
                    case Edit::perform: p.host->performEdit (e.id, e.value); break;
                    case Edit::end:     p.host->endEdit (e.id); break;
                }
            }

            if (restartFlags != 0)
                p.host->restartComponent (restartFlags);

            if ((dirty || projectChanged) && p.host2 != nullptr)
                p.host2->setDirty (true);

            // The bypass as the host has it now: the edit changes nothing.
            if (markByEdit && bypass != Steinberg::Vst::kNoParamId)
                p.host->performEdit (bypass, p.controller->getParamNormalized (bypass));

            const std::lock_guard<std::mutex> l (p.lock);
            p.deliveringOn = {};
            p.delivered.notify_all();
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
    };
}
