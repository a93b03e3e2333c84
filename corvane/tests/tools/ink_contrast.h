#pragma once

// The contrast of text against its ground, as WCAG counts it, from the colours of a region's
// pixels: the HeadlessHost tests and the window scenarios read their shots the same way.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>

namespace corvane::testing {

/// The relative luminance of an ARGB colour (its alpha ignored).
inline double luminanceOf(std::uint32_t argb) {
    auto channel = [](std::uint32_t value) {
        const double c = static_cast<double>(value & 0xFF) / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(argb >> 16) + 0.7152 * channel(argb >> 8) + 0.0722 * channel(argb);
}

/// The contrast ratio (1 to 21) between the ground, the commonest colour of `counts` (each
/// colour's number of pixels), and the ink, the colour that differs most from it; 1 when empty.
inline double inkContrastOf(const std::map<std::uint32_t, int>& counts) {
    if (counts.empty()) return 1;
    const std::uint32_t ground = std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
                                     return a.second < b.second;
                                 })->first;
    const double groundLight = luminanceOf(ground);
    double best = 1;
    for (const auto& [argb, count] : counts) {
        const double ink = luminanceOf(argb);
        best = std::max(best, (std::max(ink, groundLight) + 0.05) / (std::min(ink, groundLight) + 0.05));
    }
    return best;
}

} // namespace corvane::testing
