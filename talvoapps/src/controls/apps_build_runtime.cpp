#include "talvoapps/src/controls/apps_build_runtime.h"

#include "talvoapps/src/controls/ryx_text.h"

#include "toolkit/widgets/sized_box.h"

#include <array>

namespace talvoapps {

namespace {

std::map<std::string, ControlsConfig::IndicatorFactory, std::less<>>& indicators() {
    static std::map<std::string, ControlsConfig::IndicatorFactory, std::less<>> map;
    return map;
}

constexpr std::array<std::string_view, 7> kNotInterpolablePrefixes = {"@",       "_",       "var-", "data-",
                                                                      "global-", "action-", "on-"};
constexpr std::array<std::string_view, 11> kNotInterpolableNames = {
    "style", "trigger", "action", "actions", "target", "select", "swap", "indicator", "method", "class", "params"};

bool interpolable(std::string_view name) {
    for (auto prefix : kNotInterpolablePrefixes)
        if (name.starts_with(prefix)) return false;
    for (auto excluded : kNotInterpolableNames)
        if (name == excluded) return false;
    return true;
}

// A "$" followed by a name, or an "@{" template.
bool holdsReference(std::string_view value) {
    if (value.find("@{") != std::string_view::npos) return true;
    for (std::size_t at = value.find('$'); at != std::string_view::npos; at = value.find('$', at + 1))
        if (at + 1 < value.size() && RyxText::isNameStart(value[at + 1])) return true;
    return false;
}

bool markedInterpolated(const TagData& record) {
    return record.attributes.contains("_interpolated") || record.extras.contains("_interpolated");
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
    return value;
}
} // namespace

const std::optional<std::string>& ControlsConfig::showRyx() { return showRyxSetting(); }

void ControlsConfig::setShowRyx(std::optional<std::string> value) {
    showRyxSetting() = value && !value->empty() ? std::move(value) : std::nullopt;
}

RyxAttrInterpolator::~RyxAttrInterpolator() = default;

bool RyxAttrInterpolator::needs(const TagData& record) {
    if (markedInterpolated(record)) return false;
    for (const auto& [name, value] : record.attributes) {
        if (name == "style" && value.find("@{") != std::string::npos) return true;
        // The value is read first: a reference is rare, and the name test compares many words.
        if (holdsReference(value) && record.tag != "particles" && interpolable(name)) return true;
    }
    return false;
}

toolkit::WidgetPtr RyxAttrInterpolator::build(toolkit::BuildContext&) const {
    if (!args.record || !args.renderChild) return toolkit::SizedBox::shrink();
    auto marked = args.record->copy();
    marked->extras.set("_interpolated", true);
    return shownChild(args.renderChild(marked, args.index, args.total));
}

} // namespace talvoapps
