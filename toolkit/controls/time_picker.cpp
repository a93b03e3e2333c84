/*
 * Lets the user pick a time of day in a dialog, by pointing at a dial or by typing two numbers.
 * Both ways write the same time_, kept in 24-hour form, and then call setState, so build draws the
 * segments, the hand and the numbers from it again. dialValueAt turns a point into a number and
 * onCircle turns a number into a point, so the two must agree on direction and ring. A failed
 * reading of typed text sets inputError_, which disables the confirm button and holds the dialog
 * in input mode until the text is valid. The two text buttons end the dialog through closePicker,
 * with time_ or with nothing.
 */
#include "toolkit/controls/time_picker.h"

#include "toolkit/controls/field_glyphs.h"
#include "toolkit/controls/ink_well.h"
#include "toolkit/controls/picker_parts.h"
#include "toolkit/controls/text_form_field.h"
#include "toolkit/focus/keyboard_key.h"
#include "toolkit/overlay/dialogs.h"
#include "toolkit/painting/box_decoration.h"
#include "toolkit/painting/canvas.h"
#include "toolkit/painting/paint.h"
#include "toolkit/rendering/proxy_effects.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/container.h"
#include "toolkit/widgets/effects.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/gesture_detector.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"
#include "toolkit/widgets/theme.h"
#include "toolkit/widgets/visibility.h"

#include "base/log.h"

#include <charconv>
#include <cmath>
#include <numbers>

namespace toolkit {

namespace {

constexpr double kDial = 256;        // the dial's diameter (logical pixels)
// 104 plus half of kNumberSize (24) is 128, the dial's radius, so the mark on an outer number just
// touches the rim. A change to one of the three sizes has to be matched in the others.
constexpr double kOuterRadius = 104; // where the outer numbers sit
constexpr double kInnerRadius = 68;  // where a 24-hour clock's inner numbers sit
constexpr double kNumberSize = 48;   // the mark behind the chosen number
constexpr double kTimeDialogWidth = 328;

/// The angle of `index` of `count` positions, clockwise from twelve o'clock.
Offset onCircle(int index, int count, double radius) {
    const double angle = 2 * std::numbers::pi * index / count;
    // Sine goes to x and minus cosine to y because y grows downwards. Index 3 of 12 at radius 104
    // gives a quarter turn, so the point is (128 + 104, 128) = (232, 128), at three o'clock.
    return {kDial / 2 + radius * std::sin(angle), kDial / 2 - radius * std::cos(angle)};
}

// Paints the dial without its numbers: the face, then the hand, its hub and the mark at its tip.
// The points are in the dial's own coordinates, with the origin at its top left corner, which is
// why the size passed to paint is not used.
class DialPainter final : public CustomPainter {
public:
    DialPainter(Offset hand, Color face, Color accent) : hand_(hand), face_(face), accent_(accent) {}
    void paint(Canvas& canvas, Size) const override {
        const Offset center{kDial / 2, kDial / 2};
        canvas.drawCircle(center, kDial / 2, Paint(face_));
        Paint line(accent_);
        line.style = PaintingStyle::stroke;
        line.strokeWidth = 2;
        canvas.drawLine(center, hand_, line);
        canvas.drawCircle(center, 4, Paint(accent_));
        // Drawn last so that it covers the end of the hand's line; the chosen number's text is a
        // separate layer above this painter.
        canvas.drawCircle(hand_, kNumberSize / 2, Paint(accent_));
    }
    bool shouldRepaint(const CustomPainter& old) const override {
        // The cast needs the old painter to be a DialPainter as well, so no other painter type may
        // take its place in the same CustomPaint.
        const auto& o = static_cast<const DialPainter&>(old);
        return o.hand_ != hand_ || o.face_ != face_ || o.accent_ != accent_;
    }

private:
    Offset hand_;
    Color face_;
    Color accent_;
};

/// Keeps at most two ASCII digits.
class TwoDigits final : public TextInputFormatter {
public:
    TextEditingValue formatEditUpdate(const TextEditingValue& oldValue,
                                      const TextEditingValue& newValue) const override {
        // A bad edit is refused whole, not trimmed: pasting "123" over "12" leaves "12". Empty
        // text passes, so a field can be cleared before a new number is typed.
        if (newValue.text.size() > 2) return oldValue;
        for (char c : newValue.text) {
            if (c < '0' || c > '9') return oldValue;
        }
        return newValue;
    }
};

// Reads the whole of `text` as a decimal number in min … max, or gives none. Leading zeros are
// fine: "07" gives 7.
std::optional<int> readNumber(const std::string& text, int min, int max) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character it can't use, so the end must be compared too, or
    // "7x" would pass as 7. A number too large for an int comes back as an error.
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    if (value < min || value > max) return std::nullopt;
    return value;
}

// Pads to two digits for display; `value` must not be negative, since -1 would give "0-1".
std::string twoDigits(int value) { return value < 10 ? "0" + std::to_string(value) : std::to_string(value); }

// Holds the time being edited and which of the two entry modes is shown. The setters are the way
// to change one part of time_: they bring it into range and ask for a rebuild.
class TimePickerDialogState final : public State<TimePickerDialog> {
public:
    void initState() override;
    WidgetPtr build(BuildContext& context) override;

private:
    void setHour(int hour);
    void setMinute(int minute);
    void setPm(bool pm);
    void dialAt(Offset local, bool finished);
    void readInput();
    // An error is set by readInput alone and cleared on entering input mode, and the dialog can't
    // go back to the dial while there is one. The dial is therefore never shown with a leftover
    // error.
    bool canConfirm() const { return !inputError_; }

