/*
 * Looks up the nearest view data for a context and tells when dependents must rebuild.
 */
#include "toolkit/widgets/media_query.h"

namespace toolkit {

const MediaQueryData& MediaQuery::of(BuildContext& context) {
    // Static, so the returned reference outlives the call.
    static const MediaQueryData fallback;
    const MediaQueryData* data = maybeOf(context);
    return data ? *data : fallback;
}

const MediaQueryData* MediaQuery::maybeOf(BuildContext& context) {
    const auto* scope = context.dependOnInheritedWidgetOfExactType<MediaQuery>();
    return scope ? &scope->data : nullptr;
}

bool MediaQuery::updateShouldNotify(const InheritedWidget& oldWidget) const {
    // Compared by value: equal data in a new widget rebuilds no dependents.
    return static_cast<const MediaQuery&>(oldWidget).data != data;
}

} // namespace toolkit
