#pragma once

// The one UI loop: the GLib default main context. `post` hands work to it from any thread;
// `runPending` and `runUntil` iterate it for tests and tools that wait for real I/O.

#include <functional>

namespace base {

class Loop {
public:
    /// Runs `fn` later on the loop thread (an idle source at default priority). Callable from any
    /// thread. An exception thrown by `fn` is caught and logged ("[Loop] …").
    static void post(std::function<void()> fn);

    /// The loop thread is the thread that started the process, unless `bindToCurrentThread` moved it.
    static bool isLoopThread();
    /// Logs and aborts when called off the loop thread; guards main-thread-only functions.
    static void assertLoopThread(const char* what = "This function");
    /// Makes the calling thread the loop thread (for a process whose loop runs elsewhere).
    static void bindToCurrentThread();

    /// Dispatches whatever is ready without blocking, including work posted while doing so
    /// (bounded, so work that reposts itself forever cannot hang the caller). Returns true when
    /// anything ran.
    static bool runPending();
    /// Iterates the loop, blocking for events, until `predicate` holds or `timeoutMs` of real
    /// time passes. Returns whether the predicate holds.
    static bool runUntil(const std::function<bool()>& predicate, int timeoutMs);
};

} // namespace base

/// `Loop::assertLoopThread(what)` where assertions are kept (`NDEBUG` not defined); nothing
/// otherwise. Guards main-thread-only state on paths too hot to check in every build.
#ifdef NDEBUG
#define BASE_ASSERT_LOOP_THREAD(what) static_cast<void>(0)
#else
#define BASE_ASSERT_LOOP_THREAD(what) ::base::Loop::assertLoopThread(what)
#endif
