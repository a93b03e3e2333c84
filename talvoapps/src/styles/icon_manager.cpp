#include "talvoapps/src/styles/icon_manager.h"

#include "talvoapps/src/colors/color_manager.h"
#include "talvoapps/src/controls/language/ryx_text.h"
#include "talvoapps/src/controls/language/style_numbers.h"
#include "talvoapps/src/styles/style_tokens.h"

#include <algorithm>

namespace talvoapps {

namespace {

constexpr std::pair<std::string_view, double> kNamedSizes[] = {
    {"xs", 12}, {"sm", 18}, {"md", 24}, {"lg", 30}, {"xl", 36}, {"2xl", 44}, {"3xl", 54}, {"4xl", 66}, {"5xl", 80},
};

constexpr std::string_view kWeights[] = {"100", "200", "300", "400", "500", "600", "700", "800", "900"};

const toolkit::Shadow kIconShadow{toolkit::Color(0x42000000), toolkit::Offset{-3, 3}, 15};

} // namespace

toolkit::WidgetPtr IconManager::getIcon(std::string_view iconText, const IconOptions& options) {
    IconSpec spec = parseIconName(iconText);
    if (options.styleString) applyStyleString(spec, *options.styleString);
    if (options.size) spec.size = options.size;
    if (options.color) spec.color = options.color;
    return createIconWidget(spec);
}

IconGlyph IconManager::getIconData(std::string_view name) { return glyphOf(name, IconStyle::rounded); }

IconSymbol IconManager::symbolOf(std::string_view iconText) {
    IconSpec spec = parseIconName(iconText);
    return {glyphOf(spec.name, spec.style), spec.fill, spec.weight.value_or(400)};
}

IconSpec IconManager::parseIconName(std::string_view iconText) {
    IconSpec spec;
    bool named = false;
    anyStyleToken(iconText, [&](std::string_view piece) {
        if (named) {
            applyModifier(spec, piece);
            return false;
        }
        spec.name = piece;
        named = true;
        return false;
    });
    return spec;
}

void IconManager::applyModifier(IconSpec& spec, std::string_view word) {
    if (word == "rounded") return void(spec.style = IconStyle::rounded);
    if (word == "outlined") return void(spec.style = IconStyle::outlined);
    if (word == "sharp") return void(spec.style = IconStyle::sharp);
    if (word == "fill") return void(spec.fill = 1);
    if (std::find(std::begin(kWeights), std::end(kWeights), word) != std::end(kWeights))
        return void(spec.weight = double(*StyleNumbers::integer(word)));
    if (word.starts_with("size-")) {
        std::string_view rest = word.substr(5);
        for (const auto& [name, size] : kNamedSizes)
            if (rest == name) return void(spec.size = size);
        if (auto size = StyleNumbers::length(rest); size && *size >= 0) spec.size = size;
        return;
    }
    if (word == "shadow") return void(spec.shadows = std::vector<toolkit::Shadow>{kIconShadow});
    if (word.starts_with("text-")) word.remove_prefix(5);
    if (auto color = ColorManager::getColorOrNull(word)) spec.color = color;
}

void IconManager::applyStyleString(IconSpec& spec, std::string_view style) {
    // Only "text-" and "size-" tokens count, and a prefix needs a ":": most styles hold neither.
    if (style.find("text-") == std::string_view::npos && style.find("size-") == std::string_view::npos) return;
    const bool prefixed = style.find(':') != std::string_view::npos && anyStyleToken(style, hasStylePrefix);
    anyStyleToken(style, [&](std::string_view t) {
        if (t.starts_with("text-")) {
            if (prefixed) return false;
            if (auto color = ColorManager::getColorOrNull(t.substr(5))) spec.color = color;
            return false;
        }
        if (t.starts_with("size-"))
            if (auto size = getSize(t.substr(5))) spec.size = size;
        return false;
    });
}

std::optional<double> IconManager::getSize(std::string_view word) {
    std::string key = RyxText::lowerAscii(word);
    for (const auto& [name, size] : kNamedSizes)
        if (key == name) return size;
    return std::nullopt;
}

bool IconManager::hasStylePrefix(std::string_view token) {
    if (token.empty() || token.front() < 'a' || token.front() > 'z') return false;
    for (std::size_t i = 1; i < token.size(); ++i) {
        char c = token[i];
        if (c == ':') return true;
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
    }
    return false;
}

IconGlyph IconManager::glyphOf(std::string_view name, IconStyle style) {
    std::optional<std::uint32_t> code = IconFontTable::codePoint(name, style);
    if (!code) code = IconFontTable::codePoint("question_mark", style);
    return {code.value_or('?'), IconFontTable::familyName(style)};
}

toolkit::WidgetPtr IconManager::createIconWidget(const IconSpec& spec) {
    return SymbolIcon::make({
        .glyph = glyphOf(spec.name, spec.style),
        .size = spec.size,
        .color = spec.color,
        .fill = spec.fill,
        .weight = spec.weight,
        .shadows = spec.shadows,
    });
}

} // namespace talvoapps
