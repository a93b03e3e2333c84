#pragma once

// Calendar values of the pickers and the names a locale gives them. CalendarDate is a day of the
// proleptic Gregorian calendar; DateSymbols holds the month and weekday names and the first day
// of the week, read from ICU for a locale or given by the caller (English by default).

#include <array>
#include <compare>
#include <optional>
#include <string>
#include <string_view>

namespace toolkit {

struct CalendarDate {
    int year = 1970;
    int month = 1; ///< 1 … 12
    int day = 1;   ///< 1 … the month's days

    friend auto operator<=>(const CalendarDate&, const CalendarDate&) = default;

    static int daysInMonth(int year, int month);
    /// 0 Sunday … 6 Saturday.
    int weekday() const;
    bool isValid() const;
    /// The same day `months` months on, the day clamped into the target month.
    CalendarDate addMonths(int months) const;
    /// Reads "yyyy-mm-dd" (one or two digits for month and day); none for anything else.
    static std::optional<CalendarDate> parseIso(std::string_view text);
    /// "yyyy-mm-dd".
    std::string toIso() const;
    /// Today in the local time zone.
    static CalendarDate today();
};

/// `date` within [first, last].
CalendarDate clampDate(CalendarDate date, CalendarDate first, CalendarDate last);

struct TimeOfDay {
    int hour = 0;   ///< 0 … 23
    int minute = 0; ///< 0 … 59

    friend auto operator<=>(const TimeOfDay&, const TimeOfDay&) = default;
    /// 1 … 12 on a 12-hour clock.
    int hourOfPeriod() const { return hour % 12 == 0 ? 12 : hour % 12; }
    bool isPm() const { return hour >= 12; }
    /// "hh:mm".
    std::string toText() const;
};

struct DateSymbols {
    std::array<std::string, 12> monthNames;      ///< January first
    std::array<std::string, 12> shortMonthNames; ///< "Jan"
    std::array<std::string, 7> shortWeekdays;    ///< Sunday first: "Sun"
    std::array<std::string, 7> narrowWeekdays;   ///< Sunday first: "S"
    std::array<std::string, 2> dayPeriods;       ///< "AM", "PM"
    int firstDayOfWeek = 0;                      ///< 0 Sunday … 6 Saturday
    /// The order of the headline's weekday, month and day as a date pattern of the locale's
    /// ("EEE, MMM d"; "EEE, d. MMM" in German): letters E, M, L, d and y, text in quotes.
    std::string headlinePattern = "EEE, MMM d";

    static DateSymbols english();
    /// The names and week start of `locale` ("de_DE"; the process's default locale when empty), by
    /// ICU; English for a locale ICU cannot read.
    static DateSymbols forLocale(std::string_view locale = {});
    /// "Mon, Mar 3": the date in the headline pattern, with these names.
    std::string headline(const CalendarDate& date) const;
    /// "March 2025".
    std::string monthYear(int year, int month) const;
};

} // namespace toolkit
