#pragma once

// Putting back what an edit changed without being asked: the rows of seed blocks, and the styles
// of text elements the instruction does not mention. Pure text functions over patterns; no tree.

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane {

/// One match of the seed-block pattern `(<seed\b[^>]*>)([\s\S]*?)(</seed>)`; byte offsets.
struct RyxSeedBlock {
    std::size_t start = 0;
    std::size_t end = 0;
    std::string_view open;    // the opening tag
    std::string_view content; // the rows, as JSON
    std::string_view close;   // "</seed>"
};

/// One match of the text-element pattern `<([a-z][\w-]*)\b([^>]*)>([^<]*[A-Za-z0-9°][^<]*)</\1>`:
/// an element that holds only text, closed by a tag of its own name; byte offsets.
struct RyxTextElement {
    std::size_t start = 0;
    std::size_t end = 0;
    std::string_view name;
    std::string_view attributes;
    std::string_view content;
};

/// Every seed block of `text`, in order.
std::vector<RyxSeedBlock> ryxSeedBlocks(std::string_view text);
/// Every text element of `text`, in order.
std::vector<RyxTextElement> ryxTextElements(std::string_view text);

/// The new text with the old rows of every seed block the instruction did not ask to change, and
/// whether any were put back.
std::pair<std::string, bool> restoreSeeds(std::string_view oldText, std::string_view newText,
                                          std::string_view instruction);
/// The new text with the old style of every text element the instruction does not mention, and the
/// texts of the elements put back, in the new text's order.
std::pair<std::string, std::vector<std::string>>
restoreUntouchedStyles(std::string_view oldText, std::string_view newText, std::string_view instruction);

} // namespace corvane
