#pragma once

// A non-owning reference to a callable, for callbacks that run before the call returns
// (painters, hit-test steps, layout runs). Cheaper than std::function: never allocates.

#include <memory>
#include <type_traits>
#include <utility>

namespace toolkit {

template <typename Fn>
class FunctionRef;

template <typename R, typename... Args>
class FunctionRef<R(Args...)> {
public:
    template <typename F, typename = std::enable_if_t<!std::is_same_v<std::decay_t<F>, FunctionRef> &&
                                                      std::is_invocable_r_v<R, F&, Args...>>>
    FunctionRef(F&& f) // NOLINT: implicit by design, like a lambda parameter
        : object_(erase(std::addressof(f))), call_([](void* o, Args... args) -> R {
              return (*reinterpret_cast<std::remove_reference_t<F>*>(o))(std::forward<Args>(args)...);
          }) {}

    R operator()(Args... args) const { return call_(object_, std::forward<Args>(args)...); }

private:
    template <typename T>
    static void* erase(T* p) {
        if constexpr (std::is_function_v<T>) {
            return reinterpret_cast<void*>(p);
        } else {
            return const_cast<void*>(static_cast<const void*>(p));
        }
    }

    void* object_;
    R (*call_)(void*, Args...);
};

} // namespace toolkit
