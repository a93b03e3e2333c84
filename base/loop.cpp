/*
 * Queues functions as sources on GLib's default main context and iterates that context for callers
 * that wait. The loop thread's identity is a separate atomic, which `assertLoopThread` checks;
 * binding another thread changes that record alone, not the context.
 */
#include "base/loop.h"

#include "base/guarded.h"
#include "base/log.h"

#include <glib.h>

#include <atomic>
#include <cstdlib>
#include <thread>

namespace base {

namespace {

// Set during static initialisation, which runs on the thread that starts the process.
std::atomic<std::thread::id> loopThread{std::this_thread::get_id()};

constexpr int kMaxPendingIterations = 10000;

gboolean runPosted(gpointer data) {
    guarded("Loop", *static_cast<std::function<void()>*>(data));
    return G_SOURCE_REMOVE;
}

void deletePosted(gpointer data) { delete static_cast<std::function<void()>*>(data); }

} // namespace

void Loop::post(std::function<void()> fn) {
    if (!fn) return;
    // The source owns the heap copy of `fn`, and GLib calls `deletePosted` when the source goes
    // away, whether or not it ran.
    g_idle_add_full(G_PRIORITY_DEFAULT, runPosted, new std::function<void()>(std::move(fn)), deletePosted);
}

bool Loop::isLoopThread() { return std::this_thread::get_id() == loopThread.load(std::memory_order_relaxed); }

void Loop::assertLoopThread(const char* what) {
    if (isLoopThread()) return;
    log("Loop", format("{} must be called on the loop thread.", what));
    std::abort();
}

void Loop::bindToCurrentThread() { loopThread.store(std::this_thread::get_id()); }

bool Loop::runPending() {
    bool ran = false;
    for (int i = 0; i < kMaxPendingIterations; ++i) {
        if (!g_main_context_iteration(nullptr, FALSE)) return ran;
        ran = true;
    }
    log("Loop", "runPending stopped: work keeps posting more work.");
    return ran;
}

bool Loop::runUntil(const std::function<bool()>& predicate, int timeoutMs) {
    if (predicate()) return true;
    bool timedOut = false;
    GSource* deadline = g_timeout_source_new(static_cast<guint>(std::max(0, timeoutMs)));
    g_source_set_callback(
        deadline,
        [](gpointer data) -> gboolean {
            *static_cast<bool*>(data) = true;
            return G_SOURCE_REMOVE;
        },
        &timedOut, nullptr);
    g_source_attach(deadline, nullptr);
    // The predicate is tested once more after the timer fires, so work finished in that last
    // iteration still counts. The timer also wakes the blocking call. It is destroyed before
    // returning because it points at the local `timedOut`.
    bool held = false;
    while (!(held = predicate()) && !timedOut) g_main_context_iteration(nullptr, TRUE);
    g_source_destroy(deadline);
    g_source_unref(deadline);
    return held;
}

} // namespace base
