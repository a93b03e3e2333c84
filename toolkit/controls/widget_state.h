#pragma once

// Interactive states of a control (hovered, focused, pressed, selected, disabled…) as a small
// set, and a value that depends on them: `WidgetStateProperty<Color>` holds either one value for
// every state or a function of the set. Controls resolve their style values through it, so an
// app can give a button one background when pressed and another when disabled.

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <utility>

namespace toolkit {

enum class WidgetState : std::uint8_t { hovered, focused, pressed, dragged, selected, scrolledUnder, disabled, error };

/// A set of WidgetStates.
class WidgetStates {
public:
    constexpr WidgetStates() = default;
    constexpr WidgetStates(std::initializer_list<WidgetState> states) {
        for (WidgetState s : states) bits_ |= bit(s);
    }
    constexpr bool has(WidgetState s) const { return (bits_ & bit(s)) != 0; }
    constexpr bool empty() const { return bits_ == 0; }
    /// This set with `s` added (or removed when `on` is false).
    constexpr WidgetStates with(WidgetState s, bool on = true) const {
        WidgetStates out = *this;
        out.bits_ = on ? (bits_ | bit(s)) : (bits_ & ~bit(s));
        return out;
    }
    friend constexpr bool operator==(WidgetStates, WidgetStates) = default;

private:
    static constexpr std::uint16_t bit(WidgetState s) { return std::uint16_t(1u << static_cast<unsigned>(s)); }
    std::uint16_t bits_ = 0;
};

/// A value of `T` per set of states; unset (false) when it holds nothing, so that a style can
/// leave a value to the theme.
template <typename T>
class WidgetStateProperty {
public:
    using Resolver = std::function<T(WidgetStates)>;

    WidgetStateProperty() = default;
    /// The same value in every state.
    WidgetStateProperty(T value) : value_(std::move(value)), set_(true) {}
    static WidgetStateProperty all(T value) { return WidgetStateProperty(std::move(value)); }
    /// A value computed from the states.
    static WidgetStateProperty resolveWith(Resolver resolver) {
        WidgetStateProperty p;
        p.resolver_ = std::move(resolver);
        p.set_ = static_cast<bool>(p.resolver_);
        return p;
    }

    explicit operator bool() const { return set_; }
    /// The value for `states`; call only when set.
    T resolve(WidgetStates states) const { return resolver_ ? resolver_(states) : *value_; }
    /// resolve, or `fallback` when unset.
    T resolveOr(WidgetStates states, const T& fallback) const { return set_ ? resolve(states) : fallback; }

private:
    std::optional<T> value_;
    Resolver resolver_;
    bool set_ = false;
};

} // namespace toolkit
