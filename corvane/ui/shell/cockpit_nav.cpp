/*
 * Draws the navigation rail, either expanded as rows with a folding strip beside them or folded to
 * little more than that strip. CockpitNav::build makes it from its arguments alone; the rows and
 * headers are small stateful widgets that keep only hover and focus flags, shared through
 * HoverState. Taps and keys go back out through the callbacks in the arguments, so the caller
 * decides what is selected, open or folded and passes it in again. With an app open, the head
 * gains a way back to all apps and, where switching is possible, a menu of recent ones.
 */
#include "corvane/ui/shell/cockpit_nav.h"

#include "corvane/ui/kit/app_monogram.h"
#include "corvane/ui/kit/panel_strip.h"
#include "corvane/ui/kit/talvo.h"
#include "corvane/ui/kit/talvo_icons.h"
#include "corvane/ui/kit/talvo_kit.h"
#include "toolkit/animation/animated_switcher.h"
#include "toolkit/animation/animation.h"
#include "toolkit/animation/animations.h"
#include "toolkit/animation/curves.h"
#include "toolkit/animation/implicit_animations.h"
#include "toolkit/animation/transitions.h"
#include "toolkit/animation/tween.h"
#include "toolkit/controls/buttons.h"
#include "toolkit/controls/divider.h"
#include "toolkit/focus/focus_widgets.h"
#include "toolkit/focus/keyboard_key.h"
#include "toolkit/overlay/menus.h"
#include "toolkit/overlay/tooltip.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/builders.h"
#include "toolkit/widgets/clip.h"
#include "toolkit/widgets/container.h"
#include "toolkit/widgets/effects.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/gesture_detector.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"
#include "toolkit/widgets/visibility.h"

#include <algorithm>
#include <chrono>

