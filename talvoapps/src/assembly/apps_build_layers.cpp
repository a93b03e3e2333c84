#include "talvoapps/src/assembly/apps_build_layers.h"

#include "talvoapps/src/controls/control_tags/apps_build_runtime.h"
#include "talvoapps/src/controls/language/ryx_text.h"
#include "talvoapps/src/controls/language/style_numbers.h"
#include "talvoapps/src/styles/style_tokens.h"

#include "base/ascii.h"
#include "base/log.h"
#include "toolkit/widgets/sized_box.h"

#include <algorithm>
#include <array>
#include <vector>

namespace talvoapps {

BuildLayerBase::~BuildLayerBase() = default;

toolkit::WidgetPtr BuildLayerBase::build(toolkit::BuildContext&) const { return shownChild(layerChild()); }

std::optional<double> ParallaxLayer::parseRate(std::optional<std::string_view> text) {
    if (!text) return std::nullopt;
    std::string_view value = RyxText::trim(*text);
    if (value.empty()) return std::nullopt;
    std::optional<double> percent;
    if (value == "subtle") percent = 12;
    else if (value == "slow") percent = 25;
    else if (value == "half") percent = 50;
    else if (value == "fixed") percent = 100;
    else {
        std::string_view number = value;
        if (number.ends_with('%')) number.remove_suffix(1);
        percent = StyleNumbers::decimal(RyxText::trim(number));
    }
    if (!percent) {
        base::logLine("[ParallaxLayer] Unparseable parallax value \"" + std::string(value) + "\" — ignoring");
        return std::nullopt;
    }
    return std::clamp(*percent, 0.0, 100.0) / 100.0;
}

std::optional<double> RyxSnap::alignOf(std::string_view style) {
    std::optional<double> alignment;
    if (style.find("snap-") == std::string_view::npos) return alignment;
    for (const auto& token : splitStyleTokens(style)) {
        if (token == "snap-start") alignment = 0.0;
        else if (token == "snap-center") alignment = 0.5;
        else if (token == "snap-end") alignment = 1.0;
    }
    return alignment;
}

} // namespace talvoapps
