#pragma once

// Hook: one process-wide replaceable piece of behaviour that a lower layer declares and a higher
// layer (or a test) fills in: a callable of signature `T`, or, when `T` is a struct, a table of
// callables set and reset as a whole. Each hook keeps the default it was made with, so `reset`
// puts back exactly what the program starts with, and every hook joins the process-wide list of
// resettable state (`ResettableState`) that a test binary resets between tests.
//
// UI thread only, like everything that fills hooks in.

#include <cstdint>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace base {

/// Process-wide state that puts itself back as the program starts with it: every `Hook`, and any
/// singleton that joins with a reset of its own.
class ResettableState {
public:
    /// Adds `reset` under `name` (a readable label); `leave` with the answer removes it again.
    static std::uint64_t join(std::string name, std::function<void()> reset);
    /// `join` for a hook: hooks are put back before any other state, so that a singleton's reset
    /// that calls a hook calls the program's default and never what a test installed (which may
    /// hold that test's locals).
    static std::uint64_t joinHook(std::string name, std::function<void()> reset);
    static void leave(std::uint64_t id);
    /// Runs every hook's reset, then every other reset, each in the order the state joined.
    static void resetAll();
    /// The labels of the state joined so far.
    static std::vector<std::string> names();
};

namespace detail {
template <typename T>
struct HookSignature {
    using Type = T;
};
template <typename Signature>
struct HookSignature<std::function<Signature>> {
    using Type = Signature;
};
} // namespace detail

/// `T` is a signature (`int(std::string_view)`), a `std::function` of one, or a table.
template <typename T>
class Hook {
    static constexpr bool kCallable = std::is_function_v<typename detail::HookSignature<T>::Type>;

public:
    using Value = std::conditional_t<kCallable, std::function<typename detail::HookSignature<T>::Type>, T>;

    explicit Hook(std::string name, Value fallback = {})
        : fallback_(fallback), current_(std::move(fallback)),
          joined_(ResettableState::joinHook(std::move(name), [this] { reset(); })) {}
    ~Hook() { ResettableState::leave(joined_); }
    Hook(const Hook&) = delete;
    Hook& operator=(const Hook&) = delete;

    /// Replaces the behaviour. An empty callable (or a null pointer) puts the default back.
    void set(Value value) {
        if constexpr (std::is_constructible_v<bool, const Value&>) {
            if (!value) {
                reset();
                return;
            }
        }
        current_ = std::move(value);
    }
    void reset() { current_ = fallback_; }

    const Value& get() const { return current_; }
    /// The table itself, for a caller that fills in one of its callables.
    Value& get() { return current_; }
    const Value* operator->() const { return &current_; }

    /// Whether the hook has something to call (a callable hook only).
    explicit operator bool() const requires kCallable { return static_cast<bool>(current_); }

    /// Calls the current behaviour (a callable hook only); an empty one throws `std::bad_function_call`.
    template <typename... Args>
    decltype(auto) operator()(Args&&... args) const requires kCallable {
        return current_(std::forward<Args>(args)...);
    }

    /// Installs a replacement for the life of the object and puts back what was there before,
    /// for a test that changes one hook.
    class [[nodiscard]] Override {
    public:
        Override(Hook& hook, Value replacement) : hook_(hook), saved_(std::move(hook.current_)) {
            hook_.current_ = std::move(replacement);
        }
        ~Override() { hook_.current_ = std::move(saved_); }
        Override(const Override&) = delete;
        Override& operator=(const Override&) = delete;

    private:
        Hook& hook_;
        Value saved_;
    };
    Override scoped(Value replacement) { return Override(*this, std::move(replacement)); }

private:
    Value fallback_;
    Value current_;
    std::uint64_t joined_;
};

} // namespace base
