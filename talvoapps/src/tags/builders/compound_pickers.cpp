// The date and time pickers: an outlined field with the chosen value that opens the toolkit's
// dialog, publishes the pick as readings and reports it to the change scope above.

#include "talvoapps/src/tags/builders/compound_builders.h"

#include "talvoapps/src/controls/element/id_readings.h"
#include "talvoapps/src/controls/language/talvo_change_scope.h"
#include "talvoapps/src/controls/network/navigation_manager.h"
#include "talvoapps/src/styles/icon_manager.h"
#include "talvoapps/src/tags/builders/compound_shared.h"

#include "base/task.h"
#include "toolkit/controls/date_picker.h"
#include "toolkit/controls/input_decorator.h"
#include "toolkit/controls/time_picker.h"
#include "toolkit/text_input/text_field.h"
#include "toolkit/widgets/gesture_detector.h"
#include "toolkit/widgets/text.h"
#include "toolkit/widgets/theme.h"

#include <algorithm>

namespace talvoapps {

using namespace toolkit;

namespace {

/// A date text read as an ISO date (its date part, when a time follows); none when it is none.
std::optional<CalendarDate> parseDate(const std::string* text) {
    if (!text) return std::nullopt;
    std::string_view value = *text;
    while (!value.empty() && std::isspace(static_cast<unsigned char>(value.front()))) value.remove_prefix(1);
    while (!value.empty() && std::isspace(static_cast<unsigned char>(value.back()))) value.remove_suffix(1);
    if (value.empty()) return std::nullopt;
    if (std::size_t t = value.find_first_of("T "); t != std::string_view::npos) value = value.substr(0, t);
    std::optional<CalendarDate> date = CalendarDate::parseIso(value);
    if (date && !date->isValid()) return std::nullopt;
    return date;
}

std::string dateText(const CalendarDate& date) {
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", date.year, date.month, date.day);
    return text;
}

WidgetPtr field(BuildContext& context, const std::string& label, const std::string& value, const char* icon,
                std::function<void()> onTap) {
    const ThemeData& theme = Theme::of(context);
    // The label and the icon in the theme's text colour, so the field reads in both brightnesses.
    Color ink = theme.onSurfaceColor;
    return GestureDetector::make({
        .onTap = std::move(onTap),
        .behavior = HitTestBehavior::opaque,
        .child = InputDecorator::make({
            .decoration = InputDecoration{.labelText = label,
                                          .labelStyle = TextStyle{.color = ink.withOpacity(0.7)},
                                          .floatingLabelStyle = TextStyle{.color = ink.withOpacity(0.7)},
                                          .border = InputBorder::outline(Color(0xFFBDBDBD)),
                                          .suffixIcon = IconManager::getIcon(icon, {.color = ink.withOpacity(0.8)})},
            .isEmpty = value.empty(),
            .baseStyle = theme.textTheme.bodyLarge,
            .child = Text::make({.text = value, .style = theme.textTheme.bodyLarge, .maxLines = 1}),
        }),
    });
}

void reportChange(BuildContext& context, const std::string& value, const std::string& previous) {
    if (const TalvoChangeScope* scope = TalvoChangeScope::of(context))
        if (const auto& onChange = scope->onChange(); onChange && *onChange)
            (*onChange)(value, base::Value(previous), base::Value());
}

// ---- Date ---------------------------------------------------------------------------------

struct DateArgs {
    std::optional<std::string> id;
    std::string label;
    std::optional<CalendarDate> initial;
    CalendarDate first{1900, 1, 1};
    CalendarDate last{2100, 1, 1};
    std::optional<std::string> url;
};

class DatePickerState;
class DatePickerWidget final : public StatefulWidgetOf<DatePickerWidget, DateArgs, DatePickerState> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    ~DatePickerWidget() override;
    std::string debugName() const override { return "DatePickerWidget"; }
};
DatePickerWidget::~DatePickerWidget() = default;

class DatePickerState final : public State<DatePickerWidget>, public RyxIdReadings {
public:
    std::optional<std::string> readingsId() const override { return widget().args.id; }

    void initState() override {
        selected_ = widget().args.initial;
        publish();
    }
    void dispose() override {
        *alive_ = false;
        unpublishReadings();
    }

    WidgetPtr build(BuildContext& context) override {
        std::weak_ptr<bool> alive = alive_;
        return field(context, widget().args.label, selected_ ? dateText(*selected_) : std::string(), "calendar_today",
                     [this, alive] {
                         if (auto flag = alive.lock(); flag && *flag && mounted()) pick();
                     });
    }

private:
    void publish() {
        if (!selected_) {
            publishReadings({{"value", base::Value("")},
                             {"year", base::Value("")},
                             {"month", base::Value("")},
                             {"day", base::Value("")}});
            return;
        }
        publishReadings({{"value", base::Value(dateText(*selected_))},
                         {"year", base::Value(static_cast<std::int64_t>(selected_->year))},
                         {"month", base::Value(static_cast<std::int64_t>(selected_->month))},
                         {"day", base::Value(static_cast<std::int64_t>(selected_->day))}});
    }

