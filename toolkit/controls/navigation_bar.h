#pragma once

// The bottom navigation bar: a row of destinations (an icon in a pill that marks the selected
// one, a label, a badge) sharing the width. The selection lives with the owner: the bar shows
// `selectedIndex` and reports a tap, Space or Enter on a destination, or an arrow key moving along
// the bar, through `onDestinationSelected`. `NavigationDestination` is shared with the rail.

#include "toolkit/animation/scheduler.h"
#include "toolkit/controls/control_theme.h"
#include "toolkit/controls/navigation_target.h"
#include "toolkit/painting/text_style.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace toolkit {

struct NavigationDestination {
    WidgetPtr icon;
    /// Shown instead of `icon` while selected (the icon when null).
    WidgetPtr selectedIcon;
    std::string label;
    /// A badge on the icon: an empty text is a small dot, any other text is shown in a pill.
    std::optional<std::string> badge;
    bool enabled = true;
};

/// The colours and sizes a destination's icon and indicator are drawn with.
struct DestinationLook {
    Color indicatorColor;
    Color selectedIconColor;
    Color iconColor;
    Color disabledColor;
    Color stateLayerColor;
    Color focusColor;
    double indicatorWidth = 64;
    double indicatorHeight = 32;
    double iconSize = 24;
    Duration indicatorDuration = std::chrono::milliseconds(200);

    /// The scheme's colours for destinations, with an indicator of `indicatorWidth`.
    static DestinationLook fallback(const ColorScheme& scheme, double indicatorWidth);
    friend bool operator==(const DestinationLook&, const DestinationLook&) = default;
};

/// A destination's icon (with its badge) over its indicator pill, which grows from the middle
/// when the destination becomes selected; the state layer and focus ring sit on the pill.
WidgetPtr destinationIcon(BuildContext& context, const NavigationDestination& destination,
                          const NavigationTargetStates& states, const DestinationLook& look);

/// Whether destination `index` exists and is enabled.
bool destinationEnabled(const std::vector<NavigationDestination>& destinations, int index);

/// Reports `index` to `onSelected` when that destination is enabled.
void chooseDestination(const std::vector<NavigationDestination>& destinations, int index,
                       const std::function<void(int)>& onSelected);

enum class NavigationDestinationLabelBehavior { alwaysShow, onlyShowSelected, alwaysHide };

struct NavigationBarThemeData {
    DestinationLook destination;
    Color backgroundColor;
    Color selectedLabelColor;
    Color labelColor;
    double height = 80;
    TextStyle labelStyle;
    NavigationDestinationLabelBehavior labelBehavior = NavigationDestinationLabelBehavior::alwaysShow;

    static NavigationBarThemeData fromTheme(const ThemeData& theme);
    friend bool operator==(const NavigationBarThemeData&, const NavigationBarThemeData&) = default;
};

class NavigationBarTheme final : public ControlTheme<NavigationBarTheme, NavigationBarThemeData> {
public:
    using ControlTheme::ControlTheme;
    ~NavigationBarTheme() override;
};

struct NavigationBarArgs {
    KeyPtr key;
    std::vector<NavigationDestination> destinations;
    /// Held within the destinations (a value outside is said once in the log).
    int selectedIndex = 0;
    std::function<void(int index)> onDestinationSelected;
    /// Replace the theme's when set.
    std::optional<NavigationDestinationLabelBehavior> labelBehavior;
    std::optional<double> height;
    std::optional<Color> backgroundColor;
    std::optional<Color> indicatorColor;
};

class NavigationBar final : public StatefulWidgetOf<NavigationBar, NavigationBarArgs> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    ~NavigationBar() override;
    std::unique_ptr<State<>> createState() const override;
};

} // namespace toolkit
