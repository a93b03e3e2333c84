/*
 * Shows popup menus with nested submenus, and a bar of titles that open them. showMenu pushes a
 * PopupMenuRoute, whose page is one MenuPanels widget; its state draws the panels as positioned
 * children of a single Stack, each panel adding the next one after itself. The state keeps the
 * path of open submenus and the keyboard's position, and pointer and key handlers change these
 * through setState, which builds the panels again. Choosing an entry closes the route with the
 * entry's value, and the callback showMenu registered turns that result into onSelected or
 * onCanceled. The entry's own onSelected runs apart from that, after the close call.
 */
#include "toolkit/overlay/menus.h"

#include "toolkit/animation/transitions.h"
#include "toolkit/focus/focus_widgets.h"
#include "toolkit/rendering/render_box.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/builders.h"
#include "toolkit/widgets/container.h"
#include "toolkit/widgets/effects.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/gesture_detector.h"
#include "toolkit/widgets/media_query.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"

#include "toolkit/painting/paragraph.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace toolkit {

namespace {

class MenuPanels;

// Holds what is open and highlighted, while the entries themselves stay in the route's args and
// are read from there on each build. Level 0 is the menu's first panel, and open_[l] is the index
// of the entry at level l whose submenu forms level l + 1. The pointer changes open_ but leaves
// the keyboard's position alone.
class MenuPanelsState final : public State<MenuPanels> {
public:
    WidgetPtr build(BuildContext& context) override;

private:
    WidgetPtr panel(const std::vector<MenuItem>& items, int level, Offset origin, double parentWidth, WidgetList& out,
                    Size screen, const MenuThemeData& theme);
    double heightOf(const std::vector<MenuItem>& items) const;
    double widthOf(const std::vector<MenuItem>& items, const TextStyle& style, double screen) const;
    void openAt(int level, int index);
    KeyEventResult onKey(const KeyEvent& event);
    const std::vector<MenuItem>& itemsAt(int level) const;
    std::vector<int> open_; // the open submenu index at each level
    TextStyle textStyle_;   // the inherited text style the entries are drawn in
    // The panel the keys act on.
    int highlightLevel_ = 0;
    // It is -1 until a key first picks an entry.
    int highlight_ = -1; // the keyboard's item at highlightLevel_
};

// Carries the route to the state. The pointer does not own the route, so the route has to outlive
// this widget and its state.
class MenuPanels final : public StatefulWidget {
public:
    explicit MenuPanels(PopupMenuRoute* route) : StatefulWidget(nullptr), route(route) {}
    std::unique_ptr<State<>> createState() const override { return std::make_unique<MenuPanelsState>(); }
    PopupMenuRoute* route;
};

// Used to place a panel, not to size it: the panel's real height comes from its rows. It has to
// add up the same heights as the rows in panel(). Three entries of 30 and a separator of 9 give 8
// + 90 + 9 = 107.
double MenuPanelsState::heightOf(const std::vector<MenuItem>& items) const {
    const auto& a = widget().route->args;
    double h = 8; // 4 above and below
    for (const auto& item : items) h += item.separator ? a.separatorHeight : item.height.value_or(a.itemHeight);
    return h;
}

// These are the allowances widthOf adds up. The rows in panel() write the 12 of padding and the 20
// of the check column as plain numbers, so a change here needs the same change there.
constexpr double kItemPadding = 12;  // each side of an entry
constexpr double kCheckColumn = 20;  // the check mark's column, when an entry of the panel has one
constexpr double kShortcutGap = 24;  // between an entry's label and its shortcut
constexpr double kSubmenuArrow = 18; // the submenu's arrow and its gap
constexpr double kLeadingGuess = 28; // a leading or trailing control, not measured

// Measures the text on one line with no width limit. Rounding up, say from 40.2 to 41, keeps a
// fraction of a pixel from cutting the label.
double textWidth(const std::string& text, const TextStyle& style) {
    if (text.empty()) return 0;
    Paragraph paragraph(TextSpan(text, style), ParagraphStyle{.softWrap = false});
    paragraph.layout(std::numeric_limits<double>::infinity());
    return std::ceil(paragraph.maxIntrinsicWidth());
}

// The width that shows every entry whole: the widest label with its shortcut and arrow, and the
// panel's border; at least the menu's own width and at most the screen's.
double MenuPanelsState::widthOf(const std::vector<MenuItem>& items, const TextStyle& style, double screen) const {
    // One entry with a check state, even an unchecked one, reserves the column in every entry, as
    // panel() does.
    const bool anyCheck =
        std::any_of(items.begin(), items.end(), [](const MenuItem& i) { return i.checked.has_value(); });
    double widest = 0;
    for (const MenuItem& item : items) {
        if (item.separator) continue;
        TextStyle labelStyle = style;
        labelStyle.fontWeight = item.fontWeight;
        // The 2 is for the border. A label 80 wide with a shortcut 40 wide, in a panel with a
        // check column, needs 24 + 2 + 80 + 20 + 24 + 40 = 190.
        double w = 2 * kItemPadding + 2 + textWidth(item.label, labelStyle);
        if (anyCheck) w += kCheckColumn;
        if (item.leading) w += kLeadingGuess;
        if (item.trailing) w += kLeadingGuess;
        if (!item.shortcut.empty()) w += kShortcutGap + textWidth(item.shortcut, style);
        if (!item.submenu.empty()) w += kSubmenuArrow;
        widest = std::max(widest, w);
    }
    const MenuArgs& a = widget().route->args;
    // The upper limits win over the menu's own width: with a width of 200, a widest entry of 340
    // and a maxWidth of 300 the result is 300. The floor of 1 keeps the width above zero when the
    // screen has no width yet.
    return std::min({std::max(a.width, widest), a.maxWidth.value_or(screen), std::max(screen, 1.0)});
}

// Follows open_ down from the top entries. When fewer submenus are open than the level asks for,
// it stops at the deepest open one. The reference points into the route's args, so changing open_
// does not invalidate it.
const std::vector<MenuItem>& MenuPanelsState::itemsAt(int level) const {
    const std::vector<MenuItem>* items = &widget().route->args.items;
    for (int l = 0; l < level && l < static_cast<int>(open_.size()); ++l) items = &(*items)[open_[l]].submenu;
    return *items;
}

// Up and down move through the enabled items of the deepest panel in use, right opens the
// highlighted submenu, left closes the deepest one, Enter or Space chooses.
KeyEventResult MenuPanelsState::onKey(const KeyEvent& event) {
    // Only releases are ignored here, so a key event that repeats while the key is held moves the
    // highlight again.
    if (event.type == KeyEventType::up) return KeyEventResult::ignored;
    const auto& key = event.logicalKey;
    const auto& items = itemsAt(highlightLevel_);
    const int n = static_cast<int>(items.size());
    auto step = [&](int dir) {
        // Sets the start so that the first step lands on an end of the list: going down, -1 + 1
        // gives 0; going up, 0 - 1 + n gives n - 1.
        int i = highlight_ < 0 && dir < 0 ? 0 : highlight_;
        // Tries each entry at most once, wrapping round and ending at the one it started from, so
        // a panel with nothing to choose leaves the highlight as it was. With no entries the loop
        // does not run, which also avoids a modulo by zero.
        for (int k = 0; k < n; ++k) {
            i = (i + dir + n) % n;
            if (!items[i].separator && items[i].enabled) {
                setState([&] { highlight_ = i; });
                return;
            }
        }
    };
    if (key == LogicalKeyboardKey::arrowDown) {
        step(1);
    } else if (key == LogicalKeyboardKey::arrowUp) {
        step(-1);
    } else if (key == LogicalKeyboardKey::arrowRight) {
        // The key counts as handled even when there is nothing to open, so it does not travel on
        // to widgets outside the menu.
        if (highlight_ < 0 || items[highlight_].submenu.empty()) return KeyEventResult::handled;
        openAt(highlightLevel_, highlight_);
        setState([&] { ++highlightLevel_, highlight_ = 0; });
    } else if (key == LogicalKeyboardKey::arrowLeft) {
        if (highlightLevel_ == 0) return KeyEventResult::handled;
        // The entry that led into this panel gets the highlight back. It has to be read before
        // openAt, which cuts it off open_.
        const int parent = open_[highlightLevel_ - 1];
        openAt(highlightLevel_ - 1, -1);
        setState([&] { --highlightLevel_, highlight_ = parent; });
    } else if (key == LogicalKeyboardKey::enter || key == LogicalKeyboardKey::numpadEnter ||
               key == LogicalKeyboardKey::space) {
        if (highlight_ < 0 || !items[highlight_].enabled) return KeyEventResult::handled;
        if (!items[highlight_].submenu.empty()) {
            openAt(highlightLevel_, highlight_);
            setState([&] { ++highlightLevel_, highlight_ = 0; });
            return KeyEventResult::handled;
        }
        // A copy, because closing the route may end this state and the args the entry lives in,
        // and the callback is still needed afterwards.
        const MenuItem item = items[highlight_];
        widget().route->close(item.value);
        if (item.onSelected) item.onSelected();
    } else {
        return KeyEventResult::ignored;
    }
    return KeyEventResult::handled;
}

// Keeps the path above the level, drops everything from it down and then adds the index, unless
// that is negative. With open_ at {2, 0, 1}, openAt(1, 3) gives {2, 3} and openAt(1, -1) gives
// {2}. An unchanged path causes no rebuild, so moving the pointer back onto the same entry costs
// nothing.
void MenuPanelsState::openAt(int level, int index) {
    std::vector<int> next(open_.begin(), open_.begin() + std::min<std::size_t>(level, open_.size()));
    if (index >= 0) next.push_back(index);
    if (next != open_) setState([&] { open_ = std::move(next); });
}

// Adds the panel to `out` and then calls itself for the next level, so deeper panels come later in
// the Stack and lie over their parents. The result is delivered through `out`; the return value is
// always null. For a submenu, the origin is the parent's right edge and parentWidth is what a flip
// to the other side has to step over.
WidgetPtr MenuPanelsState::panel(const std::vector<MenuItem>& items, int level, Offset origin, double parentWidth,
                                 WidgetList& out, Size screen, const MenuThemeData& theme) {
    PopupMenuRoute* route = widget().route;
    const auto& a = route->args;
    const double height = heightOf(items);
    const double width = widthOf(items, textStyle_.merge(TextStyle{.fontSize = theme.fontSize}), screen.width);
    // Keep the panel on screen: flip a submenu to the left of its parent, shift up from the bottom.
    double left = origin.dx;
    // On a screen 800 wide, a parent at 500 that is 200 wide puts the origin at 700. A submenu 150
    // wide would end at 850, so it goes to 700 - 200 - 150 = 350 and ends where its parent begins.
    // The first panel has no parent and moves against the right edge instead.
    if (left + width > screen.width) left = level == 0 ? screen.width - width : origin.dx - parentWidth - width;
    left = std::max(0.0, left);
    // On a screen 600 high, a panel 200 high asked for at 500 starts at 400. The inner max keeps
    // the upper bound from falling below 0, which std::clamp requires; a panel taller than the
    // screen starts at the top.
    double top = std::clamp(origin.dy, 0.0, std::max(0.0, screen.height - height));

    const bool anyCheck =
        std::any_of(items.begin(), items.end(), [](const MenuItem& i) { return i.checked.has_value(); });
    WidgetList rows;
    // Tracks the top edge of the current row in the overlay's coordinates, starting below the
    // panel's padding of 4. Each kind of row has to advance it by the height it is drawn with.
    double y = top + 4;
    std::optional<std::pair<int, double>> openChild;
    for (int i = 0; i < static_cast<int>(items.size()); ++i) {
        const MenuItem& item = items[i];
        if (item.separator) {
            rows.push_back(SizedBox::make(
                {.height = a.separatorHeight,
                 .child = Center::make(
                     {.child = SizedBox::make({.height = 1, .child = ColoredBox::make({.color = theme.border})})})}));
            y += a.separatorHeight;
            continue;
        }
        // True for the entry on the open path and for the keyboard's entry. These can be two
        // different rows, and both are drawn in the highlight colour.
        const bool isOpen = (level < static_cast<int>(open_.size()) && open_[level] == i) ||
                            (level == highlightLevel_ && highlight_ == i);
        if (isOpen) openChild = std::make_pair(i, y);
        const TextStyle style{.color = item.enabled ? theme.text : theme.disabledText, .fontSize = theme.fontSize};
        WidgetList cells;
        // Entries without a mark get the empty column too, so that all labels start at the same
        // place.
        if (anyCheck)
            cells.push_back(SizedBox::make(
                {.width = 20,
                 .child = item.checked.value_or(false) ? Text::make({.text = "✓", .style = style}) : nullptr}));
        if (item.leading) cells.push_back(item.leading);
        TextStyle labelStyle = style;
        labelStyle.fontWeight = item.fontWeight;
        // The label takes the spare width, which pushes the shortcut, the arrow and the trailing
        // control to the right edge. It ends in an ellipsis only when widthOf had to stay under a
        // limit or guessed a control too small.
        cells.push_back(Expanded::make(
            {.child = Text::make(
                 {.text = item.label, .style = labelStyle, .overflow = TextOverflow::ellipsis, .maxLines = 1})}));
        if (!item.shortcut.empty()) {
            cells.push_back(SizedBox::make({.width = kShortcutGap}));
            cells.push_back(Text::make({.text = item.shortcut, .style = style}));
        }
        if (!item.submenu.empty())
            cells.push_back(
                SizedBox::make({.width = kSubmenuArrow,
                                .child = Align::make({.alignment = Alignment::centerRight(),
                                                      .child = Text::make({.text = "▸", .style = style})})}));
        if (item.trailing) cells.push_back(item.trailing);
        const double itemHeight = item.height.value_or(a.itemHeight);
        const bool hasSub = !item.submenu.empty();
        // The tap handler gets its own copies, so it does not read the entry from the route's args
        // once the route is closed.
        const std::string value = item.value;
        const bool enabled = item.enabled;
        const auto onSelected = item.onSelected;
        // Entering an entry without a usable submenu passes -1, which closes whatever was open
        // from this panel down.
        rows.push_back(MouseRegion::make({
            .key = item.key,
            .onEnter = [this, level, i, hasSub,
                        enabled](const PointerEvent&) { openAt(level, hasSub && enabled ? i : -1); },
            .child = GestureDetector::make({
                .onTap =
                    [this, route, level, i, hasSub, enabled, value, onSelected] {
                        // The row is opaque to hit tests, so a disabled entry still takes the tap,
                        // and the menu stays open.
                        if (!enabled) return;
                        if (hasSub) {
                            openAt(level, i);
                            return;
                        }
                        route->close(value); // may end this panel's state: touch nothing of it after
                        if (onSelected) onSelected();
                    },
                .behavior = HitTestBehavior::opaque,
                .child = Container::make({
                    .padding = EdgeInsets::symmetric(0, 12),
                    .color = isOpen ? theme.highlight : Color(0x00000000),
                    .height = itemHeight,
                    .child = Row::make({.children = std::move(cells)}),
                }),
            }),
        }));
        y += itemHeight;
    }
    // Only the width is fixed; the height follows from the rows.
    out.push_back(Positioned::make({
        .left = left,
        .top = top,
        .width = width,
        .child = Container::make({
            .padding = EdgeInsets::symmetric(4, 0),
            .decoration =
                BoxDecoration{.color = theme.panel,
                              .border = Border::all(theme.border),
                              .borderRadius =
                                  theme.radius > 0 ? std::optional(BorderRadius::circular(theme.radius)) : std::nullopt,
                              .boxShadow = theme.shadows},
            // A highlighted first or last entry stays inside rounded corners.
            .clipBehavior = theme.radius > 0 ? Clip::antiAlias : Clip::none,
            .child = Column::make({.mainAxisSize = MainAxisSize::min,
                                   .crossAxisAlignment = CrossAxisAlignment::stretch,
                                   .children = std::move(rows)}),
        }),
    }));
    // Taking off the 4 undoes the padding that y began with, so the new panel's first row lines up
    // with the row it belongs to.
    if (openChild)
        panel(items[openChild->first].submenu, level + 1, Offset{left + width, openChild->second - 4}, width, out,
              screen, theme);
    return nullptr;
}

WidgetPtr MenuPanelsState::build(BuildContext& context) {
    const auto& a = widget().route->args;
    // The panels are laid out over the navigator's overlay, which need not fill the window: the
    // anchor comes in window coordinates and the panels keep inside the overlay.
    const OverlayState* overlay = Overlay::of(context);
    const Rect anchor = overlay ? overlay->globalToLocal(a.anchor) : a.anchor;
    Size screen = MediaQuery::of(context).size; // a dependency: a new window size builds the panels again
    if (std::optional<Size> area = overlay ? overlay->size() : std::nullopt) screen = *area;
    // Has to be set before the call to panel(), which measures the entries with it.
    textStyle_ = DefaultTextStyle::of(context).style;
    WidgetList panels;
    // The first panel hangs from the anchor's bottom left corner. A theme given with the menu wins
    // over the inherited one.
    panel(a.items, 0, Offset{anchor.left, anchor.bottom}, 0, panels, screen,
          a.theme ? *a.theme : MenuTheme::of(context));
    // Taking the focus on its own lets the arrow keys work as soon as the menu shows, without a
    // click first.
    return Focus::make({
        .autofocus = true,
        .onKeyEvent = [this](FocusNode&, const KeyEvent& event) { return onKey(event); },
        .debugLabel = "menu",
        .child = Stack::make({.fit = StackFit::expand, .children = std::move(panels)}),
    });
}

} // namespace

