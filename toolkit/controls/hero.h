#pragma once

// Hero: a widget marked with a tag that flies from one route to the next. When a route is pushed
// or popped and both the route leaving and the route arriving hold a hero of the same tag, the
// `HeroController` (a navigator observer: give it to the Navigator's `observers`) measures both,
// hides them, and draws the arriving hero's child in the navigator's overlay along the route's
// transition, its box tweened from the source rect to the target rect; when the transition ends
// the flight lands exactly on the target and the heroes show again.

#include "toolkit/foundation/geometry.h"
#include "toolkit/overlay/navigator.h"
#include "toolkit/widgets/widget_of.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace toolkit {

enum class HeroFlightDirection { push, pop };

struct HeroArgs {
    KeyPtr key;
    std::string tag;
    WidgetPtr child;
    /// What is drawn in flight; the arriving hero's child when null.
    std::function<WidgetPtr(BuildContext& flightContext, HeroFlightDirection direction, const WidgetPtr& fromChild,
                            const WidgetPtr& toChild)>
        flightShuttleBuilder;
};

class Hero final : public StatefulWidgetOf<Hero, HeroArgs> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    ~Hero() override;
    std::unique_ptr<State<>> createState() const override;
};

class HeroFlight;

class HeroController final : public NavigatorObserver {
public:
    HeroController();
    ~HeroController() override;
    void didPush(Route& route, Route* previousRoute) override;
    void didPop(Route& route, Route* previousRoute) override;
    /// Where the flight of `tag` is drawn now (global logical pixels); none while it does not fly.
    std::optional<Rect> flightRect(const std::string& tag) const;

private:
    void start(Route& route, Route* previousRoute, HeroFlightDirection direction);
    std::vector<std::shared_ptr<HeroFlight>> flights_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace toolkit
