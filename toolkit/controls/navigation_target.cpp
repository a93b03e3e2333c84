#include "toolkit/controls/navigation_target.h"

#include "base/log.h"
#include "toolkit/controls/badge.h"
#include "toolkit/focus/focus_widgets.h"
#include "toolkit/painting/box_decoration.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/container.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/text.h"

#include <algorithm>
#include <string>

namespace toolkit {

Color NavigationTargetStates::stateLayer(Color onColor) const {
    if (!enabled) return Color(0);
    double opacity = 0;
    if (hovered) opacity = StateLayerOpacity::hover;
    if (focusVisible) opacity = std::max(opacity, StateLayerOpacity::focus);
    opacity = std::max(opacity, StateLayerOpacity::pressed * pressFeedback);
    return opacity > 0 ? onColor.withOpacity(opacity) : Color(0);
}

NavigationTargetStates navigationStates(const InkStates& well) {
    const bool enabled = !well.has(WidgetState::disabled);
    const bool pressed = enabled && well.has(WidgetState::pressed);
    return {
        .enabled = enabled,
        .selected = well.has(WidgetState::selected),
        .hovered = enabled && well.has(WidgetState::hovered),
        .pressed = pressed,
        .focusVisible = enabled && well.focusVisible,
        // Full while held; after a release or a key the highlight fades as the ripple runs out.
        .pressFeedback = pressed ? 1.0 : (enabled && well.ripple > 0 ? 1 - well.ripple : 0.0),
    };
}

std::function<WidgetPtr(BuildContext&, const InkStates&)>
navigationFeedback(std::function<WidgetPtr(BuildContext&, const NavigationTargetStates&)> builder) {
    return [builder = std::move(builder)](BuildContext& context, const InkStates& well) {
        return builder(context, navigationStates(well));
    };
}

BoxDecoration focusRing(Color color, double radius) {
    return BoxDecoration{
        .border = Border::all(color, 2, BorderStyle::solid, BorderStrokeAlign::outside),
        .borderRadius = BorderRadius::circular(radius),
    };
}

WidgetPtr withBadge(WidgetPtr icon, const std::optional<std::string>& badge) {
    if (!badge) return icon;
    return Badge::make({.label = *badge, .child = std::move(icon)});
}

TargetGroup::TargetGroup() = default;

TargetGroup::~TargetGroup() = default;

void TargetGroup::resize(int count) {
    while (int(nodes_.size()) < count) nodes_.push_back(std::make_unique<FocusNode>());
    nodes_.resize(size_t(std::max(0, count)));
}

FocusNode* TargetGroup::node(int index) const {
    return index >= 0 && index < int(nodes_.size()) ? nodes_[size_t(index)].get() : nullptr;
}

KeyEventResult TargetGroup::onArrow(const KeyEvent& event, Axis axis, int selected,
                                    const std::function<bool(int)>& enabled, const std::function<void(int)>& select) {
    if (event.isUp()) return KeyEventResult::ignored;
    const bool horizontal = axis == Axis::horizontal;
    const auto& key = event.logicalKey;
    int step = 0;
    if (key == (horizontal ? LogicalKeyboardKey::arrowRight : LogicalKeyboardKey::arrowDown)) step = 1;
    if (key == (horizontal ? LogicalKeyboardKey::arrowLeft : LogicalKeyboardKey::arrowUp)) step = -1;
    if (step == 0) return KeyEventResult::ignored;
    const int count = int(nodes_.size());
    // Without a selection the arrows start from the focused target.
    int from = selected;
    if (from < 0 || from >= count) {
        from = step > 0 ? -1 : count;
        for (int i = 0; i < count; ++i) {
            if (nodes_[size_t(i)]->hasPrimaryFocus()) from = i;
        }
    }
    for (int k = 1; k <= count; ++k) {
        const int i = ((from + step * k) % count + count) % count;
        if (i == from) break;
        if (enabled && !enabled(i)) continue;
        select(i);
        nodes_[size_t(i)]->requestFocus();
        break;
    }
    return KeyEventResult::handled;
}

WidgetPtr TargetGroup::arrowKeys(Axis axis, int selected, std::function<bool(int)> enabled,
                                 std::function<void(int)> select, WidgetPtr child) {
    return Focus::make({
        .onKeyEvent = [this, axis, selected, enabled = std::move(enabled), select = std::move(select)](
                          FocusNode&,
                          const KeyEvent& event) { return onArrow(event, axis, selected, enabled, select); },
        .canRequestFocus = false,
        .skipTraversal = true,
        .child = std::move(child),
    });
}

int clampSelection(int index, int count, std::string_view component, bool& warned) {
    const int clamped = std::clamp(index, 0, std::max(0, count - 1));
    if (clamped != index && !warned) {
        // Said once: a caller off by one would otherwise fill the log at every build.
        warned = true;
        base::log(component, "selected index " + std::to_string(index) + " is outside 0.." +
                                 std::to_string(std::max(0, count - 1)) + "; " + std::to_string(clamped) +
                                 " is shown selected instead");
    }
    return clamped;
}

} // namespace toolkit
