#include "toolkit/text_input/line_index.h"

#include "base/utf16.h"

#include <algorithm>
#include <cstring>

namespace toolkit {

void TextLineIndex::reset(std::string_view text) {
    std::vector<std::size_t> bytes{0}, starts{0};
    std::size_t units = 0;
    for (std::size_t from = 0;;) {
        const void* found = std::memchr(text.data() + from, '\n', text.size() - from);
        if (!found) break;
        const std::size_t br = static_cast<std::size_t>(static_cast<const char*>(found) - text.data());
        units += base::utf16Length(text.substr(from, br + 1 - from));
        bytes.push_back(br + 1);
        starts.push_back(units);
        from = br + 1;
    }
    size_ = text.size();
    units_ = units + base::utf16Length(text.substr(bytes.back()));
    bytes_ = ShiftedStarts(std::move(bytes));
    starts_ = ShiftedStarts(std::move(starts));
}

void TextLineIndex::edit(std::string_view before, std::string_view after) {
    const std::size_t prefix = base::commonPrefixLength(before, after);
    edit(before, after, prefix,
         base::commonSuffixLength(before, after, std::min(before.size(), after.size()) - prefix));
}

TextLineIndex::Touched TextLineIndex::touched(std::size_t beforeSize, std::size_t afterSize, std::size_t prefix,
                                              std::size_t suffix) const {
    const std::size_t kept = bytes_.lineOf(beforeSize - suffix) + 1;
    const std::size_t oldTo = kept < bytes_.size() ? bytes_[kept] : beforeSize;
    return {bytes_[bytes_.lineOf(prefix)], oldTo - beforeSize + afterSize};
}

void TextLineIndex::edit(std::size_t beforeSize, std::size_t afterSize, std::string_view lines, std::size_t linesFrom,
                         std::size_t prefix, std::size_t suffix) {
    // The lines the change touched are counted anew, from the start of the line holding its first
    // byte to the start of the first line whose break lies behind it. Both are places where a code
    // point starts in either text (the byte after a break, or an end), so UTF-16 counts add up
    // across them whatever bytes the change cut or joined.
    const std::size_t oldEnd = beforeSize - suffix;
    const std::size_t first = bytes_.lineOf(prefix);
    // The first line starting behind the change's last byte and its break: old lines
    // (first, kept) start inside the change and go. (Starts only grow, and oldEnd >= prefix.)
    const std::size_t kept = bytes_.lineOf(oldEnd) + 1;
    const std::size_t from = bytes_[first];
    const std::size_t oldTo = kept < bytes_.size() ? bytes_[kept] : beforeSize;
    const std::size_t oldUnits = (kept < bytes_.size() ? starts_[kept] : units_) - starts_[first];
    const std::size_t newTo = oldTo - beforeSize + afterSize;
    // Byte `at` of the text after lies at lines[at - linesFrom].
    auto after = [&](std::size_t at, std::size_t count) { return lines.substr(at - linesFrom, count); };
    std::vector<std::size_t> addedBytes, addedUnits;
    std::size_t units = starts_[first];
    for (std::size_t at = from;;) {
        const std::string_view rest = after(at, newTo - at);
        const void* found = at < newTo ? std::memchr(rest.data(), '\n', rest.size()) : nullptr;
        const std::size_t br =
            found ? at + static_cast<std::size_t>(static_cast<const char*>(found) - rest.data()) : newTo;
        units += base::utf16Length(after(at, std::min(br + 1, newTo) - at));
        if (!found) break;
        // The break ending the touched lines starts the kept line behind them, or, at the text's
        // end, a last line of its own.
        if (br + 1 < newTo || kept == bytes_.size()) {
            addedBytes.push_back(br + 1);
            addedUnits.push_back(units);
        }
        if (br + 1 >= newTo) break;
        at = br + 1;
    }
    const std::size_t newUnits = units - starts_[first];
    bytes_.move(kept, std::ptrdiff_t(newTo) - std::ptrdiff_t(oldTo));
    starts_.move(kept, std::ptrdiff_t(newUnits) - std::ptrdiff_t(oldUnits));
    const std::size_t removed = kept - first - 1;
    if (addedBytes.size() == removed) {
        // As many lines as before: none behind them moves but by the shift.
        for (std::size_t i = 0; i < removed; ++i) {
            bytes_.set(first + 1 + i, addedBytes[i]);
            starts_.set(first + 1 + i, addedUnits[i]);
        }
    } else {
        bytes_.splice(first + 1, removed, addedBytes);
        starts_.splice(first + 1, removed, addedUnits);
    }
    size_ = afterSize;
    units_ = units_ - oldUnits + newUnits;
}

TextLineIndex::Place TextLineIndex::lineStart(std::size_t line) const {
    line = std::min(line, bytes_.size() - 1);
    return {bytes_[line], starts_[line]};
}

TextLineIndex::Place TextLineIndex::lineStartAtUnit(std::size_t unit) const { return lineStart(starts_.lineOf(unit)); }

TextLineIndex::Place TextLineIndex::lineStartAtByte(std::size_t byte) const { return lineStart(bytes_.lineOf(byte)); }

std::size_t TextLineIndex::lineAtByte(std::size_t byte) const { return bytes_.lineOf(byte); }

} // namespace toolkit
