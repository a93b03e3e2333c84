#pragma once

// Small steps the IDE's HeadlessHost tests share: whether a keyed widget is shown, and a tap on it
// followed by the frames it asks for.

#include "toolkit/host/headless_host.h"

#include <gtest/gtest.h>

#include <string>

namespace corvane::testing {

inline bool hasKey(toolkit::HeadlessHost& host, const std::string& key) {
    return !toolkit::find::byKey(host, toolkit::makeKey(key)).empty();
}

/// Taps the centre of the widget keyed `key`, then lets `settle` pass and pumps once more (a
/// task the tap started finishes in that frame).
inline void tapKey(toolkit::HeadlessHost& host, const std::string& key, toolkit::Duration settle = {}) {
    auto found = toolkit::find::byKey(host, toolkit::makeKey(key));
    ASSERT_FALSE(found.empty()) << key;
    host.tapAt(found[0].rect.center());
    host.pump(settle);
    host.pump();
}

} // namespace corvane::testing
