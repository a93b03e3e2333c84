#pragma once

// A caller's coroutine of its own kind whose promise lets what its body throws out of the
// resumption, so the exception reaches whatever resumed it: the callback that completed the
// awaited task.

#include <coroutine>
#include <utility>

namespace base::testing {

class EscapingWaiter {
public:
    struct promise_type {
        EscapingWaiter get_return_object() {
            return EscapingWaiter(std::coroutine_handle<promise_type>::from_promise(*this));
        }
        std::suspend_never initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept { return {}; }
        void return_void() noexcept {}
        void unhandled_exception() { throw; }
    };

    EscapingWaiter(EscapingWaiter&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
    EscapingWaiter& operator=(EscapingWaiter&&) = delete;
    ~EscapingWaiter() {
        if (handle_) handle_.destroy();
    }

    /// Whether the body has run to its end or let an exception out.
    bool done() const { return handle_.done(); }

private:
    explicit EscapingWaiter(std::coroutine_handle<promise_type> handle) : handle_(handle) {}
    std::coroutine_handle<promise_type> handle_;
};

} // namespace base::testing
