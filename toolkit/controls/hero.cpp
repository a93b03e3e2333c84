/*
 * Flies heroes between two routes. Mounted heroes enter themselves in a shared list, and after a
 * push or pop the controller pairs those on the leaving route with those on the arriving one by
 * tag. Pairing waits for a post-frame callback, because the rects exist only after layout. Each
 * pair becomes a HeroFlight whose overlay entry follows the route's animation until the landing
 * status ends it. The controller owns the flights, while callbacks hold them weakly; end() takes
 * the entry away and shows the heroes again.
 */
#include "toolkit/controls/hero.h"

#include "toolkit/animation/animation.h"
#include "toolkit/animation/curves.h"
#include "toolkit/animation/scheduler.h"
#include "toolkit/overlay/overlay.h"
#include "toolkit/widgets/builders.h"
#include "toolkit/widgets/effects.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/visibility.h"

#include <algorithm>

namespace toolkit {

namespace {

class HeroState;

/// The heroes mounted now (loop thread only): a flight looks its two ends up here.
std::vector<HeroState*>& liveHeroes() {
    static std::vector<HeroState*> heroes;
    return heroes;
}

// Compares addresses only and does not look into `hero`, so it can be asked about one that has
// already been disposed.
bool isLive(const HeroState* hero) {
    const auto& heroes = liveHeroes();
    return hero && std::find(heroes.begin(), heroes.end(), hero) != heroes.end();
}

class HeroState final : public State<Hero> {
public:
    void initState() override { liveHeroes().push_back(this); }
    // Cached so that the controller can match heroes to routes later without a lookup in the tree.
    void didChangeDependencies() override { route_ = ModalRoute::of(context()); }
    void dispose() override { std::erase(liveHeroes(), this); }

    // The tree keeps one shape whether hidden or not, so the child keeps its state.
    WidgetPtr build(BuildContext&) override {
        return IgnorePointer::make({
            .ignoring = hidden_,
            .child = Opacity::make({.opacity = hidden_ ? 0.0 : 1.0, .child = widget().args.child}),
        });
    }

    void setHidden(bool hidden) {
        if (hidden != hidden_) setState([&] { hidden_ = hidden; });
    }

    Rect rect() { return globalRectOf(context()); }
    const Route* route() const { return route_; }

private:
    Route* route_ = nullptr;
    bool hidden_ = false;
};

// With two heroes of one tag on a route, the one mounted first is found, since initState appends
// to the list.
HeroState* heroOn(const Route* route, const std::string& tag) {
    for (HeroState* hero : liveHeroes()) {
        if (hero->route() == route && hero->widget().args.tag == tag) return hero;
    }
    return nullptr;
}

} // namespace

/// One hero in the air: its two ends, the route transition it follows and the overlay entry that
/// draws it.
class HeroFlight {
public:
    std::string tag;
    HeroFlightDirection direction = HeroFlightDirection::push;
    Rect from;
    Rect to;
    AnimationPtr<double> animation;
    OverlayEntryPtr entry;
    HeroState* fromHero = nullptr;
    HeroState* toHero = nullptr;
    base::ListenerId statusListener = 0;
    bool ended = false;

    /// 0 at the source, 1 at the target.
    double progress() const {
        // On a pop the route's animation runs from 1 down to 0, so it is turned round: a value of
        // 0.25 means 0.75 of the way from source to target. The clamp comes first, to keep the
        // curve's input within 0 to 1.
        const double v = std::clamp(animation->value(), 0.0, 1.0);
        return Curves::fastOutSlowIn.transform(direction == HeroFlightDirection::push ? v : 1 - v);
    }
    Rect rect() const { return Rect::lerp(from, to, progress()); }

