/*
 * Shows a dialog for choosing one date, by tapping a day or by typing it. initState copies the
 * range and the starting date from the arguments; after that the callbacks change the state's
 * fields and call setState, and build lays out the header, one of three bodies (day grid, year
 * list, text field) and the action buttons from those fields. Every place that stores a chosen
 * date asks selectable first, so the date lies in the range and passes the caller's predicate.
 * closePicker ends the dialog and carries the date, or nothing, back to the callback given to
 * showDatePicker.
 */
#include "toolkit/controls/date_picker.h"

#include "toolkit/controls/field_glyphs.h"
#include "toolkit/controls/ink_well.h"
#include "toolkit/controls/picker_parts.h"
#include "toolkit/controls/text_form_field.h"
#include "toolkit/focus/keyboard_key.h"
#include "toolkit/overlay/dialogs.h"
#include "toolkit/painting/box_decoration.h"
#include "toolkit/scrolling/scroll_controller.h"
#include "toolkit/scrolling/single_child_scroll_view.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/container.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"
#include "toolkit/widgets/theme.h"

#include "base/ascii.h"
#include "base/log.h"

namespace toolkit {

namespace {

// Seven cells take 7 * 40 = 280 pixels, which leaves room for padding inside kWidth. The icon
// buttons and the height of the year list are sized from it too.
constexpr double kCell = 40;       // a day cell's square (logical pixels)
constexpr double kWidth = 328;     // the dialog's content width
// Six is the worst case: with six blank cells in front, a 31-day month ends in cell 37, past the
// 35 cells of five rows. Using six for shorter months as well keeps the dialog's height steady
// while paging.
constexpr int kWeeks = 6;          // rows of the month grid, whatever the month
constexpr double kYearHeight = 36; // a year pill's height
// With the spacing of 8 in yearList this puts three pills on a line: 3 * 88 + 2 * 8 = 280 fits in
// kWidth, four would need 376. The scroll offset computed there depends on three.
constexpr double kYearWidth = 88;

/// Arrow keys move the focus among the day cells (and the year pills).
KeyEventResult moveFocusByArrow(FocusNode& node, const KeyEvent& event) {
    // A release is ignored, so pressing and letting go of an arrow does not move the focus twice.
    if (event.isUp()) return KeyEventResult::ignored;
    const LogicalKeyboardKey& key = event.logicalKey;
    std::optional<TraversalDirection> direction;
    if (key == LogicalKeyboardKey::arrowLeft) direction = TraversalDirection::left;
    else if (key == LogicalKeyboardKey::arrowRight) direction = TraversalDirection::right;
    else if (key == LogicalKeyboardKey::arrowUp) direction = TraversalDirection::up;
    else if (key == LogicalKeyboardKey::arrowDown) direction = TraversalDirection::down;
    if (!direction) return KeyEventResult::ignored;
    // The arrow is reported as handled whatever came of the move, so at the edge of the grid it is
    // not passed on as an unused key.
    node.focusInDirection(*direction);
    return KeyEventResult::handled;
}

// Holds what must survive a rebuild. The methods that return widgets only read these fields; the
// changes happen in initState and in the callbacks, which call setState so that build runs again.
class DatePickerDialogState final : public State<DatePickerDialog> {
public:
    void initState() override;
    WidgetPtr build(BuildContext& context) override;

private:
    bool selectable(const CalendarDate& date) const;
    void select(const CalendarDate& date);
    void showMonth(int year, int month);
    void toggleEntryMode();
    void readInput(const std::string& text);
    bool canConfirm() const;

    WidgetPtr header(const ThemeData& theme);
    WidgetPtr monthControls(const ThemeData& theme);
    WidgetPtr dayGrid(const ThemeData& theme);
    WidgetPtr dayCell(const ThemeData& theme, const CalendarDate& date);
    WidgetPtr yearList(const ThemeData& theme);
    WidgetPtr inputBody();
    WidgetPtr iconButton(const ThemeData& theme, FieldGlyphKind kind, bool enabled, std::function<void()> onTap,
                         const std::string& label);

