/*
 * Keeps a tab selection and shows it as a strip of tabs and a set of pages. TabController holds
 * the selected index and an animation whose value runs over the indexes, fractions included;
 * listeners hear of index changes, while the indicator and label colours follow the animation. A
 * bar and a view each find their controller through a ControllerLink, either given or from the
 * DefaultTabController above. Taps and arrow keys go from the bar to animateTo(), and the view
 * turns its pages to match; a swipe goes the other way, through setOffset() and then setIndex().
 */
#include "toolkit/controls/tab_bar.h"

#include "base/log.h"
#include "toolkit/animation/animation_controller.h"
#include "toolkit/animation/ticker_provider.h"
#include "toolkit/painting/box_decoration.h"
#include "toolkit/scrolling/notification.h"
#include "toolkit/scrolling/page_view.h"
#include "toolkit/scrolling/scroll_controller.h"
#include "toolkit/scrolling/scroll_notification.h"
#include "toolkit/scrolling/single_child_scroll_view.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/builders.h"
#include "toolkit/widgets/container.h"
#include "toolkit/widgets/effects.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/global_key.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace toolkit {

using namespace std::chrono_literals;

// TabController

TabController::TabController(Args a, TickerProvider* vsync)
    : length_(std::max(0, a.length)), animationDuration_(a.animationDuration) {
    index_ = clampIndex(a.initialIndex);
    // Equal to the index until the first change, so there is no earlier selection to tell apart.
    previousIndex_ = index_;
    // The value is measured in tabs: four tabs give a range of 0 to 3, and no tabs give 0 to 0
    // rather than a negative upper bound.
    animation_ = std::make_shared<AnimationController>(a.animationDuration, vsync, 0.0,
                                                       double(std::max(0, length_ - 1)), double(index_));
    statusListener_ = animation_->addListener([this] {
        // Marks the end of an animated change. Steps on the way are skipped because the animation
        // still runs, and moves made by setOffset() or setIndex() because indexIsChanging_ is
        // false, so listeners get one closing notification per finished change.
        if (!indexIsChanging_ || animation_->isAnimating()) return;
        indexIsChanging_ = false;
        notifyListeners();
    });
}

TabController::~TabController() = default;

// Both writers of index_, the constructor and changeIndex(), pass through here first.
int TabController::clampIndex(int index) { return clampSelection(index, length_, "TabController", warnedRange_); }

// How far the shown position is from the selected index: value 1.25 with index 1 gives 0.25. When
// animateTo() goes from 0 to 2 the index is already 2, so the offset starts at -2 and rises to 0.
double TabController::offset() const { return animation_->value() - index_; }

void TabController::setOffset(double offset) {
    // An animated change owns the position until it ends, so a swipe cannot pull the indicator
    // away from it.
    if (indexIsChanging_) return;
    // At most one tab either way from the index: with index 1 an offset of 1.6 puts the value at
    // 2. Neither the index nor the listeners of the controller are touched, only those of the
    // animation.
    animation_->setValue(index_ + std::clamp(offset, -1.0, 1.0));
}

void TabController::setIndex(int index) { changeIndex(index, Duration{0}, Curves::linear); }

void TabController::animateTo(int index, std::optional<Duration> duration, Curve curve) {
    changeIndex(index, duration.value_or(animationDuration_), curve);
}

// The shared path of setIndex() and animateTo(). With a duration, listeners are told twice, at the
// start with indexIsChanging_ true and at the end with it false; without one they are told once,
// after the position has jumped.
void TabController::changeIndex(int index, std::optional<Duration> duration, Curve curve) {
    index = clampIndex(index);
    // The position must match as well: when a drag has left the value at 1.3, choosing tab 1 again
    // still has to bring it back to 1.
    if (index == index_ && animation_->value() == index) return;
    previousIndex_ = index_;
    index_ = index;
    if (duration && duration->count() > 0) {
        // The flag and the index are set before listeners run, since the page view reads both to
        // decide whether to animate its pages.
        indexIsChanging_ = true;
        notifyListeners();
        animation_->animateTo(index, duration, curve);
        return;
    }
    // Cleared before setValue(), so the listener on the animation stays quiet and the only
    // notification is the one below. This also ends an animated change that was still running.
    indexIsChanging_ = false;
    animation_->setValue(index);
    notifyListeners();
}

void TabController::dispose() {
    // Taken off before the animation is disposed, as the listener captures this controller.
    animation_->removeListener(statusListener_);
    animation_->dispose();
}

// DefaultTabController

