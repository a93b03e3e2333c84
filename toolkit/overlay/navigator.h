#pragma once

// Navigator: a history of routes shown in an Overlay. A route adds overlay entries when it is
// pushed and takes them away when it has finished leaving. Transition routes run an
// AnimationController (separate forward and reverse durations) that their transitions read;
// modal routes add a barrier below their content that swallows pointers and, when dismissible,
// pops the route on a tap; their content sits in its own focus scope, which takes the focus,
// and answers the dismiss intent (Escape) by closing the route. PageRoute is the full-window modal route with a
// transition builder.
//
// Results come back through callbacks, not futures: `push(route, onPopped)` calls `onPopped`
// with the value given to `pop` (an empty std::any when there was none) at the moment the route
// is popped, before its exit transition ends. `pushFor<T>` types it as std::optional<T>.

#include "toolkit/animation/animation_controller.h"
#include "toolkit/animation/ticker_provider.h"
#include "toolkit/foundation/color.h"
#include "toolkit/overlay/overlay.h"
#include "toolkit/widgets/global_key.h"
#include "toolkit/widgets/widget_of.h"

#include <any>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace toolkit {

class NavigatorState;
class FocusScopeNode;

struct RouteSettings {
    std::string name;
    std::any arguments;
};

class Route : public std::enable_shared_from_this<Route> {
public:
    explicit Route(RouteSettings settings = {}) : settings_(std::move(settings)) {}
    Route(const Route&) = delete;
    Route& operator=(const Route&) = delete;
    virtual ~Route();

    const RouteSettings& settings() const { return settings_; }
    NavigatorState* navigator() const { return navigator_; }
    const std::vector<OverlayEntryPtr>& overlayEntries() const { return entries_; }
    /// The topmost route of its navigator.
    bool isCurrent() const;
    /// The bottom route of its navigator.
    bool isFirst() const;
    /// In its navigator's history (false once popped, even while its exit transition runs).
    bool isActive() const;
    /// 0 → 1 as the route enters, 1 → 0 as it leaves; null for routes without a transition.
    virtual AnimationPtr<double> animation() const { return nullptr; }
    /// Closes this route from code with `result`: pops it when current, removes it otherwise.
    void close(std::any result = {});

protected:
    friend class NavigatorState;
    /// The entries that show this route, made once when it is installed.
    virtual std::vector<OverlayEntryPtr> createOverlayEntries() = 0;
    /// Called after the entries went into the overlay; `animate` is false for initial routes.
    virtual void didPush(bool animate) {}
    /// Starts leaving; call finishLeaving() when done (at once by default).
    virtual void didPop() { finishLeaving(); }
    /// Releases resources after the entries left the overlay.
    virtual void dispose() {}
    /// Takes the entries out of the overlay and lets the navigator forget this route.
    void finishLeaving();

private:
    RouteSettings settings_;
    NavigatorState* navigator_ = nullptr;
    std::vector<OverlayEntryPtr> entries_;
    std::function<void(const std::any&)> onPopped_;
    bool leaving_ = false;
};

using RoutePtr = std::shared_ptr<Route>;

/// A route that animates in and out on a controller owned by the route.
class TransitionRoute : public Route {
public:
    using Route::Route;
    ~TransitionRoute() override;
    AnimationPtr<double> animation() const override { return controller_; }
    std::shared_ptr<AnimationController> controller() const { return controller_; }
    virtual Duration transitionDuration() const { return std::chrono::milliseconds(300); }
    virtual Duration reverseTransitionDuration() const { return transitionDuration(); }
    /// An opaque route hides the routes below once it has fully entered.
    virtual bool opaque() const { return true; }

protected:
    void didPush(bool animate) override;
    void didPop() override;
    void dispose() override;
    /// Called when the entrance transition has finished.
    virtual void didEnter();

private:
    std::shared_ptr<AnimationController> controller_;
    base::ListenerId statusListener_ = 0;
    bool disposed_ = false;
};

/// Transition arguments: (context, the route's animation, the page) → the page in transition.
using RouteTransitionsBuilder =
    std::function<WidgetPtr(BuildContext&, const AnimationPtr<double>&, const WidgetPtr& child)>;

/// A transition route that blocks what is below it with a barrier.
class ModalRoute : public TransitionRoute {
public:
    using TransitionRoute::TransitionRoute;
    ~ModalRoute() override;
    virtual bool barrierDismissible() const { return false; }
    /// Escape (the dismiss intent) closes the route while its content has the focus.
    virtual bool dismissibleByEscape() const { return barrierDismissible(); }
    /// Painted over the routes below, faded in with the route (none when absent).
    virtual std::optional<Color> barrierColor() const { return std::nullopt; }
    /// The route's content.
    virtual WidgetPtr buildPage(BuildContext& context) = 0;
    /// The content in transition (as is by default).
    virtual WidgetPtr buildTransitions(BuildContext& context, const AnimationPtr<double>& animation,
                                       const WidgetPtr& child);
    /// Rebuilds the content (the route's own state changed).
    void changedInternalState();
    /// The focus scope around the content (null until it is built).
    FocusScopeNode* focusScope() const { return focusScope_; }
    /// The modal route whose content holds `context` (null outside one); no dependency.
    static ModalRoute* of(BuildContext& context);

protected:
    std::vector<OverlayEntryPtr> createOverlayEntries() override;
    void didPush(bool animate) override;
    void didEnter() override;
    void didPop() override;

private:
    friend class RouteFocusScopeState;
    FocusScopeNode* focusScope_ = nullptr; // owned by the FocusScope widget around the content
};

