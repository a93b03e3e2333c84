#include "talvoapps/src/configuration/config_colors.h"

#include "talvoapps/src/controls/language/material_colors.h"

#include "base/hook.h"
#include "talvoapps/src/controls/language/ryx_text.h"

#include <array>
#include <string>
#include <utility>

namespace talvoapps {

namespace {

base::Hook<ConfigColors::Resolver>& installed() {
    static base::Hook<ConfigColors::Resolver> hook("ConfigColors resolver");
    return hook;
}

std::optional<std::uint32_t> hexColor(std::string_view text) {
    if (!text.empty() && text.front() == '#') text.remove_prefix(1);
    if (text.size() != 6 && text.size() != 8) return std::nullopt;
    std::uint32_t value = 0;
    for (char c : text) {
        int digit = -1;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        if (digit < 0) return std::nullopt;
        value = value * 16 + static_cast<std::uint32_t>(digit);
    }
    return text.size() == 6 ? 0xFF000000u | value : value;
}

} // namespace

void ConfigColors::setResolver(Resolver resolver) { installed().set(std::move(resolver)); }

std::optional<std::uint32_t> ConfigColors::basicColor(std::string_view word) {
    std::string text = RyxText::lowerAscii(RyxText::trim(word));
    if (auto hex = hexColor(text)) return hex;
    std::string_view name = text;
    if (std::size_t dash = name.rfind('-'); dash != std::string_view::npos) {
        std::string_view shade = name.substr(dash + 1);
        bool digits = !shade.empty() && shade.size() <= 4;
        for (char c : shade) digits = digits && RyxText::isDigit(c);
        if (digits) name = name.substr(0, dash);
    }
    return materialColor(name);
}

std::optional<std::uint32_t> ConfigColors::colorOrNull(std::string_view word) {
    if (installed()) return installed()(word);
    return basicColor(word);
}

std::uint32_t ConfigColors::color(std::string_view word, std::uint32_t fallback) {
    return colorOrNull(word).value_or(fallback);
}

} // namespace talvoapps
