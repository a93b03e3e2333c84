/*
 * Keeps an ordered list of shared overlays for each surface id, in one table built on first use.
 * Adding or removing edits the list before calling the change hook, so a hook that reads the list
 * sees the new state. Changes made before a hook is set are not replayed to it.
 */
#include "talvoapps/src/charts/paths/draw_overlays.h"

#include "talvoapps/src/controls/language/ryx_app_run.h"

#include "base/hook.h"

#include <algorithm>
#include <map>

namespace talvoapps {

namespace {

struct OverlayTables {
    std::map<std::string, std::vector<DrawOverlayPtr>, std::less<>> lists;
    std::function<void(const std::string&)> changeHook;
};

OverlayTables& overlayTables() {
    static OverlayTables* made = [] {
        auto* tables = new OverlayTables();
        base::ResettableState::join("DrawOverlays", [tables] { *tables = {}; });
        // The hook stays across runs: it is the drawing surface's, filled in once.
        RyxAppRun::join("DrawOverlays", [tables] { tables->lists.clear(); });
        return tables;
    }();
    return *made;
}

} // namespace

void DrawOverlays::add(std::string_view surfaceId, DrawOverlayPtr overlay) {
    if (!overlay) return;
    auto& lists = overlayTables().lists;
    auto it = lists.find(surfaceId);
    if (it == lists.end()) it = lists.emplace(std::string(surfaceId), std::vector<DrawOverlayPtr>{}).first;
    it->second.push_back(std::move(overlay));
    changed(surfaceId);
}

void DrawOverlays::remove(std::string_view surfaceId, const DrawOverlayPtr& overlay) {
    auto& lists = overlayTables().lists;
    auto it = lists.find(surfaceId);
    if (it == lists.end()) return;
    std::erase(it->second, overlay);
    // The hook is called even when the list held no such pointer; an id without a list has already
    // returned without a call.
    changed(surfaceId);
}

const std::vector<DrawOverlayPtr>& DrawOverlays::of(std::string_view surfaceId) {
    static const std::vector<DrawOverlayPtr> none;
    auto& lists = overlayTables().lists;
    auto it = lists.find(surfaceId);
    return it == lists.end() ? none : it->second;
}

void DrawOverlays::changed(std::string_view surfaceId) {
    // The hook is copied before the call, so it can replace itself through setChangeHook while it
    // runs.
    if (auto hook = overlayTables().changeHook) hook(std::string(surfaceId));
}

void DrawOverlays::setChangeHook(std::function<void(const std::string&)> hook) {
    overlayTables().changeHook = std::move(hook);
}

} // namespace talvoapps
