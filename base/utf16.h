#pragma once

// UTF-8 text measured in UTF-16 code units.
//
// Text is UTF-8 everywhere, but positions shown to people or stored for editors, checkers and input
// limits count UTF-16 code units. Invalid UTF-8 never fails: each byte that does not start a valid
// sequence counts as one U+FFFD (one code unit) and decoding resumes at the next byte.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace base {

/// One decoded code point and the number of bytes it took.
struct DecodedCodePoint {
    char32_t value = 0;     // U+FFFD for a bad byte
    std::size_t length = 0; // bytes, 1..4; 0 only at the end of the text
    bool valid = false;
};

/// Decodes the code point starting at byte `offset` (an offset at or past the end gives length 0).
DecodedCodePoint decodeUtf8(std::string_view text, std::size_t offset);

/// Appends `codePoint` as UTF-8; surrogates and values past U+10FFFF become U+FFFD.
void appendUtf8(std::string& out, char32_t codePoint);

/// Whether the code point is white space for trimming: the ASCII blanks and the Unicode spaces.
bool isUnicodeSpace(char32_t c);
/// The text without the leading and trailing white space of `isUnicodeSpace`.
std::string_view trimUnicodeSpace(std::string_view text);

/// The byte length of the common start of two texts, compared a block at a time (an edit's
/// place in a long text).
std::size_t commonPrefixLength(std::string_view a, std::string_view b);
/// The byte length of the common end of two texts, at most `most`.
std::size_t commonSuffixLength(std::string_view a, std::string_view b, std::size_t most);
/// The first byte at or after `from` that is not ASCII (the text's size when none), read eight
/// bytes at a time: long texts are mostly ASCII.
std::size_t skipAscii(std::string_view text, std::size_t from);
/// Number of UTF-16 code units of `text`.
std::size_t utf16Length(std::string_view text);

std::u16string toUtf16(std::string_view text);
/// Unpaired surrogates become U+FFFD.
std::string fromUtf16(std::u16string_view text);

/// Maps byte offsets and UTF-16 offsets of one text both ways in O(log n) after an O(n) build. The index
/// keeps no reference to the text. Offsets inside a code point clamp to its start; offsets past the end
/// clamp to the end.
class Utf16Index {
public:
    Utf16Index() = default;
    explicit Utf16Index(std::string_view text);

    std::size_t byteLength() const { return byteLength_; }
    std::size_t utf16Length() const { return utf16Length_; }

    /// The UTF-16 offset of byte `byteOffset`.
    std::size_t utf16Offset(std::size_t byteOffset) const;
    /// The byte offset of UTF-16 offset `utf16Offset`.
    std::size_t byteOffset(std::size_t utf16Offset) const;

private:
    // A run of consecutive code points with the same widths in bytes and in UTF-16 units, other than
    // the one-byte-one-unit case (ASCII and bad bytes), which fills the gaps between runs.
    struct Run {
        std::size_t byteStart = 0;
        std::size_t utf16Start = 0;
        std::uint32_t count = 0;
        std::uint8_t bytesEach = 0;
        std::uint8_t unitsEach = 0;

        std::size_t byteEnd() const { return byteStart + std::size_t(count) * bytesEach; }
        std::size_t utf16End() const { return utf16Start + std::size_t(count) * unitsEach; }
    };

    std::vector<Run> runs_;
    std::size_t byteLength_ = 0;
    std::size_t utf16Length_ = 0;
};

} // namespace base
