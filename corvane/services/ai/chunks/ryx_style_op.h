#pragma once

// The exact style operation: the style words of one element (an icon's name words), or of every
// line of text, changed in the markup itself without a model. Every character outside the
// rewritten opening tags is copied unchanged; an operation that does not single out its element
// gives none.

#include "corvane/services/ai/workspace/agent_operations.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

/// The sixteen tags that show a line of text.
inline constexpr std::array<std::string_view, 16> kRyxTextTags = {
    "text", "p", "h1", "h2", "h3", "h4", "h5", "h6", "span", "small", "b", "strong", "i", "em", "label", "badge"};

/// One match of `<([a-z][\w-]*)\b([^>]*?)(/?)>`. Offsets in bytes.
struct RyxOpenTag {
    std::size_t start = 0;       // the "<"
    std::size_t end = 0;         // one past the ">"
    std::string_view name;       // group 1
    std::string_view attributes; // group 2
    bool selfClosing = false;    // group 3
};

/// Every opening tag of `text` in order, found in one pass.
std::vector<RyxOpenTag> ryxOpenTags(std::string_view text);

/// The words of an element: its style words, then, for an icon, its name words.
std::vector<std::string> ryxClassesOf(const RyxOpenTag& tag);

/// "text", "bg" or none for one style word.
std::optional<std::string> ryxColourKind(std::string_view word);

/// The file with the operation applied, or none when it does not single out its element(s).
std::optional<std::string> applyStyleOp(std::string_view text, const StyleOp& op);

} // namespace corvane
