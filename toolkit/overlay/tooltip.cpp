#include "toolkit/overlay/tooltip.h"

#include "toolkit/widgets/container.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/gesture_detector.h"
#include "toolkit/widgets/media_query.h"
#include "toolkit/widgets/text.h"
#include "toolkit/widgets/visibility.h"

#include "toolkit/painting/paragraph.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace toolkit {

TooltipTheme::~TooltipTheme() = default;

TooltipThemeData TooltipTheme::of(BuildContext& context) {
    const auto* scope = context.dependOnInheritedWidgetOfExactType<TooltipTheme>();
    return scope ? scope->data : TooltipThemeData{};
}

namespace {

constexpr double kTipPaddingV = 4;
constexpr double kTipPaddingH = 8;

/// The tip's size: its message on one line (wrapped at the overlay's width), with its padding.
Size tipSize(const std::string& message, const TextStyle& style, double maxWidth) {
    Paragraph paragraph(TextSpan(message, style), ParagraphStyle{});
    paragraph.layout(std::max(1.0, maxWidth - 2 * kTipPaddingH));
    return {std::ceil(paragraph.longestLine()) + 2 * kTipPaddingH, std::ceil(paragraph.height()) + 2 * kTipPaddingV};
}

} // namespace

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
    // Placed in the overlay's own coordinates: it need not fill the window.
    const Rect target = overlay->globalToLocal(globalRectOf(context()));
    const Rect area = Rect::fromOffsetSize({0, 0}, overlay->size().value_or(Size{}));
    const std::string message = widget().args.message;
    const TooltipThemeData theme = TooltipTheme::of(context());
    // The tip goes below the child, or above it where there is no room below, and never past the
    // overlay's sides. The measured size only picks the side: the tip is pinned by the edge that
    // faces the child, so it keeps its gap whatever its drawn size.
    const Size tip = tipSize(message, theme.textStyle, area.width());
    const double gap = widget().args.verticalOffset;
    std::optional<double> top, bottom, left, right;
    if (target.bottom + gap + tip.height <= area.bottom) top = target.bottom + gap;
    else bottom = std::max(0.0, area.bottom - (target.top - gap));
    if (target.left + tip.width <= area.right) left = std::max(0.0, target.left);
    else right = 0;
    BoxDecoration decoration{.color = theme.background, .borderRadius = BorderRadius::circular(theme.radius)};
    if (!theme.border.isTransparent()) decoration.border = Border::all(theme.border);
    entry_ = std::make_shared<OverlayEntry>(
        [message, top, bottom, left, right, theme, decoration](BuildContext&) -> WidgetPtr {
            return Stack::make(
                {.fit = StackFit::expand,
                 .children = {Positioned::make({
                     .left = left,
                     .top = top,
                     .right = right,
                     .bottom = bottom,
                     .child = IgnorePointer::make({.child = Container::make({
                                                       .key = makeKey("tooltip"),
                                                       .padding = EdgeInsets::symmetric(kTipPaddingV, kTipPaddingH),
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
