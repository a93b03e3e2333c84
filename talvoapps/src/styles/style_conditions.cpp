#include "talvoapps/src/styles/style_conditions.h"

namespace talvoapps {

bool RyxFocusState::focusedOf(toolkit::BuildContext& context) {
    const auto* scope = context.dependOnInheritedWidgetOfExactType<RyxFocusState>();
    return scope && scope->focused;
}

bool RyxFocusState::updateShouldNotify(const toolkit::InheritedWidget& oldWidget) const {
    return static_cast<const RyxFocusState&>(oldWidget).focused != focused;
}

} // namespace talvoapps
