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
#include <atomic>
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
    // meanwhile (a view attached or gone), the framework's own message
    // thread serves the module, as it does while no view is attached. A host
    // that serves its run loop is never touched. When the host serves a view
    // again (another editor opened, or a host that was busy for a while is
    // back) the wrapper takes the message thread back to the host's thread
    // as it always does. The hand-over is the wrapper's own (its thread
    // state, under its lock).
    //
    // A host's thread that is in the module is not away, however long it
    // takes there: a view being made (the editor built) or torn down, or a
    // state being set, can take seconds on a busy machine, and that thread is
    // the message thread meanwhile. Handing over then would let the
    // framework's thread dispatch messages to components the host's thread
    // is building or deleting. Those calls count as the host's work, and the
    // hand-over waits until none is under way; a call that begins while the
    // hand-over runs waits for it, and then runs as the framework's calls do
    // while its own thread serves (under the message manager's lock). Only
    // the host's other, short calls that come in the very moment of the
    // hand-over would find both threads serving until its next turn.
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

    // The host's work in the module on its thread, counted for the watch
    // below; module-wide, as the message thread is.
    struct HostWork
    {
        std::mutex lock;                          // the hand-over holds it
        int underWay = 0;                         // under the lock
        std::atomic<juce::uint32> seenAt { 0 };   // the host last in the module

        // Made before anything runs and with nothing to destroy: a module
        // unloaded with views still attached ends the watch (a static),
        // which uses it, whenever that comes.
        static HostWork& get()
        {
            static HostWork work;
            return work;
        }

        void begin()
        {
            const std::lock_guard<std::mutex> l (lock);
            ++underWay;
        }

        void end()
        {
            {
                const std::lock_guard<std::mutex> l (lock);
                --underWay;
            }

            seenAt = juce::Time::getMillisecondCounter();
        }
    };

    static_assert (std::is_trivially_destructible_v<HostWork>);

    struct ScopedHostWork
    {
        ScopedHostWork()  { HostWork::get().begin(); }
        ~ScopedHostWork() { HostWork::get().end(); }

        ScopedHostWork (const ScopedHostWork&) = delete;
        ScopedHostWork& operator= (const ScopedHostWork&) = delete;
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
        }

        // The host is in the module on its thread now: it is not away.
        void hostIsHere()
        {
            HostWork::get().seenAt = juce::Time::getMillisecondCounter();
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
                else if (now - postedAt > unservedLimitMs && now - HostWork::get().seenAt.load() > unservedLimitMs
                         && ! ownThread->isRunning())
                {
                    auto& work = HostWork::get();
                    const std::lock_guard<std::mutex> l (work.lock);

                    if (work.underWay == 0)
                        memberOf (HostStateOfHandler{})->setStateWithAction (juce::HostMessageThreadAttached::no,
                                                                              [this] { ownThread->start(); });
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

    // Editors whose teardown is under way, on the host's thread: the host's
    // work from the editor's first step of going to its last.
    std::set<const void*>& editorsGoing()
    {
        static std::set<const void*> going;
        return going;
    }

    void editorGone (const void* editor)
    {
        auto& entries = editorEntries();
        const auto found = entries.find (editor);

        if (found == entries.end())
            return;

        if (editorsGoing().insert (editor).second)
            HostWork::get().begin();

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

    void editorTornDown (const void* editor)
    {
        if (editorsGoing().erase (editor) != 0)
            HostWork::get().end();
    }

    const bool hooksInstalled = []
    {
        EditorWindowHooks::install (editorInHostWindow, editorGone, editorTornDown);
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
    class EditController final : public juce::JuceVST3EditController,
                                 public ParametersGuard
    {
    public:
        using JuceVST3EditController::JuceVST3EditController;

        Steinberg::tresult PLUGIN_API initialize (Steinberg::FUnknown* context) override
        {
            const auto result = JuceVST3EditController::initialize (context);
            const std::lock_guard<std::mutex> l (lock);
            gone = false;
            return result;
        }

        Steinberg::tresult PLUGIN_API setComponentState (Steinberg::IBStream* state) override
        {
           #if JUCE_LINUX || JUCE_BSD
            const ScopedHostWork work;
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
            const ScopedHostWork work;
           #endif
            return JuceVST3EditController::createView (name);
        }

       #if JUCE_LINUX || JUCE_BSD
        Steinberg::tresult PLUGIN_API setComponentHandler (Steinberg::Vst::IComponentHandler* handler) override
        {
            if (auto previous = HostCalls::Proxy::of (*this))
                previous->close();

            if (handler == nullptr)
                return JuceVST3EditController::setComponentHandler (nullptr);

            const auto proxy = HostCalls::Proxy::make (*handler, *this);
            return JuceVST3EditController::setComponentHandler (proxy);
        }

        Steinberg::tresult PLUGIN_API terminate() override
        {
            if (auto proxy = HostCalls::Proxy::of (*this))
                proxy->close();

            {
                const std::lock_guard<std::mutex> l (lock);
                gone = true;
            }

            return JuceVST3EditController::terminate();
        }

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

        Steinberg::tresult PLUGIN_API setState (Steinberg::IBStream* state) override
        {
           #if JUCE_LINUX || JUCE_BSD
            const ScopedHostWork work;
           #endif
            return JuceVST3Component::setState (state);
        }

    private:
        HostValueTells* const tells;
    };

    Steinberg::FUnknown* createComponent (Steinberg::Vst::IHostApplication* host)
    {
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
