// A host's GUI thread as GTK and Qt hosts run it (Ardour, Qtractor): GLib's
// default main loop, on a thread of its own. The host's calls into a plug-in
// are made on it, from the loop, and whatever the plug-in hands to the loop
// (an idle source on the default context) runs there between them.
//
// A headless host's thread (Ardour's Lua session tool) runs no loop on the
// default context: made with Loop::ownContextOnly, the thread serves a
// context of its own, only to take the host's calls, and nothing the
// plug-in hands to the default context ever runs.
#pragma once

#include <functional>
#include <thread>

class GlibUiThread
{
public:
    enum class Loop { defaultContext, ownContextOnly };

    explicit GlibUiThread (Loop = Loop::defaultContext);
    ~GlibUiThread();

    // Runs the work on the thread, from its loop, and returns once it ran.
    void run (std::function<void()> work);

    // The same, but gives up when the thread has not begun the work within
    // the time (false; it then never runs it). Work the thread has begun is
    // waited for to its end.
    bool runWithin (std::function<void()> work, int timeoutMs);

    std::thread::id id() const  { return threadId; }

private:
    void* context = nullptr;
    void* loop = nullptr;
    std::thread thread;
    std::thread::id threadId;
};
