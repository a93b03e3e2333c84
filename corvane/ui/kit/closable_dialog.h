#pragma once

// A dialog that closes itself from code: its builder receives a `close` that pops exactly this
// dialog, once, whatever is above it; a close after the dialog has gone does nothing. For dialogs
// that end on an outside event (a state change, a finished download) rather than a button's pop.

#include "toolkit/overlay/dialogs.h"

#include <any>
#include <functional>
#include <memory>
#include <optional>

namespace corvane {

using CloseDialog = std::function<void(std::any result)>;

/// Opens the dialog; `onResult` gets the value given to `close` (none when dismissed). False when
/// there was no navigator to open it on.
bool showClosableDialog(toolkit::BuildContext& context,
                        std::function<toolkit::WidgetPtr(toolkit::BuildContext&, const CloseDialog&)> builder,
                        toolkit::DialogArgs args, std::function<void(std::optional<bool>)> onResult = {});

} // namespace corvane
