#include "toolkit/overlay/tooltip.h"

#include "toolkit/overlay/menus.h"
#include "toolkit/widgets/container.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/gesture_detector.h"
#include "toolkit/widgets/media_query.h"
#include "toolkit/widgets/text.h"
#include "toolkit/widgets/visibility.h"

#include <algorithm>

namespace toolkit {

TooltipTheme::~TooltipTheme() = default;

TooltipThemeData TooltipTheme::of(BuildContext& context) {
    const auto* scope = context.dependOnInheritedWidgetOfExactType<TooltipTheme>();
    return scope ? scope->data : TooltipThemeData{};
}

TooltipState::~TooltipState() = default;

void TooltipState::dispose() {
    timer_.cancel();
    if (entry_) entry_->remove();
    entry_.reset();
}

void TooltipState::show() {
    timer_.cancel();
    if (isShowing() || !mounted()) return;
    OverlayState* overlay = Overlay::of(context());
    if (!overlay) return;
    const Rect target = globalRectOf(context());
    const Offset overlayOrigin = globalRectOf(overlay->context()).topLeft();
    const double top = target.bottom + widget().args.verticalOffset - overlayOrigin.dy;
    const double left = std::max(0.0, target.left - overlayOrigin.dx);
    const std::string message = widget().args.message;
    const TooltipThemeData theme = TooltipTheme::of(context());
    BoxDecoration decoration{.color = theme.background, .borderRadius = BorderRadius::circular(theme.radius)};
    if (!theme.border.isTransparent()) decoration.border = Border::all(theme.border);
    entry_ = std::make_shared<OverlayEntry>([message, top, left, theme, decoration](BuildContext&) -> WidgetPtr {
        return Stack::make(
            {.children = {Positioned::make({
                 .left = left,
                 .top = top,
                 .child = IgnorePointer::make({.child = Container::make({
                                                   .padding = EdgeInsets::symmetric(4, 8),
                                                   .decoration = decoration,
                                                   .child = Text::make({.text = message, .style = theme.textStyle}),
                                               })}),
             })}});
    });
    overlay->insert(entry_);
}

void TooltipState::hide() {
    timer_.cancel();
    if (entry_) entry_->remove();
    entry_.reset();
}

WidgetPtr TooltipState::build(BuildContext&) {
    return Listener::make({
        .onPointerDown = [this](const PointerEvent&) { hide(); },
        .behavior = HitTestBehavior::translucent,
        .child = MouseRegion::make({
            .onEnter =
                [this](const PointerEvent&) {
                    if (isShowing()) return;
                    timer_ = base::Timer::once(widget().args.waitDuration, [this] { show(); });
                },
            .onExit = [this](const PointerEvent&) { hide(); },
            .opaque = false,
            .child = widget().args.child,
        }),
    });
}

} // namespace toolkit