    void pick() {
        const DateArgs& args = widget().args;
        CalendarDate initial = selected_.value_or(CalendarDate::today());
        initial = std::clamp(initial, args.first, args.last);
        std::weak_ptr<bool> alive = alive_;
        showDatePicker(context(),
                       DatePickerArgs{.initialDate = initial, .firstDate = args.first, .lastDate = args.last},
                       [this, alive](std::optional<CalendarDate> picked) {
                           if (auto flag = alive.lock(); !picked || !flag || !*flag || !mounted()) return;
                           picked_(*picked);
                       });
    }

    void picked_(CalendarDate date) {
        std::string previous = selected_ ? dateText(*selected_) : std::string();
        setState([&] { selected_ = date; });
        publish();
        std::string text = dateText(date);
        reportChange(context(), text, previous);
        const std::optional<std::string>& url = widget().args.url;
        if (!url || url->find('*') == std::string::npos) return;
        std::string address;
        for (char c : *url) address += c == '*' ? text : std::string(1, c);
        base::ValueMap target{{"url", base::Value(address)}, {"title", base::Value(widget().args.label)}};
        base::spawn(NavigationManager::navigateToSimple(std::move(target)), "date picker navigation");
    }

    std::optional<CalendarDate> selected_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// ---- Time ---------------------------------------------------------------------------------

struct TimeArgs {
    std::optional<std::string> id;
    std::string label;
    int hour = 0;
    int minute = 0;
};

class TimePickerState;
class TimePickerWidget final : public StatefulWidgetOf<TimePickerWidget, TimeArgs, TimePickerState> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    ~TimePickerWidget() override;
    std::string debugName() const override { return "TimePickerWidget"; }
};
TimePickerWidget::~TimePickerWidget() = default;

class TimePickerState final : public State<TimePickerWidget>, public RyxIdReadings {
public:
    std::optional<std::string> readingsId() const override { return widget().args.id; }

    void initState() override {
        hour_ = widget().args.hour;
        minute_ = widget().args.minute;
        publish();
    }
    void dispose() override {
        *alive_ = false;
        unpublishReadings();
    }

    WidgetPtr build(BuildContext& context) override {
        std::weak_ptr<bool> alive = alive_;
        return field(context, widget().args.label, CompoundBuilders::timeText(hour_, minute_), "schedule",
                     [this, alive] {
                         if (auto flag = alive.lock(); flag && *flag && mounted()) pickTime();
                     });
    }

private:
    void publish() {
        publishReadings({{"value", base::Value(CompoundBuilders::timeText(hour_, minute_))},
                         {"hour", base::Value(static_cast<std::int64_t>(hour_))},
                         {"minute", base::Value(static_cast<std::int64_t>(minute_))}});
    }

    void pickTime() {
        // The dialog opens on the hour and minute held within a day's clock.
        TimeOfDay initial{.hour = std::clamp(hour_, 0, 23), .minute = std::clamp(minute_, 0, 59)};
        std::weak_ptr<bool> alive = alive_;
        showTimePicker(context(), TimePickerArgs{.initialTime = initial}, [this, alive](std::optional<TimeOfDay> time) {
            if (auto flag = alive.lock(); !time || !flag || !*flag || !mounted()) return;
            std::string previous = CompoundBuilders::timeText(hour_, minute_);
            setState([&] {
                hour_ = time->hour;
                minute_ = time->minute;
            });
            publish();
            reportChange(context(), CompoundBuilders::timeText(hour_, minute_), previous);
        });
    }

    int hour_ = 0;
    int minute_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace

BuiltBuilder CompoundBuilders::buildDatePicker(const TagDataPtr& record, int, int, const ChildRenderer&) {
    const TagAttributes& a = record->attributes;
    DateArgs args{.id = a.text("id"),
                  .label = a.contains("label") ? a.get("label") : "Select date",
                  .initial = parseDate(a.find("value")),
                  .url = a.text("url")};
    if (auto min = parseDate(a.find("min"))) args.first = *min;
    if (auto max = parseDate(a.find("max"))) args.last = *max;
    return [args](std::vector<WidgetPtr>) -> WidgetPtr { return DatePickerWidget::make(args); };
}

BuiltBuilder CompoundBuilders::buildTimePicker(const TagDataPtr& record, int, int, const ChildRenderer&) {
    const TagAttributes& a = record->attributes;
    auto [hour, minute] = parseTime(a.contains("value") ? a.get("value") : "00:00");
    TimeArgs args{.id = a.text("id"),
                  .label = a.contains("label") ? a.get("label") : "Select Time",
                  .hour = hour,
                  .minute = minute};
    return [args](std::vector<WidgetPtr>) -> WidgetPtr { return TimePickerWidget::make(args); };
}

} // namespace talvoapps
