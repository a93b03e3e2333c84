#pragma once

// TextLineIndex: where each hard line of a text starts, in bytes and in UTF-16 code units, kept up
// to date by each edit at the cost of the lines it touched: they are counted anew (a scan), and
// the lengths of the lines are held in blocks with running sums (PrefixSums), so that a key within
// a line costs its block and a line break or a joined line the blocks it reaches, never a walk
// over the lines behind. Mapping an offset of a long text costs a search and a walk within one
// line rather than a walk from the text's start. UTF-16 units are counted as base::decodeUtf8
// decodes (a malformed byte is one unit), the same count as every other offset map of the toolkit.

#include "toolkit/text_input/prefix_sums.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace toolkit {

class TextLineIndex {
public:
    /// A place in the text: a byte offset and the UTF-16 offset of the same point.
    struct Place {
        std::size_t byte = 0;
        std::size_t unit = 0;
    };

    TextLineIndex() { reset({}); }
    explicit TextLineIndex(std::string_view text) { reset(text); }

    /// Indexes `text` anew (a walk over all of it).
    void reset(std::string_view text);
    /// Brings the index of `before` to `after`, the same text but for the bytes between its first
    /// `prefix` and last `suffix` (prefix + suffix at most the shorter length).
    void edit(std::string_view before, std::string_view after, std::size_t prefix, std::size_t suffix) {
        edit(before.size(), after, prefix, suffix);
    }
    /// The same, knowing of the text before only its length in bytes (it may be gone, edited in place).
    void edit(std::size_t beforeSize, std::string_view after, std::size_t prefix, std::size_t suffix) {
        edit(beforeSize, after.size(), after, 0, prefix, suffix);
    }
    /// The bytes [from, to) of the text after such an edit that the edit reads: the lines it touched.
    struct Touched {
        std::size_t from = 0;
        std::size_t to = 0;
    };
    Touched touched(std::size_t beforeSize, std::size_t afterSize, std::size_t prefix, std::size_t suffix) const;
    /// The same edit, given of the text after (`afterSize` bytes) only `lines`, its bytes from
    /// `linesFrom` on, which hold at least those touched() names.
    void edit(std::size_t beforeSize, std::size_t afterSize, std::string_view lines, std::size_t linesFrom,
              std::size_t prefix, std::size_t suffix);
    /// The same, finding the shared ends itself (a compare of the two texts).
    void edit(std::string_view before, std::string_view after);

    /// How many hard lines the text has (one more than its line breaks).
    std::size_t lineCount() const { return lineBytes_.size(); }
    /// The start of line `line` (clamped to the last line).
    Place lineStart(std::size_t line) const;
    /// The start of the last line starting at or before UTF-16 offset `unit`.
    Place lineStartAtUnit(std::size_t unit) const;
    /// The start of the last line starting at or before byte `byte`.
    Place lineStartAtByte(std::size_t byte) const;
    /// The index of the line holding byte `byte` (a break belongs to the line it ends).
    std::size_t lineAtByte(std::size_t byte) const;
    /// The indexed text's length in bytes and in UTF-16 code units.
    std::size_t bytes() const { return size_; }
    std::size_t units() const { return units_; }

private:
    /// The last line that starts at or before `at`, of lines of `lengths`.
    static std::size_t lineIn(const PrefixSums<std::int64_t>& lengths, std::size_t at);

    PrefixSums<std::int64_t> lineBytes_; ///< each line's length in bytes, its break counted
    PrefixSums<std::int64_t> lineUnits_; ///< each line's length in UTF-16 units, its break counted
    std::size_t size_ = 0;               ///< bytes
    std::size_t units_ = 0;              ///< UTF-16 units
};

} // namespace toolkit