namespace {

// Makes the controller reachable from below and rebuilds its dependants when a different
// controller takes its place. A change of index does not pass through here; it reaches the bar and
// the view as listeners.
class DefaultTabControllerScope final : public InheritedWidget {
public:
    DefaultTabControllerScope(TabController* controller, WidgetPtr child)
        : InheritedWidget(nullptr, std::move(child)), controller(controller) {}
    ~DefaultTabControllerScope() override;
    bool updateShouldNotify(const InheritedWidget& oldWidget) const override {
        return static_cast<const DefaultTabControllerScope&>(oldWidget).controller != controller;
    }
    TabController* controller;
};

DefaultTabControllerScope::~DefaultTabControllerScope() = default;

class DefaultTabControllerState final : public TickerProviderStateMixin<DefaultTabController> {
public:
    void initState() override { make(); }
    void didUpdateWidget(const Widget&) override {
        // Only the length is compared, so a new initialIndex or duration on its own leaves the
        // running controller as it is.
        if (widget().args.length == controller_->length()) return;
        // A new number of tabs needs a new controller; the selection stays where it can.
        const int index = controller_->index();
        // The index is read before this point and handed to the new controller. Links below may
        // still hold the old one; their shared pointer keeps the object alive until they move
        // over.
        controller_->dispose();
        make(index);
    }
    void dispose() override { controller_->dispose(); }
    WidgetPtr build(BuildContext&) override {
        return std::make_shared<const DefaultTabControllerScope>(controller_.get(), widget().args.child);
    }
    std::shared_ptr<TabController> controller_;

private:
    void make(std::optional<int> index = std::nullopt) {
        const auto& a = widget().args;
        // Keeps the index within the new length: index 3 with two tabs left becomes 1. With no
        // tabs the upper bound is 0, so the clamp never gets an upper bound below its lower one.
        const int initial = std::clamp(index.value_or(a.initialIndex), 0, std::max(0, a.length - 1));
        controller_ = std::make_shared<TabController>(
            TabControllerArgs{.length = a.length, .initialIndex = initial, .animationDuration = a.animationDuration},
            this);
    }
};

/// The controller given, else the DefaultTabController's above `context`.
std::shared_ptr<TabController> controllerFor(BuildContext& context, const std::shared_ptr<TabController>& given) {
    if (given) return given;
    auto* state = context.findAncestorStateOfType<DefaultTabControllerState>();
    if (!state) return nullptr;
    // Finding the state does not subscribe to anything. This call registers the dependency, so
    // that the bar or view gets didChangeDependencies() and follows again when the controller is
    // replaced.
    context.dependOnInheritedWidgetOfExactType<DefaultTabControllerScope>();
    return state->controller_;
}

/// The controller a bar or a view uses (its own, or the DefaultTabController's above) and one
/// listener on it, moved over when that controller changes.
class ControllerLink {
public:
    // Removes the listener even if stop() was never called. A second stop() does nothing, because
    // the first clears controller_.
    ~ControllerLink() { stop(); }
    /// Follows the controller for `context`; true when it changed.
    bool follow(BuildContext& context, const std::shared_ptr<TabController>& given, std::function<void()> onChange) {
        auto controller = controllerFor(context, given);
        // The same controller keeps its existing listener, so this can be called on each
        // dependency or widget change without stacking listeners; the new onChange is then
        // dropped.
        if (controller == controller_) return false;
        // Uses the old controller together with its listener id, so it must come before
        // controller_ is replaced.
        stop();
        controller_ = std::move(controller);
        if (controller_) listener_ = controller_->addListener(std::move(onChange));
        return true;
    }
    void stop() {
        if (controller_) controller_->removeListener(listener_);
        controller_ = nullptr;
    }
    const std::shared_ptr<TabController>& get() const { return controller_; }

private:
    std::shared_ptr<TabController> controller_;
    base::ListenerId listener_ = 0;
};

} // namespace

DefaultTabController::~DefaultTabController() = default;

std::unique_ptr<State<>> DefaultTabController::createState() const {
    return std::make_unique<DefaultTabControllerState>();
}

TabController* DefaultTabController::of(BuildContext& context) {
    // Subscribes the caller, which is rebuilt when the controller is replaced; null when there is
    // no DefaultTabController above.
    const auto* scope = context.dependOnInheritedWidgetOfExactType<DefaultTabControllerScope>();
    return scope ? scope->controller : nullptr;
}

// TabBarTheme

