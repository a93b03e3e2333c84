#pragma once

// FunctionRef: a non-owning reference to a callable, for callbacks that run before the call that
// takes them returns (painters, hit-test steps, layout runs, resolvers, key functions). Unlike
// std::function it never allocates; the referenced callable must outlive the reference.

#include <memory>
#include <type_traits>
#include <utility>

namespace base {

template <typename Signature>
class FunctionRef;

template <typename R, typename... Args>
class FunctionRef<R(Args...)> {
public:
    template <typename F>
    requires(!std::is_same_v<std::remove_cvref_t<F>, FunctionRef> && std::is_invocable_r_v<R, F&, Args...>)
        FunctionRef(F&& callable) // NOLINT: implicit by design, like a view
    {
        using Target = std::remove_reference_t<F>;
        if constexpr (std::is_function_v<Target>) {
            object_ = reinterpret_cast<void*>(&callable);
            call_ = [](void* object, Args... args) -> R {
                return (*reinterpret_cast<Target*>(object))(std::forward<Args>(args)...);
            };
        } else {
            object_ = const_cast<void*>(static_cast<const void*>(std::addressof(callable)));
            call_ = [](void* object, Args... args) -> R {
                return (*static_cast<Target*>(object))(std::forward<Args>(args)...);
            };
        }
    }

    R operator()(Args... args) const { return call_(object_, std::forward<Args>(args)...); }

private:
    void* object_ = nullptr;
    R (*call_)(void*, Args...) = nullptr;
};

} // namespace base
