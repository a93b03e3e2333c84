#include "talvoapps/src/tags/builders/snap_scroll_hooks.h"

#include "base/hook.h"
namespace talvoapps {

namespace {

SnapScrollHooks standIns() {
    return {
        .specOf = [](std::string_view, toolkit::Axis) -> std::optional<RyxSnapSpec> { return std::nullopt; },
        .scroller =
            [](const RyxSnapSpec&, const SnapScrollHooks::ContentBuilder& content) {
                return content(nullptr, [](toolkit::WidgetPtr child) { return child; });
            },
    };
}

base::Hook<SnapScrollHooks>& snapScrollHook() {
    static base::Hook<SnapScrollHooks> instance("SnapScrollHooks", standIns());
    return instance;
}

} // namespace

SnapScrollHooks& SnapScrollHooks::instance() { return snapScrollHook().get(); }

void SnapScrollHooks::reset() { snapScrollHook().reset(); }

} // namespace talvoapps