    void end() {
        // A flight can be ended by landing, by a newer flight of its tag, by the sweep for idle
        // animations or by the controller's destructor; the flag makes a second call do nothing.
        if (ended) return;
        ended = true;
        animation->removeStatusListener(statusListener);
        entry->remove();
        for (HeroState* hero : {fromHero, toHero}) {
            // Either hero may have been disposed during the flight, as when its route is removed,
            // so the raw pointer is checked against the live list before use.
            if (isLive(hero)) hero->setHidden(false);
        }
    }
};

Hero::~Hero() = default;

std::unique_ptr<State<>> Hero::createState() const { return std::make_unique<HeroState>(); }

HeroController::HeroController() = default;

HeroController::~HeroController() {
    // Without this, the overlay entries would stay and the heroes would remain hidden after the
    // controller is gone.
    for (auto& flight : flights_) flight->end();
}

void HeroController::didPush(Route& route, Route* previousRoute) {
    start(route, previousRoute, HeroFlightDirection::push);
}

void HeroController::didPop(Route& route, Route* previousRoute) {
    start(route, previousRoute, HeroFlightDirection::pop);
}

std::optional<Rect> HeroController::flightRect(const std::string& tag) const {
    for (const auto& flight : flights_) {
        // An ended flight can still be in the list until the next sweep, so it is passed over
        // here.
        if (flight->tag == tag && !flight->ended) return flight->rect();
    }
    return std::nullopt;
}

void HeroController::start(Route& route, Route* previousRoute, HeroFlightDirection direction) {
    SchedulerBinding* scheduler = SchedulerBinding::instance();
    AnimationPtr<double> animation = route.animation();
    // The first route has no previous one and so nothing to fly from; a route without an animation
    // gives the flight nothing to follow.
    if (!previousRoute || !scheduler || !animation) return;
    // Both ends are measured once the frame that builds and lays out the arriving route is done.
    std::weak_ptr<Route> weakRoute = route.shared_from_this();
    // The routes are held weakly, so waiting for the frame does not keep a dropped route alive.
    std::weak_ptr<Route> weakPrevious = previousRoute->shared_from_this();
    // Expires together with the controller. The callbacks below capture `this` and test it before
    // they touch flights_.
    std::weak_ptr<bool> alive = alive_;
    scheduler->addPostFrameCallback(std::function<void()>([this, alive, weakRoute, weakPrevious, direction, animation] {
        auto route = weakRoute.lock();
        auto previous = weakPrevious.lock();
        if (alive.expired() || !route || !previous || !route->navigator() || !route->navigator()->overlay()) return;
        // On a push the previous route is the one leaving; on a pop it is the popped route itself.
        const Route* leaving = direction == HeroFlightDirection::push ? previous.get() : route.get();
        const Route* arriving = direction == HeroFlightDirection::push ? route.get() : previous.get();
        std::vector<HeroState*> sources;
        for (HeroState* hero : liveHeroes()) {
            if (hero->route() == leaving) sources.push_back(hero);
        }
        for (HeroState* source : sources) {
            const std::string& tag = source->widget().args.tag;
            HeroState* target = heroOn(arriving, tag);
            if (!target) continue;
            // A flight of the same tag still in the air gives way to the new one.
            for (auto& old : flights_) {
                if (old->tag == tag) old->end();
            }
            // The old flight is ended and dropped before the new one hides its heroes; in the
            // other order, its end() would show them again in mid-flight.
            std::erase_if(flights_, [](const auto& f) { return f->ended; });
            auto flight = std::make_shared<HeroFlight>();
            flight->tag = tag;
            flight->direction = direction;
            flight->from = source->rect();
            flight->to = target->rect();
            // A hero without area cannot be tweened. Nothing has been hidden yet at this point, so
            // both ends simply stay visible.
            if (flight->from.isEmpty() || flight->to.isEmpty()) continue;
            flight->animation = animation;
            flight->fromHero = source;
            flight->toHero = target;
            // Copied out of the widgets now, so the entry can go on drawing after either hero has
            // left the tree.
            const WidgetPtr fromChild = source->widget().args.child;
            const WidgetPtr toChild = target->widget().args.child;
            const auto shuttleBuilder = target->widget().args.flightShuttleBuilder;
            // The flight owns the entry and the entry owns its builder, so a strong pointer in the
            // builder would form a cycle that is never freed.
            std::weak_ptr<HeroFlight> weakFlight = flight;
            flight->entry = std::make_shared<OverlayEntry>([weakFlight, fromChild, toChild, shuttleBuilder,
                                                            direction](BuildContext& context) -> WidgetPtr {
                auto f = weakFlight.lock();
                if (!f) return nullptr;
                // The shuttle is built outside the AnimatedBuilder and handed in as its child, so
                // a tick makes only a new Stack and Positioned around it.
                WidgetPtr shuttle = shuttleBuilder ? shuttleBuilder(context, direction, fromChild, toChild) : toChild;
                return IgnorePointer::make({
                    .child = AnimatedBuilder::make({
                        .animation = f->animation.get(),
                        .builder = [weakFlight](BuildContext& context, const WidgetPtr& child) -> WidgetPtr {
                            auto f = weakFlight.lock();
                            // Both ends are measured on screen; the flight is drawn in the overlay.
                            const OverlayState* overlay = Overlay::of(context);
                            const Rect onScreen = f ? f->rect() : Rect::zero();
                            const Rect r = overlay ? overlay->globalToLocal(onScreen) : onScreen;
                            return Stack::make({
                                .children = {Positioned::make({.left = r.left,
                                                               .top = r.top,
                                                               .width = r.width(),
                                                               .height = r.height(),
                                                               .child = child})},
                            });
                        },
                        .child = shuttle,
                    }),
                });
            });
            // A push lands when the animation completes at 1, a pop when it is dismissed at 0;
            // other statuses leave the flight in the air.
            const AnimationStatus landing =
                direction == HeroFlightDirection::push ? AnimationStatus::completed : AnimationStatus::dismissed;
            flight->statusListener =
                animation->addStatusListener([this, alive, weakFlight, landing](AnimationStatus s) {
                    auto f = weakFlight.lock();
                    if (alive.expired() || !f || s != landing) return;
                    // The locked `f` keeps the flight alive through end() and the erase that
                    // follows, which drops the controller's pointer.
                    f->end();
                    std::erase_if(flights_, [](const auto& other) { return other->ended; });
                });
            source->setHidden(true);
            target->setHidden(true);
            route->navigator()->overlay()->insert(flight->entry);
            flights_.push_back(flight);
        }
        // A transition with nothing left to run (no duration) lands at once.
        for (auto& f : flights_) {
            // No landing status will come for an animation that is not running, so waiting for the
            // listener would leave the heroes hidden.
            if (!f->animation->isAnimating()) f->end();
        }
        std::erase_if(flights_, [](const auto& f) { return f->ended; });
    }));
    // The callback runs only after a frame, so one is requested in case nothing else has done so.
    scheduler->scheduleFrame();
}

} // namespace toolkit
