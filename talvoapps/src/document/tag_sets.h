#pragma once

// Membership in the fixed tables of tag and token names that the markup code keeps.

#include <array>
#include <cstddef>
#include <string_view>

namespace talvoapps {

/// Whether `name` is one of `set`. Length and first letter rule out nearly every entry before any
/// text is compared.
template <std::size_t N>
constexpr bool inSet(const std::array<std::string_view, N>& set, std::string_view name) {
    for (std::string_view entry : set) {
        if (entry.size() == name.size() && (entry.empty() || entry.front() == name.front()) && entry == name)
            return true;
    }
    return false;
}

} // namespace talvoapps