namespace corvane {

using namespace std::chrono_literals;
using toolkit::BorderRadius;
using toolkit::BoxDecoration;
using toolkit::Color;
using toolkit::EdgeInsets;
using toolkit::FontWeight;
using toolkit::TextStyle;
using toolkit::WidgetPtr;

namespace {

constexpr auto kHoverChange = 150ms;
// Rows, a one-pixel divider and the strip stand side by side in the expanded rail and take 191 + 1
// + 39 = 231 pixels. CockpitNav::build lays its content out at kExpandedWidth less one, so these
// widths and that constant have to be changed together.
constexpr double kRowsWidth = 191;
constexpr double kStripWidth = 39;
constexpr Color kClear{0x00000000};

/// Hover (and focus) flags of a row or header, each changing only when it differs.
template <typename W>
class HoverState : public toolkit::State<W> {
protected:
    void setHovered(bool on) {
        if (on != hovered_) this->setState([&] { hovered_ = on; });
    }
    void setFocused(bool on) {
        if (on != focused_) this->setState([&] { focused_ = on; });
    }
    WidgetPtr hoverable(WidgetPtr child, toolkit::MouseCursor cursor = toolkit::MouseCursor::click) {
        return toolkit::MouseRegion::make({
            .onEnter = [this](const toolkit::PointerEvent&) { setHovered(true); },
            .onExit = [this](const toolkit::PointerEvent&) { setHovered(false); },
            .cursor = cursor,
            .opaque = false,
            .child = std::move(child),
        });
    }
    bool hovered_ = false;
    bool focused_ = false;
};

// ---- navigation rows -----------------------------------------------------------------------

struct NavRowArgs {
    toolkit::KeyPtr key;
    NavItem item;
    bool selected = false;
    std::function<void()> onTap;
    // Footer rows are lower (28 pixels instead of 34), with a smaller icon and text and a muted
    // label while not selected. Their tap area has the key prefix "nav-footer-" in place of
    // "nav-".
    bool footer = false;
};

class NavRow final : public toolkit::StatefulWidgetOf<NavRow, NavRowArgs> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    std::unique_ptr<toolkit::State<>> createState() const override;
};

class NavRowState final : public HoverState<NavRow> {
public:
    WidgetPtr build(toolkit::BuildContext&) override {
        const NavRowArgs& a = widget().args;
        // Selection wins over hover and focus: a selected row keeps its active fill when the
        // pointer passes over it. Focus looks like hover, so a keyboard user sees where Enter
        // would act.
        Color fill = kClear;
        if (a.selected) fill = Talvo::navActive();
        else if (hovered_ || focused_) fill = Talvo::colors().navHover;
        const Color iconColor = a.selected ? Talvo::accent() : Talvo::navMuted();
        TextStyle labelStyle{.color = a.selected ? Talvo::strong() : (a.footer ? Talvo::navMuted() : Talvo::navText()),
                             .fontSize = a.footer ? 12.5 : 13,
                             .fontWeight = a.selected ? FontWeight::w600 : FontWeight::w400};
        // The bar at the left edge is there in both states and merely transparent when the row is
        // not selected, so selecting does not move the label. Bar 2, padding 10, icon 16 and gap 9
        // put the label of a main row at 37 pixels; hovering an unselected row widens the padding
        // to 12 and moves icon and label to the right by 2.
        toolkit::WidgetList row = {
            toolkit::Container::make(
                {.color = a.selected ? Talvo::accent() : kClear, .width = 2, .height = a.footer ? 28 : 34}),
            toolkit::AnimatedPadding::make(
                {.padding = EdgeInsets::only(hovered_ && !a.selected ? 12 : 10),
                 .animation = {.duration = kHoverChange, .curve = toolkit::Curves::easeOut}}),
            talvoIcon(a.item.icon, a.footer ? 14 : 16, iconColor),
            kitGap(9),
            toolkit::Expanded::make({.child = kitLine(a.item.label, labelStyle)}),
        };
        if (a.item.hint) {
            row.push_back(kitGap(6));
            row.push_back(
                kitLine(*a.item.hint, {.color = Talvo::pro(), .fontSize = 11, .fontWeight = FontWeight::w800}));
            row.push_back(kitGap(8));
        }
        // The clip rounds the square ends of the accent bar to the same radius as the fill;
        // without it the bar would stick out at the left corners.
        WidgetPtr look = toolkit::AnimatedContainer::make({
            .decoration = BoxDecoration{.color = fill, .borderRadius = BorderRadius::circular(6)},
            .height = a.footer ? 28 : 34,
            .margin = EdgeInsets::symmetric(1, 6),
            .animation = {.duration = kHoverChange, .curve = toolkit::Curves::easeOut},
            .child = toolkit::ClipRRect::make(
                {.borderRadius = BorderRadius::circular(6), .child = toolkit::Row::make({.children = std::move(row)})}),
        });
        return toolkit::Focus::make({
            .onFocusChange = [this](bool on) { setFocused(on); },
            .onKeyEvent =
                [this](toolkit::FocusNode&, const toolkit::KeyEvent& event) {
                    // Only the press counts, so the release that follows does not select a second
                    // time. Keys reported as ignored are left to other handlers, which keeps Tab
                    // and the program's shortcuts working while a row has the focus.
                    if (!event.isDown()) return toolkit::KeyEventResult::ignored;
                    if (event.logicalKey != toolkit::LogicalKeyboardKey::enter &&
                        event.logicalKey != toolkit::LogicalKeyboardKey::space)
                        return toolkit::KeyEventResult::ignored;
                    // The arguments are read at the moment of the key, not captured in build, so
                    // the row calls the callback of its current widget. The tap handler below does
                    // the same. The key counts as handled even when there is no callback.
                    if (widget().args.onTap) widget().args.onTap();
                    return toolkit::KeyEventResult::handled;
                },
            .debugLabel = "nav-" + a.item.id,
            .child = hoverable(toolkit::GestureDetector::make({
                .key = toolkit::makeKey(std::string(a.footer ? "nav-footer-" : "nav-") + a.item.id),
                .onTap =
                    [this] {
                        if (widget().args.onTap) widget().args.onTap();
                    },
                .behavior = toolkit::HitTestBehavior::opaque,
                .child = std::move(look),
            })),
        });
    }
};

// Defined only here because the state comes after the widget, and the widget's class has to be
// complete before the state can read its arguments. The two other stateful widgets of the rail
// follow the same order.
std::unique_ptr<toolkit::State<>> NavRow::createState() const { return std::make_unique<NavRowState>(); }

// ---- the all-apps row, the app header and the product header --------------------------------

struct ActionArgs {
    std::function<void()> onTap;
};

// Stands above the app header in the expanded rail while an app is open. The folded rail has an
// icon button in its place, and both lead to the same onAllApps.
class AllAppsRow final : public toolkit::StatefulWidgetOf<AllAppsRow, ActionArgs> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    std::unique_ptr<toolkit::State<>> createState() const override;
};

