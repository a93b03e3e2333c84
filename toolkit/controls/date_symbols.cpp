/*
 * Supplies the pickers' date arithmetic, the reading and writing of dates as text, and the names
 * and layout a locale uses for them. forLocale reads names, headline pattern and week start from
 * ICU once per locale and keeps them in a shared, locked map; english() is the fallback when ICU
 * cannot provide the names. Weekdays count from 0 for Sunday throughout, so weekday(), the name
 * arrays and firstDayOfWeek can be combined directly.
 */
#include "toolkit/controls/date_symbols.h"

#include <unicode/calendar.h>
#include <unicode/dtfmtsym.h>
#include <unicode/dtptngen.h>
#include <unicode/locid.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>

namespace toolkit {

namespace {

// Century years are leap years only when 400 divides them: 1900 is not one, 2000 is.
bool isLeap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// toUTF8String appends to its argument, hence the fresh string.
std::string utf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

/// Copies `count` ICU names starting at `first` into `out`; false when ICU gave fewer.
template <std::size_t N>
bool copyNames(const icu::UnicodeString* names, int32_t count, int first, std::array<std::string, N>& out) {
    // The count is checked before anything is written, so a failed copy leaves out untouched. For
    // weekdays, first is 1 and N is 7, so ICU must report at least 8 entries.
    if (!names || count < first + int32_t(N)) return false;
    for (std::size_t i = 0; i < N; ++i) out[i] = utf8(names[first + int(i)]);
    return true;
}

} // namespace

int CalendarDate::daysInMonth(int year, int month) {
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Zero for a month that does not exist, which also keeps the table index in bounds.
    if (month < 1 || month > 12) return 0;
    return month == 2 && isLeap(year) ? 29 : kDays[month - 1];
}

// Goes through a day count from the standard calendar types and returns 0 for Sunday to 6 for
// Saturday; 1 January 2024 gives 1. The date should be a valid one.
int CalendarDate::weekday() const {
    using namespace std::chrono;
    const sys_days days{std::chrono::year(year) / std::chrono::month(unsigned(month)) /
                        std::chrono::day(unsigned(day))};
    return int(std::chrono::weekday(days).c_encoding());
}

bool CalendarDate::isValid() const {
    // The month is tested before daysInMonth is asked, and the year limit matches the four digits
    // that parseIso reads.
    return year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 && day <= daysInMonth(year, month);
}

// A day the target month lacks becomes its last day: 31 January 2024 plus one month is index
// 24289, so February 2024, and the day drops to 29.
CalendarDate CalendarDate::addMonths(int months) const {
    int index = year * 12 + (month - 1) + months;
    CalendarDate out{index / 12, index % 12 + 1, day};
    out.day = std::min(day, daysInMonth(out.year, out.month));
    return out;
}

// The two helpers eat their part from the front of text, so they must be called in the order of
// the format. The year needs four digits; month and day may have one or two, so "2024-2-9" is read
// as well as "2024-02-09". Leftover characters or a day that does not exist, such as 2023-02-29,
// give no date.
std::optional<CalendarDate> CalendarDate::parseIso(std::string_view text) {
    auto number = [&text](int minDigits, int maxDigits) -> std::optional<int> {
        std::size_t n = 0;
        while (n < text.size() && text[n] >= '0' && text[n] <= '9') ++n;
        if (int(n) < minDigits || int(n) > maxDigits) return std::nullopt;
        int value = 0;
        std::from_chars(text.data(), text.data() + n, value);
        text.remove_prefix(n);
        return value;
    };
    auto dash = [&text] {
        if (text.empty() || text.front() != '-') return false;
        text.remove_prefix(1);
        return true;
    };
    auto year = number(4, 4);
    if (!year || !dash()) return std::nullopt;
    auto month = number(1, 2);
    if (!month || !dash()) return std::nullopt;
    auto day = number(1, 2);
    if (!day || !text.empty()) return std::nullopt;
    CalendarDate date{*year, *month, *day};
    if (!date.isValid()) return std::nullopt;
    return date;
}

std::string CalendarDate::toIso() const {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", year, month, day);
    return buffer;
}

CalendarDate CalendarDate::today() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // The C library counts years from 1900 and months from 0; the day needs no shift. The date is
    // the one in the process's local time zone.
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

// Needs first <= last; both ends are allowed results.
CalendarDate clampDate(CalendarDate date, CalendarDate first, CalendarDate last) {
    if (date < first) return first;
    if (date > last) return last;
    return date;
}

std::string TimeOfDay::toText() const {
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "%02d:%02d", hour, minute);
    return buffer;
}

// Also the starting point for every locale read, so whatever ICU does not supply keeps these
// values.
DateSymbols DateSymbols::english() {
    return DateSymbols{
        .monthNames = {"January", "February", "March", "April", "May", "June", "July", "August", "September", "October",
                       "November", "December"},
        .shortMonthNames = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"},
        .shortWeekdays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"},
        .narrowWeekdays = {"S", "M", "T", "W", "T", "F", "S"},
        .dayPeriods = {"AM", "PM"},
        .firstDayOfWeek = 0,
    };
}