    DateSymbols symbols_;
    // Once initState has run, first_ <= last_ holds. clampDate and the std::clamp in showMonth
    // both need that order.
    CalendarDate first_;
    CalendarDate last_;
    // Empty when the starting date was refused by the predicate, or when the typed text is blank
    // or not an acceptable date.
    std::optional<CalendarDate> selected_;
    // Separate from selected_: paging through months or picking a year moves the view and leaves
    // the choice alone.
    int year_ = 1970; // the month shown
    int month_ = 1;
    bool yearMode_ = false;
    DatePickerEntryMode entryMode_ = DatePickerEntryMode::calendar;
    // Owned by the state and lent to the text field by address, so the text outlives the field
    // widgets that each build creates.
    TextEditingController input_;
    std::optional<std::string> inputError_;
};

void DatePickerDialogState::initState() {
    const DatePickerArgs& a = widget().args;
    symbols_ = a.symbols ? *a.symbols : DateSymbols::forLocale();
    first_ = a.firstDate;
    last_ = a.lastDate;
    // A reversed range is reduced to one day instead of being swapped: first 2024-05-10 with last
    // 2024-05-01 leaves just 2024-05-10. This has to come before the clamping below, which relies
    // on the order.
    if (last_ < first_) {
        base::log("Controls", "date picker: lastDate " + last_.toIso() + " is before firstDate " + first_.toIso() +
                                  "; the range is that one day");
        last_ = first_;
    }
    CalendarDate initial = clampDate(a.initialDate, first_, last_);
    if (initial != a.initialDate) {
        base::log("Controls", "date picker: initialDate " + a.initialDate.toIso() + " is outside " + first_.toIso() +
                                  " … " + last_.toIso() + "; showing " + initial.toIso());
    }
    // Clamping handles the range but not the predicate. If the caller refuses this day, its month
    // is still shown, but nothing is chosen and the text field starts without a date.
    if (selectable(initial)) selected_ = initial;
    year_ = initial.year;
    month_ = initial.month;
    entryMode_ = a.initialEntryMode;
    if (selected_) input_.setText(selected_->toIso());
}

// The one test for whether a date may be chosen, used for dimming day cells as well as for taps
// and typed dates. Both ends of the range count as inside. The predicate is called only for dates
// within the range, and a missing predicate accepts them all.
bool DatePickerDialogState::selectable(const CalendarDate& date) const {
    if (date < first_ || date > last_) return false;
    const auto& predicate = widget().args.selectableDayPredicate;
    return !predicate || predicate(date);
}

void DatePickerDialogState::select(const CalendarDate& date) {
    // Checked again here, so a refused date cannot be stored even if a tap reaches this method.
    if (!selectable(date)) return;
    selected_ = date;
    setState();
}

// Turns year and month into one running month number, so a month just outside 1 to 12 carries into
// the neighbouring year. For example (2024, 0) gives 2024 * 12 + 0 - 1 = 24287, and 24287 / 12 =
// 2023 with remainder 11 is December 2023. Callers can therefore pass month_ - 1 or month_ + 1 as
// it is.
void DatePickerDialogState::showMonth(int year, int month) {
    // Months beyond the range are never shown.
    const int index =
        std::clamp(year * 12 + month - 1, first_.year * 12 + first_.month - 1, last_.year * 12 + last_.month - 1);
    year_ = index / 12;
    month_ = index % 12 + 1;
    setState();
}

void DatePickerDialogState::toggleEntryMode() {
    if (entryMode_ == DatePickerEntryMode::calendar) {
        entryMode_ = DatePickerEntryMode::input;
        // The field is refilled from the current choice, since a day may have been tapped after
        // the field was last edited. Any earlier error belonged to the old text and is dropped
        // with it.
        input_.setText(selected_ ? selected_->toIso() : std::string());
        inputError_.reset();
    } else {
        entryMode_ = DatePickerEntryMode::calendar;
        // The calendar comes back on its day grid even if the year list was open before, and on
        // the month of the chosen date. With no date chosen, the month shown last stays.
        yearMode_ = false;
        if (selected_) showMonth(selected_->year, selected_->month);
    }
    setState();
}

// Runs on each change of the text, so half-typed dates pass through here. The old choice is
// dropped first: "2024-02-" leaves no date and the format error, "2024-02-3" is already 3
// February, and "2024-02-30" is an error again. Blank text gives neither a date nor an error.
void DatePickerDialogState::readInput(const std::string& text) {
    const DatePickerArgs& a = widget().args;
    const std::string_view trimmed = base::trimAscii(text);
    inputError_.reset();
    selected_.reset();
    if (!trimmed.empty()) {
        const auto date = CalendarDate::parseIso(trimmed);
        if (!date) inputError_ = a.errorFormatText;
        else if (!selectable(*date)) inputError_ = a.errorInvalidText;
        else {
            selected_ = date;
            // Keeps the calendar's month in step with the typed date. No clamping is needed,
            // because selectable has just confirmed that the date is in the range.
            year_ = date->year;
            month_ = date->month;
        }
    }
    setState();
}

// A true result guarantees that selected_ holds a date; the confirm button and the submit handler
// dereference it on that basis.
bool DatePickerDialogState::canConfirm() const { return selected_.has_value() && !inputError_; }

// Disabled buttons keep their onTap; the disabled state and the dimmed colour come from enabled.
// The label serves as key and debug label, so labels used side by side must differ.
WidgetPtr DatePickerDialogState::iconButton(const ThemeData& theme, FieldGlyphKind kind, bool enabled,
                                            std::function<void()> onTap, const std::string& label) {
    const ColorScheme& scheme = theme.colorScheme;
    const Color color = enabled ? scheme.onSurfaceVariant : scheme.onSurface.withOpacity(kDisabledContentOpacity);
    return InkWell::make({
        .key = makeKey(label),
        .onTap = std::move(onTap),
        .states = disabledUnless(enabled),
        .overlayColor = stateLayerOf(scheme.onSurfaceVariant),
        .shape = RoundedShape::circle(),
        .focusRingGap = -kFocusRingWidth,
        .repaintBoundary = false,
        .debugLabel = label,
        .child = SizedBox::make({.width = kCell,
                                 .height = kCell,
                                 .child = Center::make({.child = fieldGlyph({.kind = kind, .color = color})})}),
    });
}

WidgetPtr DatePickerDialogState::header(const ThemeData& theme) {
    const ColorScheme& scheme = theme.colorScheme;
    TextStyle help = theme.textTheme.labelLarge;
    help.color = scheme.onSurfaceVariant;
    TextStyle headline = theme.textTheme.headlineLarge;
    headline.color = scheme.onSurface;
    const bool calendar = entryMode_ == DatePickerEntryMode::calendar;
    // With no date chosen, the field's label stands in for the headline, which keeps the header
    // from collapsing while a date is being typed.
    const std::string title = selected_ ? symbols_.headline(*selected_) : widget().args.fieldLabelText;
    return Padding::make({
        .padding = EdgeInsets::fromLTRB(24, 16, 12, 12),
        .child = Column::make({
            .mainAxisSize = MainAxisSize::min,
            .crossAxisAlignment = CrossAxisAlignment::start,
            .children = {Text::make({.text = widget().args.helpText, .style = help}), SizedBox::make({.height = 20}),
                         Row::make(
                             {.children = {Expanded::make({.child = Text::make(
                                                               {.text = title, .style = headline, .maxLines = 1})}),
                                           iconButton(
                                               theme, calendar ? FieldGlyphKind::edit : FieldGlyphKind::calendar, true,
                                               [this] { toggleEntryMode(); }, "entry mode")}})},
        }),
    });
}

WidgetPtr DatePickerDialogState::monthControls(const ThemeData& theme) {
    const ColorScheme& scheme = theme.colorScheme;
    TextStyle style = theme.textTheme.titleSmall;
    style.color = scheme.onSurfaceVariant;
    // The same running month number as in showMonth, so one comparison covers year and month
    // together. If the range starts in March 2024, the previous button is off in March 2024 and on
    // in April 2024.
    const int shown = year_ * 12 + month_ - 1;
    const bool hasPrevious = shown > first_.year * 12 + first_.month - 1;
    const bool hasNext = shown < last_.year * 12 + last_.month - 1;
    WidgetList row;
    row.push_back(InkWell::make({
        .key = makeKey("year mode"),
        .onTap =
            [this] {
                yearMode_ = !yearMode_;
                setState();
            },
        .overlayColor = stateLayerOf(scheme.onSurfaceVariant),
        .shape = RoundedShape{RoundedShape::Kind::rectangle, BorderRadius::circular(20)},
        .focusRingGap = -kFocusRingWidth,
        .repaintBoundary = false,
        .debugLabel = "year mode",
        .child = Padding::make({
            .padding = EdgeInsets::fromLTRB(12, 8, 4, 8),
            .child = Row::make({.mainAxisSize = MainAxisSize::min,
                                .children = {Text::make({.text = symbols_.monthYear(year_, month_), .style = style}),
                                             fieldGlyph({.kind = yearMode_ ? FieldGlyphKind::arrowDropUp
                                                                           : FieldGlyphKind::arrowDropDown,
                                                         .color = scheme.onSurfaceVariant,
                                                         .size = 20})}}),
        }),
    }));
    row.push_back(Spacer::make({}));
    // The arrows page by month, which has no meaning while the year list is open, so they are left
    // out there.
    if (!yearMode_) {
        row.push_back(iconButton(
            theme, FieldGlyphKind::chevronLeft, hasPrevious, [this] { showMonth(year_, month_ - 1); },
            "previous month"));
        row.push_back(iconButton(
            theme, FieldGlyphKind::chevronRight, hasNext, [this] { showMonth(year_, month_ + 1); }, "next month"));
    }
    return Padding::make(
        {.padding = EdgeInsets::fromLTRB(12, 4, 12, 4), .child = Row::make({.children = std::move(row)})});
}

// Colours are settled in order of weight: the chosen day's filled circle wins over today's
// outline, and a refused day's dimmed text overrides either text colour. A refused today thus
// keeps its outline but has dimmed text.
WidgetPtr DatePickerDialogState::dayCell(const ThemeData& theme, const CalendarDate& date) {
    const ColorScheme& scheme = theme.colorScheme;
    const bool enabled = selectable(date);
    const bool isSelected = selected_ && *selected_ == date;
    const bool isToday = widget().args.currentDate == date;
    TextStyle style = theme.textTheme.bodyLarge;
    style.color = scheme.onSurface;
    BoxDecoration mark{.shape = BoxShape::circle};
    if (isSelected) {
        mark.color = scheme.primary;
        style.color = scheme.onPrimary;
    } else if (isToday) {
        mark.border = Border::all(scheme.primary, 1);
        style.color = scheme.primary;
    }
    if (!enabled) style.color = scheme.onSurface.withOpacity(kDisabledContentOpacity);
    return InkWell::make({
        .key = makeKey("day " + date.toIso()),
        .onTap = [this, date] { select(date); },
        .onKeyEvent = moveFocusByArrow,
        .states = disabledUnless(enabled),
        .overlayColor = stateLayerOf(isSelected ? scheme.onPrimary : scheme.onSurfaceVariant),
        .shape = RoundedShape::circle(),
        .focusRingGap = -kFocusRingWidth,
        .repaintBoundary = false,
        .child = Container::make({
            .alignment = Alignment::center(),
            .decoration = mark,
            .width = kCell,
            .height = kCell,
            .child = Text::make({.text = std::to_string(date.day), .style = style}),
        }),
    });
}

WidgetPtr DatePickerDialogState::dayGrid(const ThemeData& theme) {
    TextStyle weekdayStyle = theme.textTheme.bodySmall;
    weekdayStyle.color = theme.colorScheme.onSurface;
    WidgetList rows;
    WidgetList weekdays;
    for (int i = 0; i < 7; ++i) {
        // Rotates the Sunday-first names so that the locale's first day leads. With firstDayOfWeek
        // 1 the indices run 1, 2, 3, 4, 5, 6, 0, which is Monday to Sunday.
        const int weekday = (symbols_.firstDayOfWeek + i) % 7;
        weekdays.push_back(SizedBox::make({.width = kCell,
                                           .height = kCell,
                                           .child = Center::make({.child = Text::make({
                                                                      .text = symbols_.narrowWeekdays[weekday],
                                                                      .style = weekdayStyle,
                                                                  })})}));
    }
    rows.push_back(Row::make({.mainAxisSize = MainAxisSize::min, .children = std::move(weekdays)}));
    const CalendarDate firstOfMonth{year_, month_, 1};
    // Number of blank cells before the 1st. Adding 7 keeps the remainder from going negative: a
    // month starting on Sunday (0) in a week starting on Monday (1) gives (0 - 1 + 7) % 7 = 6.
    const int lead = (firstOfMonth.weekday() - symbols_.firstDayOfWeek + 7) % 7;
    const int days = CalendarDate::daysInMonth(year_, month_);
    for (int week = 0; week < kWeeks; ++week) {
        WidgetList cells;
        for (int column = 0; column < 7; ++column) {
            // Cell position to day number: with lead 6, the last cell of the first row is 0 * 7 +
            // 6 - 6 + 1 = day 1. Results below 1 or past the month's end become empty boxes of the
            // same size, so the columns stay aligned.
            const int day = week * 7 + column - lead + 1;
            if (day < 1 || day > days) cells.push_back(SizedBox::make({.width = kCell, .height = kCell}));
            else cells.push_back(dayCell(theme, {year_, month_, day}));
        }
        rows.push_back(Row::make({.mainAxisSize = MainAxisSize::min, .children = std::move(cells)}));
    }
    return Padding::make({.padding = EdgeInsets::symmetric(0, 12),
                          .child = Column::make({.mainAxisSize = MainAxisSize::min, .children = std::move(rows)})});
}

// Builds a pill for every year of the range on each build, not just for those in view; 1900 to
// 2100 makes 201 of them.
WidgetPtr DatePickerDialogState::yearList(const ThemeData& theme) {
    const ColorScheme& scheme = theme.colorScheme;
    WidgetList years;
    for (int year = first_.year; year <= last_.year; ++year) {
        const bool isSelected = year == year_;
        TextStyle style = theme.textTheme.bodyLarge;
        style.color = isSelected ? scheme.onPrimary : scheme.onSurfaceVariant;
        years.push_back(InkWell::make({
            .key = makeKey("year " + std::to_string(year)),
            .onTap =
                [this, year] {
                    // Returns to the day grid and keeps the month where the range allows it. If
                    // the range ends in March 2025, choosing 2025 while August is shown lands on
                    // March. showMonth makes the setState call for both changes.
                    yearMode_ = false;
                    showMonth(year, month_);
                },
            .onKeyEvent = moveFocusByArrow,
            .overlayColor = stateLayerOf(isSelected ? scheme.onPrimary : scheme.onSurfaceVariant),
            .shape = RoundedShape{RoundedShape::Kind::rectangle, BorderRadius::circular(kYearHeight / 2)},
            .focusRingGap = -kFocusRingWidth,
            .repaintBoundary = false,
            .child = Container::make({
                .alignment = Alignment::center(),
                .decoration = BoxDecoration{.color = isSelected ? std::optional<Color>(scheme.primary) : std::nullopt,
                                            .borderRadius = BorderRadius::circular(kYearHeight / 2)},
                .width = kYearWidth,
                .height = kYearHeight,
                .child = Text::make({.text = std::to_string(year), .style = style}),
            }),
        }));
    }
    // Three years a row; start with the shown year's row in view.
    const double rowHeight = kYearHeight + 12;
    // The division is on integers and gives the shown year's row; two rows are left visible above
    // it. For 2024 in a range from 1900, 124 / 3 = 41, and (41 - 2) * 48 = 1872. The first rows
    // would give a negative offset, so it stops at 0.
    const double offset = std::max(0.0, ((year_ - first_.year) / 3 - 2) * rowHeight);
    return SizedBox::make({
        .height = kCell * (kWeeks + 1),
        .child = SingleChildScrollView::make({
            .controller = ScrollController::make({.initialScrollOffset = offset}),
            .padding = EdgeInsets::symmetric(4, 12),
            .child = Wrap::make({.alignment = WrapAlignment::spaceEvenly,
                                 .spacing = 8,
                                 .runSpacing = 12,
                                 .children = std::move(years)}),
        }),
    });
}

// Each edit goes through readInput, whose error text appears under the field on the next build.
// Submitting the field closes the dialog under the same condition that enables the confirm button,
// and otherwise does nothing.
WidgetPtr DatePickerDialogState::inputBody() {
    const DatePickerArgs& a = widget().args;
    return Padding::make({
        .padding = EdgeInsets::fromLTRB(24, 16, 24, 8),
        .child = TextFormField::make({
            .controller = &input_,
            .decoration = InputDecoration{.labelText = a.fieldLabelText,
                                          .hintText = a.fieldHintText,
                                          .errorText = inputError_,
                                          .floatingLabelBehavior = FloatingLabelBehavior::always},
            .onChanged = [this](const std::string& text) { readInput(text); },
            .onFieldSubmitted =
                [this](const std::string&) {
                    if (canConfirm()) closePicker(context(), *selected_);
                },
            .autofocus = true,
            .debugLabel = "date input",
        }),
    });
}

WidgetPtr DatePickerDialogState::build(BuildContext& context) {
    const ThemeData& theme = Theme::of(context);
    const DatePickerArgs& a = widget().args;
    WidgetList column;
    column.push_back(header(theme));
    column.push_back(Container::make({.color = theme.colorScheme.outlineVariant, .height = 1}));
    if (entryMode_ == DatePickerEntryMode::calendar) {
        column.push_back(monthControls(theme));
        column.push_back(yearMode_ ? yearList(theme) : dayGrid(theme));
    } else {
        column.push_back(inputBody());
    }
    // The callbacks outlive this call, so they capture the state and ask it for its context; the
    // plain name would mean build's parameter, which they do not capture. Cancel passes an empty
    // result. Confirm dereferences selected_ without a test of its own and depends on canConfirm()
    // having enabled the button.
    column.push_back(pickerActions({
        pickerTextButton(
            a.cancelText, true, [this] { closePicker(this->context(), {}); }, makeKey("cancel")),
        pickerTextButton(
            a.confirmText, canConfirm(), [this] { closePicker(this->context(), *selected_); }, makeKey("confirm")),
    }));
    return SizedBox::make({
        .width = kWidth,
        .child = Column::make({.mainAxisSize = MainAxisSize::min,
                               .crossAxisAlignment = CrossAxisAlignment::stretch,
                               .children = std::move(column)}),
    });
}

} // namespace

DatePickerDialog::~DatePickerDialog() = default;

std::unique_ptr<State<>> DatePickerDialog::createState() const { return std::make_unique<DatePickerDialogState>(); }

// Takes the arguments by value and moves them into the dialog, so the caller need not keep them
// alive. The result type CalendarDate matches what the dialog hands to closePicker.
RoutePtr showDatePicker(BuildContext& context, DatePickerArgs args,
                        std::function<void(std::optional<CalendarDate>)> onResult) {
    return showPickerDialog<CalendarDate>(context, DatePickerDialog::make(std::move(args)), std::move(onResult));
}

} // namespace toolkit
