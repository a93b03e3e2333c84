#pragma once

// Directionality: the text direction of a subtree (left-to-right unless an ancestor says
// otherwise), read by flex, stack, wrap and text widgets.

#include "toolkit/foundation/text_direction.h"
#include "toolkit/widgets/framework.h"

#include <optional>

namespace toolkit {

struct DirectionalityArgs {
    KeyPtr key;
    TextDirection textDirection = TextDirection::ltr;
    WidgetPtr child;
};

class Directionality final : public InheritedWidget {
public:
    using Args = DirectionalityArgs;
    explicit Directionality(Args a) : InheritedWidget(a.key, a.child), textDirection(a.textDirection) {}
    static WidgetPtr make(Args a) { return std::make_shared<const Directionality>(std::move(a)); }

    /// The nearest direction, with a dependency; left-to-right when there is none.
    static TextDirection of(BuildContext& context);
    static std::optional<TextDirection> maybeOf(BuildContext& context);
    /// `given` when set, else the nearest direction (as `of`).
    static TextDirection resolve(BuildContext& context, std::optional<TextDirection> given);
    bool updateShouldNotify(const InheritedWidget& oldWidget) const override;

    const TextDirection textDirection;
};

} // namespace toolkit
