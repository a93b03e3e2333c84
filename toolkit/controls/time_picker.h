#pragma once

// The time picker dialog: the hour and the minute over a dial. The dial chooses the hour first
// (a tap or a drag; on a 24-hour clock the inner ring holds 00 and 13 to 23) and then the
// minute; a 12-hour clock adds the AM/PM switch. The input mode takes the two numbers typed.
// OK returns the time and Cancel none, through showTimePicker's callback.

#include "toolkit/controls/date_symbols.h"
#include "toolkit/overlay/navigator.h"
#include "toolkit/widgets/widget_of.h"

#include <functional>
#include <optional>
#include <string>

namespace toolkit {

enum class TimePickerEntryMode { dial, input };

struct TimePickerArgs {
    KeyPtr key;
    /// An hour outside 0 … 23 or a minute outside 0 … 59 is clamped into range (and logged).
    TimeOfDay initialTime;
    bool use24HourFormat = false;
    TimePickerEntryMode initialEntryMode = TimePickerEntryMode::dial;
    /// The AM/PM names; the process locale's (through ICU) when unset.
    std::optional<DateSymbols> symbols;
    std::string helpText = "Select time";
    std::string inputHelpText = "Enter time";
    std::string cancelText = "Cancel";
    std::string confirmText = "OK";
    std::string hourLabelText = "Hour";
    std::string minuteLabelText = "Minute";
    std::string errorInvalidText = "Enter a valid time";
};

class TimePickerDialog final : public StatefulWidgetOf<TimePickerDialog, TimePickerArgs> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    ~TimePickerDialog() override;
    std::unique_ptr<State<>> createState() const override;
};

/// Opens the dialog on the navigator above `context`; `onResult` gets the chosen time, or none
/// when cancelled or dismissed. Null when there is no navigator.
RoutePtr showTimePicker(BuildContext& context, TimePickerArgs args,
                        std::function<void(std::optional<TimeOfDay>)> onResult);

/// The dial's reading of a point `offset` from its centre: an hour (0 … 23, the inner ring when
/// `use24Hour` and nearer than `innerRadius`; in the period of `pm` otherwise) or a minute.
int dialValueAt(Offset offset, bool hours, bool use24Hour, bool pm, double innerRadius);

} // namespace toolkit
