#pragma once

// The "Add Component" sheet: looks up a component someone shared, by its code or its link, in the
// family's component registry, shows it and adds it to the user's palette. A text that holds no code
// never reaches the registry; a look-up that has no answer within `kLookUpLimit` ends as the
// unreachable-service sentence, and an answer that comes later (or after the sheet closed) is dropped.

#include "base/clock.h"
#include "talvo_core/src/components/component_library.h"
#include "toolkit/widgets/framework.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace corvane {

class UserComponents;

/// How long a look-up may take before the sheet gives up on it.
inline constexpr base::Duration kLookUpLimit = std::chrono::seconds(20);

/// Opens the sheet, looking `code` up at once when one is given (the field has the focus otherwise);
/// `closed` runs when it closes, with the stored component, or none when it was cancelled.
void showAddComponentSheet(toolkit::BuildContext& context, std::shared_ptr<UserComponents> components,
                           std::optional<std::string> code = std::nullopt,
                           std::function<void(std::optional<talvo_core::UserComponent> added)> closed = {});

} // namespace corvane
