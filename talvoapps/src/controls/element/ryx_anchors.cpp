// Anchors by element id, and the page's scroll position as the page variable "scroll.y".

#include "talvoapps/src/controls/element/ryx_anchors.h"

#include "talvoapps/src/controls/element/hypermedia_controls.h"

#include "base/hook.h"
#include "toolkit/animation/scheduler.h"
#include "toolkit/overlay/overlay.h"
#include "toolkit/rendering/render_box.h"
#include "toolkit/widgets/element.h"

#include <cmath>
#include <map>
#include <string>

namespace talvoapps {

namespace {

std::map<std::string, toolkit::BuildContext*, std::less<>>& byId() {
    static std::map<std::string, toolkit::BuildContext*, std::less<>> instance;
    static const std::uint64_t joined = base::ResettableState::join("RyxAnchors", [] { instance.clear(); });
    (void)joined;
    return instance;
}

std::uint64_t& scrollYGeneration() {
    static std::uint64_t generation = 0;
    return generation;
}

bool midFrame() {
    toolkit::SchedulerBinding* binding = toolkit::SchedulerBinding::instance();
    if (!binding) return false;
    const toolkit::SchedulerPhase phase = binding->schedulerPhase();
    return phase != toolkit::SchedulerPhase::idle && phase != toolkit::SchedulerPhase::postFrameCallbacks;
}

} // namespace

toolkit::BuildContext& RyxAnchors::registerAnchor(std::string_view id, toolkit::BuildContext& context) {
    byId()[std::string(id)] = &context;
    return context;
}

void RyxAnchors::unregisterAnchor(std::string_view id, const toolkit::BuildContext& context) {
    auto& map = byId();
    if (auto found = map.find(id); found != map.end() && found->second == &context) map.erase(found);
}

std::optional<toolkit::Rect> RyxAnchors::rectOf(std::string_view id) {
    if (id.starts_with('#')) id.remove_prefix(1);
    const auto& map = byId();
    auto found = map.find(id);
    if (found == map.end() || !found->second->mounted()) return std::nullopt;
    auto* box = dynamic_cast<toolkit::RenderBox*>(found->second->findRenderObject());
    if (!box || !box->attached() || !box->hasSize()) return std::nullopt;
    return toolkit::globalRectOf(*found->second);
}

void RyxAnchors::reset() { byId().clear(); }

void RyxAnchors::publishScrollY(double offset) {
    const auto value = offset < 0 ? std::int64_t{0} : static_cast<std::int64_t>(std::round(offset));
    const std::uint64_t generation = ++scrollYGeneration();
    RyxVariablePtr variable = RyxPageVariables::find("scroll.y");
    if (!variable) {
        RyxPageVariables::create("scroll.y", value, RyxPageVariables::Announce::no);
        return;
    }
    if (variable->value() == base::Value(value)) return;
    if (!midFrame()) {
        variable->setValue(value);
        return;
    }
    outsideBuild([generation, value] {
        if (generation != scrollYGeneration()) return;
        if (RyxVariablePtr current = RyxPageVariables::find("scroll.y")) current->setValue(value);
    });
}

} // namespace talvoapps
