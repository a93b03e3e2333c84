#pragma once

// AnimatedSwitcher: when its child changes to a widget of another type or key, the new child
// animates in while the old one animates out (a cross-fade by default), and the old child is
// removed once its animation has finished. The first child appears without animation.

#include "toolkit/animation/animation.h"
#include "toolkit/animation/curves.h"
#include "toolkit/animation/scheduler.h"
#include "toolkit/widgets/framework.h"
#include "toolkit/widgets/widget_of.h"

#include <functional>
#include <optional>

namespace toolkit {

/// Wraps `child` in a transition driven by `animation` (0 = out, 1 = in).
using AnimatedSwitcherTransitionBuilder =
    std::function<WidgetPtr(const WidgetPtr& child, const AnimationPtr<double>& animation)>;
/// Lays out the current child (may be null) over the children still animating out.
using AnimatedSwitcherLayoutBuilder =
    std::function<WidgetPtr(const WidgetPtr& currentChild, const WidgetList& previousChildren)>;

struct AnimatedSwitcherArgs {
    KeyPtr key;
    Duration duration{0};
    std::optional<Duration> reverseDuration; ///< for the outgoing child (default: duration)
    Curve switchInCurve;
    Curve switchOutCurve;
    AnimatedSwitcherTransitionBuilder transitionBuilder; ///< default: FadeTransition
    AnimatedSwitcherLayoutBuilder layoutBuilder;         ///< default: a centred Stack
    WidgetPtr child;
};

class AnimatedSwitcher final : public StatefulWidgetOf<AnimatedSwitcher, AnimatedSwitcherArgs> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    std::unique_ptr<State<>> createState() const override;

    static WidgetPtr defaultTransitionBuilder(const WidgetPtr& child, const AnimationPtr<double>& animation);
    static WidgetPtr defaultLayoutBuilder(const WidgetPtr& currentChild, const WidgetList& previousChildren);
};

} // namespace toolkit
