#include "talvo_core/src/store/accounts/store_calendar.h"

#include <array>
#include <cstdio>
#include <ctime>

namespace talvo_core {

namespace {

constexpr int kDaysBefore = 60;
constexpr std::array<const char*, 12> kMonths{"January", "February", "March",     "April",   "May",      "June",
                                              "July",    "August",   "September", "October", "November", "December"};

std::optional<std::chrono::sys_days> isoDay(const std::string& text) {
    int year = 0;
    unsigned month = 0, day = 0;
    if (std::sscanf(text.c_str(), "%4d-%2u-%2u", &year, &month, &day) != 3) return std::nullopt;
    const std::chrono::year_month_day date{std::chrono::year(year), std::chrono::month(month), std::chrono::day(day)};
    if (!date.ok()) return std::nullopt;
    return std::chrono::sys_days(date);
}

/// A membership that started on the 29th of February renews on the 28th, in leap years too.
std::chrono::sys_days renewalIn(std::chrono::year year, std::chrono::year_month_day start) {
    const bool leapDay = start.month() == std::chrono::February && start.day() == std::chrono::day(29);
    return std::chrono::sys_days(
        std::chrono::year_month_day{year, start.month(), leapDay ? std::chrono::day(28) : start.day()});
}

} // namespace

const std::vector<StoreRequirement>& storeRequirements() {
    static const std::vector<StoreRequirement> table{
        {"apple-xcode-26", "apple", "2026-04-28",
         "Apps uploaded to App Store Connect must be built with Xcode 26 or later, using the iOS 26 SDK.",
         "https://developer.apple.com/news/upcoming-requirements/", 26, std::nullopt},
        {"play-target-36", "google", "2026-08-31",
         "New apps and app updates must target Android 16 (API level 36) or higher.",
         "https://developer.android.com/google/play/requirements/target-sdk", std::nullopt, 36},
    };
    return table;
}

std::chrono::sys_days localDay(CalendarTime time) {
    const std::time_t seconds =
        std::chrono::system_clock::to_time_t(std::chrono::time_point_cast<std::chrono::system_clock::duration>(time));
    std::tm local{};
    localtime_r(&seconds, &local);
    return std::chrono::sys_days(std::chrono::year(local.tm_year + 1900) / static_cast<unsigned>(local.tm_mon + 1) /
                                 static_cast<unsigned>(local.tm_mday));
}

std::vector<StoreReminder> storeReminders(CalendarTime now, std::optional<int> xcodeMajor) {
    const std::chrono::sys_days today = localDay(now);
    std::vector<StoreReminder> reminders;
    for (const StoreRequirement& row : storeRequirements()) {
        const std::optional<std::chrono::sys_days> day = isoDay(row.date);
        if (!day) continue;
        if (today < *day - std::chrono::days(kDaysBefore)) continue;
        const std::string opening = (today < *day ? "From " : "Since ") + longDate(*day);
        if (row.xcodeMajor && xcodeMajor && *xcodeMajor < *row.xcodeMajor)
            reminders.push_back({row.id,
                                 opening + ", App Store uploads must be built with Xcode " +
                                     std::to_string(*row.xcodeMajor) + " or later. This Mac has Xcode " +
                                     std::to_string(*xcodeMajor) + ": update it from the Mac App Store.",
                                 row.link, *day});
        if (row.apiLevel && *row.apiLevel > kPlayerTargetApiLevel)
            reminders.push_back({row.id,
                                 opening + ", Google Play updates must target API level " +
                                     std::to_string(*row.apiLevel) + ". Corvane's Android player targets " +
                                     std::to_string(kPlayerTargetApiLevel) + ": update Corvane to send updates.",
                                 row.link, *day});
    }
    return reminders;
}

std::string longDate(std::chrono::sys_days day) {
    const std::chrono::year_month_day date(day);
    return std::string(kMonths[static_cast<unsigned>(date.month()) - 1]) + " " +
           std::to_string(static_cast<unsigned>(date.day())) + ", " + std::to_string(static_cast<int>(date.year()));
}

std::chrono::sys_days nextRenewal(std::chrono::sys_days start, CalendarTime now) {
    const std::chrono::sys_days today = localDay(now);
    const std::chrono::year_month_day startDate(start);
    const std::chrono::year year = std::chrono::year_month_day(today).year();
    const std::chrono::sys_days thisYear = renewalIn(year, startDate);
    return thisYear < today ? renewalIn(year + std::chrono::years(1), startDate) : thisYear;
}

} // namespace talvo_core
