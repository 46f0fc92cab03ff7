#include "GlibUiThread.h"
#include <future>
#include <glib.h>

GlibUiThread::GlibUiThread()
{
    loop = g_main_loop_new (nullptr, FALSE);
    std::promise<std::thread::id> started;
    auto startedId = started.get_future();

    thread = std::thread ([this, &started]
    {
        // Owns the default context for as long as it runs the loop.
        g_main_context_acquire (g_main_context_default());
        started.set_value (std::this_thread::get_id());
        g_main_loop_run (static_cast<GMainLoop*> (loop));
        g_main_context_release (g_main_context_default());
    });

    threadId = startedId.get();
}

GlibUiThread::~GlibUiThread()
{
    run ([this] { g_main_loop_quit (static_cast<GMainLoop*> (loop)); });
    thread.join();
    g_main_loop_unref (static_cast<GMainLoop*> (loop));
}

void GlibUiThread::run (std::function<void()> work)
{
    struct Call
    {
        std::function<void()> work;
        std::promise<void> done;
    } call { std::move (work), {} };

    auto done = call.done.get_future();

    g_main_context_invoke (nullptr, [] (gpointer data) -> gboolean
    {
        auto& c = *static_cast<Call*> (data);
        c.work();
        c.done.set_value();
        return G_SOURCE_REMOVE;
    }, &call);

    done.wait();
}
