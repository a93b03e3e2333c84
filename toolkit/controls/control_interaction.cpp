#include "toolkit/controls/control_interaction.h"

#include "toolkit/animation/animation_controller.h"
#include "toolkit/animation/ticker_provider.h"
#include "toolkit/focus/focus_widgets.h"
#include "toolkit/painting/canvas.h"
#include "toolkit/widgets/effects.h"
#include "toolkit/widgets/gesture_detector.h"

#include <algorithm>
#include <chrono>

namespace toolkit {

Color stateLayerColor(Color color, const ControlStates& states) {
    if (!states.enabled) return Colors::transparent;
    if (states.pressed) return color.withOpacity(StateLayerOpacity::pressed);
    if (states.focused) return color.withOpacity(StateLayerOpacity::focus);
    if (states.hovered) return color.withOpacity(StateLayerOpacity::hover);
    return Colors::transparent;
}

void paintStateLayer(Canvas& canvas, const RRect& shape, Color color, const ControlStates& states) {
    const Color layer = stateLayerColor(color, states);
    if (!layer.isTransparent()) canvas.drawRRect(shape, Paint(layer));
    if (states.ripple <= 0 || !states.enabled) return;
    // The ripple spreads from the centre to the shape's far corner while it fades out.
    const Rect box = shape.outerRect();
    const double reach = 0.5 * std::hypot(box.width(), box.height());
    canvas.save();
    canvas.clipRRect(shape);
    canvas.drawCircle(box.center(), reach * (0.3 + 0.7 * states.ripple),
                      Paint(color.withOpacity(StateLayerOpacity::pressed * (1 - states.ripple))));
    canvas.restore();
}

void paintFocusRing(Canvas& canvas, const RRect& shape, Color color) {
    Paint ring(color);
    ring.style = PaintingStyle::stroke;
    ring.strokeWidth = 2;
    canvas.drawRRect(shape.inflate(1), ring);
}

void StateLayerLook::paint(Canvas& canvas, Size size) const {
    const RRect shape =
        RRect::fromRectAndRadius(Rect::fromLTWH(0, 0, size.width, size.height), Radius::circular(cornerRadius));
    paintStateLayer(canvas, shape, stateLayer, states);
    if (states.focused) paintFocusRing(canvas, shape.deflate(1), focusRing);
}

namespace {

constexpr Duration kRippleDuration = std::chrono::milliseconds(250);

bool isActivationKey(const LogicalKeyboardKey& key) {
    return key == LogicalKeyboardKey::space || key == LogicalKeyboardKey::enter ||
           key == LogicalKeyboardKey::numpadEnter;
}

class ControlInteractionState final : public TickerProviderStateMixin<ControlInteraction> {
public:
    void initState() override {
        ripple_ = rebuildingController(*this, *this, kRippleDuration, 0);
        manager_ = &FocusManager::instance();
        managerAlive_ = manager_->lifetime();
        highlightListener_ = manager_->addHighlightModeListener([this](FocusHighlightMode) { setState(); });
    }

    void dispose() override {
        if (!managerAlive_.expired()) manager_->removeHighlightModeListener(highlightListener_);
        ripple_->dispose();
    }

    void didUpdateWidget(const Widget&) override {
        if (!widget().args.enabled) hovered_ = pressed_ = false;
    }