class AllAppsRowState final : public HoverState<AllAppsRow> {
public:
    WidgetPtr build(toolkit::BuildContext&) override {
        const Color color = hovered_ ? Talvo::navText() : Talvo::navMuted();
        return hoverable(toolkit::GestureDetector::make({
            .key = toolkit::makeKey("nav-all-apps"),
            .onTap =
                [this] {
                    if (widget().args.onTap) widget().args.onTap();
                },
            .behavior = toolkit::HitTestBehavior::opaque,
            .child = toolkit::AnimatedContainer::make({
                .padding = EdgeInsets::symmetric(0, 12),
                .decoration = BoxDecoration{.color = hovered_ ? Talvo::colors().navHover : kClear},
                .height = 30,
                .animation = {.duration = kHoverChange},
                .child = toolkit::Row::make({.children = {talvoIcon("arrow_back", 14, color), kitGap(8),
                                                          kitLine("All apps", {.color = color, .fontSize = 12})}}),
            }),
        }));
    }
};

std::unique_ptr<toolkit::State<>> AllAppsRow::createState() const { return std::make_unique<AllAppsRowState>(); }

class AppHeader final : public toolkit::StatefulWidgetOf<AppHeader, NavContext> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    std::unique_ptr<toolkit::State<>> createState() const override;
};

// The header is two areas side by side: the icon leads back to all apps, the name opens the
// switcher. Hover is tracked for the whole, so the pointer over either half brings out the chevron
// and the fill and brightens the subtitle.
class AppHeaderState final : public HoverState<AppHeader> {
public:
    WidgetPtr build(toolkit::BuildContext&) override {
        const NavContext& app = widget().args;
        const bool switchable = app.switchable();
        WidgetPtr icon = app.icon ? app.icon : AppMonogram::make({.name = app.appName, .size = 26});
        // The chevron sits left of the icon in a box that grows from 0 to 16 pixels on hover.
        // OverflowBox keeps the chevron at its full 16 pixels whatever the box measures, and
        // ClipRect cuts off the rest, so it is gradually uncovered and pushes the icon to the
        // right instead of being squeezed.
        WidgetPtr back = toolkit::Tooltip::make({
            .message = "All apps",
            .waitDuration = 500ms,
            .child = toolkit::MouseRegion::make({
                .cursor = toolkit::MouseCursor::click,
                .child = toolkit::GestureDetector::make({
                    .key = toolkit::makeKey("nav-back"),
                    .onTap =
                        [this] {
                            if (widget().args.onAllApps) widget().args.onAllApps();
                        },
                    .behavior = toolkit::HitTestBehavior::opaque,
                    .child = toolkit::Row::make({
                        .mainAxisSize = toolkit::MainAxisSize::min,
                        .children = {toolkit::AnimatedContainer::make({
                                         .width = hovered_ ? 16 : 0,
                                         .animation = {.duration = kHoverChange},
                                         .child = toolkit::ClipRect::make(
                                             {.child = toolkit::OverflowBox::make(
                                                  {.alignment = toolkit::Alignment::centerLeft(),
                                                   .minWidth = 16,
                                                   .maxWidth = 16,
                                                   .child = talvoIcon("chevron_left", 16, Talvo::navText())})}),
                                     }),
                                     icon},
                    }),
                }),
            }),
        });
        const Color subtitleColor = hovered_ ? Talvo::navText() : Talvo::navMuted();
        // The subtitle is given an empty style of its own, so that colour and size can come from
        // the animated style around it and the colour fades on hover. Its text changes at once,
        // through subtitleFor.
        toolkit::WidgetList right = {toolkit::Expanded::make(
            {.child = toolkit::Column::make({
                 .mainAxisSize = toolkit::MainAxisSize::min,
                 .crossAxisAlignment = toolkit::CrossAxisAlignment::start,
                 // Keyed by the name, so that a test outside the process sees when the window has it.
                 .children = {toolkit::KeyedSubtree::make(
                                  toolkit::makeKey("nav-app-name-" + app.appName),
                                  kitLine(app.appName,
                                          {.color = Talvo::strong(), .fontSize = 13, .fontWeight = FontWeight::w700})),
                              toolkit::AnimatedDefaultTextStyle::make({
                                  .style = {.color = subtitleColor, .fontSize = 11},
                                  .animation = {.duration = kHoverChange},
                                  .child = kitLine(CockpitNav::subtitleFor(app, hovered_), {}),
                              })},
             })})};
        if (switchable) right.push_back(talvoIcon("unfold_more", 16, Talvo::navMuted()));
        WidgetPtr name = toolkit::Row::make({.children = std::move(right)});
        // Only a switchable app gets the arrow, the tooltip and the tap area around its name;
        // otherwise the name is plain text and the icon half alone responds to taps.
        if (switchable) {
            name = toolkit::Tooltip::make({
                .message = "Switch app",
                .child = toolkit::MouseRegion::make({
                    .cursor = toolkit::MouseCursor::click,
                    .child = toolkit::GestureDetector::make({
                        .key = toolkit::makeKey("nav-switcher"),
                        .onTap = [this] { openSwitcher(); },
                        .behavior = toolkit::HitTestBehavior::opaque,
                        .child = name,
                    }),
                }),
            });
        }
        return hoverable(
            toolkit::AnimatedContainer::make({
                .padding = EdgeInsets::symmetric(8, 10),
                .decoration = BoxDecoration{.color = hovered_ ? Talvo::colors().navHover : kClear},
                .animation = {.duration = kHoverChange},
                .child = toolkit::Row::make({.children = {back, kitGap(9), toolkit::Expanded::make({.child = name})}}),
            }),
            toolkit::MouseCursor::defer);
    }

private:
    // The picture at the start of a switcher entry, 10 pixels before its name.
    static WidgetPtr switcherLead(WidgetPtr picture) {
        return toolkit::Padding::make({.padding = EdgeInsets::only(0, 0, 10, 0), .child = std::move(picture)});
    }

