#include "talvoapps/src/controls/control_tags/apps_build_runtime.h"

#include "base/hook.h"
#include "toolkit/widgets/sized_box.h"

namespace talvoapps {

namespace {

std::map<std::string, ControlsConfig::IndicatorFactory, std::less<>>& indicators() {
    static std::map<std::string, ControlsConfig::IndicatorFactory, std::less<>> map;
    static const std::uint64_t joined = base::ResettableState::join("ControlsConfig indicators", [] { map.clear(); });
    (void)joined;
    return map;
}

} // namespace

toolkit::WidgetPtr shownChild(const toolkit::WidgetPtr& child) { return child ? child : toolkit::SizedBox::shrink(); }

void ControlsConfig::registerIndicator(std::string_view id, IndicatorFactory factory) {
    indicators()[std::string(id)] = std::move(factory);
}

const ControlsConfig::IndicatorFactory* ControlsConfig::indicator(std::string_view id) {
    auto it = indicators().find(id);
    return it == indicators().end() ? nullptr : &it->second;
}

void ControlsConfig::clearIndicators() { indicators().clear(); }

namespace {
std::optional<std::string>& showRyxSetting() {
    static std::optional<std::string> value;
    static const std::uint64_t joined = base::ResettableState::join("ControlsConfig showRyx", [] { value.reset(); });
    (void)joined;
    return value;
}
} // namespace

const std::optional<std::string>& ControlsConfig::showRyx() { return showRyxSetting(); }

void ControlsConfig::setShowRyx(std::optional<std::string> value) {
    showRyxSetting() = value && !value->empty() ? std::move(value) : std::nullopt;
}

} // namespace talvoapps
