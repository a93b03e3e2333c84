#pragma once

// What the condition prefixes of a style read besides the theme and the screen: the focus scope
// above a focusable element (RyxFocusState). Watch mode and the device words come from the device
// the host describes (WearPlatform, DeviceInfo), the same that the document's device gates read.

#include "toolkit/widgets/framework.h"

#include <string>
#include <utility>

namespace talvoapps {

/// Above a focusable element's subtree: whether it has the focus.
class RyxFocusState final : public toolkit::InheritedWidget {
public:
    RyxFocusState(bool focused, toolkit::WidgetPtr child)
        : InheritedWidget(nullptr, std::move(child)), focused(focused) {}
    static toolkit::WidgetPtr make(bool focused, toolkit::WidgetPtr child) {
        return std::make_shared<const RyxFocusState>(focused, std::move(child));
    }
    /// The nearest scope's flag (false without one), with a dependency.
    static bool focusedOf(toolkit::BuildContext& context);
    bool updateShouldNotify(const toolkit::InheritedWidget& oldWidget) const override;
    std::string debugName() const override { return "RyxFocusState"; }

    const bool focused;
};

} // namespace talvoapps
