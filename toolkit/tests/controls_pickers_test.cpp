/*
 * Opens the date and time pickers on an empty page and operates them by tap, drag and typing, then
 * checks the value handed to the callback. Each fixture counts the callbacks beside storing the
 * result, because an empty result looks the same before an answer and after a cancel. The plain
 * tests at the side cover what the pickers rest on: locale symbols and headline patterns, calendar
 * arithmetic and the mapping from a point on the dial to a value.
 */
#include "toolkit/controls/date_picker.h"
#include "toolkit/controls/time_picker.h"
#include "toolkit/tests/controls_fields_test_support.h"
#include "toolkit/widgets/sized_box.h"

#include "base/log.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace toolkit {
namespace {

using K = LogicalKeyboardKey;

// Holds the route and the answer of the picker opened last. The callback writes into the fixture,
// so a second open() in one test replaces the route while the count goes on.
struct ControlsDatePicker : testing::FieldsHost {
    void open(DatePickerArgs args) {
        // Symbols and current date are overwritten whatever the caller passed, which keeps the
        // expected texts independent of the machine's locale and of the day the tests run.
        args.symbols = DateSymbols::english();
        args.currentDate = {2025, 3, 12};
        route = showDatePicker(emptyPage(), std::move(args), [this](std::optional<CalendarDate> date) {
            ++results;
            result = date;
        });
        settle();
    }
    // The range ends inside March, so one month offers both days that can be chosen and days that
    // cannot.
    DatePickerArgs march() {
        return {.initialDate = {2025, 3, 10}, .firstDate = {2025, 1, 5}, .lastDate = {2025, 3, 20}};
    }

