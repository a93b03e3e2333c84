/*
 * Finds the nearest text direction above a context and registers a dependency on it, so that a
 * changed direction rebuilds the reader.
 */
#include "toolkit/widgets/directionality.h"

namespace toolkit {

TextDirection Directionality::of(BuildContext& context) { return maybeOf(context).value_or(TextDirection::ltr); }

std::optional<TextDirection> Directionality::maybeOf(BuildContext& context) {
    const auto* scope = context.dependOnInheritedWidgetOfExactType<Directionality>();
    if (!scope) return std::nullopt;
    return scope->textDirection;
}

TextDirection Directionality::resolve(BuildContext& context, std::optional<TextDirection> given) {
    // A given direction skips the lookup, so the caller gains no dependency on the ancestor.
    return given ? *given : of(context);
}

bool Directionality::updateShouldNotify(const InheritedWidget& oldWidget) const {
    return static_cast<const Directionality&>(oldWidget).textDirection != textDirection;
}

} // namespace toolkit
