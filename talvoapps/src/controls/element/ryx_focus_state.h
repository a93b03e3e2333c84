#pragma once

// RyxFocusState: the flag above a focusable element's subtree that says whether it has the focus;
// the `focus:` prefixes of styles read it.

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