TabBarThemeData TabBarThemeData::fromTheme(const ThemeData& theme) {
    // Sizes and paddings are left at the defaults of the struct. The background is transparent,
    // for which the bar's build() adds no coloured box.
    const ColorScheme& s = theme.colorScheme;
    return {
        .labelColor = s.primary,
        .unselectedLabelColor = s.onSurfaceVariant,
        .disabledLabelColor = s.onSurface.withOpacity(0.38),
        .indicatorColor = s.primary,
        .dividerColor = s.outlineVariant,
        .backgroundColor = Color(0),
        .focusColor = s.primary,
        .labelStyle = theme.textTheme.titleSmall,
    };
}

TabBarTheme::~TabBarTheme() = default;

// TabBar

namespace {

// The bar's state. It keeps no selection of its own: each build reads the index from the linked
// controller, and the listener set in attach() asks for a new build when that changes.
class TabBarState final : public State<TabBar> {
public:
    void didChangeDependencies() override { attach(); }
    void didUpdateWidget(const Widget&) override { attach(); }
    void dispose() override { link_.stop(); }

    WidgetPtr build(BuildContext& context) override;

private:
    void attach() {
        link_.follow(context(), widget().args.controller, [this] {
            setState();
            revealSelected();
        });
    }

    bool enabled(int i) const {
        const auto& tabs = widget().args.tabs;
        return i >= 0 && i < int(tabs.size()) && tabs[size_t(i)].enabled;
    }

    void select(int i) {
        // Taps and arrow keys both end here, so a disabled tab is refused in one place.
        if (!controller() || !enabled(i)) return;
        controller()->animateTo(i);
        // Called after the controller has taken the new index, and also when the tab was already
        // selected.
        if (widget().args.onTap) widget().args.onTap(i);
    }

    // A scrollable strip brings the selected tab to the middle of the view, as far as it can.
    void revealSelected() {
        if (!widget().args.isScrollable || !scroll_->hasClients() || !controller()) return;
        auto* strip = dynamic_cast<RenderTabStrip*>(
            stripKey_->currentContext() ? stripKey_->currentContext()->findRenderObject() : nullptr);
        // The key leads to the strip's render object, which knows where the tabs were laid out;
        // before the strip is mounted there is nothing to measure.
        if (!strip) return;
        const Rect tab = strip->tabRect(controller()->index());
        ScrollPosition& position = scroll_->position();
        // Half a view is taken off the tab's centre: centre 500 in a view 300 wide gives 350. The
        // clamp keeps the first and last tabs from scrolling the strip past its ends.
        const double target = std::clamp(tab.center().dx - position.viewportDimension() / 2, position.minScrollExtent(),
                                         position.maxScrollExtent());
        // Less than half a pixel is not worth an animation.
        if (std::abs(target - position.pixels()) < 0.5) return;
        scroll_->animateTo(target, TabBarTheme::of(context()).scrollDuration, Curves::ease);
    }

    WidgetPtr tab(int i, const TabBarThemeData& look, const Color& selectedColor, const Color& unselectedColor,
                  double height) {
        const Tab& t = widget().args.tabs[size_t(i)];
        const bool selected = controller() && controller()->index() == i;
        std::shared_ptr<AnimationController> position = controller() ? controller()->animation() : nullptr;
        return InkWell::make({
            .onTap = [this, i] { select(i); },
            .focusNode = group_.node(i),
            .states = disabledUnless(t.enabled).with(WidgetState::selected, selected),
            .builder = navigationFeedback([t, i, position, look, selectedColor, unselectedColor,
                                           height](BuildContext&, const NavigationTargetStates& s) {
                WidgetPtr content;
                if (!s.enabled || !position) {
                    content = tabLabel(
                        t, look, !s.enabled ? look.disabledLabelColor : (s.selected ? selectedColor : unselectedColor));
                } else {
                    // The label takes the selected colour as the selection moves onto it and gives
                    // it up as the selection moves away: two tabs blend while the indicator slides.
                    content = AnimatedBuilder::make({
                        .animation = position.get(),
                        .builder =
                            [t, i, position, look, selectedColor, unselectedColor](BuildContext&, const WidgetPtr&) {
                                // Closeness of the indicator to this tab, from 0 to 1. At position
                                // 1.25, tab 1 gets 0.75 and tab 2 gets 0.25, while tabs a whole
                                // step or more away stay at 0.
                                const double near = std::clamp(1 - std::abs(position->value() - i), 0.0, 1.0);
                                return tabLabel(t, look, Color::lerp(unselectedColor, selectedColor, near));
                            },
                    });
                }
                return Container::make({
                    .padding = look.labelPadding,
                    .color = s.stateLayer(s.selected ? selectedColor : look.unselectedLabelColor),
                    .foregroundDecoration =
                        s.focusVisible ? std::optional(focusRing(look.focusColor, 4)) : std::nullopt,
                    .height = height,
                    .child = Center::make({.widthFactor = 1, .child = content}),
                });
            }),
            .builderPaintsFeedback = true,
        });
    }

