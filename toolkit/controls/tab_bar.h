#pragma once

// Tabs: `TabController` (the selected tab and the animation of the selection between tabs),
// `TabBar` (the strip of tabs, fixed or scrollable, with an indicator that slides between them and
// follows a swipe of the view), `TabBarView` (one page per tab over a page view, each kept alive
// with its state while other tabs show) and `DefaultTabController` (a controller owned by the
// tree for the bar and view below it). `TabBarTheme` carries the strip's look.

#include "base/notifier.h"
#include "toolkit/animation/curves.h"
#include "toolkit/animation/scheduler.h"
#include "toolkit/controls/control_theme.h"
#include "toolkit/controls/navigation_target.h"
#include "toolkit/controls/tab_strip.h"
#include "toolkit/foundation/edge_insets.h"
#include "toolkit/painting/text_style.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace toolkit {

class AnimationController;
class TickerProvider;

struct TabControllerArgs {
    int length = 0;
    int initialIndex = 0;
    /// How long animateTo takes by default.
    Duration animationDuration = std::chrono::milliseconds(300);
};

/// The selection of a row of tabs. Notifies its listeners when the index changes (and once more
/// when an animated change ends); `animation` runs between 0 and length − 1 and holds the
/// selection as a fractional index, between two tabs while a change animates or a swipe moves.
class TabController final : public base::ChangeNotifier {
public:
    using Args = TabControllerArgs;
    /// `vsync` makes the ticker of the animation (the current scheduler's when null).
    TabController(Args a, TickerProvider* vsync);
    ~TabController() override;

    int length() const { return length_; }
    int index() const { return index_; }
    int previousIndex() const { return previousIndex_; }
    /// True from animateTo until its animation ends.
    bool indexIsChanging() const { return indexIsChanging_; }
    const std::shared_ptr<AnimationController>& animation() const { return animation_; }
    Duration animationDuration() const { return animationDuration_; }
    /// How far the animation stands from the index, −1 … 1.
    double offset() const;
    /// Moves the animation off the index by `offset` (a swipe of the view), without a change of index.
    void setOffset(double offset);
    /// Selects `index` at once.
    void setIndex(int index);
    /// Selects `index`, animating the selection there.
    void animateTo(int index, std::optional<Duration> duration = std::nullopt, Curve curve = Curves::ease);
    /// Stops the animation and releases its ticker.
    void dispose();

private:
    void changeIndex(int index, std::optional<Duration> duration, Curve curve);
    int clampIndex(int index);

    int length_;
    int index_ = 0;
    int previousIndex_ = 0;
    bool indexIsChanging_ = false;
    Duration animationDuration_;
    std::shared_ptr<AnimationController> animation_;
    base::ListenerId statusListener_ = 0;
    bool warnedRange_ = false;
};

struct DefaultTabControllerArgs {
    KeyPtr key;
    int length = 0;
    int initialIndex = 0;
    Duration animationDuration = std::chrono::milliseconds(300);
    WidgetPtr child;
};

/// Owns a TabController for the TabBar and TabBarView below it that are given none.
class DefaultTabController final : public StatefulWidgetOf<DefaultTabController, DefaultTabControllerArgs> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    ~DefaultTabController() override;
    std::unique_ptr<State<>> createState() const override;
    /// The nearest one's controller (null when there is none).
    static TabController* of(BuildContext& context);
};

/// One tab of a bar: a label, an icon above it, or both; `child` replaces both.
struct Tab {
    std::string text;
    WidgetPtr icon;
    WidgetPtr child;
    bool enabled = true;
};

struct TabBarThemeData {
    Color labelColor;           ///< the selected tab's label and icon
    Color unselectedLabelColor; ///< the other tabs'
    Color disabledLabelColor;
    Color indicatorColor;
    Color dividerColor;
    Color backgroundColor; ///< behind the strip (transparent for none)
    Color focusColor;      ///< the keyboard focus ring
    TabIndicatorStyle indicator = TabIndicatorStyle::underline;
    double indicatorWeight = 2;
    double textTabHeight = 46; ///< the height of a tab without an icon
    double iconTabHeight = 72; ///< the height of a tab with an icon
    double iconSize = 20;
    EdgeInsets labelPadding = EdgeInsets::symmetric(0, 16);
    TextStyle labelStyle;
    Duration scrollDuration = std::chrono::milliseconds(300); ///< a scrollable strip bringing a tab into view

    static TabBarThemeData fromTheme(const ThemeData& theme);
    friend bool operator==(const TabBarThemeData&, const TabBarThemeData&) = default;
};

class TabBarTheme final : public ControlTheme<TabBarTheme, TabBarThemeData> {
public:
    using ControlTheme::ControlTheme;
    ~TabBarTheme() override;
};

struct TabBarArgs {
    KeyPtr key;
    std::vector<Tab> tabs;
    /// Null: the DefaultTabController's above.
    std::shared_ptr<TabController> controller;
    /// Tabs keep their own width and the strip scrolls sideways; otherwise they share the width.
    bool isScrollable = false;
    /// Replace the theme's look when set.
    std::optional<TabIndicatorStyle> indicator;
    std::optional<Color> indicatorColor;
    std::optional<Color> labelColor;
    std::optional<Color> unselectedLabelColor;
    /// The height of every tab (the strip is the indicator weight taller).
    std::optional<double> tabHeight;
    /// Called with the tab tapped or chosen from the keyboard, after the controller took it.
    std::function<void(int index)> onTap;
};

class TabBar final : public StatefulWidgetOf<TabBar, TabBarArgs> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    ~TabBar() override;
    std::unique_ptr<State<>> createState() const override;
};

struct TabBarViewArgs {
    KeyPtr key;
    /// One page per tab, in the order of the tabs.
    WidgetList children;
    std::shared_ptr<TabController> controller;
};

class TabBarView final : public StatefulWidgetOf<TabBarView, TabBarViewArgs> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    ~TabBarView() override;
    std::unique_ptr<State<>> createState() const override;
};

} // namespace toolkit
