#include "toolkit/text_input/line_index.h"

#include "base/utf16.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

namespace toolkit {

namespace {

/// The lines of `text` (bytes [from, to) of a text seen through `read`), each up to and with its
/// break, and when `last`, the bytes behind the last break as a line of their own: their lengths
/// in bytes and in UTF-16 units, appended to `bytes` and `units`. Each line starts where a code
/// point does (the byte after a break, or a start), so the units of the lines add up to those of
/// the whole whatever bytes lie around them.
template <typename Read>
void measureLines(Read read, std::size_t from, std::size_t to, bool last, std::vector<std::int64_t>& bytes,
                  std::vector<std::int64_t>& units) {
    for (std::size_t at = from;;) {
        const std::string_view rest = read(at, to - at);
        const void* found = rest.empty() ? nullptr : std::memchr(rest.data(), '\n', rest.size());
        const std::size_t end = found ? at + std::size_t(static_cast<const char*>(found) - rest.data()) + 1 : to;
        if (!found && !last) return;
        bytes.push_back(std::int64_t(end - at));
        units.push_back(std::int64_t(base::utf16Length(read(at, end - at))));
        if (!found) return;
        at = end;
    }
}

} // namespace

void TextLineIndex::reset(std::string_view text) {
    std::vector<std::int64_t> bytes, units;
    measureLines([text](std::size_t at, std::size_t count) { return text.substr(at, count); }, 0, text.size(), true,
                 bytes, units);
    lineBytes_.assign(bytes.size(), [&bytes](std::size_t i) { return bytes[i]; });
    lineUnits_.assign(units.size(), [&units](std::size_t i) { return units[i]; });
    size_ = text.size();
    units_ = 0;
    for (const std::int64_t count : units) units_ += std::size_t(count);
}

void TextLineIndex::edit(std::string_view before, std::string_view after) {
    const std::size_t prefix = base::commonPrefixLength(before, after);
    edit(before, after, prefix,
         base::commonSuffixLength(before, after, std::min(before.size(), after.size()) - prefix));
}

TextLineIndex::Touched TextLineIndex::touched(std::size_t beforeSize, std::size_t afterSize, std::size_t prefix,
                                              std::size_t suffix) const {
    const std::size_t kept = lineAtByte(beforeSize - suffix) + 1;
    const std::size_t oldTo = kept < lineCount() ? lineStart(kept).byte : beforeSize;
    return {lineStart(lineAtByte(prefix)).byte, oldTo - beforeSize + afterSize};
}

void TextLineIndex::edit(std::size_t beforeSize, std::size_t afterSize, std::string_view lines, std::size_t linesFrom,
                         std::size_t prefix, std::size_t suffix) {
    // The lines the change touched are counted anew, from the start of the line holding its first
    // byte to the start of the first line whose break lies behind it: old lines [first, kept)
    // give way to the lines found there. (Starts only grow, and the change's end is at or after
    // its start.)
    const std::size_t first = lineAtByte(prefix);
    const std::size_t kept = lineAtByte(beforeSize - suffix) + 1;
    const bool toEnd = kept == lineCount();
    const Place from = lineStart(first);
    const std::size_t oldTo = toEnd ? beforeSize : lineStart(kept).byte;
    const std::size_t oldUnits = (toEnd ? units_ : lineStart(kept).unit) - from.unit;
    const std::size_t newTo = oldTo - beforeSize + afterSize;
    // The touched lines end with the break that starts the kept line behind them; at the text's
    // end, the bytes behind their last break are a last line of their own.
    std::vector<std::int64_t> bytes, units;
    measureLines([&](std::size_t at, std::size_t count) { return lines.substr(at - linesFrom, count); }, from.byte,
                 newTo, toEnd, bytes, units);
    std::size_t newUnits = 0;
    for (const std::int64_t count : units) newUnits += std::size_t(count);
    const std::size_t removed = kept - first;
    if (bytes.size() == removed && removed <= 4) {
        // As many lines as before, and few (a key): each changes by its own difference, a cost of
        // its block each, where many lines changed are cut into blocks again at once.
        for (std::size_t i = 0; i < removed; ++i) {
            if (const std::int64_t by = bytes[i] - lineBytes_.value(first + i)) lineBytes_.add(first + i, by);
            if (const std::int64_t by = units[i] - lineUnits_.value(first + i)) lineUnits_.add(first + i, by);
        }
    } else {
        lineBytes_.splice(first, removed, bytes.size(), [&bytes](std::size_t i) { return bytes[i]; });
        lineUnits_.splice(first, removed, units.size(), [&units](std::size_t i) { return units[i]; });
    }
    size_ = afterSize;
    units_ = units_ - oldUnits + newUnits;
}

TextLineIndex::Place TextLineIndex::lineStart(std::size_t line) const {
    line = std::min(line, lineCount() - 1);
    return {std::size_t(lineBytes_.prefix(line)), std::size_t(lineUnits_.prefix(line))};
}

std::size_t TextLineIndex::lineIn(const PrefixSums<std::int64_t>& lengths, std::size_t at) {
    // The count of first lines whose lengths add up to at most `at` is the number of the line
    // starting there (the last line, when all do).
    const auto limit = std::int64_t(std::min<std::size_t>(at, std::numeric_limits<std::int64_t>::max()));
    return std::min(lengths.countWithin(limit), lengths.size() - 1);
}

TextLineIndex::Place TextLineIndex::lineStartAtUnit(std::size_t unit) const {
    return lineStart(lineIn(lineUnits_, unit));
}

TextLineIndex::Place TextLineIndex::lineStartAtByte(std::size_t byte) const { return lineStart(lineAtByte(byte)); }

std::size_t TextLineIndex::lineAtByte(std::size_t byte) const { return lineIn(lineBytes_, byte); }

} // namespace toolkit
