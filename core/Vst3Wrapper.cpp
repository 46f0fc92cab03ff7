// The framework's VST3 wrapper, compiled into the plug-ins in place of its own
// module file, with what its event-loop hand-over on Linux lacks.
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

#include <juce_audio_plugin_client/juce_audio_plugin_client_VST3.cpp>

#if JucePlugin_Build_VST3 && (JUCE_LINUX || JUCE_BSD)

#include "EditorWindowHooks.h"
#include <map>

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

    struct EditorEntry
    {
        explicit EditorEntry (Steinberg::Linux::IRunLoop& hostLoop) : loop (hostLoop) {}

        juce::SharedResourcePointer<juce::EventHandler> handler;
        EditorRunLoop loop;
        EditorFrame frame { loop };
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
    }

    void editorGone (const void* editor)
    {
        auto& entries = editorEntries();
        const auto found = entries.find (editor);

        if (found == entries.end())
            return;

        found->second->handler->unregisterHandlerForFrame (&found->second->frame);
        entries.erase (found);
    }

    const bool hooksInstalled = []
    {
        EditorWindowHooks::install (editorInHostWindow, editorGone);
        return true;
    }();
}

#endif
