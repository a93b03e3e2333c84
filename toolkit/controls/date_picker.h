#pragma once

// The date picker dialog: a header with the chosen date, a month of days under a weekday header
// (week start and names from DateSymbols), previous and next month, a list of years, and an
// input mode that reads a typed date. Days outside [firstDate, lastDate] are shown dimmed and
// cannot be chosen; the months and years stop at them. OK returns the chosen date and Cancel
// none, through showDatePicker's callback.

#include "toolkit/controls/date_symbols.h"
#include "toolkit/overlay/navigator.h"
#include "toolkit/widgets/widget_of.h"

#include <functional>
#include <optional>
#include <string>

namespace toolkit {

enum class DatePickerEntryMode { calendar, input };

struct DatePickerArgs {
    KeyPtr key;
    /// Shown and chosen at first; moved into [firstDate, lastDate] (and logged) when outside.
    CalendarDate initialDate = CalendarDate::today();
    CalendarDate firstDate{1900, 1, 1};
    CalendarDate lastDate{2100, 12, 31};
    /// The day marked as today.
    CalendarDate currentDate = CalendarDate::today();
    DatePickerEntryMode initialEntryMode = DatePickerEntryMode::calendar;
    /// Names and week start; the process locale's (through ICU) when unset.
    std::optional<DateSymbols> symbols;
    /// Days it refuses are dimmed like days out of range.
    std::function<bool(const CalendarDate&)> selectableDayPredicate;
    std::string helpText = "Select date";
    std::string cancelText = "Cancel";
    std::string confirmText = "OK";
    std::string fieldLabelText = "Enter date";
    std::string fieldHintText = "yyyy-mm-dd";
    std::string errorFormatText = "Invalid format.";
    std::string errorInvalidText = "Out of range.";
};

class DatePickerDialog final : public StatefulWidgetOf<DatePickerDialog, DatePickerArgs> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    ~DatePickerDialog() override;
    std::unique_ptr<State<>> createState() const override;
};

/// Opens the dialog on the navigator above `context`; `onResult` gets the chosen date, or none
/// when the dialog was cancelled or dismissed. Null when there is no navigator.
RoutePtr showDatePicker(BuildContext& context, DatePickerArgs args,
                        std::function<void(std::optional<CalendarDate>)> onResult);

} // namespace toolkit