    RoutePtr route;
    int results = 0;
    std::optional<CalendarDate> result;
};

TEST_F(ControlsDatePicker, ReturnsTheTappedDay) {
    open(march());
    EXPECT_TRUE(shows("Mon, Mar 10"));
    EXPECT_TRUE(shows("March 2025"));
    tapText("15");
    EXPECT_TRUE(shows("Sat, Mar 15"));
    tapKey("confirm");
    EXPECT_EQ(results, 1);
    EXPECT_EQ(result, (CalendarDate{2025, 3, 15}));
    EXPECT_FALSE(route->isActive());
}

// Neither the refused tap on the 25th nor paging to February touches the selection, so OK still
// returns the initial 10 March.
TEST_F(ControlsDatePicker, ADayPastTheLastDateCannotBeChosen) {
    open(march());
    tapText("25");
    EXPECT_TRUE(shows("Mon, Mar 10"));
    tapKey("next month"); // March holds the last date: there is no April
    EXPECT_TRUE(shows("March 2025"));
    tapKey("previous month");
    EXPECT_TRUE(shows("February 2025"));
    tapKey("confirm");
    EXPECT_EQ(result, (CalendarDate{2025, 3, 10}));
}

// Picks a day before each dismissal, so that an empty result proves the choice was dropped and not
// that none was made.
TEST_F(ControlsDatePicker, CancelAndEscapeReturnNothing) {
    open(march());
    tapText("15");
    tapKey("cancel");
    EXPECT_EQ(results, 1);
    EXPECT_EQ(result, std::nullopt);

    open(march());
    tapText("15");
    press(K::escape);
    EXPECT_EQ(results, 2);
    EXPECT_EQ(result, std::nullopt);
    EXPECT_FALSE(route->isActive());
}

// The years on offer run from that of the first date to that of the last, 2020 to 2023, even
// though both end years are only partly in range.
TEST_F(ControlsDatePicker, YearListStopsAtTheRangeAndShowsTheChosenYear) {
    open({.initialDate = {2022, 6, 1}, .firstDate = {2020, 3, 1}, .lastDate = {2023, 2, 28}});
    tapKey("year mode");
    EXPECT_TRUE(shows("2020"));
    EXPECT_TRUE(shows("2023"));
    EXPECT_FALSE(shows("2019"));
    EXPECT_FALSE(shows("2024"));
    tapText("2023"); // June 2023 is past the end: the last month shows
    EXPECT_TRUE(shows("February 2023"));
    tapText("28");
    tapKey("confirm");
    EXPECT_EQ(result, (CalendarDate{2023, 2, 28}));
}

// One typed text with its outcome: either an error message and no date, or no message and the
// parsed date.
struct TypedDateCase {
    const char* typed;
    const char* error; // none: OK returns the date
    std::optional<CalendarDate> date;
};

// The base is already a test fixture, so the parameter is added through the interface class
// instead of TestWithParam.
class ControlsDatePickerInput : public ControlsDatePicker, public ::testing::WithParamInterface<TypedDateCase> {};

TEST_P(ControlsDatePickerInput, ATypedDateIsParsedAndCheckedAgainstTheRange) {
    open(march());
    tapKey("entry mode");
    // Ten characters is the length of a full ISO date such as 2025-03-10, so the field is empty
    // before typing.
    erase(10);
    type(GetParam().typed);
    if (GetParam().error) {
        EXPECT_TRUE(shows(GetParam().error));
    }
    tapKey("confirm");
    EXPECT_EQ(result, GetParam().date);
    EXPECT_EQ(route->isActive(), GetParam().error != nullptr); // OK stays off on an error
}

// Covers a month and day without leading zeros, a date past the end, the day just before the first
// date of 5 January, a day that does not exist and a different notation.
INSTANTIATE_TEST_SUITE_P(ControlsTyped, ControlsDatePickerInput,
                         ::testing::Values(TypedDateCase{"2025-03-05", nullptr, CalendarDate{2025, 3, 5}},
                                           TypedDateCase{"2025-3-7", nullptr, CalendarDate{2025, 3, 7}},
                                           TypedDateCase{"2025-04-01", "Out of range.", std::nullopt},
                                           TypedDateCase{"2025-01-04", "Out of range.", std::nullopt},
                                           TypedDateCase{"2025-02-30", "Invalid format.", std::nullopt},
                                           TypedDateCase{"03/05/2025", "Invalid format.", std::nullopt}));

TEST_F(ControlsDatePicker, AnInitialDateOutsideTheRangeIsMovedIntoItAndLogged) {
    // The capture has to exist before the picker opens, since the message is logged while opening.
    base::LogCapture log;
    open({.initialDate = {2030, 1, 1}, .firstDate = {2025, 1, 5}, .lastDate = {2025, 3, 20}});
    EXPECT_TRUE(shows("Thu, Mar 20"));
    EXPECT_TRUE(log.contains("initialDate 2030-01-01 is outside"));
}

TEST_F(ControlsDatePicker, TheWeekStartsOnTheLocalesFirstDay) {
    DatePickerArgs args = march();
    open(args);
    const Rect sunday = rectOfText("S");
    // The first picker is closed before the next opens, so the text lookups below cannot find its
    // days.
    route->close();
    settle();
    DateSymbols monday = DateSymbols::english();
    monday.firstDayOfWeek = 1;
    // Calls showDatePicker() directly, because open() would replace these symbols with the English
    // ones, where the week starts on Sunday.
    showDatePicker(emptyPage(), {.initialDate = {2025, 3, 10}, .currentDate = {2025, 3, 12}, .symbols = monday}, {});
    settle();
    // March 2025 begins on a Saturday: the 1st sits in the last column with Sunday first, in the
    // sixth with Monday first.
    EXPECT_LT(rectOfText("M").left, rectOfText("1").left);
    EXPECT_LT(rectOfText("1").left, sunday.left + 6 * 40);
}

// Pins the index bases: months count from 0, so 2 is March; weekdays count from Sunday as 0, so
// Monday is 1; the day periods hold AM before PM.
TEST(ControlsDateSymbols, IcuGivesNamesAndWeekStartOfALocale) {
    const DateSymbols german = DateSymbols::forLocale("de_DE");
    EXPECT_EQ(german.monthNames[2], "März");
    EXPECT_EQ(german.firstDayOfWeek, 1);
    const DateSymbols american = DateSymbols::forLocale("en_US");
    EXPECT_EQ(american.monthNames[0], "January");
    EXPECT_EQ(american.firstDayOfWeek, 0);
    EXPECT_EQ(american.dayPeriods[1], "PM");
}

TEST(ControlsDateSymbols, TheHeadlineFollowsTheLocalesWordOrder) {
    const CalendarDate date{2025, 3, 10};
    EXPECT_EQ(DateSymbols::english().headline(date), "Mon, Mar 10");
    EXPECT_EQ(DateSymbols::forLocale("en_US").headline(date), "Mon, Mar 10");
    const DateSymbols german = DateSymbols::forLocale("de_DE");
    // The expected text is put together from the locale's own abbreviations, so the test fixes the
    // order and punctuation without fixing how they are spelled.
    EXPECT_EQ(german.headline(date), german.shortWeekdays[1] + ", 10. " + german.shortMonthNames[2])
        << "the day before the month";
    DateSymbols custom = DateSymbols::english();
    struct Case {
        const char* pattern;
        const char* headline;
    };
    // The doubled letter pads to two digits, quoted text is copied literally, a doubled quote
    // inside it gives one apostrophe, and a quote left open runs to the end of the pattern.
    for (const Case& c :
         {Case{"d MMMM y", "10 March 2025"}, Case{"dd.MM.", "10.03."}, Case{"EEE 'the' d", "Mon the 10"},
          Case{"d 'o''clock", "10 o'clock"}, Case{"'unclosed", "unclosed"}, Case{"", ""}}) {
        custom.headlinePattern = c.pattern;
        EXPECT_EQ(custom.headline(date), c.headline) << c.pattern;
    }
}

TEST(ControlsCalendarDate, ReadsIsoDatesAndRefusesTheRest) {
    EXPECT_EQ(CalendarDate::parseIso("2024-02-29"), (CalendarDate{2024, 2, 29}));
    for (const char* bad : {"2023-02-29", "2024-13-01", "2024-00-10", "24-01-01", "2024-01-01x", "", "2024--1-1"})
        EXPECT_EQ(CalendarDate::parseIso(bad), std::nullopt) << bad;
    // The day is cut to the length of the new month, so 31 January plus one month is 28 February.
    // Going back 13 months from January 2025 crosses two year ends and gives December 2023.
    EXPECT_EQ((CalendarDate{2025, 1, 31}.addMonths(1)), (CalendarDate{2025, 2, 28}));
    EXPECT_EQ((CalendarDate{2025, 1, 15}.addMonths(-13)), (CalendarDate{2023, 12, 15}));
    // 1 March 2025 is a Saturday, the highest weekday number when Sunday is 0.
    EXPECT_EQ((CalendarDate{2025, 3, 1}.weekday()), 6);
}

// Mirrors the date fixture for times and adds taps at a clock position, so tests can name a
// position on the dial instead of a coordinate.
struct ControlsTimePicker : testing::FieldsHost {
    void open(TimePickerArgs args) {
        args.symbols = DateSymbols::english();
        route = showTimePicker(emptyPage(), std::move(args), [this](std::optional<TimeOfDay> time) {
            ++results;
            result = time;
        });
        settle();
    }
    /// The point of the dial at `index` of `count` positions, `radius` from its centre.
    Offset dialPoint(int index, int count, double radius) {
        // The angle runs clockwise from twelve and y grows downwards, hence sine for x and minus
        // cosine for y. Position 3 of 12 is a quarter turn, which gives the centre plus (radius,
        // 0).
        const Offset center = rectOfKey("dial").center();
        const double angle = 2 * std::numbers::pi * index / count;
        return {center.dx + radius * std::sin(angle), center.dy - radius * std::cos(angle)};
    }
    void tapDial(int index, int count, double radius) {
        host.tapAt(dialPoint(index, count, radius));
        settle();
    }

