/*
 * Turns pointer and keyboard input into one activation and paints the feedback over the child.
 * Taps and keys both end in activate(), which calls the owner's onTap. Hover, focus and the press
 * animation are kept in the state, and build() combines them into one foreground decoration. Focus
 * changes come through the Focus widget, and the listeners set up in initState() are removed in
 * dispose().
 */
#include "toolkit/controls/field_tap_target.h"

#include "toolkit/animation/animation_controller.h"
#include "toolkit/animation/ticker_provider.h"
#include "toolkit/focus/focus_widgets.h"
#include "toolkit/focus/keyboard_key.h"
#include "toolkit/painting/box_decoration.h"
#include "toolkit/widgets/container.h"
#include "toolkit/widgets/gesture_detector.h"
#include "toolkit/widgets/theme.h"

#include <algorithm>
#include <chrono>

namespace toolkit {

namespace {

class FieldTapTargetState final : public TickerProviderStateMixin<FieldTapTarget> {
public:
    void initState() override;
    void didUpdateWidget(const Widget& oldWidget) override;
    void dispose() override;
    WidgetPtr build(BuildContext& context) override;

private:
    // Looked up on each call, so a node swapped by the owner takes effect with the new widget; the
    // own node stands in when none is given.
    FocusNode& node() { return widget().args.focusNode ? *widget().args.focusNode : ownNode_; }
    void activate();
    void setHovered(bool hovered);
    KeyEventResult onKey(FocusNode& node, const KeyEvent& event);

