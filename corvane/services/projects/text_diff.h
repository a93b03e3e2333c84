#pragma once

// Line and word diffs of two texts through one longest-common-subsequence comparison.
//
// The common start and end are kept, and the elements only one side holds are changes whatever
// else; what remains is compared by Myers' method, whose time follows the texts' length times the
// number of edits and whose memory the square of the edits, and which on a tie moves by a removal
// before an addition. Past `kMostEdits` edits a linear-space method (Hirschberg's) finds a longest
// common subsequence instead, and past `kLinearCellLimit` cells the remaining middle is one
// removal of everything and one addition of everything. Each run between two kept elements lists
// its removals before its additions, and every element of both texts is listed exactly once.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

enum class DiffOp { same, add, remove };

struct DiffLine {
    DiffOp op = DiffOp::same;
    std::string text; // one line without its line feed, or one token of a word diff
    bool operator==(const DiffLine&) const = default;
};

class TextDiff {
public:
    static constexpr std::size_t kMostEdits = 2048;
    static constexpr std::size_t kLinearCellLimit = 256u << 20;

    /// The texts compared as lines, split at "\n" only; an empty text has no lines.
    static std::vector<DiffLine> lineDiff(std::string_view before, std::string_view after);
    /// The texts compared as runs of white space and runs of other characters.
    static std::vector<DiffLine> wordDiff(std::string_view before, std::string_view after);

    /// The tokens of `wordDiff`: runs of white space and runs of anything else; joined they give back
    /// the text.
    static std::vector<std::string_view> wordTokens(std::string_view text);
    /// The comparison of two sequences, elements compared as exact texts.
    static std::vector<DiffLine> compare(const std::vector<std::string_view>& a,
                                         const std::vector<std::string_view>& b);
};

} // namespace corvane
