#pragma once

// Popup menus: a column of items shown in a route over a transparent, dismissible barrier,
// anchored below a rectangle (or at a point: an empty rectangle). Items may be disabled
// (shown dimmed, taps ignored), checked (a check mark), carry a shortcut label, or open a
// submenu beside them on hover or tap; an item may also carry a leading and a trailing control,
// its own label weight and its own height. Choosing an item closes the whole menu and calls
// onSelected with its value (then the item's own onSelected); a tap outside closes it and calls
// onCanceled. MenuBar drops such menus down from a row of titles. MenuTheme sets the panels'
// and titles' colours, corners and shadows for a subtree; a menu may carry its own.

#include "toolkit/foundation/geometry.h"
#include "toolkit/overlay/navigator.h"
#include "toolkit/painting/box_decoration.h"
#include "toolkit/painting/text_style.h"
#include "toolkit/widgets/widget_of.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace toolkit {

/// The colours of menu panels and menu bar titles.
struct MenuThemeData {
    Color panel{0xFFFFFFFF};
    Color border{0x33000000}; ///< the panel's outline and the separators
    Color text{0xDD000000};
    Color disabledText{0x61000000};
    Color highlight{0x14000000}; ///< the open or keyboard-chosen item
    std::optional<double> fontSize;
    double radius = 0;              ///< the panels' corners
    std::vector<BoxShadow> shadows; ///< cast by the panels
    friend bool operator==(const MenuThemeData&, const MenuThemeData&) = default;
};

struct MenuThemeArgs {
    KeyPtr key;
    MenuThemeData data;
    WidgetPtr child;
};

class MenuTheme final : public InheritedWidget {
public:
    using Args = MenuThemeArgs;
    explicit MenuTheme(Args a) : InheritedWidget(a.key, a.child), data(a.data) {}
    ~MenuTheme() override;
    static WidgetPtr make(Args a) { return std::make_shared<const MenuTheme>(std::move(a)); }
    /// The nearest data, with a dependency; the defaults when there is none.
    static MenuThemeData of(BuildContext& context);
    bool updateShouldNotify(const InheritedWidget& oldWidget) const override {
        return !(static_cast<const MenuTheme&>(oldWidget).data == data);
    }
    const MenuThemeData data;
};

struct MenuItem {
    std::string label;
    std::string value; ///< handed to onSelected
    bool enabled = true;
    std::optional<bool> checked; ///< reserves a check-mark column; true shows the mark
    std::string shortcut;        ///< shown at the end ("Ctrl+S")
    std::vector<MenuItem> submenu;
    std::function<void()> onSelected; ///< runs after the menu has closed, when this item is chosen
    bool separator = false;
    WidgetPtr leading;                    ///< before the label (an icon, a small picture)
    WidgetPtr trailing;                   ///< at the end, after the shortcut
    std::optional<FontWeight> fontWeight; ///< the label's weight; the text style's when none
    std::optional<double> height;         ///< this item's height; the menu's item height when none
    KeyPtr key;                           ///< the item's row

    static MenuItem divider() { return MenuItem{.separator = true}; }
};

struct MenuArgs {
    Rect anchor; ///< the menu opens below its bottom-left corner (global coordinates)
    std::vector<MenuItem> items;
    std::function<void(const std::string& value)> onSelected;
    std::function<void()> onCanceled;
    /// The panels' least width: each panel widens to its longest entry, up to `maxWidth` and the
    /// screen's width; a label that still does not fit ends in an ellipsis.
    double width = 220;
    std::optional<double> maxWidth;
    double itemHeight = 28;
    double separatorHeight = 9;
    /// This menu's own look; the nearest `MenuTheme` above the navigator when none.
    std::optional<MenuThemeData> theme;
};

/// The menu's route; the panels are its page.
class PopupMenuRoute final : public ModalRoute {
public:
    using Args = MenuArgs;
    explicit PopupMenuRoute(Args a) : ModalRoute(RouteSettings{.name = "menu"}), args(std::move(a)) {}
    bool opaque() const override { return false; }
    bool barrierDismissible() const override { return true; }
    Duration transitionDuration() const override { return std::chrono::milliseconds(100); }
    WidgetPtr buildPage(BuildContext& context) override;
    WidgetPtr buildTransitions(BuildContext& context, const AnimationPtr<double>& animation,
                               const WidgetPtr& child) override;
    const Args args;
};

/// Shows a menu on the navigator above `context`; null when there is none.
RoutePtr showMenu(BuildContext& context, MenuArgs args);

struct MenuBarMenu {
    std::string label;
    std::vector<MenuItem> items;
    KeyPtr key; ///< the menu's title
};

struct MenuBarArgs {
    KeyPtr key;
    std::vector<MenuBarMenu> menus;
    double height = 28;
    Color background{0xFFF5F5F5};
    Color border{0x1F000000}; ///< the line along the bottom edge
};

/// A row of menu titles; a click on one drops its menu down below it.
class MenuBar final : public StatelessWidgetOf<MenuBar, MenuBarArgs> {
public:
    using StatelessWidgetOf::StatelessWidgetOf;
    WidgetPtr build(BuildContext& context) const override;
};

} // namespace toolkit