    WidgetPtr build(BuildContext& context) override {
        const auto& a = widget().args;
        const bool enabled = a.enabled;
        const bool keyboardFocus = focused_ && manager_ && !managerAlive_.expired() &&
                                   manager_->highlightMode() == FocusHighlightMode::traditional;
        const ControlStates states{
            .enabled = enabled,
            .hovered = enabled && hovered_,
            .pressed = enabled && pressed_,
            .focused = enabled && keyboardFocus,
            .ripple = ripple_->isAnimating() ? ripple_->value() : 0,
        };
        WidgetPtr child = a.builder ? a.builder(context, states) : nullptr;
        if (enabled && (a.onActivate || a.onLongPress)) {
            child = GestureDetector::make({
                .onTap = a.onActivate ? [this] { activate(); } : std::function<void()>{},
                .onLongPress = a.onLongPress,
                .behavior = HitTestBehavior::opaque,
                .child = child,
            });
        }
        if (enabled) {
            child = Listener::make({
                .onPointerDown = [this](const PointerEvent&) { press(true); },
                .onPointerUp = [this](const PointerEvent&) { press(false); },
                .onPointerCancel = [this](const PointerEvent&) { press(false); },
                .behavior = HitTestBehavior::opaque,
                .child = child,
            });
        }
        child = MouseRegion::make({
            .onEnter = [this](const PointerEvent&) { hover(true); },
            .onExit = [this](const PointerEvent&) { hover(false); },
            .cursor = enabled && (a.onActivate || a.onLongPress) ? MouseCursor::click : MouseCursor::defer,
            .opaque = false,
            .child = child,
        });
        const bool takesFocus = enabled && a.focusable;
        child = Focus::make({
            .focusNode = a.focusNode,
            .autofocus = a.autofocus && takesFocus,
            .onFocusChange =
                [this](bool hasFocus) {
                    setState([&] { focused_ = hasFocus; });
                    if (widget().args.onFocusChange) widget().args.onFocusChange(hasFocus);
                },
            .onKeyEvent = [this](FocusNode&, const KeyEvent& event) { return onKey(event); },
            .canRequestFocus = takesFocus,
            .skipTraversal = !takesFocus,
            .child = child,
        });
        // Outside the pointer widgets too, so that a frame's paint stops here unless this changed.
        return a.repaintBoundary ? RepaintBoundary::make({.child = child}) : child;
    }

private:
    KeyEventResult onKey(const KeyEvent& event) {
        const auto& a = widget().args;
        if (!a.enabled) return KeyEventResult::ignored;
        if (a.onKey) {
            const KeyEventResult result = a.onKey(event);
            if (result != KeyEventResult::ignored) return result;
        }
        if (!a.onActivate || !isActivationKey(event.logicalKey)) return KeyEventResult::ignored;
        if (event.isDown()) activate();
        return KeyEventResult::handled;
    }

    void activate() {
        if (!widget().args.enabled) return;
        ripple_->forward(0.0);
        if (widget().args.onActivate) widget().args.onActivate();
    }

    void press(bool down) {
        if (down) ripple_->forward(0.0);
        if (pressed_ != down) setState([&] { pressed_ = down; });
    }

    void hover(bool inside) {
        if (hovered_ == inside) return;
        setState([&] { hovered_ = inside; });
        if (widget().args.onHover) widget().args.onHover(inside);
    }

    std::shared_ptr<AnimationController> ripple_;
    FocusManager* manager_ = nullptr;
    std::weak_ptr<void> managerAlive_;
    base::ListenerId highlightListener_ = 0;
    bool hovered_ = false;
    bool pressed_ = false;
    bool focused_ = false;
};

} // namespace

std::unique_ptr<State<>> ControlInteraction::createState() const { return std::make_unique<ControlInteractionState>(); }

WidgetPtr ControlInteraction::forToggle(bool enabled, bool interactive, FocusNode* focusNode, bool autofocus,
                                        std::function<void()> onActivate,
                                        std::function<WidgetPtr(BuildContext&, const ControlStates&)> builder,
                                        std::function<KeyEventResult(const KeyEvent&)> onKey) {
    return make({
        .enabled = enabled,
        .onActivate = interactive ? std::move(onActivate) : std::function<void()>{},
        .onKey = std::move(onKey),
        .focusNode = focusNode,
        .autofocus = autofocus,
        .focusable = interactive,
        .repaintBoundary = interactive,
        .builder = std::move(builder),
    });
}

std::shared_ptr<AnimationController> rebuildingController(State<>& state, TickerProvider& vsync, Duration duration,
                                                          double value) {
    auto controller = std::make_shared<AnimationController>(duration, &vsync, 0, 1, value);
    controller->addListener([&state] { state.setState(); });
    return controller;
}

} // namespace toolkit