    WidgetPtr segment(const ThemeData& theme, bool hours);
    WidgetPtr periodSwitch(const ThemeData& theme);
    WidgetPtr dial(const ThemeData& theme);
    WidgetPtr inputBody(const ThemeData& theme);

    DateSymbols symbols_;
    // Hour 0 … 23 and minute 0 … 59 on a 12-hour clock too; the 12-hour form is worked out only
    // for display.
    TimeOfDay time_;
    bool hourMode_ = true; // the dial shows hours (else minutes)
    TimePickerEntryMode entryMode_ = TimePickerEntryMode::dial;
    TextEditingController hourInput_;
    TextEditingController minuteInput_;
    // Set while the typed texts don't make a valid time; time_ then still holds the last valid
    // one.
    std::optional<std::string> inputError_;
    Offset lastDial_{kDial / 2, 0}; // the last point of a drag on the dial
};

void TimePickerDialogState::initState() {
    const TimePickerArgs& a = widget().args;
    symbols_ = a.symbols ? *a.symbols : DateSymbols::forLocale();
    // Clamps each part by itself, so 25:70 becomes 23:59. The setters would wrap instead and turn
    // it into 1:10.
    time_ = {std::clamp(a.initialTime.hour, 0, 23), std::clamp(a.initialTime.minute, 0, 59)};
    if (time_ != a.initialTime) {
        base::log("Controls", "time picker: initialTime " + std::to_string(a.initialTime.hour) + ":" +
                                  std::to_string(a.initialTime.minute) + " is out of range; showing " + time_.toText());
    }
    entryMode_ = a.initialEntryMode;
}

void TimePickerDialogState::setHour(int hour) {
    // Wraps so that callers may pass one step too far: 24 becomes 0, and -1 becomes 23. The added
    // 24 is needed because % keeps the sign in C++, so -1 % 24 is -1.
    time_.hour = (hour % 24 + 24) % 24;
    setState();
}

void TimePickerDialogState::setMinute(int minute) {
    // Wraps like the hour, without carrying into it: one step up from 10:59 gives 10:00.
    time_.minute = (minute % 60 + 60) % 60;
    setState();
}

void TimePickerDialogState::setPm(bool pm) {
    // Tapping the half that is already chosen must change nothing, otherwise the hour would move
    // by 12 each time. From 9 to PM gives 21, and back to AM gives 9.
    if (pm != time_.isPm()) setHour(time_.hour + (pm ? 12 : -12));
}

// Takes a point on the dial, in the dial's coordinates, as the new hour or minute. `finished` is
// false while a drag is still going on, so the hand follows the pointer without leaving the hour.
void TimePickerDialogState::dialAt(Offset local, bool finished) {
    lastDial_ = local;
    const Offset offset{local.dx - kDial / 2, local.dy - kDial / 2};
    // dialValueAt wants the point relative to the centre, hence the offset. The limit between the
    // rings lies halfway between their radii, at (68 + 104) / 2 = 86.
    const int value =
        dialValueAt(offset, hourMode_, widget().args.use24HourFormat, time_.isPm(), (kInnerRadius + kOuterRadius) / 2);
    if (hourMode_) setHour(value);
    else setMinute(value);
    // Choosing the hour moves on to the minute.
    if (finished && hourMode_) {
        // This has to come after the value is stored: with the mode changed first, the same point
        // would be read as a minute.
        hourMode_ = false;
        setState();
    }
}

// Reads both fields after an edit of either one, because the time is valid only when both are. If
// one fails, time_ stays as it was and the error shows.
void TimePickerDialogState::readInput() {
    const bool use24 = widget().args.use24HourFormat;
    // A 12-hour clock takes 1 … 12, so a typed 0 is an error there, while a 24-hour clock accepts
    // it as midnight.
    const auto hour = readNumber(hourInput_.text(), use24 ? 0 : 1, use24 ? 23 : 12);
    const auto minute = readNumber(minuteInput_.text(), 0, 59);
    if (!hour || !minute) {
        inputError_ = widget().args.errorInvalidText;
    } else {
        inputError_.reset();
        // The typed hour says nothing about AM or PM, so that is taken from the current time_. The
        // % 12 makes 12 the start of its period: 12 in AM gives 0, 12 in PM gives 12, and 7 in PM
        // gives 19.
        time_.hour = use24 ? *hour : *hour % 12 + (time_.isPm() ? 12 : 0);
        time_.minute = *minute;
    }
    setState();
}

// Builds the hour or the minute box above the dial. A tap makes the dial show that part, and the
// box of the part on the dial is highlighted.
WidgetPtr TimePickerDialogState::segment(const ThemeData& theme, bool hours) {
    const ColorScheme& scheme = theme.colorScheme;
    const bool selected = hourMode_ == hours;
    const bool use24 = widget().args.use24HourFormat;
    TextStyle style = theme.textTheme.displayMedium;
    style.color = selected ? scheme.onPrimaryContainer : scheme.onSurface;
    const int shown = hours ? (use24 ? time_.hour : time_.hourOfPeriod()) : time_.minute;
    return InkWell::make({
        .key = makeKey(hours ? "hour" : "minute"),
        .onTap =
            [this, hours] {
                hourMode_ = hours;
                setState();
            },
        // Up and Down step the value of the focused segment.
        .onKeyEvent = [this, hours](FocusNode&, const KeyEvent& event) -> KeyEventResult {
            // Only the release of a key is dropped here; reacting to it as well would step twice
            // for one press.
            if (event.isUp()) return KeyEventResult::ignored;
            int step = 0;
            if (event.logicalKey == LogicalKeyboardKey::arrowUp) step = 1;
            else if (event.logicalKey == LogicalKeyboardKey::arrowDown) step = -1;
            if (step == 0) return KeyEventResult::ignored;
            // The sum may leave the range, and the setters wrap it. The step leaves hourMode_
            // alone, so the dial keeps showing the part it showed before.
            if (hours) setHour(time_.hour + step);
            else setMinute(time_.minute + step);
            return KeyEventResult::handled;
        },
        .overlayColor = stateLayerOf(style.color.value_or(scheme.onSurface)),
        .shape = RoundedShape{RoundedShape::Kind::rectangle, BorderRadius::circular(8)},
        .focusRingGap = -kFocusRingWidth,
        .repaintBoundary = false,
        .debugLabel = hours ? "hour" : "minute",
        .child = Container::make({
            .alignment = Alignment::center(),
            .decoration = BoxDecoration{.color = selected ? scheme.primaryContainer : scheme.surfaceContainerHighest,
                                        .borderRadius = BorderRadius::circular(8)},
            .width = 96,
            .height = 80,
            .child = Text::make({.text = hours && use24 ? twoDigits(shown)
                                         : hours        ? std::to_string(shown)
                                                        : twoDigits(shown),
                                 .style = style}),
        }),
    });
}

// Builds the AM/PM switch that both entry modes use on a 12-hour clock. In input mode setPm moves
// time_ by 12 hours and the typed hour can stay, since 9 reads the same in both halves.
WidgetPtr TimePickerDialogState::periodSwitch(const ThemeData& theme) {
    const ColorScheme& scheme = theme.colorScheme;
    // `half` may capture by reference because it is called only within this method. The tap
    // callback inside it runs later, so it copies `pm` and keeps nothing of the locals.
    auto half = [&](bool pm) {
        const bool selected = time_.isPm() == pm;
        TextStyle style = theme.textTheme.titleMedium;
        style.color = selected ? scheme.onTertiaryContainer : scheme.onSurfaceVariant;
        return InkWell::make({
            .key = makeKey(pm ? "pm" : "am"),
            .onTap = [this, pm] { setPm(pm); },
            .overlayColor = stateLayerOf(style.color.value_or(scheme.onSurface)),
            .shape = RoundedShape{RoundedShape::Kind::rectangle, BorderRadius::circular(8)},
            .focusRingGap = -kFocusRingWidth,
            .repaintBoundary = false,
            .child = Container::make({
                .alignment = Alignment::center(),
                .color = selected ? scheme.tertiaryContainer : Color(0),
                .width = 52,
                .height = 39,
                .child = Text::make({.text = symbols_.dayPeriods[pm ? 1 : 0], .style = style}),
            }),
        });
    };
    return Container::make({
        .decoration =
            BoxDecoration{.border = Border::all(scheme.outline, 1), .borderRadius = BorderRadius::circular(8)},
        .child = Column::make(
            {.mainAxisSize = MainAxisSize::min,
             .children = {half(false), Container::make({.color = scheme.outline, .width = 52, .height = 1}),
                          half(true)}}),
    });
}

// Builds the dial as a stack: the painted face and hand at the bottom, then one text for each
// labelled position. Gestures are handled around the whole stack, not by the numbers.
WidgetPtr TimePickerDialogState::dial(const ThemeData& theme) {
    const ColorScheme& scheme = theme.colorScheme;
    const bool use24 = widget().args.use24HourFormat;
    // Where the hand points: the chosen number's place.
    Offset hand;
    if (hourMode_) {
        // Must match the rings dialValueAt reads: 0 and 13 … 23 inside, 1 … 12 outside. So 15
        // points to position 3 on the inner ring, while 12 and 0 share position 0 on different
        // rings.
        const bool inner = use24 && (time_.hour == 0 || time_.hour > 12);
        hand = onCircle(time_.hour % 12, 12, inner ? kInnerRadius : kOuterRadius);
    } else {
        hand = onCircle(time_.minute, 60, kOuterRadius);
    }
    WidgetList layers;
    // Has to be the first layer, or the hand's mark would cover the chosen number.
    layers.push_back(CustomPaint::make({
        .painter = std::make_shared<const DialPainter>(hand, scheme.surfaceContainerHighest, scheme.primary),
        .size = Size{kDial, kDial},
    }));
    // Adds one label in a kNumberSize square centred on its position. It ignores the pointer, so a
    // press on a number reaches the dial's detector like a press beside it.
    auto number = [&](int index, int count, double radius, const std::string& label, bool chosen) {
        TextStyle style = radius < kOuterRadius ? theme.textTheme.bodyMedium : theme.textTheme.bodyLarge;
        style.color = chosen ? scheme.onPrimary : scheme.onSurface;
        const Offset at = onCircle(index, count, radius);
        layers.push_back(Positioned::make({
            .left = at.dx - kNumberSize / 2,
            .top = at.dy - kNumberSize / 2,
            .width = kNumberSize,
            .height = kNumberSize,
            .child =
                IgnorePointer::make({.child = Center::make({.child = Text::make({.text = label, .style = style})})}),
        }));
    };
    if (hourMode_) {
        for (int i = 0; i < 12; ++i) {
            // Position 0 is the top of the dial, labelled 12 on the outer ring and 00 on the inner
            // one. Position 3 holds 3 outside and 15 inside.
            const int outer = i == 0 ? 12 : i;
            const bool outerChosen = use24 ? time_.hour == outer : time_.hourOfPeriod() == outer;
            number(i, 12, kOuterRadius, use24 ? twoDigits(outer) : std::to_string(outer), outerChosen);
            if (use24) {
                const int innerHour = i == 0 ? 0 : i + 12;
                number(i, 12, kInnerRadius, twoDigits(innerHour), time_.hour == innerHour);
            }
        }
    } else {
        // Twelve labels stand for sixty positions, so a minute such as 7 has no label chosen; the
        // hand then points between 05 and 10.
        for (int i = 0; i < 12; ++i) number(i, 12, kOuterRadius, twoDigits(i * 5), time_.minute == i * 5);
    }
    // A tap or the end of a drag finishes the choice, while the start and moves of a drag only
    // preview it. The end passes on lastDial_, the point stored by the latest dialAt call, and so
    // confirms the value the hand already shows.
    return GestureDetector::make({
        .key = makeKey("dial"),
        .onTapUp = [this](const TapUpDetails& details) { dialAt(details.localPosition, true); },
        .onPanDown = [this](const DragDownDetails& details) { dialAt(details.localPosition, false); },
        .onPanUpdate = [this](const DragUpdateDetails& details) { dialAt(details.localPosition, false); },
        .onPanEnd = [this](const DragEndDetails&) { dialAt(lastDial_, true); },
        .behavior = HitTestBehavior::opaque,
        .child = MouseRegion::make({
            .cursor = MouseCursor::click,
            .opaque = false,
            .child = SizedBox::make({.width = kDial, .height = kDial, .child = Stack::make({.children = layers})}),
        }),
    });
}

// Builds the two number fields over the controllers held by this state, with the AM/PM switch
// beside them on a 12-hour clock and the error line below when there is one.
WidgetPtr TimePickerDialogState::inputBody(const ThemeData& theme) {
    const TimePickerArgs& a = widget().args;
    // The controllers must outlive the fields that point to them, which is why they are members
    // and `field` takes them by reference. The change callback ignores the text it is given, as
    // readInput reads both controllers.
    auto field = [&](TextEditingController& controller, const std::string& label, const char* key) {
        return SizedBox::make({
            .width = 96,
            .child = TextFormField::make({
                .key = makeKey(key),
                .controller = &controller,
                .decoration =
                    InputDecoration{.labelText = label, .floatingLabelBehavior = FloatingLabelBehavior::always},
                .onChanged = [this](const std::string&) { readInput(); },
                .autofocus = std::string_view(key) == "hour input",
                .inputFormatters = {std::make_shared<const TwoDigits>()},
                .style = theme.textTheme.headlineMedium,
                .debugLabel = key,
            }),
        });
    };
    TextStyle colon = theme.textTheme.displaySmall;
    colon.color = theme.colorScheme.onSurface;
    WidgetList row = {
        field(hourInput_, a.hourLabelText, "hour input"),
        Padding::make({.padding = EdgeInsets::symmetric(0, 8), .child = Text::make({.text = ":", .style = colon})}),
        field(minuteInput_, a.minuteLabelText, "minute input")};
    if (!a.use24HourFormat) {
        row.push_back(SizedBox::make({.width = 12}));
        row.push_back(periodSwitch(theme));
    }
    WidgetList column = {Row::make({.crossAxisAlignment = CrossAxisAlignment::start, .children = std::move(row)})};
    if (inputError_) {
        TextStyle error = theme.textTheme.bodySmall;
        error.color = theme.colorScheme.error;
        column.push_back(Padding::make(
            {.padding = EdgeInsets::only(0, 8, 0, 0), .child = Text::make({.text = *inputError_, .style = error})}));
    }
    return Column::make({.mainAxisSize = MainAxisSize::min,
                         .crossAxisAlignment = CrossAxisAlignment::start,
                         .children = std::move(column)});
}

WidgetPtr TimePickerDialogState::build(BuildContext& context) {
    const ThemeData& theme = Theme::of(context);
    const ColorScheme& scheme = theme.colorScheme;
    const TimePickerArgs& a = widget().args;
    const bool dialMode = entryMode_ == TimePickerEntryMode::dial;
    TextStyle help = theme.textTheme.labelMedium;
    help.color = scheme.onSurfaceVariant;
    TextStyle colon = theme.textTheme.displayMedium;
    colon.color = scheme.onSurface;

    WidgetList column;
    column.push_back(Text::make({.text = dialMode ? a.helpText : a.inputHelpText, .style = help}));
    column.push_back(SizedBox::make({.height = 20}));
    if (dialMode) {
        WidgetList row = {
            segment(theme, true),
            SizedBox::make({.width = 24, .child = Center::make({.child = Text::make({.text = ":", .style = colon})})}),
            segment(theme, false)};
        if (!a.use24HourFormat) {
            row.push_back(SizedBox::make({.width = 12}));
            row.push_back(periodSwitch(theme));
        }
        column.push_back(Row::make({.mainAxisAlignment = MainAxisAlignment::center, .children = std::move(row)}));
        column.push_back(SizedBox::make({.height = 24}));
        column.push_back(Center::make({.child = dial(theme)}));
    } else {
        column.push_back(inputBody(theme));
    }
    // The glyph stands for the mode the button leads to, not the current one: a keyboard over the
    // dial, a clock over the fields.
    const FieldGlyphKind toggle = dialMode ? FieldGlyphKind::keyboard : FieldGlyphKind::clock;
    WidgetPtr modeButton = InkWell::make({
        .key = makeKey("entry mode"),
        .onTap =
            [this] {
                if (entryMode_ == TimePickerEntryMode::dial) {
                    entryMode_ = TimePickerEntryMode::input;
                    const bool use24 = widget().args.use24HourFormat;
                    // The fields have their own text, so it is written from time_ on each switch
                    // to input mode; otherwise they would show what was typed last time. The hour
                    // is in the form readInput expects for this clock.
                    hourInput_.setText(use24 ? twoDigits(time_.hour) : std::to_string(time_.hourOfPeriod()));
                    minuteInput_.setText(twoDigits(time_.minute));
                    inputError_.reset();
                } else if (canConfirm()) {
                    // Nothing needs copying back, since readInput has already stored the valid
                    // numbers in time_. hourMode_ is kept as well, so the dial returns to the part
                    // it showed before.
                    entryMode_ = TimePickerEntryMode::dial;
                }
                setState();
            },
        .overlayColor = stateLayerOf(scheme.onSurfaceVariant),
        .shape = RoundedShape::circle(),
        .focusRingGap = -kFocusRingWidth,
        .repaintBoundary = false,
        .debugLabel = "entry mode",
        .child =
            SizedBox::make({.width = 40, .height = 40, .child = Center::make({.child = fieldGlyph({.kind = toggle})})}),
    });
    WidgetPtr actions = Row::make(
        {.children = {
             modeButton,
             Spacer::make({}),
             pickerTextButton(
                 a.cancelText, true, [this] { closePicker(this->context(), {}); }, makeKey("cancel")),
             SizedBox::make({.width = 8}),
             pickerTextButton(
                 a.confirmText, canConfirm(), [this] { closePicker(this->context(), time_); }, makeKey("confirm")),
         }});
    // The right inset is split: 12 for everything and 12 more for the content, so the buttons
    // reach closer to the edge. That leaves 328 - 24 - 24 = 280 for the content, and the widths in
    // the 12-hour dial row, 96 + 24 + 96 + 12 + 52, already add up to 280. A wider part there
    // needs a wider dialog.
    return SizedBox::make({
        .width = kTimeDialogWidth,
        .child = Padding::make({
            .padding = EdgeInsets::fromLTRB(24, 24, 12, 12),
            .child = Column::make({.mainAxisSize = MainAxisSize::min,
                                   .crossAxisAlignment = CrossAxisAlignment::stretch,
                                   .children = {Padding::make({.padding = EdgeInsets::only(0, 0, 12, 0),
                                                               .child = Column::make({
                                                                   .mainAxisSize = MainAxisSize::min,
                                                                   .crossAxisAlignment = CrossAxisAlignment::start,
                                                                   .children = std::move(column),
                                                               })}),
                                                SizedBox::make({.height = 20}), actions}}),
        }),
    });
}

} // namespace