    FocusNode ownNode_;
    std::shared_ptr<AnimationController> press_;
    base::ListenerId pressListener_ = 0;
    base::ListenerId modeListener_ = 0;
    bool hovered_ = false;
    bool focused_ = false;
    // True from a tap's down to its end or cancel; it tells activate() that a finger or button
    // still holds the highlight.
    bool pointerDown_ = false;
};

} // namespace

FieldTapTarget::~FieldTapTarget() = default;

std::unique_ptr<State<>> FieldTapTarget::createState() const { return std::make_unique<FieldTapTargetState>(); }

void FieldTapTargetState::initState() {
    press_ = std::make_shared<AnimationController>(std::chrono::milliseconds(150), this);
    pressListener_ = press_->addListener([this] {
        if (mounted()) setState();
    });
    // The ring shows only while the focus came from the keyboard: follow the highlight mode.
    modeListener_ = FocusManager::instance().addHighlightModeListener([this](FocusHighlightMode) {
        if (mounted() && focused_) setState();
    });
}

// Once disabled, build() leaves out the gesture and mouse regions, so their cancel and exit
// callbacks cannot be counted on to clear these flags. Without the reset, a target enabled again
// could come back looking hovered.
void FieldTapTargetState::didUpdateWidget(const Widget&) {
    if (widget().args.enabled) return;
    hovered_ = false;
    pointerDown_ = false;
    if (node().hasFocus()) node().unfocus();
}

void FieldTapTargetState::dispose() {
    // The listener goes before the animation is stopped, so stopping cannot call back into a state
    // being disposed.
    press_->removeListener(pressListener_);
    press_->stop();
    FocusManager::instance().removeHighlightModeListener(modeListener_);
}

// Shared end of taps and keys. A key pressed while the pointer is down leaves the held highlight
// alone; otherwise the fade starts from full strength.
void FieldTapTargetState::activate() {
    if (!widget().args.enabled) return;
    // A short highlight that fades out: the press feedback of a key or a quick tap.
    if (!pointerDown_) press_->reverse(1.0);
    if (widget().args.onTap) widget().args.onTap();
}

void FieldTapTargetState::setHovered(bool hovered) {
    // Repeated reports of the same state end here, so the owner hears only of changes.
    if (hovered_ == hovered) return;
    hovered_ = hovered;
    if (widget().args.onHover) widget().args.onHover(hovered);
    setState();
}

KeyEventResult FieldTapTargetState::onKey(FocusNode& focus, const KeyEvent& event) {
    if (!widget().args.enabled) return KeyEventResult::ignored;
    // The owner's handler sees the event first, key releases included, and can claim even Space or
    // Enter before they activate the target.
    if (widget().args.onKeyEvent) {
        if (KeyEventResult r = widget().args.onKeyEvent(focus, event); r != KeyEventResult::ignored) return r;
    }
    if (event.isUp()) return KeyEventResult::ignored;
    const LogicalKeyboardKey& key = event.logicalKey;
    if (key == LogicalKeyboardKey::space || key == LogicalKeyboardKey::enter ||
        key == LogicalKeyboardKey::numpadEnter) {
        // A held key activates once, yet its repeats are still reported as handled so they do not
        // travel on to other handlers.
        if (!event.isRepeat()) activate();
        return KeyEventResult::handled;
    }
    return KeyEventResult::ignored;
}

WidgetPtr FieldTapTargetState::build(BuildContext& context) {
    const FieldTapTargetArgs& a = widget().args;
    const ColorScheme& scheme = Theme::of(context).colorScheme;
    const bool enabled = a.enabled;
    const bool ring =
        enabled && focused_ && FocusManager::instance().highlightMode() == FocusHighlightMode::traditional;

    // The strongest layer wins; they do not add up. Hovered with the press animation at 0.5, the
    // press gives 0.12 * 0.5 = 0.06 and the hover's 0.08 is used; at full press it is 0.12.
    double layer = 0;
    if (enabled) {
        if (hovered_) layer = kHoverLayerOpacity;
        if (ring) layer = std::max(layer, kFocusLayerOpacity);
        layer = std::max(layer, kPressLayerOpacity * press_->value());
    }
    BoxDecoration foreground;
    if (layer > 0) foreground.color = a.overlayColor.value_or(scheme.onSurface).withOpacity(layer);
    if (ring) foreground.border = Border::all(a.focusRingColor.value_or(scheme.primary), kFocusRingWidth);
    if (a.circle) foreground.shape = BoxShape::circle;
    else foreground.borderRadius = a.borderRadius;

    WidgetPtr surface = Container::make({
        .foregroundDecoration = foreground,
        .child = a.child,
    });
    if (enabled) {
        surface = GestureDetector::make({
            .onTapDown =
                [this](const TapDownDetails&) {
                    pointerDown_ = true;
                    press_->setValue(1);
                },
            .onTap =
                [this] {
                    // Cleared before activate(), which would otherwise skip restarting the
                    // highlight and leave a quick tap with hardly any visible feedback.
                    pointerDown_ = false;
                    press_->reverse();
                    activate();
                },
            .onTapCancel =
                [this] {
                    pointerDown_ = false;
                    press_->reverse();
                },
            .behavior = HitTestBehavior::opaque,
            .child = surface,
        });
        surface = MouseRegion::make({
            .onEnter = [this](const PointerEvent&) { setHovered(true); },
            .onExit = [this](const PointerEvent&) { setHovered(false); },
            .cursor = MouseCursor::click,
            .opaque = false,
            .child = surface,
        });
    }
    // The Focus widget stays in place when disabled and only refuses focus and traversal, while
    // the pointer regions are left out.
    return Focus::make({
        .focusNode = &node(),
        .autofocus = a.autofocus && enabled,
        .onFocusChange =
            [this](bool hasFocus) {
                focused_ = hasFocus;
                if (widget().args.onFocusChange) widget().args.onFocusChange(hasFocus);
                // Checked after the owner's callback, which may have removed this widget from the
                // tree.
                if (mounted()) setState();
            },
        .onKeyEvent = [this](FocusNode& focus, const KeyEvent& event) { return onKey(focus, event); },
        .canRequestFocus = enabled,
        .skipTraversal = !enabled,
        .debugLabel = a.debugLabel,
        .child = surface,
    });
}

} // namespace toolkit
