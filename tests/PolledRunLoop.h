// A host's run loop for its plug-ins' views (Steinberg::Linux::IRunLoop), of
// the tests' own: it keeps the views' event handlers and timers and serves
// them only when the host calls serve() on its GUI thread: the timers, then
// every descriptor that is ready. Hosts that serve it on a timer of their
// own, or only while some editor is open, are made from it.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#ifndef JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY
 #define JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY 1
#endif
#include <juce_audio_processors/format_types/juce_VST3Headers.h>
#include <algorithm>
#include <poll.h>
#include <utility>
#include <vector>

class PolledRunLoop : public Steinberg::Linux::IRunLoop
{
public:
    virtual ~PolledRunLoop() = default;

    Steinberg::tresult PLUGIN_API registerEventHandler (Steinberg::Linux::IEventHandler* handler,
                                                        Steinberg::Linux::FileDescriptor fd) override
    {
        handlers.emplace_back (handler, fd);
        return Steinberg::kResultOk;
    }

    Steinberg::tresult PLUGIN_API unregisterEventHandler (Steinberg::Linux::IEventHandler* handler) override
    {
        handlers.erase (std::remove_if (handlers.begin(), handlers.end(), [&] (auto& h) { return h.first == handler; }),
                        handlers.end());
        return Steinberg::kResultOk;
    }

    Steinberg::tresult PLUGIN_API registerTimer (Steinberg::Linux::ITimerHandler* handler, Steinberg::Linux::TimerInterval) override
    {
        timers.push_back (handler);
        return Steinberg::kResultOk;
    }

    Steinberg::tresult PLUGIN_API unregisterTimer (Steinberg::Linux::ITimerHandler* handler) override
    {
        timers.erase (std::remove (timers.begin(), timers.end(), handler), timers.end());
        return Steinberg::kResultOk;
    }

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID queriedIid, void** obj) override
    {
        if (Steinberg::FUnknownPrivate::iidEqual (queriedIid, Steinberg::Linux::IRunLoop::iid)
            || Steinberg::FUnknownPrivate::iidEqual (queriedIid, Steinberg::FUnknown::iid))
        {
            *obj = this;
            return Steinberg::kResultOk;
        }

        *obj = nullptr;
        return Steinberg::kNoInterface;
    }

    Steinberg::uint32 PLUGIN_API addRef() override  { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

    bool hasTimers() const   { return ! timers.empty(); }

    // The views' timers, then every descriptor that is ready (a handler
    // unregistered meanwhile is not called).
    void serve()
    {
        for (auto* t : std::vector<Steinberg::Linux::ITimerHandler*> (timers))
            t->onTimer();

        const auto watched = handlers;
        std::vector<pollfd> fds;

        for (auto& h : watched)
            fds.push_back ({ h.second, POLLIN, 0 });

        if (fds.empty() || ::poll (fds.data(), (nfds_t) fds.size(), 0) <= 0)
            return;

        for (size_t i = 0; i < fds.size(); ++i)
            if ((fds[i].revents & POLLIN) != 0
                && std::find (handlers.begin(), handlers.end(), watched[i]) != handlers.end())
                watched[i].first->onFDIsSet (watched[i].second);
    }

private:
    std::vector<std::pair<Steinberg::Linux::IEventHandler*, Steinberg::Linux::FileDescriptor>> handlers;
    std::vector<Steinberg::Linux::ITimerHandler*> timers;
};
