/*
 * Draws the bar that folds a panel and reports clicks on it. The strip holds only the hover flag:
 * whether the panel is collapsed comes in through the arguments, and a tap just calls `onToggle`,
 * so the owner must rebuild the strip with the new `collapsed` for its colors and tooltip to
 * change. Pointer entry and exit go through `setHovered` into a rebuild, which passes the flag to
 * `FoldHint`, and that widget animates its own opacity.
 */
#include "corvane/ui/kit/panel_strip.h"

#include "corvane/ui/kit/quarter_turn.h"
#include "corvane/ui/kit/talvo.h"
#include "corvane/ui/kit/talvo_icons.h"
#include "toolkit/animation/implicit_animations.h"
#include "toolkit/overlay/tooltip.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/gesture_detector.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"
#include "toolkit/widgets/visibility.h"

#include <chrono>

namespace corvane {

using namespace std::chrono_literals;

FoldHint::~FoldHint() = default;

// The arrow is built even when it is not hovered, at opacity 0, so that the animation has a widget
// to fade in both directions. Leaving it out instead would make it vanish at once.
toolkit::WidgetPtr FoldHint::build(toolkit::BuildContext&) const {
    return toolkit::IgnorePointer::make(
        {.child = toolkit::AnimatedOpacity::make({
             .opacity = args.hovered ? 0.5 : 0.0,
             .animation = {.duration = 150ms},
             .child = talvoIcon(args.pointsLeft ? "keyboard_double_arrow_left" : "keyboard_double_arrow_right", 16,
                                Talvo::text()),
         })});
}

namespace {

class PanelStripState final : public toolkit::State<PanelStrip> {
public:
    toolkit::WidgetPtr build(toolkit::BuildContext& context) override {
        const PanelStripArgs& a = widget().args;
        const toolkit::Color iconColor = a.collapsed ? Talvo::textMuted() : Talvo::accentSoft();
        const toolkit::Color labelColor = a.collapsed ? Talvo::textMuted() : Talvo::text();
        // A copy of the theme's style, so the changes below stay within this strip.
        toolkit::TextStyle labelStyle = Talvo::theme().data.textTheme.labelSmall;
        labelStyle.color = labelColor;
        labelStyle.letterSpacing = 1.2;
        labelStyle.fontWeight = toolkit::FontWeight::w600;
        labelStyle.height = 1.0;
        (void)context;
        // The spacing adds up to 8 + 24 + 8 = 40 above the turned label, whatever the height of
        // the strip.
        toolkit::WidgetPtr column = toolkit::Column::make({
            .mainAxisSize = toolkit::MainAxisSize::max,
            .children =
                {
                    toolkit::SizedBox::make({.height = 8}),
                    toolkit::SizedBox::make({
                        .key = toolkit::makeKey("panel-toggle-" + a.label),
                        .width = 24,
                        .height = 24,
                        .child = toolkit::Center::make({.child = talvoIcon(a.icon, 16, iconColor)}),
                    }),
                    toolkit::SizedBox::make({.height = 8}),
                    QuarterTurn::make(
                        {.child = toolkit::Text::make({.text = a.label, .style = labelStyle, .maxLines = 1})}),
                },
        });
        // The hint comes second so that it lies over the icon and label, and it fills the strip on
        // its own so that it is centred there regardless of the column's content.
        toolkit::WidgetPtr body = toolkit::Stack::make({
            .children =
                {
                    toolkit::Positioned::fill(column),
                    toolkit::Positioned::fill(
                        toolkit::Center::make({.child = FoldHint::make({
                                                   .key = toolkit::makeKey("fold-hint-" + a.label),
                                                   .pointsLeft = a.hintPointsLeft,
                                                   .hovered = hovered_,
                                               })})),
                },
        });
        return toolkit::Tooltip::make({
            .message = PanelStrip::tooltipFor(a),
            .waitDuration = 600ms,
            .child = toolkit::MouseRegion::make({
                .onEnter = [this](const toolkit::PointerEvent&) { setHovered(true); },
                .onExit = [this](const toolkit::PointerEvent&) { setHovered(false); },
                .cursor = toolkit::MouseCursor::click,
                .child = toolkit::GestureDetector::make({
                    .key = toolkit::makeKey("panel-strip-" + a.label),
                    .onTap =
                        [this] {
                            // Reads the widget at the tap, so the callback of the latest rebuild
                            // is used; an empty one makes the tap do nothing.
                            if (widget().args.onToggle) widget().args.onToggle();
                        },
                    .behavior = toolkit::HitTestBehavior::opaque,
                    .child = toolkit::SizedBox::make({.width = a.width, .child = body}),
                }),
            }),
        });
    }

private:
    void setHovered(bool hovered) {
        // A repeated enter or exit causes no rebuild.
        if (hovered == hovered_) return;
        setState([&] { hovered_ = hovered; });
    }
    bool hovered_ = false;
};

} // namespace

PanelStrip::~PanelStrip() = default;

std::unique_ptr<toolkit::State<>> PanelStrip::createState() const { return std::make_unique<PanelStripState>(); }

// The verb names what a click will do, not the present state: a collapsed panel reads "Show".
// Without a shortcut the two separating spaces are left out as well.
std::string PanelStrip::tooltipFor(const PanelStripArgs& args) {
    std::string text = (args.collapsed ? "Show " : "Hide ") + args.label;
    if (args.shortcut) text += "  " + *args.shortcut;
    return text;
}

} // namespace corvane