    /// A tab's own content, or its icon over its text, in `color`.
    static WidgetPtr tabLabel(const Tab& t, const TabBarThemeData& look, Color color) {
        // A custom child is used as it is, so neither the label colour nor its blending reaches it
        // from here.
        if (t.child) return t.child;
        TextStyle style = look.labelStyle;
        style.color = color;
        WidgetList parts;
        if (t.icon) {
            parts.push_back(DefaultTextStyle::make({
                .style = TextStyle{.color = color, .fontSize = look.iconSize},
                .child = SizedBox::make({.height = look.iconSize, .child = t.icon}),
            }));
        }
        // The gap is there only between an icon and a text; either one alone is centred without
        // it.
        if (t.icon && !t.text.empty()) parts.push_back(SizedBox::make({.height = 6}));
        if (!t.text.empty())
            parts.push_back(Text::make({.text = t.text, .style = style, .softWrap = false, .maxLines = 1}));
        return Column::make({
            .mainAxisAlignment = MainAxisAlignment::center,
            .mainAxisSize = MainAxisSize::min,
            .children = parts,
        });
    }

    TabController* controller() const { return link_.get().get(); }

    ControllerLink link_;
    TargetGroup group_;
    std::shared_ptr<ScrollController> scroll_ = ScrollController::make();
    // Lets revealSelected() find the strip's render object from outside build().
    std::shared_ptr<GlobalKeyBase> stripKey_ = makeGlobalKey<>("tab strip");
    // Keeps a mismatch between controller and tabs from being logged on each rebuild.
    bool warnedLength_ = false;
};

WidgetPtr TabBarState::build(BuildContext& context) {
    const auto& a = widget().args;
    const int n = int(a.tabs.size());
    if (n == 0) return SizedBox::shrink();
    if (!controller()) {
        base::log("TabBar", "no TabController: give one or put a DefaultTabController above the bar");
        return SizedBox::shrink();
    }
    if (controller()->length() != n && !warnedLength_) {
        warnedLength_ = true;
        base::log("TabBar", "the controller has " + std::to_string(controller()->length()) + " tabs, the bar " +
                                std::to_string(n));
    }
    // Must come before the loop below, as tab() takes the focus node of its index from the group.
    group_.resize(n);

    TabBarThemeData look = TabBarTheme::of(context);
    // The bar's own arguments win over the theme; `look` is a local copy, so the theme stays as it
    // was.
    if (a.indicator) look.indicator = *a.indicator;
    if (a.indicatorColor) look.indicatorColor = *a.indicatorColor;
    const Color selected = a.labelColor.value_or(look.labelColor);
    const Color unselected = a.unselectedLabelColor.value_or(look.unselectedLabelColor);
    // Only an icon together with a text asks for the taller bar. One such tab sets the height for
    // the whole bar, and an explicit tabHeight overrides both.
    const bool anyIcon =
        std::any_of(a.tabs.begin(), a.tabs.end(), [](const Tab& t) { return t.icon && t.text.size(); });
    const double height = a.tabHeight.value_or(anyIcon ? look.iconTabHeight : look.textTabHeight);

    WidgetList tabs;
    tabs.reserve(size_t(n));
    for (int i = 0; i < n; ++i) tabs.push_back(tab(i, look, selected, unselected, height));
    WidgetPtr strip = TabStrip::make({
        .key = stripKey_,
        .look = {.indicator = look.indicator,
                 .indicatorColor = look.indicatorColor,
                 .indicatorWeight = look.indicator == TabIndicatorStyle::underline ? look.indicatorWeight : 0,
                 .dividerColor = look.dividerColor,
                 .tabHeight = height,
                 .scrollable = a.isScrollable},
        .position = controller()->animation(),
        .children = std::move(tabs),
    });
    if (a.isScrollable) {
        strip = SingleChildScrollView::make({
            .scrollDirection = Axis::horizontal,
            .controller = scroll_,
            .child = strip,
        });
    }
    if (!look.backgroundColor.isTransparent())
        strip = ColoredBox::make({.color = look.backgroundColor, .child = strip});
    // Arrow keys start from the selected index and use the same enabled() and select() as the
    // tabs, so they also call onTap.
    return group_.arrowKeys(
        Axis::horizontal, controller()->index(), [this](int i) { return enabled(i); }, [this](int i) { select(i); },
        strip);
}

// TabBarView

class TabBarViewState final : public State<TabBarView> {
public:
    void didChangeDependencies() override { attach(); }
    void didUpdateWidget(const Widget&) override { attach(); }
    void dispose() override {
        link_.stop();
        // Null when no controller was ever found, since attach() creates the pages only with one.
        if (pages_) pages_->removeListener(pageListener_);
    }

