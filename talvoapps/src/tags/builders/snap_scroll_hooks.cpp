#include "talvoapps/src/tags/builders/snap_scroll_hooks.h"

#include "base/hook.h"
namespace talvoapps {

namespace {

SnapScrollHooks snapping() {
    return {
        .specOf = [](std::string_view style, toolkit::Axis axis) { return RyxSnap::specOf(style, axis); },
        .scroller =
            [](const RyxSnapSpec& spec, SnapScrollHooks::ContentBuilder content) {
                return RyxSnapScroller::make({.spec = spec, .builder = std::move(content)});
            },
    };
}

base::Hook<SnapScrollHooks>& snapScrollHook() {
    static base::Hook<SnapScrollHooks> instance("SnapScrollHooks", snapping());
    return instance;
}

} // namespace

SnapScrollHooks& SnapScrollHooks::instance() { return snapScrollHook().get(); }

void SnapScrollHooks::reset() { snapScrollHook().reset(); }

} // namespace talvoapps