WidgetPtr PopupMenuRoute::buildPage(BuildContext&) { return std::make_shared<const MenuPanels>(this); }

WidgetPtr PopupMenuRoute::buildTransitions(BuildContext&, const AnimationPtr<double>& animation,
                                           const WidgetPtr& child) {
    return FadeTransition::make({.opacity = animation, .child = child});
}

// Returns null without a navigator, and then neither callback runs.
RoutePtr showMenu(BuildContext& context, MenuArgs args) {
    NavigatorState* navigator = Navigator::of(context);
    if (!navigator) return nullptr;
    // Both callbacks are copied out before args is moved into the route.
    auto onSelected = args.onSelected;
    auto onCanceled = args.onCanceled;
    auto route = std::make_shared<PopupMenuRoute>(std::move(args));
    navigator->pushFor<std::string>(route, [onSelected, onCanceled](std::optional<std::string> value) {
        // The test is on whether there is a value, not on its text, so an entry with an empty
        // value still counts as chosen.
        if (value && onSelected) onSelected(*value);
        if (!value && onCanceled) onCanceled();
    });
    return route;
}

MenuTheme::~MenuTheme() = default;

// Registers the caller as a dependent, so a changed MenuTheme builds it again. Without one above,
// the default theme data applies.
MenuThemeData MenuTheme::of(BuildContext& context) {
    const auto* scope = context.dependOnInheritedWidgetOfExactType<MenuTheme>();
    return scope ? scope->data : MenuThemeData{};
}

