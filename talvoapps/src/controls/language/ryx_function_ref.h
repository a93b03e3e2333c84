#pragma once

// A non-owning reference to a callable, for call-backs that are used only during a call (resolvers,
// key functions). Unlike std::function it never allocates; the referenced callable must outlive it.

#include <memory>
#include <type_traits>
#include <utility>

namespace talvoapps {

template <typename Signature>
class RyxFunctionRef;

template <typename R, typename... Args>
class RyxFunctionRef<R(Args...)> {
public:
    template <typename F>
    requires(!std::is_same_v<std::remove_cvref_t<F>, RyxFunctionRef> && std::is_invocable_r_v<R, F&, Args...>)
        RyxFunctionRef(F&& callable) // NOLINT: implicit by design, like a view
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

} // namespace talvoapps
