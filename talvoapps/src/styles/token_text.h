#pragma once

// Small text helpers shared by the paint and motion token readers.

#include <string_view>
#include <vector>

namespace talvoapps::TokenText {

constexpr bool startsWith(std::string_view text, std::string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

/// The text split at every "-" (empty parts kept: "x--20" is "x", "", "20"). The views point
/// into `text`.
inline std::vector<std::string_view> splitDash(std::string_view text)
{
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t dash = text.find('-', start);
        parts.push_back(text.substr(start, dash == std::string_view::npos ? std::string_view::npos : dash - start));
        if (dash == std::string_view::npos)
            return parts;
        start = dash + 1;
    }
}

} // namespace talvoapps::TokenText
