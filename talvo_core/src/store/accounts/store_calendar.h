#pragma once

// The store calendar: dated requirements the stores announce (a minimum Xcode for App Store
// uploads, a minimum target API level for Google Play updates), turned into reminders from 60 days
// before their day on when they concern this computer; the yearly renewal day of a membership; and
// the long form of a date ("April 28, 2026").

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace talvo_core {

struct StoreRequirement {
    std::string id;
    std::string store; ///< "apple" or "google"
    std::string date;  ///< ISO-8601 calendar date
    std::string requirement;
    std::string link;
    std::optional<int> xcodeMajor;
    std::optional<int> apiLevel;
};

/// The built-in requirements, in their order.
const std::vector<StoreRequirement>& storeRequirements();

/// The target API level of the program's Android player.
inline constexpr int kPlayerTargetApiLevel = 36;

struct StoreReminder {
    std::string id;
    std::string text;
    std::string link;
    std::chrono::sys_days date; ///< the requirement's day
};

using CalendarTime = std::chrono::sys_time<std::chrono::microseconds>;

/// The reminders due at `now` (local calendar date), in table order; the Xcode reminder needs the
/// Mac's Xcode major version (none on Linux: no reminder).
std::vector<StoreReminder> storeReminders(CalendarTime now, std::optional<int> xcodeMajor);
/// "April 28, 2026".
std::string longDate(std::chrono::sys_days day);
/// The next renewal day (today included) of a yearly membership that started on `start`, at the
/// local calendar date of `now`; a start on the 29th of February renews on the 28th.
std::chrono::sys_days nextRenewal(std::chrono::sys_days start, CalendarTime now);
/// The local calendar date of `time`.
std::chrono::sys_days localDay(CalendarTime time);

} // namespace talvo_core
