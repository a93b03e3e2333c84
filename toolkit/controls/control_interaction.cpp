/*
 * Reduces an InkWell's states to the small ControlStates value and paints from it.
 * paintingOwnFeedback wraps a control's builder so that controlStates runs on each build; the
 * result then reaches the painting functions, often inside a StateLayerLook. toggleWell packages
 * that wiring for toggles, and rebuildingController supplies animations that rebuild their owner.
 */
#include "toolkit/controls/control_interaction.h"

#include "toolkit/animation/animation_controller.h"
#include "toolkit/animation/ticker_provider.h"
#include "toolkit/painting/canvas.h"

#include <algorithm>
#include <chrono>

namespace toolkit {

// The states do not add up: a control both pressed and hovered gets the pressed opacity alone.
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
    // Half the diagonal, the distance from centre to corner. For a 60 by 32 box it is 34, so the
    // circle starts at 10.2, has radius 22.1 at ripple 0.5 with half the pressed opacity, and
    // reaches 34 as it vanishes.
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
    // A stroke is centred on its outline, so moving the outline out by half the width puts the
    // ring's inner edge on the shape.
    canvas.drawRRect(shape.inflate(1), ring);
}

void StateLayerLook::paint(Canvas& canvas, Size size) const {
    const RRect shape =
        RRect::fromRectAndRadius(Rect::fromLTWH(0, 0, size.width, size.height), Radius::circular(cornerRadius));
    paintStateLayer(canvas, shape, stateLayer, states);
    // Deflating by 1 cancels the inflation in paintFocusRing, so the ring straddles the control's
    // edge, one pixel inside and one outside.
    if (states.focused) paintFocusRing(canvas, shape.deflate(1), focusRing);
}

// Disabled clears every other state here, so painters need not check for it again. `focused` comes
// from focusVisible, not from the plain focus state.
ControlStates controlStates(const InkStates& well) {
    const WidgetStates& s = well.states;
    const bool enabled = !s.has(WidgetState::disabled);
    return {
        .enabled = enabled,
        .hovered = enabled && s.has(WidgetState::hovered),
        .pressed = enabled && s.has(WidgetState::pressed),
        .focused = enabled && well.focusVisible,
        .ripple = enabled ? well.ripple : 0,
    };
}

std::function<WidgetPtr(BuildContext&, const InkStates&)>
paintingOwnFeedback(std::function<WidgetPtr(BuildContext&, const ControlStates&)> builder) {
    return [builder = std::move(builder)](BuildContext& context, const InkStates& well) {
        return builder(context, controlStates(well));
    };
}

// Whether the control looks enabled is passed apart from whether it takes taps. A checkbox inside
// a list tile can thus look enabled with an empty onTap and no focus of its own.
WidgetPtr toggleWell(bool enabled, bool interactive, FocusNode* focusNode, bool autofocus,
                     std::function<void()> onActivate,
                     std::function<WidgetPtr(BuildContext&, const ControlStates&)> builder,
                     FocusOnKeyEventCallback onKey, std::string debugLabel) {
    return InkWell::make({
        .onTap = interactive ? std::move(onActivate) : std::function<void()>{},
        .onKeyEvent = std::move(onKey),
        .focusNode = focusNode,
        .autofocus = autofocus,
        .canRequestFocus = interactive,
        .enabledWithoutTap = true,
        .states = disabledUnless(enabled),
        .builder = paintingOwnFeedback(std::move(builder)),
        .builderPaintsFeedback = true,
        .repaintBoundary = interactive,
        .debugLabel = std::move(debugLabel),
    });
}

// The range is 0 to 1, and `value` sets where it starts, so a control that is already on can begin
// at 1 without animating. The listener holds `state` by reference: the controller must stop
// ticking before that state is destroyed.
std::shared_ptr<AnimationController> rebuildingController(State<>& state, TickerProvider& vsync, Duration duration,
                                                          double value) {
    auto controller = std::make_shared<AnimationController>(duration, &vsync, 0, 1, value);
    controller->addListener([&state] { state.setState(); });
    return controller;
}

} // namespace toolkit
