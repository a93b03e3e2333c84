#pragma once

// Routes a pointer's later events to the recognizers tracking it, and every event to global
// routes. A route is identified by its owner, so one owner has at most one route per pointer.

#include "toolkit/foundation/matrix4.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace toolkit {

struct PointerEvent;

using PointerRoute = std::function<void(const PointerEvent&)>;

class PointerRouter {
public:
    /// Routes events of `pointer` to `route`, mapped through `transform` (root → receiver).
    void addRoute(int pointer, const void* owner, PointerRoute route, std::optional<Matrix4> transform = std::nullopt);
    void removeRoute(int pointer, const void* owner);
    /// Routes every event to `route`, after the per-pointer routes.
    void addGlobalRoute(const void* owner, PointerRoute route, std::optional<Matrix4> transform = std::nullopt);
    void removeGlobalRoute(const void* owner);
    /// Removes every route of `owner`.
    void forget(const void* owner);

    /// Calls the routes of the event's pointer, then the global ones. Routes added or removed by
    /// a route take effect for the next event (a removed route is not called again).
    void route(const PointerEvent& event);
    bool hasRoutes(int pointer) const;

private:
    struct Route {
        const void* owner;
        std::shared_ptr<PointerRoute> fn;
        std::optional<Matrix4> transform;
    };
    static void upsert(std::vector<Route>& routes, Route route);

    std::map<int, std::vector<Route>> routes_;
    std::vector<Route> global_;
};

} // namespace toolkit
