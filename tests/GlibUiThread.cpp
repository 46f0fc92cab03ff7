/*
 * Runs a GLib main loop on a thread of its own, on the default context or on a new one, and
 * returns from construction only once that thread owns the context and has reported its id. run
 * and runWithin hand work to the loop with g_main_context_invoke and wait on the calling thread;
 * the destructor queues the loop's quit through run, joins the thread and drops the references
 * taken at construction.
 */
#include "GlibUiThread.h"
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <glib.h>

GlibUiThread::GlibUiThread (Loop kind)
{
    // The default context is referenced so that the unref in the destructor balances in both
    // cases.
    auto* ctx = kind == Loop::defaultContext ? g_main_context_ref (g_main_context_default()) : g_main_context_new();
    context = ctx;
    loop = g_main_loop_new (ctx, FALSE);
    // The promise lives on this frame; it lasts because the constructor waits on its future before
    // returning.
    std::promise<std::thread::id> started;
    auto startedId = started.get_future();

    thread = std::thread ([this, ctx, kind, &started]
    {
        // Owns the context for as long as it runs the loop; a context of
        // its own is the thread's default, as GLib's own threads make it.
        const bool ownContext = kind == Loop::ownContextOnly;

        if (ownContext)
            g_main_context_push_thread_default (ctx);

        // g_main_context_invoke runs work in the calling thread when that thread can acquire the
        // context; acquiring it here before reporting the start makes every later call queue the
        // work for this thread.
        g_main_context_acquire (ctx);
        started.set_value (std::this_thread::get_id());
        g_main_loop_run (static_cast<GMainLoop*> (loop));
        g_main_context_release (ctx);

        if (ownContext)
            g_main_context_pop_thread_default (ctx);
    });

    threadId = startedId.get();
}

GlibUiThread::~GlibUiThread()
{
    // The quit is made from within the loop, so the loop has stopped running by the time join
    // waits for the thread.
    run ([this] { g_main_loop_quit (static_cast<GMainLoop*> (loop)); });
    thread.join();
    g_main_loop_unref (static_cast<GMainLoop*> (loop));
    g_main_context_unref (static_cast<GMainContext*> (context));
}

void GlibUiThread::run (std::function<void()> work)
{
    struct Call
    {
        std::function<void()> work;
        std::promise<void> done;
    } call { std::move (work), {} };

    auto done = call.done.get_future();

    g_main_context_invoke (static_cast<GMainContext*> (context), [] (gpointer data) -> gboolean
    {
        auto& c = *static_cast<Call*> (data);
        c.work();
        c.done.set_value();
        return G_SOURCE_REMOVE;
    }, &call);

    done.wait();
}

bool GlibUiThread::runWithin (std::function<void()> work, int timeoutMs)
{
    struct Call
    {
        enum class Stage { waiting, running, done, abandoned };

        std::function<void()> work;
        std::mutex lock;
        std::condition_variable changed;
        Stage stage = Stage::waiting;
    };

    // The Call is shared through a heap-held shared pointer that the destroy notify frees, so it
    // survives a caller that timed out and returned.
    auto call = std::make_shared<Call>();
    call->work = std::move (work);

    g_main_context_invoke_full (static_cast<GMainContext*> (context), G_PRIORITY_DEFAULT, [] (gpointer data) -> gboolean
    {
        auto& c = **static_cast<std::shared_ptr<Call>*> (data);

        {
            const std::lock_guard l (c.lock);

            // Under the same lock as the caller's abandon: either the work starts running first or
            // it never runs.
            if (c.stage == Call::Stage::abandoned)
                return G_SOURCE_REMOVE;

            c.stage = Call::Stage::running;
        }

        c.work();

        const std::lock_guard l (c.lock);
        c.stage = Call::Stage::done;
        c.changed.notify_all();
        return G_SOURCE_REMOVE;
    }, new std::shared_ptr<Call> (call), [] (gpointer data) { delete static_cast<std::shared_ptr<Call>*> (data); });

    std::unique_lock l (call->lock);

    // Nothing signals the running stage; a caller whose wait times out while the work runs finds
    // running on its final check and goes on to wait for done.
    if (! call->changed.wait_for (l, std::chrono::milliseconds (timeoutMs), [&] { return call->stage != Call::Stage::waiting; }))
    {
        call->stage = Call::Stage::abandoned;
        return false;
    }

    call->changed.wait (l, [&] { return call->stage == Call::Stage::done; });
    return true;
}
