/*
 * Answers three narrow questions about a style text (font size, font weight, text colour) by
 * splitting it into tokens and scanning them afresh on each call, with nothing kept in between.
 * Size and weight let a later token replace an earlier one, while colour stops at the first match.
 * An empty optional means no token matched.
 */
#include "talvoapps/src/styles/style_manager.h"

#include "talvoapps/src/styles/style_tokens.h"
#include "talvoapps/src/styles/text_style_tokens.h"

#include "base/ascii.h"

#include <string>
#include <utility>

namespace talvoapps {

namespace {

// The 500 shades of the palette's hues, and the three plain words.
constexpr std::pair<std::string_view, std::uint32_t> kBasicColors[] = {
    {"red", 0xFFF44336},         {"blue", 0xFF2196F3},   {"green", 0xFF4CAF50}, {"yellow", 0xFFFFEB3B},
    {"orange", 0xFFFF9800},      {"purple", 0xFF9C27B0}, {"pink", 0xFFE91E63},  {"brown", 0xFF795548},
    {"grey", 0xFF9E9E9E},        {"gray", 0xFF9E9E9E},   {"black", 0xFF000000}, {"white", 0xFFFFFFFF},
    {"transparent", 0x00000000},
};

// The word is lowered first, so "Red" finds the same entry as "red"; the table names must
// therefore stay in lower case.
toolkit::Color basicColor(std::string_view word) {
    std::string lower = base::toLowerAscii(word);
    for (const auto& [name, argb] : kBasicColors)
        if (name == lower) return toolkit::Color(argb);
    return toolkit::Colors::black;
}

std::optional<toolkit::FontWeight> weightOf(std::string_view token) {
    if (token == "font-bold") return toolkit::FontWeight::w700;
    if (token == "font-black") return toolkit::FontWeight::w900;
    if (token == "font-normal") return toolkit::FontWeight::w400;
    // The length test comes first, so that index 12 and substr(13) stay in range: "font-weight-"
    // is 12 characters long. "font-weight-300" has '3' at index 12 and gives 300, while
    // "font-weight-350" fails on its last two digits.
    if (token.size() == 15 && token.starts_with("font-weight-") && token[12] >= '1' && token[12] <= '9' &&
        token.substr(13) == "00")
        return toolkit::FontWeight((token[12] - '0') * 100);
    return std::nullopt;
}

} // namespace

std::optional<double> StyleManager::extractFontSize(std::string_view style) {
    std::optional<double> size;
    for (const std::string& token : splitStyleTokens(style))
        if (auto s = TextStyleTokens::fontSizeForToken(token)) size = s;
    return size;
}

std::optional<toolkit::FontWeight> StyleManager::extractFontWeight(std::string_view style) {
    std::optional<toolkit::FontWeight> weight;
    for (const std::string& token : splitStyleTokens(style))
        if (auto w = weightOf(token)) weight = w;
    return weight;
}

std::optional<toolkit::Color> StyleManager::extractColor(std::string_view style) {
    for (const std::string& token : splitStyleTokens(style))
        if (token.starts_with("text-")) return basicColor(std::string_view(token).substr(5));
    return std::nullopt;
}

} // namespace talvoapps