    // The switcher drops below the header, 8 pixels to the left and 6 down.
    void openSwitcher() {
        const NavContext& app = widget().args;
        if (!app.switchable() || !mounted()) return;
        const toolkit::Rect header = toolkit::globalRectOf(context());
        // Each recent app shows its monogram; the open one is bold and ends with a check mark.
        std::vector<toolkit::MenuItem> items;
        // An entry shows the name and carries the id as its value, so the id is what reaches
        // onSwitchApp. The open app is not filtered out; it is only marked.
        for (const auto& [id, name] : app.recentApps) {
            const bool current = name == app.appName;
            items.push_back(
                {.label = name,
                 .value = id,
                 .leading = switcherLead(
                     AppMonogram::make({.key = toolkit::makeKey("switcher-app-" + name), .name = name, .size = 18})),
                 .trailing =
                     current ? talvoIcon("check", 16, Talvo::accent(), toolkit::makeKey("switcher-current")) : nullptr,
                 .fontWeight = current ? std::optional(FontWeight::w700) : std::nullopt});
        }
        items.push_back(toolkit::MenuItem::divider());
        // This entry shares its value space with the app ids and is told apart by kAllAppsValue
        // alone, so no app may have that string as its id.
        items.push_back({.label = "All apps",
                         .value = CockpitNav::kAllAppsValue,
                         .leading = switcherLead(talvoIcon("grid_view_rounded", 16, Talvo::textMuted())),
                         .height = 32});
        // Copies, because the menu stays open after this function has returned. The handler
        // captures neither `this` nor `app`, so it does not depend on the header still being there
        // when an entry is chosen.
        auto onAllApps = app.onAllApps;
        auto onSwitchApp = app.onSwitchApp;
        // The menu is at least 200 pixels wide. At rest the header is as wide as the rows, 191
        // pixels, so the minimum applies. A header whose left is 0 and top is 30 gives an anchor
        // at -8 and 36.
        toolkit::showMenu(context(), {
                                         .anchor = toolkit::Rect::fromLTWH(header.left - 8, header.top + 6,
                                                                           header.width(), header.height()),
                                         .items = std::move(items),
                                         .onSelected =
                                             [onAllApps, onSwitchApp](const std::string& value) {
                                                 if (value == CockpitNav::kAllAppsValue) {
                                                     if (onAllApps) onAllApps();
                                                 } else if (onSwitchApp) {
                                                     onSwitchApp(value);
                                                 }
                                             },
                                         .width = std::max(200.0, header.width()),
                                         .itemHeight = 34,
                                     });
    }
};

std::unique_ptr<toolkit::State<>> AppHeader::createState() const { return std::make_unique<AppHeaderState>(); }

