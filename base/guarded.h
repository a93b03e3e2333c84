#pragma once

// The one guard for code called from C: GLib/GTK signal handlers, idle and timeout sources, frame
// ticks, GIO/libsoup/SQLite callbacks and thread entry points. An exception must never unwind
// through such a caller, so the guard catches it, logs "[Component] …" and lets the program carry on.

#include <string_view>
#include <utility>

namespace base {

namespace detail {
/// Logs the exception being handled; called only from inside a catch block. Never throws.
void logEscapedException(std::string_view component, std::string_view failure) noexcept;
} // namespace detail

/// Runs `fn`; an exception it throws is logged as "[component] failure: reason" ("[component] reason"
/// when `failure` is empty) and dropped. True when `fn` returned normally.
template <typename Fn>
bool guarded(std::string_view component, std::string_view failure, Fn&& fn) noexcept {
    try {
        std::forward<Fn>(fn)();
        return true;
    } catch (...) {
        detail::logEscapedException(component, failure);
        return false;
    }
}

template <typename Fn>
bool guarded(std::string_view component, Fn&& fn) noexcept {
    return guarded(component, {}, std::forward<Fn>(fn));
}

} // namespace base
