/*
 * Delivers each event first to the routes of its pointer and then to the global ones, giving each
 * route a copy mapped through its own transform. Callbacks may add or remove routes while an event
 * is being delivered, so delivery walks a snapshot and checks each entry against the current list
 * before calling it.
 */
#include "toolkit/gestures/pointer_router.h"

#include "toolkit/gestures/pointer_event.h"

#include <algorithm>
#include <memory>

namespace toolkit {

void PointerRouter::upsert(std::vector<Route>& routes, Route route) {
    for (Route& r : routes) {
        if (r.owner == route.owner) {
            // Replacing in place keeps the owner's position in the call order. The new route has a
            // new function pointer, so a snapshot holding the old one no longer matches.
            r = std::move(route);
            return;
        }
    }
    routes.push_back(std::move(route));
}

void PointerRouter::addRoute(int pointer, const void* owner, PointerRoute route, std::optional<Matrix4> transform) {
    upsert(routes_[pointer], Route{owner, std::make_shared<PointerRoute>(std::move(route)), transform});
}

void PointerRouter::removeRoute(int pointer, const void* owner) {
    auto it = routes_.find(pointer);
    if (it == routes_.end()) return;
    auto& list = it->second;
    list.erase(std::remove_if(list.begin(), list.end(), [owner](const Route& r) { return r.owner == owner; }),
               list.end());
    // An empty list must not stay behind, since hasRoutes only tests whether the pointer has an
    // entry.
    if (list.empty()) routes_.erase(it);
}

void PointerRouter::addGlobalRoute(const void* owner, PointerRoute route, std::optional<Matrix4> transform) {
    upsert(global_, Route{owner, std::make_shared<PointerRoute>(std::move(route)), transform});
}

void PointerRouter::removeGlobalRoute(const void* owner) {
    global_.erase(std::remove_if(global_.begin(), global_.end(), [owner](const Route& r) { return r.owner == owner; }),
                  global_.end());
}

void PointerRouter::forget(const void* owner) {
    // The pointers are collected first because removeRoute may erase the map entry a direct loop
    // would be standing on.
    std::vector<int> pointers;
    for (auto& [pointer, list] : routes_) pointers.push_back(pointer);
    for (int p : pointers) removeRoute(p, owner);
    removeGlobalRoute(owner);
}

bool PointerRouter::hasRoutes(int pointer) const { return routes_.count(pointer) != 0; }

void PointerRouter::route(const PointerEvent& event) {
    auto it = routes_.find(event.pointer);
    if (it != routes_.end()) {
        // The copy shares ownership of each callback, so a route that removes itself isn't
        // destroyed while it runs.
        std::vector<Route> snapshot = it->second;
        for (const Route& r : snapshot) {
            // Skip routes removed (or replaced) by an earlier route of this event.
            auto live = routes_.find(event.pointer);
            if (live == routes_.end()) break;
            bool present =
                std::any_of(live->second.begin(), live->second.end(), [&r](const Route& x) { return x.fn == r.fn; });
            if (present) (*r.fn)(event.transformed(r.transform));
        }
    }
    std::vector<Route> globals = global_;
    for (const Route& r : globals) {
        bool present = std::any_of(global_.begin(), global_.end(), [&r](const Route& x) { return x.fn == r.fn; });
        if (present) (*r.fn)(event.transformed(r.transform));
    }
}

} // namespace toolkit
