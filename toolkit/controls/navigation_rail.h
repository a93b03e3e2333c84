#pragma once

// The navigation rail: destinations down the side of a window, compact (icons, labels under them
// as `labelType` says) or extended (labels beside the icons), between optional leading and
// trailing widgets, the group of destinations placed by `groupAlignment` (−1 top, 0 middle, 1
// bottom). As with the bar, the selection lives with the owner and comes back through
// `onDestinationSelected`; up and down arrows move it.

#include "toolkit/controls/navigation_bar.h"

namespace toolkit {

enum class NavigationRailLabelType { none, selected, all };

struct NavigationRailThemeData {
    DestinationLook destination{.indicatorWidth = 56, .indicatorHeight = 32};
    Color backgroundColor;
    Color selectedLabelColor;
    Color labelColor;
    double minWidth = 80;          ///< compact
    double minExtendedWidth = 256; ///< extended
    double destinationSpacing = 4; ///< between compact destinations
    TextStyle labelStyle;
    NavigationRailLabelType labelType = NavigationRailLabelType::all;
    double groupAlignment = -1;

    static NavigationRailThemeData fromTheme(const ThemeData& theme);
    friend bool operator==(const NavigationRailThemeData&, const NavigationRailThemeData&) = default;
};

class NavigationRailTheme final : public ControlTheme<NavigationRailTheme, NavigationRailThemeData> {
public:
    using ControlTheme::ControlTheme;
    ~NavigationRailTheme() override;
};

struct NavigationRailArgs {
    KeyPtr key;
    std::vector<NavigationDestination> destinations;
    /// None: no destination is selected. A value outside is held within them (said once in the log).
    std::optional<int> selectedIndex = 0;
    std::function<void(int index)> onDestinationSelected;
    bool extended = false;
    /// Replace the theme's when set (an extended rail always shows its labels beside the icons).
    std::optional<NavigationRailLabelType> labelType;
    std::optional<double> groupAlignment;
    std::optional<Color> backgroundColor;
    std::optional<Color> indicatorColor;
    WidgetPtr leading;
    WidgetPtr trailing;
};

class NavigationRail final : public StatefulWidgetOf<NavigationRail, NavigationRailArgs> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    ~NavigationRail() override;
    std::unique_ptr<State<>> createState() const override;
};

} // namespace toolkit
