#pragma once

// The watch's page route. `WearPageRoute` shows a page with its named transition ("slide-left"
// when it has none) and, unless it is the first page or dismissal is off, lets the user swipe it
// away to the right: while the finger drags, the page follows it in a straight line; a release
// that dismisses goes back through the navigation (so the newest page context goes too), one that
// keeps the page animates it back to rest. `WearSwipeDismiss` is the swipe itself: a horizontal
// drag that starts within the left fifth of its element, reported as the fraction of its own width
// dragged rightwards, and on release whether it dismissed (a fling rightwards faster than one
// width a second, or, without a fling either way, a release beyond half the width). It lets taps
// and drags elsewhere through to what lies below. The watch screen's swipe-out uses it too.
//
// UI thread only.

#include "toolkit/overlay/navigator.h"
#include "toolkit/widgets/global_key.h"
#include "toolkit/widgets/widget_of.h"

#include <functional>
#include <optional>
#include <string>

namespace talvoapps {

struct WearSwipeDismissArgs {
    toolkit::WidgetPtr child;
    std::function<void()> onStart;
    /// 0 at rest, 1 fully swiped away.
    std::function<void(double progress)> onProgress;
    std::function<void(bool dismissed)> onEnd;
};

class WearSwipeDismiss final : public toolkit::StatefulWidgetOf<WearSwipeDismiss, WearSwipeDismissArgs> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    ~WearSwipeDismiss() override;
    std::unique_ptr<toolkit::State<>> createState() const override;
    std::string debugName() const override { return "WearSwipeDismiss"; }

    /// The share of the width, from the left edge, in which a swipe may start.
    static constexpr double kEdgeBand = 0.2;
};

struct WearPageRouteArgs {
    std::function<toolkit::WidgetPtr(toolkit::BuildContext&)> builder;
    /// A name `PageTransitions::resolve` gave, or none.
    std::optional<std::string> transition;
    toolkit::Duration transitionDuration = std::chrono::milliseconds(300);
    toolkit::RouteSettings settings;
    bool swipeDismiss = true;
};

class WearPageRoute final : public toolkit::ModalRoute {
public:
    using Args = WearPageRouteArgs;
    explicit WearPageRoute(Args args);
    ~WearPageRoute() override;
    static std::shared_ptr<WearPageRoute> make(Args args) { return std::make_shared<WearPageRoute>(std::move(args)); }

    toolkit::Duration transitionDuration() const override { return args.transitionDuration; }
    toolkit::WidgetPtr buildPage(toolkit::BuildContext& context) override;
    toolkit::WidgetPtr buildTransitions(toolkit::BuildContext& context, const toolkit::AnimationPtr<double>& animation,
                                        const toolkit::WidgetPtr& child) override;
    /// Whether a swipe of this page is being dragged (the page then follows the finger).
    bool gestureInProgress() const { return gesture_; }

    const Args args;

private:
    void startGesture();
    void swipeTo(double progress);
    void endGesture(bool dismissed);
    void stopGesture();

    bool gesture_ = false;
    base::ListenerId settleListener_ = 0;
    std::shared_ptr<toolkit::GlobalKeyBase> pageKey_ = toolkit::makeGlobalKey<>("watch page");
};

} // namespace talvoapps