namespace {

DateSymbols readLocaleSymbols(const icu::Locale& loc) {
    DateSymbols out = DateSymbols::english();
    UErrorCode status = U_ZERO_ERROR;
    icu::DateFormatSymbols symbols(loc, status);
    if (U_FAILURE(status)) return out;
    using S = icu::DateFormatSymbols;
    // Names are filled into a copy, and a single failure returns the untouched English set, so a
    // locale never ends up with a mixture of languages in its names.
    DateSymbols read = out;
    // Each ICU getter sets the count it returns with, so each is called before its count is read.
    int32_t count = 0;
    const icu::UnicodeString* names = symbols.getMonths(count, S::STANDALONE, S::WIDE);
    bool ok = copyNames(names, count, 0, read.monthNames);
    names = symbols.getMonths(count, S::FORMAT, S::ABBREVIATED);
    ok = ok && copyNames(names, count, 0, read.shortMonthNames);
    // ICU's weekday arrays start at index 1 (Sunday).
    names = symbols.getWeekdays(count, S::FORMAT, S::ABBREVIATED);
    ok = ok && copyNames(names, count, 1, read.shortWeekdays);
    names = symbols.getWeekdays(count, S::STANDALONE, S::NARROW);
    ok = ok && copyNames(names, count, 1, read.narrowWeekdays);
    names = symbols.getAmPmStrings(count);
    ok = ok && copyNames(names, count, 0, read.dayPeriods);
    if (!ok) return out;
    // The locale's best pattern for an abbreviated weekday, month and day orders the headline.
    std::unique_ptr<icu::DateTimePatternGenerator> patterns(icu::DateTimePatternGenerator::createInstance(loc, status));
    // Failing here is not fatal: the names are kept, and the headline pattern stays as it was.
    if (U_SUCCESS(status) && patterns) {
        const icu::UnicodeString best = patterns->getBestPattern(icu::UnicodeString("MMMEd"), status);
        if (U_SUCCESS(status) && !best.isEmpty()) {
            read.headlinePattern.clear();
            best.toUTF8String(read.headlinePattern);
        }
    }
    // ICU calls do nothing when handed a status that already holds an error, so a failed pattern
    // lookup must be cleared before the calendar is asked.
    status = U_ZERO_ERROR;
    std::unique_ptr<icu::Calendar> calendar(icu::Calendar::createInstance(loc, status));
    if (U_SUCCESS(status) && calendar) {
        const UCalendarDaysOfWeek first = calendar->getFirstDayOfWeek(status);
        // ICU numbers Sunday as 1, so Monday's 2 becomes 1 here.
        if (U_SUCCESS(status)) read.firstDayOfWeek = int(first) - int(UCAL_SUNDAY);
    }
    return read;
}

} // namespace

DateSymbols DateSymbols::forLocale(std::string_view locale) {
    // ICU wants a terminated C string, which a string_view does not promise, so a std::string is
    // made first.
    const icu::Locale loc = locale.empty() ? icu::Locale::getDefault() : icu::Locale(std::string(locale).c_str());
    if (loc.isBogus()) return english();
    // Reading a locale's names and patterns from ICU takes a millisecond or more, and every picker
    // asks: each locale is read once.
    static std::mutex mutex;
    static std::map<std::string, DateSymbols, std::less<>> read;
    // Held during the ICU read too, so two callers asking for a new locale at once cause one read.
    // Each caller gets its own copy of the entry.
    const std::lock_guard lock(mutex);
    const std::string name = loc.getName();
    if (auto found = read.find(name); found != read.end()) return found->second;
    return read.emplace(name, readLocaleSymbols(loc)).first->second;
}

// Walks the pattern by runs of the same letter. For 9 February 2024 with English names, "d 'de'
// MMM" gives "9", a space, the quoted "de", a space and "Feb". Non-ASCII text in a pattern passes
// through the default branch byte by byte, unchanged.
std::string DateSymbols::headline(const CalendarDate& date) const {
    std::string out;
    const std::string& p = headlinePattern;
    for (std::size_t i = 0; i < p.size();) {
        const char c = p[i];
        if (c == '\'') {
            // Quoted text is copied as it is; two quotes, inside or outside, are one quote.
            if (i + 1 < p.size() && p[i + 1] == '\'') {
                out += '\'';
                i += 2;
                continue;
            }
            for (++i; i < p.size(); ++i) {
                if (p[i] != '\'') out += p[i];
                else if (i + 1 < p.size() && p[i + 1] == '\'') out += p[i++];
                else break;
            }
            // Steps over the closing quote. If the quote is never closed, i ends up past the end
            // and the outer loop stops.
            ++i;
            continue;
        }
        std::size_t run = 1;
        while (i + run < p.size() && p[i + run] == c) ++run;
        switch (c) {
        case 'E':
        case 'c': out += shortWeekdays[date.weekday()]; break;
        // The run length picks the form: for February, M gives 2, MM gives 02, MMM the short name,
        // and four or more the full name.
        case 'M':
        case 'L':
            if (run >= 4) out += monthNames[date.month - 1];
            else if (run == 3) out += shortMonthNames[date.month - 1];
            else out += (run == 2 && date.month < 10 ? "0" : "") + std::to_string(date.month);
            break;
        case 'd': out += (run == 2 && date.day < 10 ? "0" : "") + std::to_string(date.day); break;
        case 'y': out += std::to_string(date.year); break;
        default: out.append(run, c); // punctuation, spaces, and letters this headline does not use
        }
        i += run;
    }
    return out;
}

// The month must be 1 to 12, since it indexes the array unchecked; the order is month, then year,
// in every locale.
std::string DateSymbols::monthYear(int year, int month) const {
    return monthNames[month - 1] + " " + std::to_string(year);
}

} // namespace toolkit
