#pragma once

// The shapes of markup whose cost once grew with the square of their size, made at any size, for
// the tests that double them and the benchmarks that time them: `make(n)` writes about n units.

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace ryx_markup::testing {

inline std::string repeated(std::string_view piece, std::size_t times) {
    std::string out;
    out.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i) out.append(piece);
    return out;
}

/// Start tags that are never closed.
inline std::string unclosedBoxes(std::size_t n) { return repeated("<box>", n); }
/// Boxes nested n deep and closed.
inline std::string nestedBoxes(std::size_t n) { return repeated("<box>", n) + repeated("</box>", n); }
/// One text of n character references.
inline std::string entityRun(std::size_t n) { return "<text>" + repeated("&amp;", n) + "</text>"; }
/// One start tag of n attributes, every name different.
inline std::string manyAttributes(std::size_t n) {
    std::string out = "<box";
    for (std::size_t i = 0; i < n; ++i) out.append(" a").append(std::to_string(i)).append("=\"1\"");
    return out + "></box>";
}
/// One start tag of n attributes inside a table, which only the parser reads.
inline std::string manyAttributesInATable(std::size_t n) { return "<table>" + manyAttributes(n) + "</table>"; }
/// One start tag of n attributes of the same name.
inline std::string repeatedAttribute(std::size_t n) { return "<box" + repeated(" a=\"1\"", n) + "></box>"; }
/// Boxes of twenty attributes each, every name different.
inline std::string boxesOfAttributes(std::size_t n) {
    std::string out = "<screen>";
    for (std::size_t box = 0; box * 20 < n; ++box) {
        out += "<box";
        for (std::size_t i = box * 20; i < box * 20 + 20; ++i)
            out.append(" a").append(std::to_string(i)).append("=\"1\"");
        out += "></box>";
    }
    return out + "</screen>";
}
/// End tags that close nothing, inside a few open boxes.
inline std::string strayEndTags(std::size_t n) { return repeated("<box>", 8) + repeated("</row>", n); }
/// Boxes, each of three attributes and a text, side by side.
inline std::string flatBoxes(std::size_t n) {
    return "<screen>" + repeated("<box width=\"10\" color=\"red\" name=\"b\">Hi &amp; bye</box>", n) + "</screen>";
}

struct MarkupShape {
    std::string_view name;
    std::string (*make)(std::size_t n);
};

inline constexpr std::array<MarkupShape, 8> kMarkupShapes = {{
    {"unclosed boxes", unclosedBoxes},
    {"nested boxes", nestedBoxes},
    {"character references", entityRun},
    {"many attributes", manyAttributes},
    {"many attributes in a table", manyAttributesInATable},
    {"one attribute repeated", repeatedAttribute},
    {"stray end tags", strayEndTags},
    {"flat boxes", flatBoxes},
}};

} // namespace ryx_markup::testing