// Heads the rail while no app is open, in the place of AllAppsRow and AppHeader. The title style
// starts as a copy of the theme's small title, so changing weight and colour here leaves the theme
// as it is.
WidgetPtr corvaneHeader() {
    TextStyle title = Talvo::theme().data.textTheme.titleSmall;
    title.fontWeight = FontWeight::w700;
    title.color = Talvo::strong();
    return toolkit::Padding::make({
        .padding = EdgeInsets::only(14, 14, 10, 8),
        .child = toolkit::Row::make({.children = {talvoIcon("style_outlined", 20, Talvo::accentSoft()), kitGap(9),
                                                  toolkit::Expanded::make({.child = kitLine("Corvane", title)})}}),
    });
}

WidgetPtr divider() { return toolkit::Divider::make({.space = 1, .thickness = 1, .color = Talvo::border()}); }

} // namespace

CockpitNav::~CockpitNav() = default;

// The invitation to switch needs both the pointer over the header and an app that can be switched.
// Hovering any other app leaves the subtitle as it was.
std::string CockpitNav::subtitleFor(const NavContext& app, bool hovered) {
    return hovered && app.switchable() ? "Switch app" : "RYX app";
}

WidgetPtr CockpitNav::build(toolkit::BuildContext&) const {
    const CockpitNavArgs& a = args;
    // Copied out of the arguments because the rows keep it in their tap handlers after this build
    // has ended. `rowFor` itself captures by reference and is used only before build returns.
    auto onSelect = a.onSelect;
    auto rowFor = [&](const NavItem& item, bool footer) {
        const std::string id = item.id;
        return NavRow::make({.key = toolkit::makeKey("row-" + id),
                             .item = item,
                             .selected = item.id == a.selected,
                             .onTap =
                                 [onSelect, id] {
                                     if (onSelect) onSelect(id);
                                 },
                             .footer = footer});
    };
    // One strip serves both layouts: at the right of the rows when expanded, filling the free
    // height when folded. Its collapsed flag and its hint to the left are opposites by design of
    // these two arguments.
    WidgetPtr strip = PanelStrip::make({.label = "Sidebar",
                                        .icon = "view_sidebar_outlined",
                                        .collapsed = a.folded,
                                        .onToggle = a.onToggleFold,
                                        .hintPointsLeft = !a.folded,
                                        .width = kStripWidth});
    WidgetPtr content;
    if (!a.folded) {
        toolkit::WidgetList head;
        if (a.app) {
            head.push_back(AllAppsRow::make({.onTap = a.app->onAllApps}));
            head.push_back(AppHeader::make(*a.app));
        } else {
            head.push_back(corvaneHeader());
        }
        head.push_back(kitGap(0, 6));
        for (const NavItem& item : a.items) head.push_back(rowFor(item, false));
        const bool opened = a.app.has_value();
        // Two different apps give the same key, "nav-block-app"; only opening or closing an app
        // changes it. The transition builder below compares against it to tell the incoming block
        // from the outgoing one.
        const toolkit::KeyPtr blockKey = toolkit::makeKey(opened ? "nav-block-app" : "nav-block-home");
        // The fixed width keeps the old and the new block equally wide while they overlap. With
        // it, the slide offset of 0.18 comes to about 34 of 191 pixels.
        WidgetPtr block = toolkit::SizedBox::make({
            .key = blockKey,
            .width = kRowsWidth,
            .child = toolkit::Column::make(
                {.crossAxisAlignment = toolkit::CrossAxisAlignment::stretch, .children = std::move(head)}),
        });
        // The new head and rows slide in from 18 % of their width (from the right when an app
        // opened, from the left when it closed) and fade in over the old ones fading out in place.
        const double from = opened ? 0.18 : -0.18;
        toolkit::WidgetList rows = {toolkit::Expanded::make(
            {.child = toolkit::AnimatedSwitcher::make({
                 .duration = 260ms,
                 .switchInCurve = toolkit::Curves::easeOutCubic,
                 .switchOutCurve = toolkit::Curves::easeInCubic,
                 .transitionBuilder =
                     [from, blockKey](const WidgetPtr& child, const toolkit::AnimationPtr<double>& animation) {
                         // The case of the outgoing block: a slide stopped at zero, so it stays
                         // where it is and only fades. A stopped animation lets both blocks share
                         // the SlideTransition below.
                         toolkit::AnimationPtr<toolkit::Offset> slide =
                             std::make_shared<toolkit::AlwaysStoppedAnimation<toolkit::Offset>>(toolkit::Offset{0, 0});
                         if (toolkit::Key::same(child->key(), blockKey))
                             slide =
                                 toolkit::animate<toolkit::Offset>(std::make_shared<toolkit::OffsetTween>(
                                                                       toolkit::Offset{from, 0}, toolkit::Offset{0, 0}),
                                                                   animation);
                         return toolkit::FadeTransition::make(
                             {.opacity = animation,
                              .child = toolkit::SlideTransition::make({.position = slide, .child = child})});
                     },
                 .layoutBuilder =
                     [](const WidgetPtr& current, const toolkit::WidgetList& previous) {
                         // Earlier blocks go in first and the current one last, so the new block
                         // is painted on top. The check covers a switcher that has no current
                         // child.
                         toolkit::WidgetList stacked = previous;
                         if (current) stacked.push_back(current);
                         return toolkit::Stack::make({.alignment = toolkit::Alignment::topLeft(),
                                                      .clipBehavior = toolkit::Clip::none,
                                                      .children = std::move(stacked)});
                     },
                 .child = block,
             })})};
        // This line and its gaps come only with footer items. The divider after the block is drawn
        // in either case and parts the rows from the footer.
        if (!a.footerItems.empty()) {
            rows.push_back(divider());
            rows.push_back(kitGap(0, 6));
            for (const NavItem& item : a.footerItems) rows.push_back(rowFor(item, true));
            rows.push_back(kitGap(0, 6));
        }
        rows.push_back(divider());
        if (a.footer) rows.push_back(a.footer);
        content = toolkit::Row::make({
            .crossAxisAlignment = toolkit::CrossAxisAlignment::stretch,
            .children = {toolkit::SizedBox::make({.width = kRowsWidth,
                                                  .child = toolkit::Column::make(
                                                      {.crossAxisAlignment = toolkit::CrossAxisAlignment::stretch,
                                                       .children = std::move(rows)})}),
                         toolkit::VerticalDivider::make({.space = 1, .thickness = 1, .color = Talvo::border()}), strip},
        });
    } else {
        toolkit::WidgetList column;
        // The folded rail has no app header, so this button is its way out of an open app. Icon 16
        // and padding 4 on each side make 24 pixels, which minimumSize raises to 28; the tap
        // target is set to the same 28.
        if (a.app) {
            toolkit::ButtonStyle small;
            small.padding = EdgeInsets::all(4);
            small.minimumSize = toolkit::Size{28, 28};
            small.tapTargetSize = toolkit::Size{28, 28};
            column.push_back(toolkit::Align::make({
                .alignment = toolkit::Alignment::topLeft(),
                .child = toolkit::IconButton::make({.key = toolkit::makeKey("nav-all-apps-compact"),
                                                    .icon = talvoIcon("arrow_back", 16, Talvo::navMuted()),
                                                    .onPressed = a.app->onAllApps,
                                                    .style = small,
                                                    .tooltip = "All apps"}),
            }));
        }
        column.push_back(toolkit::Expanded::make({.child = strip}));
        if (a.compactFooter) column.push_back(toolkit::Center::make({.child = a.compactFooter}));
        content = toolkit::Column::make(
            {.crossAxisAlignment = toolkit::CrossAxisAlignment::stretch, .children = std::move(column)});
    }

    // The layout switches at once, while the drawn width takes 220 ms to reach this value. The
    // content is laid out one pixel narrower because the right border takes the last one.
    const double width = a.folded ? kFoldedWidth : kExpandedWidth;
    // The border stays in the folded state and is only made transparent. Its one pixel is then
    // there in both states, so folding changes colours and width without a jump in the border's
    // thickness.
    const BoxDecoration look{
        .color = a.folded ? kClear : Talvo::navBg(),
        .border =
            toolkit::Border{.right = toolkit::BorderSide{.color = a.folded ? kClear : Talvo::border(), .width = 1}},
    };
    // The content keeps its final layout while the width moves: it is revealed or cut off, never reflowed.
    return toolkit::FocusScope::make({
        .debugLabel = "rail",
        .child = toolkit::AnimatedContainer::make({
            .decoration = look,
            .width = width,
            .animation = {.duration = 220ms, .curve = toolkit::Curves::easeOutCubic},
            .child = toolkit::ClipRect::make({.child = toolkit::OverflowBox::make({
                                                  .alignment = toolkit::Alignment::topLeft(),
                                                  .minWidth = width - 1,
                                                  .maxWidth = width - 1,
                                                  .child = content,
                                              })}),
        }),
    });
}

} // namespace corvane