WidgetPtr MenuBar::build(BuildContext& context) const {
    const MenuThemeData theme = MenuTheme::of(context);
    WidgetList titles;
    for (const MenuBarMenu& menu : args.menus) {
        // Each title gets a Builder for a context of its own, so that globalRectOf measures that
        // title and not the whole bar, and the menu opens right below it. No menu-wide onSelected
        // is passed on, so choices made from the bar are reported only by each entry's own
        // callback.
        titles.push_back(Builder::make([menu, theme](BuildContext& title) -> WidgetPtr {
            return GestureDetector::make({
                .key = menu.key,
                .onTap = [&title, menu] { showMenu(title, {.anchor = globalRectOf(title), .items = menu.items}); },
                .behavior = HitTestBehavior::opaque,
                .child = Padding::make(
                    {.padding = EdgeInsets::symmetric(0, 10),
                     .child = Center::make(
                         {.widthFactor = 1,
                          .child = Text::make(
                              {.text = menu.label, .style = {.color = theme.text, .fontSize = theme.fontSize}})})}),
            });
        }));
    }
    // Stretching the titles to the bar's height makes the full height clickable, while the width
    // factor of 1 keeps each title as wide as its label plus 10 at each side.
    return Container::make({
        .decoration = BoxDecoration{.color = args.background,
                                    .border = Border{.bottom = BorderSide{.color = args.border, .width = 1}}},
        .height = args.height,
        .child = Row::make({.crossAxisAlignment = CrossAxisAlignment::stretch, .children = std::move(titles)}),
    });
}

} // namespace toolkit
