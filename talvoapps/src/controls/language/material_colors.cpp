#include "talvoapps/src/controls/language/material_colors.h"

#include <array>
#include <utility>

namespace talvoapps {

namespace {

constexpr std::array<std::pair<std::string_view, std::uint32_t>, 17> kNamed = {{
    {"white", 0xFFFFFFFF},
    {"black", 0xFF000000},
    {"red", 0xFFF44336},
    {"blue", 0xFF2196F3},
    {"green", 0xFF4CAF50},
    {"indigo", 0xFF3F51B5},
    {"purple", 0xFF9C27B0},
    {"teal", 0xFF009688},
    {"orange", 0xFFFF9800},
    {"pink", 0xFFE91E63},
    {"amber", 0xFFFFC107},
    {"cyan", 0xFF00BCD4},
    {"grey", 0xFF9E9E9E},
    {"gray", 0xFF9E9E9E},
    {"yellow", 0xFFFFEB3B},
    {"brown", 0xFF795548},
    {"transparent", 0x00000000},
}};

} // namespace

std::optional<std::uint32_t> materialColor(std::string_view name) {
    for (const auto& [known, value] : kNamed)
        if (known == name) return value;
    return std::nullopt;
}

} // namespace talvoapps
