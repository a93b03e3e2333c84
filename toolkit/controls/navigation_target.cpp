#include "toolkit/controls/navigation_target.h"

#include "base/log.h"
#include "toolkit/animation/animation_controller.h"
#include "toolkit/animation/ticker_provider.h"
#include "toolkit/controls/badge.h"
#include "toolkit/focus/focus_widgets.h"
#include "toolkit/painting/box_decoration.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/builders.h"
#include "toolkit/widgets/container.h"
#include "toolkit/widgets/effects.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/gesture_detector.h"
#include "toolkit/widgets/text.h"

#include <algorithm>
#include <chrono>
#include <string>

namespace toolkit {

namespace {

using namespace std::chrono_literals;

constexpr double kHoverOpacity = 0.08;
constexpr double kFocusOpacity = 0.10;
constexpr double kPressOpacity = 0.12;

bool activates(const KeyEvent& event) {
    return event.isDown() &&
           (event.logicalKey == LogicalKeyboardKey::space || event.logicalKey == LogicalKeyboardKey::enter ||
            event.logicalKey == LogicalKeyboardKey::numpadEnter);
}

} // namespace

Color NavigationTargetStates::stateLayer(Color onColor) const {
    if (!enabled) return Color(0);
    double opacity = 0;
    if (hovered) opacity = kHoverOpacity;
    if (focusVisible) opacity = std::max(opacity, kFocusOpacity);
    opacity = std::max(opacity, kPressOpacity * pressFeedback);
    return opacity > 0 ? onColor.withOpacity(opacity) : Color(0);
}

class NavigationTargetState final : public TickerProviderStateMixin<NavigationTarget> {
public:
    void initState() override {
        press_ = std::make_shared<AnimationController>(100ms, this);
        press_->reverseDuration = 200ms;
        FocusManager& manager = FocusManager::instance();
        manager_ = manager.lifetime();
        highlightListener_ = manager.addHighlightModeListener([this](FocusHighlightMode) {
            if (focused_) setState();
        });
    }

    void dispose() override {
        if (!manager_.expired()) FocusManager::instance().removeHighlightModeListener(highlightListener_);
        press_->dispose();
    }

    void didUpdateWidget(const Widget&) override {
        if (widget().args.enabled) return;
        // A target that turns disabled drops what the pointer was doing with it.
        hovered_ = false;
        pressed_ = false;
        press_->setValue(0);
    }

    WidgetPtr build(BuildContext&) override {
        const auto& a = widget().args;
        const bool enabled = a.enabled;
        WidgetPtr content = AnimatedBuilder::make({
            .animation = press_.get(),
            .builder =
                [this](BuildContext& context, const WidgetPtr&) {
                    const auto& args = widget().args;
                    NavigationTargetStates states{
                        .enabled = args.enabled,
                        .selected = args.selected,
                        .hovered = hovered_,
                        .pressed = pressed_,
                        .focusVisible =
                            focused_ && FocusManager::instance().highlightMode() == FocusHighlightMode::traditional,
                        .pressFeedback = press_->value(),
                    };
                    return args.builder ? args.builder(context, states) : nullptr;
                },
        });
        if (enabled) {
            content = GestureDetector::make({
                .onTapDown = [this](const TapDownDetails&) { setPressed(true); },
                .onTap =
                    [this] {
                        setPressed(false);
                        if (widget().args.enabled && widget().args.onTap) widget().args.onTap();
                    },
                .onTapCancel = [this] { setPressed(false); },
                .behavior = HitTestBehavior::opaque,
                .child = content,
            });
        }
        content = MouseRegion::make({
            .onEnter = [this](const PointerEvent&) { setHovered(true); },
            .onExit = [this](const PointerEvent&) { setHovered(false); },
            .cursor = enabled ? MouseCursor::click : MouseCursor::basic,
            .child = content,
        });
        return RepaintBoundary::make({
            .child = Focus::make({
                .focusNode = a.focusNode,
                .autofocus = a.autofocus && enabled,
                .onFocusChange = [this](bool hasFocus) { setState([&] { focused_ = hasFocus; }); },
                .onKeyEvent = [this](FocusNode&, const KeyEvent& event) { return onKey(event); },
                .canRequestFocus = enabled,
                .skipTraversal = !enabled,
                .child = content,
            }),
        });
    }

private:
    KeyEventResult onKey(const KeyEvent& event) {
        const auto& a = widget().args;
        if (!a.enabled || !activates(event)) return KeyEventResult::ignored;
        // The highlight flashes as a press would, then fades.
        press_->setValue(1);
        press_->reverse();
        if (a.onTap) a.onTap();
        return KeyEventResult::handled;
    }

    void setHovered(bool hovered) {
        if (hovered_ == hovered || (hovered && !widget().args.enabled)) return;
        setState([&] { hovered_ = hovered; });
    }

    void setPressed(bool pressed) {
        if (pressed_ == pressed) return;
        pressed_ = pressed;
        if (pressed) {
            press_->forward();
        } else {
            press_->reverse();
        }
    }

    std::shared_ptr<AnimationController> press_;
    std::weak_ptr<void> manager_;
    base::ListenerId highlightListener_ = 0;
    bool hovered_ = false;
    bool pressed_ = false;
    bool focused_ = false;
};

NavigationTarget::~NavigationTarget() = default;

std::unique_ptr<State<>> NavigationTarget::createState() const { return std::make_unique<NavigationTargetState>(); }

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
