#include "talvoapps/src/tags/builders/snap_scroll_hooks.h"

namespace talvoapps {

namespace {

SnapScrollHooks standIns()
{
    return {
        .specOf = [](std::string_view, toolkit::Axis) -> std::optional<RyxSnapSpec> { return std::nullopt; },
        .scroller = [](const RyxSnapSpec&, const SnapScrollHooks::ContentBuilder& content) {
            return content(nullptr, [](toolkit::WidgetPtr child) { return child; });
        },
    };
}

} // namespace

SnapScrollHooks& SnapScrollHooks::instance()
{
    static SnapScrollHooks hooks = standIns();
    return hooks;
}

void SnapScrollHooks::reset() { instance() = standIns(); }

} // namespace talvoapps
