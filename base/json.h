#pragma once

// The full JSON header plus parse and dump helpers that never throw. For `.cpp` files only; headers
// include "base/json_fwd.h".

#include "base/error.h"
#include "base/json_fwd.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string>
#include <string_view>

namespace base {

/// Deepest array/object nesting `parseJson` accepts; deeper input is refused rather than risking the stack
/// of the recursive code that later walks the tree.
inline constexpr int kMaxJsonDepth = 512;

namespace json_detail {

/// The deepest nesting of arrays and objects in `text`, skipping string contents.
inline int nestingDepth(std::string_view text) {
    int depth = 0;
    int deepest = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (inString) {
            if (c == '\\') ++i;
            else if (c == '"') inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > deepest) deepest = depth;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return deepest;
}

/// 1-based line and column of byte `offset` in `text`.
inline std::string positionText(std::string_view text, std::size_t offset) {
    std::size_t line = 1;
    std::size_t column = 1;
    for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
        if (text[i] == '\n') {
            ++line;
            column = 1;
        } else {
            ++column;
        }
    }
    return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

} // namespace json_detail

/// Parses `text` as one JSON document. Bad input is an Error naming the line and column; never throws.
inline Result<Json> parseJson(std::string_view text) {
    if (json_detail::nestingDepth(text) > kMaxJsonDepth)
        return Error("The JSON text is nested more than " + std::to_string(kMaxJsonDepth) + " levels deep.");
    try {
        return Json::parse(text.begin(), text.end());
    } catch (const Json::parse_error& error) {
        // `byte` is 1-based and points just past the offending character.
        std::size_t offset = error.byte > 0 ? error.byte - 1 : 0;
        return Error("The JSON text is not valid at " + json_detail::positionText(text, offset) + ".");
    } catch (const std::exception&) {
        return Error("The JSON text could not be read.");
    }
}

/// Serialises `value`; `indent` < 0 gives one compact line. Invalid UTF-8 in strings becomes U+FFFD
/// instead of throwing.
inline std::string dumpJson(const Json& value, int indent = -1) {
    return value.dump(indent, ' ', false, Json::error_handler_t::replace);
}

} // namespace base
