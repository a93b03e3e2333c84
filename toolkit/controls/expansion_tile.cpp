/*
 * Builds a tile whose header opens and closes a body of children, both drawn from one animation
 * running between 0 (closed) and 1 (open). A tap on the header reaches toggle(), which flips the
 * logical state, starts the controller and tells the owner. The controller's listener then asks
 * for a rebuild on its changes, and build() turns the value, put through the curve, into text
 * colours, chevron angle and body height. ExpansionTileTheme::of supplies the fallback settings,
 * and build() relies on it to have filled those it dereferences.
 */
#include "toolkit/controls/expansion_tile.h"

#include "toolkit/animation/animation_controller.h"
#include "toolkit/animation/ticker_provider.h"
#include "toolkit/controls/control_glyph.h"
#include "toolkit/controls/ink_well.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/clip.h"
#include "toolkit/widgets/container.h"
#include "toolkit/widgets/effects.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"
#include "toolkit/widgets/theme.h"
#include "toolkit/widgets/visibility.h"

#include <numbers>

namespace toolkit {
namespace {

// Keeps two views of openness: expanded_ switches at once on a toggle, while the controller's
// value follows over the duration. Code that needs the target reads the first, code that draws the
// transition reads the second.
class ExpansionTileState final : public TickerProviderStateMixin<ExpansionTile> {
public:
    void initState() override {
        expanded_ = widget().args.initiallyExpanded;
        // Starting at 1 or 0 to match expanded_ shows the first frame already settled, with no
        // opening animation. initiallyExpanded is read only here, so changing it on a later widget
        // does not move the tile.
        controller_ = std::make_shared<AnimationController>(widget().args.duration, this, 0, 1, expanded_ ? 1.0 : 0.0);
        controller_->addListener([this] {
            if (mounted()) setState();
        });
    }

    void didUpdateWidget(const Widget& oldWidget) override {
        State::didUpdateWidget(oldWidget);
        // The controller keeps its own duration, so a new one must be handed over; the curve needs
        // no such step because build() reads it afresh.
        controller_->duration = widget().args.duration;
    }

    void dispose() override { controller_->dispose(); }

