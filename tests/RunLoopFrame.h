// A host's frame for a plug-in's view (Steinberg::IPlugFrame), of the tests'
// own: it resizes the view as asked and offers the host's run loop.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#ifndef JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY
 #define JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY 1
#endif
#include <juce_audio_processors/format_types/juce_VST3Headers.h>

class RunLoopFrame final : public Steinberg::IPlugFrame
{
public:
    explicit RunLoopFrame (Steinberg::Linux::IRunLoop& l) : loop (l) {}

    Steinberg::tresult PLUGIN_API resizeView (Steinberg::IPlugView* view, Steinberg::ViewRect* size) override
    {
        // The asked rectangle goes straight to the view's onSize, so the view takes the new size
        // at once; a null view or size gets kInvalidArgument.
        return view != nullptr && size != nullptr ? view->onSize (size) : Steinberg::kInvalidArgument;
    }

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID queriedIid, void** obj) override
    {
        // An IRunLoop query is handed on to the held loop, so the view reaches the host's run loop
        // through its frame.
        if (Steinberg::FUnknownPrivate::iidEqual (queriedIid, Steinberg::Linux::IRunLoop::iid))
            return loop.queryInterface (queriedIid, obj);

        if (Steinberg::FUnknownPrivate::iidEqual (queriedIid, Steinberg::IPlugFrame::iid)
            || Steinberg::FUnknownPrivate::iidEqual (queriedIid, Steinberg::FUnknown::iid))
        {
            *obj = this;
            return Steinberg::kResultOk;
        }

        *obj = nullptr;
        return Steinberg::kNoInterface;
    }

    // No count is kept and nothing is deleted, so whoever owns the frame must keep it alive while
    // any view holds it.
    Steinberg::uint32 PLUGIN_API addRef() override  { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

private:
    // Held by reference: the loop must outlive the frame.
    Steinberg::Linux::IRunLoop& loop;
};