    WidgetPtr build(BuildContext&) override {
        if (!controller()) return SizedBox::shrink();
        WidgetList pages;
        pages.reserve(widget().args.children.size());
        // Each page keeps its element and state while other tabs show.
        for (const WidgetPtr& child : widget().args.children) pages.push_back(KeepAlive::make({.child = child}));
        return NotificationListener<ScrollEndNotification>::make({
            .onNotification =
                [this](const ScrollEndNotification&) {
                    settle();
                    return false;
                },
            .child = PageView::make({.controller = pages_, .children = std::move(pages)}),
        });
    }

private:
    void attach() {
        // Goes on only when a controller was newly linked; an unchanged one needs no work.
        if (!link_.follow(context(), widget().args.controller, [this] { followController(); }) || !link_.get()) return;
        TabController* controller = link_.get().get();
        if (!pages_) {
            // The page controller is made once and kept, starting at the selected tab. A later tab
            // controller makes it jump to that controller's index instead.
            pages_ = PageController::make({.initialPage = controller->index()});
            pageListener_ = pages_->addListener([this] { followSwipe(); });
        } else if (pages_->hasClients()) {
            pages_->jumpToPage(controller->index());
        }
    }

    // A change made by the bar (or by code) turns the pages; one made by a swipe is already there.
    void followController() {
        if (!pages_->hasClients()) return;
        const int index = controller()->index();
        // The pages already show the selected tab, as after a swipe has settled; the tolerance
        // absorbs rounding in page().
        if (std::abs(pages_->page() - index) < 1e-6) return;
        if (controller()->indexIsChanging()) {
            // Set before the animation starts, so the page moves it causes are not taken for a
            // swipe; the completion callback clears it.
            driving_ = true;
            pages_->animateToPage(index, duration(), Curves::ease, [this] { driving_ = false; });
        } else if (!swiping_) {
            // Covers setIndex() called from code, which has no animation to go along with.
            pages_->jumpToPage(index);
        }
    }

    // A swipe moves the bar's indicator with the pages.
    void followSwipe() {
        if (driving_ || !controller() || controller()->indexIsChanging() || !pages_->hasClients()) return;
        swiping_ = true;
        // The offset counts from the selected index, which stays put during the swipe: page 1.3
        // with index 1 gives 0.3, and the indicator slides by as much.
        controller()->setOffset(pages_->page() - controller()->index());
        swiping_ = false;
    }

    // When the pages come to rest the page shown is the selected tab.
    void settle() {
        if (driving_ || !controller() || !pages_->hasClients() || controller()->indexIsChanging()) return;
        // The nearest page wins: 1.98 selects tab 2.
        const int page = int(std::lround(pages_->page()));
        // setIndex() notifies at once and so runs followController() inside this call; the flag
        // keeps that from jumping the pages.
        swiping_ = true;
        if (page != controller()->index()) {
            controller()->setIndex(page);
        } else {
            // The swipe came back to the tab it began on, so only the leftover offset is cleared
            // and listeners hear nothing.
            controller()->setOffset(0);
        }
        swiping_ = false;
    }

    // The controller's own duration, so that by default the pages turn in the same time as the
    // indicator slides.
    Duration duration() const { return controller()->animationDuration(); }

    TabController* controller() const { return link_.get().get(); }

    ControllerLink link_;
    std::shared_ptr<PageController> pages_;
    base::ListenerId pageListener_ = 0;
    bool driving_ = false;
    bool swiping_ = false;
};

} // namespace

TabBar::~TabBar() = default;

std::unique_ptr<State<>> TabBar::createState() const { return std::make_unique<TabBarState>(); }

TabBarView::~TabBarView() = default;

std::unique_ptr<State<>> TabBarView::createState() const { return std::make_unique<TabBarViewState>(); }

} // namespace toolkit
