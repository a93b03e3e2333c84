/*
 * Keeps a stack of routes, shows each one through overlay entries and takes it down once its exit
 * is over. A push links the route to the navigator, creates and inserts its entries, then calls
 * didPush, which starts the entrance. A pop first moves the route from history_ to leaving_ and
 * then calls didPop, which runs the controller backwards until finishLeaving removes the entries.
 * Barriers, pages and status listeners read isActive, which turns false at that move, so the move
 * has to come before didPop. A replaced route stays shown until its successor reports
 * routeEntered.
 */
#include "toolkit/overlay/navigator.h"

#include "toolkit/animation/scheduler.h"
#include "toolkit/animation/transitions.h"
#include "toolkit/focus/focus_widgets.h"
#include "toolkit/focus/shortcuts.h"
#include "toolkit/widgets/builders.h"
#include "toolkit/widgets/effects.h"
#include "toolkit/widgets/gesture_detector.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/visibility.h"

#include <algorithm>

namespace toolkit {

// Route

Route::~Route() = default;

bool Route::isCurrent() const {
    return navigator_ && !navigator_->history_.empty() && navigator_->history_.back().get() == this;
}

bool Route::isFirst() const {
    return navigator_ && !navigator_->history_.empty() && navigator_->history_.front().get() == this;
}

// Membership in history_ decides, not navigator_: a route that is still animating out keeps its
// navigator but is no longer active.
bool Route::isActive() const {
    if (!navigator_) return false;
    const auto& h = navigator_->history_;
    return std::any_of(h.begin(), h.end(), [&](const RoutePtr& r) { return r.get() == this; });
}

// The current route leaves through pop, with its exit transition. One covered by others, or one
// the navigator cannot pop, goes through removeRoute and vanishes at once. Closing a route that is
// already leaving does nothing, so its result callback cannot run twice.
void Route::close(std::any result) {
    if (!navigator_ || !isActive()) return;
    if (isCurrent() && navigator_->canPop()) {
        navigator_->pop(std::move(result));
    } else {
        navigator_->removeRoute(*this, std::move(result));
    }
}

void Route::finishLeaving() {
    for (auto& entry : entries_) entry->remove();
    if (navigator_) navigator_->finishedLeaving(*this);
}

// TransitionRoute

TransitionRoute::~TransitionRoute() = default;

// The controller is created here rather than in the constructor because it needs the navigator,
// which is set just before the push.
void TransitionRoute::didPush(bool animate) {
    controller_ = std::make_shared<AnimationController>(transitionDuration(), navigator());
    controller_->reverseDuration = reverseTransitionDuration();
    statusListener_ = controller_->addStatusListener([this](AnimationStatus status) {
        if (status == AnimationStatus::completed) didEnter();
        // A dismissed status ends the route only after it has left history_; while the route is
        // still active the status is ignored.
        if (status == AnimationStatus::dismissed && !isActive()) finishLeaving();
    });
    if (animate && transitionDuration().count() > 0) {
        controller_->forward();
    } else {
        // didEnter is called explicitly here. Should setValue also report completed, the second
        // call finds nothing more to finish in routeEntered.
        controller_->setValue(1);
        didEnter();
    }
}

void TransitionRoute::didEnter() {
    if (navigator()) navigator()->routeEntered(*this);
}

// With no controller, one already at its start, or no reverse duration, there is no run backwards
// whose end could report dismissed, so the route finishes right here.
void TransitionRoute::didPop() {
    if (!controller_ || controller_->isDismissed() || reverseTransitionDuration().count() <= 0) {
        finishLeaving();
        return;
    }
    controller_->reverse();
}

void TransitionRoute::dispose() {
    // A navigator going away and a deferred release may both get here.
    if (!controller_ || disposed_) return;
    disposed_ = true;
    // The listener captures this, so it is detached before the controller goes.
    controller_->removeStatusListener(statusListener_);
    controller_->dispose();
}

// ModalRoute

/// Tells its route which focus scope node is around the content while it is mounted.
class RouteFocusScope final : public StatefulWidget {
public:
    // The route is held weakly: a widget left in the tree must not keep a finished route alive.
    RouteFocusScope(std::weak_ptr<Route> route, WidgetPtr child)
        : StatefulWidget(nullptr), route(std::move(route)), child(std::move(child)) {}
    std::unique_ptr<State<>> createState() const override;
    std::weak_ptr<Route> route;
    WidgetPtr child;
};

class RouteFocusScopeState final : public State<RouteFocusScope> {
public:
    // Runs on first mount and again when the surrounding scope changes, so the route's focusScope_
    // follows the node that is really around its content.
    void didChangeDependencies() override {
        node_ = &FocusScope::of(context());
        if (auto route = std::static_pointer_cast<ModalRoute>(widget().route.lock())) route->focusScope_ = node_;
    }
    void dispose() override {
        auto route = std::static_pointer_cast<ModalRoute>(widget().route.lock());
        // Clears the pointer only if it is still this state's node; another scope state may have
        // stored its own meanwhile.
        if (route && route->focusScope_ == node_) route->focusScope_ = nullptr;
    }
    WidgetPtr build(BuildContext&) override { return widget().child; }
    // The lock ends with this statement, so the result is a borrowed pointer, good only while the
    // navigator or another owner holds the route.
    ModalRoute* route() const { return static_cast<ModalRoute*>(widget().route.lock().get()); }

private:
    FocusScopeNode* node_ = nullptr;
};

std::unique_ptr<State<>> RouteFocusScope::createState() const { return std::make_unique<RouteFocusScopeState>(); }

ModalRoute::~ModalRoute() = default;

// Finds the route through the focus scope state wrapped around its page. The context handed to
// buildPage lies above that scope, so a lookup with it misses the route being built; use a context
// from inside the page. Null when there is no such state above.
ModalRoute* ModalRoute::of(BuildContext& context) {
    auto* scope = context.findAncestorStateOfType<RouteFocusScopeState>();
    return scope ? scope->route() : nullptr;
}

WidgetPtr ModalRoute::buildTransitions(BuildContext&, const AnimationPtr<double>&, const WidgetPtr& child) {
    return child;
}

// Index 1 is the page, as createOverlayEntries returns the barrier first. Before installation the
// list is empty, hence the size check.
void ModalRoute::changedInternalState() {
    if (overlayEntries().size() > 1) overlayEntries()[1]->markNeedsBuild();
}

// The route owns its entries and the entries own these builders, so the builders capture the route
// weakly; a strong capture would form a cycle and neither would be freed.
std::vector<OverlayEntryPtr> ModalRoute::createOverlayEntries() {
    std::weak_ptr<Route> weak = weak_from_this();
    auto barrier = std::make_shared<OverlayEntry>([weak](BuildContext&) -> WidgetPtr {
        auto self = std::static_pointer_cast<ModalRoute>(weak.lock());
        if (!self) return SizedBox::shrink();
        std::optional<Color> color = self->barrierColor();
        auto animation = self->animation();
        WidgetPtr paint;
        if (color && animation) {
            paint = AnimatedBuilder::make({
                .animation = animation.get(),
                .builder =
                    [animation, c = *color](BuildContext&, const WidgetPtr&) {
                        // The barrier's own opacity is scaled by the progress: a colour at 0.5
                        // with the animation at 0.4 is painted at 0.2. The captured pointer keeps
                        // the animation alive, since the builder widget gets only a raw one.
                        return ColoredBox::make({.color = c.withOpacity(c.opacity() * animation->value())});
                    },
            });
        }
        // While leaving, the barrier no longer takes pointers either: it would swallow every click
        // meant for what lies below it (or for a route pushed meanwhile) until its exit ends.
        return IgnorePointer::make({
            .ignoring = !self->isActive(),
            .child = GestureDetector::make({
                .onTap =
                    [weak] {
                        // The detector is opaque, so while the route is active a tap on a barrier
                        // that is not dismissible is still kept from the routes below; it just
                        // closes nothing.
                        auto route = std::static_pointer_cast<ModalRoute>(weak.lock());
                        if (route && route->barrierDismissible() && route->isActive()) route->close();
                    },
                .behavior = HitTestBehavior::opaque,
                .child = paint ? paint : SizedBox::expand(),
            }),
        });
    });
    auto page = std::make_shared<OverlayEntry>([weak](BuildContext& context) -> WidgetPtr {
        auto self = std::static_pointer_cast<ModalRoute>(weak.lock());
        if (!self) return SizedBox::shrink();
        auto animation = self->animation();
        WidgetPtr child = Actions::make({
            .actions = {actionFor<DismissIntent>(
                [weak](const DismissIntent&) {
                    if (auto route = std::static_pointer_cast<ModalRoute>(weak.lock())) route->close();
                },
                [weak](const DismissIntent&) {
                    // Decides whether the dismiss action applies: not for a route that is leaving
                    // or that refuses escape.
                    auto route = std::static_pointer_cast<ModalRoute>(weak.lock());
                    return route && route->isActive() && route->dismissibleByEscape();
                })},
            .child =
                FocusScope::make({.debugLabel = "route",
                                  .child = std::make_shared<const RouteFocusScope>(weak, self->buildPage(context))}),
        });
        if (!animation) return child;
        // While leaving, the page no longer takes pointers.
        return AnimatedBuilder::make({
            .animation = animation.get(),
            .builder = [weak](BuildContext& ctx, const WidgetPtr& page) -> WidgetPtr {
                // This runs again on each tick, while the page arrives as the ready-made child, so
                // buildPage is not repeated for every frame of the transition.
                auto route = std::static_pointer_cast<ModalRoute>(weak.lock());
                if (!route) return page;
                return IgnorePointer::make({
                    .ignoring = !route->isActive(),
                    .child = route->buildTransitions(ctx, route->animation(), page),
                });
            },
            .child = child,
        });
    });
    // The order matters twice: the barrier must lie beneath the page, and other methods reach the
    // page as entry 1.
    return {barrier, page};
}

void ModalRoute::didPush(bool animate) {
    TransitionRoute::didPush(animate);
    // The scope is in the tree after the next frame; then it takes the focus.
    std::weak_ptr<Route> weak = weak_from_this();
    if (SchedulerBinding* scheduler = SchedulerBinding::instance()) {
        scheduler->addPostFrameCallback(std::function<void()>([weak] {
            auto route = std::static_pointer_cast<ModalRoute>(weak.lock());
            // By now the route may have been popped or covered. If two routes are pushed within
            // one frame, only the upper one is current here and takes the focus.
            if (route && route->isCurrent() && route->focusScope_) route->focusScope_->requestFocus();
        }));
    }
}

void ModalRoute::didEnter() {
    // The page is marked opaque only once fully in, so what lies below stays visible during the
    // entrance.
    if (opaque() && overlayEntries().size() > 1) overlayEntries()[1]->setOpaque(true);
    TransitionRoute::didEnter();
}

void ModalRoute::didPop() {
    // Undone before the exit starts, so the routes below can show through it.
    if (overlayEntries().size() > 1) overlayEntries()[1]->setOpaque(false);
    // The focus goes back to the route that is current now.
    if (NavigatorState* nav = navigator(); nav && !nav->history().empty()) {
        // The popped route is already out of history_, so the last entry is the one uncovered. It
        // need not be a ModalRoute, hence the checked cast.
        auto* below = dynamic_cast<ModalRoute*>(nav->history().back().get());
        if (below && below->focusScope_) below->focusScope_->requestFocus();
    }
    // Rebuilding lets the IgnorePointer widgets pick up the changed isActive. It comes before the
    // base call, which may remove the entries immediately.
    for (auto& entry : overlayEntries()) entry->markNeedsBuild();
    TransitionRoute::didPop();
}

// PageRoute

WidgetPtr PageRoute::buildPage(BuildContext& context) {
    return args.builder ? args.builder(context) : SizedBox::shrink();
}

WidgetPtr PageRoute::buildTransitions(BuildContext& context, const AnimationPtr<double>& animation,
                                      const WidgetPtr& child) {
    if (args.transitionsBuilder) return args.transitionsBuilder(context, animation, child);
    return FadeTransition::make({.opacity = animation, .child = child});
}

// Navigator

NavigatorObserver::~NavigatorObserver() = default;

NavigatorState* Navigator::of(BuildContext& context) { return context.findAncestorStateOfType<NavigatorState>(); }

NavigatorState::~NavigatorState() = default;

void NavigatorState::initState() {
    const auto& a = widget().args;
    RoutePtr first;
    // A generated route wins; home is the fallback when there is no generator or it returns null.
    // With neither, history_ starts empty.
    if (a.onGenerateRoute) first = a.onGenerateRoute(RouteSettings{.name = a.initialRoute});
    if (!first && a.home) {
        WidgetPtr home = a.home;
        first =
            PageRoute::make({.settings = {.name = a.initialRoute}, .builder = [home](BuildContext&) { return home; }});
    }
    if (!first) return;
    first->navigator_ = this;
    first->entries_ = first->createOverlayEntries();
    history_.push_back(first);
    // The overlay is not built yet, so the first route bypasses install and hands its entries over
    // through build. It appears without a transition, and observers are not told.
    initialEntries_ = first->entries_;
    first->didPush(false);
}

void NavigatorState::dispose() {
    auto all = history_;
    // Replaced routes need no separate pass: takeOut has put them into leaving_ as well. The copy
    // keeps every route alive until the loop is done.
    all.insert(all.end(), leaving_.begin(), leaving_.end());
    for (auto& route : all) {
        route->dispose();
        // A late close or finishLeaving then finds no navigator and does not reach into this
        // state.
        route->navigator_ = nullptr;
    }
    history_.clear();
    leaving_.clear();
    replaced_.clear();
}

WidgetPtr NavigatorState::build(BuildContext&) {
    return Overlay::make({.key = overlayKey_, .initialEntries = initialEntries_});
}

void NavigatorState::install(const RoutePtr& route, std::function<void(const std::any&)> onPopped) {
    const OverlayEntry* below = nullptr;
    // Searches from the top for the highest entry in history_, skipping routes without entries. It
    // must run before the new route is added. With A and B in history_ and C fading out above
    // them, D is placed relative to B, not C.
    for (auto it = history_.rbegin(); it != history_.rend() && !below; ++it) {
        if (!(*it)->entries_.empty()) below = (*it)->entries_.back().get();
    }
    route->navigator_ = this;
    route->onPopped_ = std::move(onPopped);
    route->entries_ = route->createOverlayEntries();
    history_.push_back(route);
    if (OverlayState* o = overlay()) {
        // Leaving routes stay above until they are gone; the new route goes above the history.
        if (below) {
            o->insertAll(route->entries_, below);
        } else {
            for (auto& e : route->entries_) o->insert(e);
        }
    }
    route->didPush(true);
    // The new route is already last, so its predecessor is second from the end. After a
    // replacement that is the route beneath the replaced one, or null.
    Route* previous = history_.size() > 1 ? history_[history_.size() - 2].get() : nullptr;
    for (const auto& observer : widget().args.observers) observer->didPush(*route, previous);
}

// A popped route keeps its navigator_, so pushing the same object again is silently ignored;
// create a new route for each push.
void NavigatorState::push(RoutePtr route, std::function<void(const std::any&)> onPopped) {
    if (!route || route->navigator_) return;
    install(route, std::move(onPopped));
}

// True means that a route was generated and handed to push, not that it has finished entering.
bool NavigatorState::pushNamed(const std::string& name, std::any arguments,
                               std::function<void(const std::any&)> onPopped) {
    const auto& make = widget().args.onGenerateRoute;
    if (!make) return false;
    RoutePtr route = make(RouteSettings{.name = name, .arguments = std::move(arguments)});
    if (!route) return false;
    push(std::move(route), std::move(onPopped));
    return true;
}

void NavigatorState::takeOut(Route& route, const std::any& result) {
    auto it = std::find_if(history_.begin(), history_.end(), [&](const RoutePtr& r) { return r.get() == &route; });
    if (it == history_.end()) return;
    RoutePtr keep = *it;
    history_.erase(it);
    leaving_.push_back(keep);
    // The callback is moved out so that it runs at most once, and it is called last, when both
    // lists already show the route as leaving.
    auto onPopped = std::move(keep->onPopped_);
    keep->onPopped_ = nullptr;
    if (onPopped) onPopped(result);
}

bool NavigatorState::pop(std::any result) {
    if (!canPop()) return false;
    RoutePtr route = history_.back();
    takeOut(*route, result);
    route->didPop();
    for (const auto& observer : widget().args.observers) observer->didPop(*route, history_.back().get());
    return true;
}

// The predicate is tested before each pop, so a matching top route stays. If none matches, popping
// stops where canPop refuses.
void NavigatorState::popUntil(const std::function<bool(const Route&)>& predicate) {
    while (canPop() && !predicate(*history_.back())) pop();
}

// The old route gets its result at once but no didPop, so it plays no exit; it stays in place
// until the new one has entered.
void NavigatorState::pushReplacement(RoutePtr route, std::any result, std::function<void(const std::any&)> onPopped) {
    if (!route || route->navigator_) return;
    if (history_.empty()) {
        push(std::move(route), std::move(onPopped));
        return;
    }
    RoutePtr old = history_.back();
    takeOut(*old, result);
    // Recorded before install, because a route without a transition enters during install and
    // routeEntered must already find the pair.
    replaced_.emplace_back(route.get(), old);
    install(route, std::move(onPopped));
}

void NavigatorState::removeRoute(Route& route, std::any result) {
    // Holds the route through the call, since the caller has passed only a reference.
    RoutePtr keep = route.shared_from_this();
    takeOut(route, result);
    route.finishLeaving();
}

void NavigatorState::routeEntered(Route& route) {
    for (auto it = replaced_.begin(); it != replaced_.end();) {
        if (it->first == &route) {
            // The old route is copied out before its pair is erased, and finishing it changes
            // leaving_, not replaced_, so the iterator stays valid.
            RoutePtr old = it->second;
            it = replaced_.erase(it);
            old->finishLeaving();
        } else {
            ++it;
        }
    }
}

void NavigatorState::finishedLeaving(Route& route) {
    // The route's own leaving_ is a flag, unlike the navigator's list of that name; it lets only
    // the first report through.
    if (route.leaving_) return;
    route.leaving_ = true;
    auto it = std::find_if(leaving_.begin(), leaving_.end(), [&](const RoutePtr& r) { return r.get() == &route; });
    if (it == leaving_.end()) return;
    RoutePtr keep = *it;
    leaving_.erase(it);
    // This may run inside the route's own animation tick: release it after the frame.
    if (SchedulerBinding* scheduler = SchedulerBinding::instance()) {
        scheduler->addPostFrameCallback(std::function<void()>([keep] { keep->dispose(); }));
        // Asks for a frame explicitly, as the callback would otherwise wait, and hold the route,
        // until something else caused one.
        scheduler->scheduleFrame();
    } else {
        keep->dispose();
    }
}

} // namespace toolkit
