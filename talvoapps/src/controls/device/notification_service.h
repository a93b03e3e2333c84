#pragma once

// NotificationService: local notifications and the app-icon badge, with the readings markup sees
// as `$notify.*`. This desktop platform has no notification service the engine posts to: showing,
// cancelling and asking for permission do nothing (permission answers false), and a badge only
// sets `$notify.badge`, after a "badge" warning.
//
// UI thread only.

#include "talvoapps/src/controls/language/ryx_path.h"

#include "base/notifier.h"

#include "base/task.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace talvoapps {

/// A local date and time as written ("2025-03-01T09:30:00").
struct RyxDateTime {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    bool operator==(const RyxDateTime&) const = default;
    /// "YYYY-MM-DD" with an optional "T" or blank and "HH:MM[:SS]"; none for anything else.
    static std::optional<RyxDateTime> parse(std::string_view text);
    std::string text() const;
};

class NotificationService {
public:
    struct Readings {
        RyxVariablePtr permission, token, supported, enabled, title, body, badge;
    };
    /// The process-wide readings: "unknown", "", false, false, "", "", 0.
    static const Readings& readings();

    static base::Task<void> initialize();
    static base::Task<bool> requestPermission();
    static base::Task<void> cancel(std::string tag);
    static base::Task<void> cancelAll();
    static base::Task<void> setBadge(std::int64_t count);
    static base::Task<void> showLocal(std::optional<RyxDateTime> at, std::optional<std::string> body,
                                      std::optional<std::chrono::seconds> delay, std::string title,
                                      std::optional<std::int64_t> badge);
};

} // namespace talvoapps