    RoutePtr route;
    int results = 0;
    std::optional<TimeOfDay> result;
};

// Radius 68 falls on the inner ring, where the three o'clock position means 15, and 104 on the
// outer. Choosing the hour switches the dial to minutes, so the second tap at 30 of 60 is read as
// a minute.
TEST_F(ControlsTimePicker, TwentyFourHourDialTakesTheInnerRingThenTheMinute) {
    open({.initialTime = {9, 0}, .use24HourFormat = true});
    EXPECT_TRUE(shows("09"));
    tapDial(3, 12, 68); // the inner ring's 15
    EXPECT_TRUE(shows("15"));
    tapDial(30, 60, 104); // the dial now shows minutes
    tapKey("confirm");
    EXPECT_EQ(result, (TimeOfDay{15, 30}));
}

// The period is switched first and then applies to the hour tapped: 3 with PM is returned as 15.
TEST_F(ControlsTimePicker, TwelveHourDialWithPm) {
    open({.initialTime = {9, 0}});
    EXPECT_TRUE(shows("AM"));
    tapKey("pm");
    tapDial(3, 12, 104);
    tapDial(45, 60, 104);
    tapKey("confirm");
    EXPECT_EQ(result, (TimeOfDay{15, 45}));
}

TEST_F(ControlsTimePicker, DraggingRoundTheDialFollowsTheMinute) {
    open({.initialTime = {10, 0}, .use24HourFormat = true});
    // The dial opens on the hours, so without this the drag would change the hour.
    tapKey("minute");
    const Offset start = dialPoint(0, 60, 104);
    const Offset end = dialPoint(20, 60, 104);
    // dragFrom() takes a displacement, hence the difference between the two points. The drag ends
    // a third of the way round, at 20 of 60.
    host.dragFrom(start, {end.dx - start.dx, end.dy - start.dy}, 8);
    settle();
    tapKey("confirm");
    EXPECT_EQ(result, (TimeOfDay{10, 20}));
}

// Hour and minute are clamped separately: 25 becomes 23 and 70 becomes 59.
TEST_F(ControlsTimePicker, AnOutOfRangeInitialTimeIsClamped) {
    base::LogCapture log;
    open({.initialTime = {25, 70}, .use24HourFormat = true});
    tapKey("confirm");
    EXPECT_EQ(result, (TimeOfDay{23, 59}));
    EXPECT_TRUE(log.contains("out of range"));
}

// 14:00 opens in the twelve-hour format as an afternoon time. There 13 is no valid hour and OK
// leaves the picker open; 7 is accepted and becomes 19 with the period kept.
TEST_F(ControlsTimePicker, EntryModeReadsTypedNumbersAndRefusesBadOnes) {
    open({.initialTime = {14, 0}});
    tapKey("entry mode");
    erase(2); // the hour field has the focus
    type("13");
    EXPECT_TRUE(shows("Enter a valid time"));
    tapKey("confirm");
    EXPECT_TRUE(route->isActive());
    erase(2);
    type("7");
    press(K::tab);
    erase(2);
    type("5");
    tapKey("confirm");
    EXPECT_EQ(result, (TimeOfDay{19, 5})); // the period stays PM
}

// Points are relative to the dial's centre, and 86 separates the rings: at distance 100 the top
// reads 12, at 60 it reads 0. In the twelve-hour format the same top position gives 0 for AM and
// 12 for PM.
TEST(ControlsDial, ReadsHoursOnBothRingsAndMinutes) {
    EXPECT_EQ(dialValueAt({0, -100}, true, true, false, 86), 12);
    EXPECT_EQ(dialValueAt({0, -60}, true, true, false, 86), 0);
    EXPECT_EQ(dialValueAt({60, 0}, true, true, false, 86), 15);
    EXPECT_EQ(dialValueAt({0, -100}, true, false, false, 86), 0);
    EXPECT_EQ(dialValueAt({0, -100}, true, false, true, 86), 12);
    EXPECT_EQ(dialValueAt({-100, 0}, false, false, false, 86), 45);
    EXPECT_EQ(dialValueAt({-1, -100}, false, false, false, 86), 0); // just left of twelve wraps to 0
}

} // namespace
} // namespace toolkit
