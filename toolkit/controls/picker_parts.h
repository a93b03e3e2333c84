#pragma once

// Pieces the date and time picker dialogs share: their text buttons, the header over their
// content and the surface they sit on.

#include "toolkit/overlay/dialogs.h"
#include "toolkit/widgets/framework.h"

#include <any>
#include <functional>
#include <string>

namespace toolkit {

/// A text button in the primary colour (38 % on-surface when disabled), Space and Enter included.
WidgetPtr pickerTextButton(const std::string& label, bool enabled, std::function<void()> onTap, KeyPtr key = nullptr);

enum class PickerPlacement { dialog, inlined };

/// The dialog's surface around `child`: the scheme's high container, corners of 28, kept clear of
/// the window's edges as a dialog (or not, shown inline in a page).
WidgetPtr pickerSurface(BuildContext& context, WidgetPtr child, PickerPlacement placement = PickerPlacement::dialog);

/// A row of actions at the dialog's bottom end.
WidgetPtr pickerActions(WidgetList actions);

/// Shows `dialog` on its surface over the navigator above `context`; `onResult` gets the value
/// it closes with, or none.
template <typename T>
RoutePtr showPickerDialog(BuildContext& context, WidgetPtr dialog, std::function<void(std::optional<T>)> onResult) {
    return showDialog<T>(context,
                         DialogArgs{.builder = [dialog](BuildContext& page) { return pickerSurface(page, dialog); }},
                         std::move(onResult));
}

/// Closes the dialog above `context` with `result` (none: cancelled).
void closePicker(BuildContext& context, std::any result);

} // namespace toolkit