struct PageRouteArgs {
    RouteSettings settings;
    std::function<WidgetPtr(BuildContext&)> builder;
    RouteTransitionsBuilder transitionsBuilder; ///< a fade when absent
    Duration transitionDuration = std::chrono::milliseconds(300);
    Duration reverseTransitionDuration = std::chrono::milliseconds(300);
    bool opaque = true;
};

class PageRoute : public ModalRoute {
public:
    using Args = PageRouteArgs;
    explicit PageRoute(Args a) : ModalRoute(a.settings), args(std::move(a)) {}
    static std::shared_ptr<PageRoute> make(Args a) { return std::make_shared<PageRoute>(std::move(a)); }
    Duration transitionDuration() const override { return args.transitionDuration; }
    Duration reverseTransitionDuration() const override { return args.reverseTransitionDuration; }
    bool opaque() const override { return args.opaque; }
    WidgetPtr buildPage(BuildContext& context) override;
    WidgetPtr buildTransitions(BuildContext& context, const AnimationPtr<double>& animation,
                               const WidgetPtr& child) override;
    const Args args;
};

/// Told of each route pushed onto or popped off a navigator, just after the route started its
/// transition (shared-element flights start here).
class NavigatorObserver {
public:
    virtual ~NavigatorObserver();
    virtual void didPush(Route& route, Route* previousRoute) {}
    virtual void didPop(Route& route, Route* previousRoute) {}
};

struct NavigatorArgs {
    KeyPtr key;
    std::vector<std::shared_ptr<NavigatorObserver>> observers;
    /// Makes the route for a name (initial routes and pushNamed); null when the name is unknown.
    std::function<RoutePtr(const RouteSettings&)> onGenerateRoute;
    std::string initialRoute = "/";
    /// Without onGenerateRoute, the initial route is a page showing `home`.
    WidgetPtr home;
};

class Navigator final : public StatefulWidgetOf<Navigator, NavigatorArgs, NavigatorState> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    /// The nearest navigator above `context` (null when there is none).
    static NavigatorState* of(BuildContext& context);
};

class NavigatorState final : public TickerProviderStateMixin<Navigator> {
public:
    ~NavigatorState() override;
    void initState() override;
    void dispose() override;
    WidgetPtr build(BuildContext& context) override;

    void push(RoutePtr route, std::function<void(const std::any&)> onPopped = {});
    template <typename T>
    void pushFor(RoutePtr route, std::function<void(std::optional<T>)> onResult) {
        push(std::move(route), [onResult = std::move(onResult)](const std::any& result) {
            if (!onResult) return;
            const T* value = std::any_cast<T>(&result);
            onResult(value ? std::optional<T>(*value) : std::nullopt);
        });
    }
    /// Pushes the route onGenerateRoute makes for `name`; false when it makes none.
    bool pushNamed(const std::string& name, std::any arguments = {},
                   std::function<void(const std::any&)> onPopped = {});
    /// Pops the current route with `result`; false when it is the only one.
    bool pop(std::any result = {});
    bool canPop() const { return history_.size() > 1; }
    /// Pops routes until `predicate` holds for the current one (or only one is left).
    void popUntil(const std::function<bool(const Route&)>& predicate);
    /// Pushes `route` and removes the current one (giving it `result`) once `route` has entered.
    void pushReplacement(RoutePtr route, std::any result = {}, std::function<void(const std::any&)> onPopped = {});
    /// Removes a route that is not current at once, giving it `result`.
    void removeRoute(Route& route, std::any result = {});
    const std::vector<RoutePtr>& history() const { return history_; }
    OverlayState* overlay() const { return overlayKey_->currentState(); }

private:
    friend class Route;
    friend class TransitionRoute;
    void install(const RoutePtr& route, std::function<void(const std::any&)> onPopped);
    void finishedLeaving(Route& route);
    void routeEntered(Route& route);
    void takeOut(Route& route, const std::any& result);

    std::vector<RoutePtr> history_;
    std::vector<RoutePtr> leaving_;                     // popped, exit transition running
    std::vector<std::pair<Route*, RoutePtr>> replaced_; // (replacement, route to drop when it entered)
    std::shared_ptr<GlobalKey<OverlayState>> overlayKey_ = makeGlobalKey<OverlayState>("navigator overlay");
    std::vector<OverlayEntryPtr> initialEntries_;
};

} // namespace toolkit
