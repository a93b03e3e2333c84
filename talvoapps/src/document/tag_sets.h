#pragma once

// Membership in the fixed tables of tag and token names that the markup code keeps.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <type_traits>

namespace talvoapps {

/// Whether `name` is `literal`: by its length, then by a count of bytes known where it is compiled,
/// which the compiler compares in place rather than through a call. For names asked of every element.
template <std::size_t N>
constexpr bool isName(std::string_view name, const char (&literal)[N]) {
    if (name.size() != N - 1) return false;
    if constexpr (N == 1) return true;
    if (std::is_constant_evaluated()) return name == std::string_view(literal, N - 1);
    return std::memcmp(name.data(), literal, N - 1) == 0;
}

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

/// A fixed table of names that knows the lengths, first letters and shapes (length, first and last
/// letter) of its entries, so that a name of none, as most names asked about are, is ruled out by
/// bit tests before any entry is compared. For tables asked about for every element the build meets.
template <std::size_t N>
class NameSet {
public:
    constexpr explicit NameSet(const std::array<std::string_view, N>& names) : names_(names) {
        for (std::string_view name : names) {
            lengths_ |= lengthBit(name.size());
            if (!name.empty()) firsts_ |= letterBit(name.front());
            shapes_ |= shapeBit(name);
        }
    }

    constexpr bool contains(std::string_view name) const {
        if ((lengths_ & lengthBit(name.size())) == 0) return false;
        if (!name.empty() && (firsts_ & letterBit(name.front())) == 0) return false;
        if ((shapes_ & shapeBit(name)) == 0) return false;
        return inSet(names_, name);
    }

private:
    // Lengths past 62 share the last bit and characters share bits by their low six bits: a
    // shared bit only sends the name on to the comparison.
    static constexpr std::uint64_t lengthBit(std::size_t size) { return std::uint64_t{1} << (size < 63 ? size : 63); }
    static constexpr std::uint64_t letterBit(char c) {
        return std::uint64_t{1} << (static_cast<unsigned char>(c) & 63);
    }
    // The length and the first and last letters together: a name of a length and a first letter
    // that entries have, but not in one entry, is ruled out too.
    static constexpr std::uint64_t shapeBit(std::string_view name) {
        if (name.empty()) return 1;
        const unsigned mixed = static_cast<unsigned>(name.size()) * 7 + static_cast<unsigned char>(name.front()) * 3 +
                               static_cast<unsigned char>(name.back());
        return std::uint64_t{1} << (mixed & 63);
    }

    std::array<std::string_view, N> names_;
    std::uint64_t lengths_ = 0;
    std::uint64_t firsts_ = 0;
    std::uint64_t shapes_ = 0;
};

template <std::size_t N>
constexpr bool inSet(const NameSet<N>& set, std::string_view name) {
    return set.contains(name);
}

} // namespace talvoapps
