#pragma once

// returnsBeforeReleased: whether a call returns on its own while something it might wait for is
// still held, for tests of teardown that must not wait. It never sleeps: it yields until the call
// returns or the limit passes, then releases the hold so that a call that did wait can finish.

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace base::testing {

/// Runs `call` on a thread of its own and answers whether it returned within `limit`; `release`
/// runs after that either way, and the thread is joined before the answer.
inline bool returnsBeforeReleased(const std::function<void()>& call, const std::function<void()>& release,
                                  std::chrono::seconds limit = std::chrono::seconds(5)) {
    std::atomic<bool> returned{false};
    std::thread caller([&] {
        call();
        returned = true;
    });
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!returned && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    const bool inTime = returned;
    release();
    caller.join();
    return inTime;
}

} // namespace base::testing