    WidgetPtr build(BuildContext& context) override {
        const auto& a = widget().args;
        const ColorScheme& scheme = Theme::of(context).colorScheme;
        const TextTheme& type = Theme::of(context).textTheme;
        const ExpansionTileThemeData style = ExpansionTileTheme::of(context);
        const double t = a.curve.transform(controller_->value());

        // value_or evaluates its argument even when the tile sets its own colour, so the style
        // fields dereferenced here must always hold a value.
        Color titleColor = Color::lerp(a.collapsedTextColor.value_or(*style.collapsedTextColor),
                                       a.textColor.value_or(*style.textColor), t);
        // The chevron has its own closed colour but shares the title's open colour.
        Color iconColor =
            Color::lerp(a.iconColor.value_or(*style.iconColor), a.textColor.value_or(*style.textColor), t);
        Color subtitleColor = scheme.onSurfaceVariant;
        if (!a.enabled) {
            titleColor = iconColor = subtitleColor = scheme.onSurface.withOpacity(StateLayerOpacity::disabledContent);
        }
        // The minimum includes the tile padding, which sits inside the constrained box. With the
        // default 56, a tile with a subtitle is at least 56 + 16 = 72 high; taller content can
        // still grow it.
        const double minHeight = a.minTileHeight.value_or(*style.minTileHeight);
        const EdgeInsets tilePadding = a.tilePadding.value_or(*style.tilePadding);
        const EdgeInsets childrenPadding = a.childrenPadding.value_or(*style.childrenPadding);

        WidgetList headerRow;
        if (a.leading) {
            headerRow.push_back(a.leading);
            headerRow.push_back(SizedBox::make({.width = 16}));
        }
        WidgetList lines;
        if (a.title)
            lines.push_back(DefaultTextStyle::merge(
                context, {.style = type.bodyLarge.merge(TextStyle{.color = titleColor}), .child = a.title}));
        if (a.subtitle)
            lines.push_back(DefaultTextStyle::merge(
                context, {.style = type.bodyMedium.merge(TextStyle{.color = subtitleColor}), .child = a.subtitle}));
        // Takes the width left over by the other header widgets, which pushes the trailing widget
        // to the far end.
        headerRow.push_back(Expanded::make({.child = Column::make({.mainAxisSize = MainAxisSize::min,
                                                                   .crossAxisAlignment = CrossAxisAlignment::start,
                                                                   .children = std::move(lines)})}));
        headerRow.push_back(SizedBox::make({.width = 16}));
        // The chevron turns by half a circle in all: t = 0.5 gives 90 degrees, t = 1 points it up.
        // A trailing widget from the owner is not turned.
        headerRow.push_back(
            a.trailing ? a.trailing
                       : Transform::rotate(
                             std::numbers::pi * t,
                             ControlGlyph::make({.kind = GlyphKind::chevronDown, .color = iconColor, .size = 24})));

        WidgetPtr header = InkWell::make({
            .onTap = a.enabled ? std::function<void()>([this] { toggle(); }) : nullptr,
            .focusNode = a.focusNode,
            .states = disabledUnless(a.enabled),
            .overlayColor = stateLayerOf(scheme.onSurface),
            .focusRingGap = -kFocusRingWidth, // inside the row, which fills the width
            .debugLabel = "expansion tile",
            .child = ConstrainedBox::make({
                .constraints = BoxConstraints(0, kInfinity, a.subtitle ? minHeight + 16 : minHeight, kInfinity),
                .child =
                    Padding::make({.padding = tilePadding, .child = Row::make({.children = std::move(headerRow)})}),
            }),
        });

        WidgetList column{header};
        // Both conditions matter: while closing, expanded_ is already false but the body must stay
        // until the animation ends, and a tile just told to open counts as open even before its
        // value has left 0.
        const bool closed = controller_->isDismissed() && !expanded_;
        if (!closed || a.maintainState) {
            WidgetPtr body = Padding::make({.padding = childrenPadding,
                                            .child = Column::make({.mainAxisSize = MainAxisSize::min,
                                                                   .crossAxisAlignment = CrossAxisAlignment::stretch,
                                                                   .children = a.children})});
            // The body is laid out at full height but takes up only the fraction t of it: 200
            // pixels of children at t = 0.25 occupy 50. Top alignment keeps the first child in
            // place, and the clip hides what would paint over the widgets below.
            body = ClipRect::make(
                {.child = Align::make({.alignment = Alignment::topCenter(), .heightFactor = t, .child = body})});
            // Reached while closed only with maintainState: offstage, the children stay mounted
            // without being shown.
            column.push_back(closed ? Offstage::make({.child = body}) : body);
        }
        WidgetPtr tile = Column::make({.mainAxisSize = MainAxisSize::min,
                                       .crossAxisAlignment = CrossAxisAlignment::stretch,
                                       .children = std::move(column)});
        // Chosen by expanded_, so the background switches at the start of the animation instead of
        // blending like the text colours.
        const std::optional<Color> background =
            expanded_ ? (a.backgroundColor ? a.backgroundColor : style.backgroundColor)
                      : (a.collapsedBackgroundColor ? a.collapsedBackgroundColor : style.collapsedBackgroundColor);
        if (background) tile = ColoredBox::make({.color = *background, .child = tile});
        return tile;
    }

private:
    // Flips the state before starting the animation and reports last, so the owner's callback
    // finds the tile already in its new state.
    void toggle() {
        if (!widget().args.enabled) return;
        setState([&] { expanded_ = !expanded_; });
        if (expanded_) controller_->forward();
        else controller_->reverse();
        // Calls a copy of the callback, which stays valid even if the owner replaces this widget
        // during the call.
        if (auto changed = widget().args.onExpansionChanged) changed(expanded_);
    }

    std::shared_ptr<AnimationController> controller_;
    bool expanded_ = false;
};

} // namespace

// Fills the gaps in the nearest theme's settings from the colour scheme and fixed sizes. The two
// backgrounds may stay empty, which build() takes as nothing to paint; a new field that build()
// dereferences needs a default here.
ExpansionTileThemeData ExpansionTileTheme::of(BuildContext& context) {
    const ColorScheme& scheme = Theme::of(context).colorScheme;
    ExpansionTileThemeData d = ControlTheme::of(context);
    if (!d.tilePadding) d.tilePadding = EdgeInsets::symmetric(0, 16);
    if (!d.childrenPadding) d.childrenPadding = EdgeInsets::zero();
    if (!d.minTileHeight) d.minTileHeight = 56;
    if (!d.textColor) d.textColor = scheme.primary;
    if (!d.collapsedTextColor) d.collapsedTextColor = scheme.onSurface;
    if (!d.iconColor) d.iconColor = scheme.onSurfaceVariant;
    return d;
}

std::unique_ptr<State<>> ExpansionTile::createState() const { return std::make_unique<ExpansionTileState>(); }

} // namespace toolkit