// Goes by the angle alone, except for hours on a 24-hour clock, where the distance picks the ring.
// A drag that runs past the rim therefore still gives a value.
int dialValueAt(Offset offset, bool hours, bool use24Hour, bool pm, double innerRadius) {
    // Passing x first and minus y second puts zero at the top and makes the angle grow clockwise.
    // The left half comes out negative, and the next line moves it up to between half a turn and a
    // full one.
    double angle = std::atan2(offset.dx, -offset.dy); // clockwise from twelve o'clock
    if (angle < 0) angle += 2 * std::numbers::pi;
    const int steps = hours ? 12 : 60;
    // Rounds to the nearest position, and the final % folds the last half step back to the top: at
    // 350 degrees, 350 / 30 is about 11.67, which rounds to 12 and becomes 0.
    const int index = int(std::lround(angle / (2 * std::numbers::pi) * steps)) % steps;
    if (!hours) return index;
    if (use24Hour) {
        // At position 3, a distance of 70 with a limit of 86 gives 15, and a distance of 100 gives
        // 3. At the top the same two distances give 0 and 12.
        const bool inner = std::hypot(offset.dx, offset.dy) < innerRadius;
        if (inner) return index == 0 ? 0 : index + 12;
        return index == 0 ? 12 : index;
    }
    // Position 0 is the first hour of the period, so the top of the dial gives 0 in AM and 12 in
    // PM.
    return index + (pm ? 12 : 0);
}

TimePickerDialog::~TimePickerDialog() = default;

// The state class is in this file's unnamed namespace, so this can't be defined in the header.
std::unique_ptr<State<>> TimePickerDialog::createState() const { return std::make_unique<TimePickerDialogState>(); }

RoutePtr showTimePicker(BuildContext& context, TimePickerArgs args,
                        std::function<void(std::optional<TimeOfDay>)> onResult) {
    return showPickerDialog<TimeOfDay>(context, TimePickerDialog::make(std::move(args)), std::move(onResult));
}

} // namespace toolkit
