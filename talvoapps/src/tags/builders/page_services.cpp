/*
 * Looks up two layout values that the screen passes down the widget tree, falling back on or
 * combining with the screen's body insets.
 */
#include "talvoapps/src/tags/builders/page_services.h"

#include "talvoapps/src/styles/style_layout.h"

#include "toolkit/widgets/media_query.h"

#include <algorithm>

namespace talvoapps {

using namespace toolkit;

// An AvailableBodyHeight above wins even where a BodyInsets is nearer. The lookup also registers
// the context, so it rebuilds when the height changes.
std::optional<double> AvailableBodyHeight::of(BuildContext& context) {
    if (const auto* scope = context.dependOnInheritedWidgetOfExactType<AvailableBodyHeight>()) return scope->height;
    if (const BodyInsets* insets = BodyInsets::maybeOf(context)) return insets->availableHeight;
    return std::nullopt;
}

bool AvailableBodyHeight::updateShouldNotify(const InheritedWidget& oldWidget) const {
    return !(static_cast<const AvailableBodyHeight&>(oldWidget).height == height);
}

double BottomNavPadding::of(BuildContext& context) {
    double insets = BodyInsets::bottomOf(context);
    const auto* scope = context.dependOnInheritedWidgetOfExactType<BottomNavPadding>();
    if (!scope) return insets;
    // The larger value is taken, not the sum: insets 34 and padding 80 give 80.
    return insets > scope->padding ? insets : scope->padding;
}

bool BottomNavPadding::updateShouldNotify(const InheritedWidget& oldWidget) const {
    return !(static_cast<const BottomNavPadding&>(oldWidget).padding == padding);
}

} // namespace talvoapps
