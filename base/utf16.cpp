#include "base/utf16.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

namespace base {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool isContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

std::size_t unitsOf(char32_t codePoint) { return codePoint >= 0x10000 ? 2 : 1; }

} // namespace

std::size_t skipAscii(std::string_view text, std::size_t from) {
    std::size_t i = from;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + i, 8);
        if (word & 0x8080808080808080ull) break;
    }
    while (i < text.size() && static_cast<unsigned char>(text[i]) < 0x80) ++i;
    return i;
}

DecodedCodePoint decodeUtf8(std::string_view text, std::size_t offset) {
    if (offset >= text.size()) return {};
    auto at = [&](std::size_t i) { return static_cast<unsigned char>(text[offset + i]); };
    const unsigned char lead = at(0);
    if (lead < 0x80) return {lead, 1, true};

    std::size_t length = 0;
    char32_t value = 0;
    unsigned char low = 0x80; // bounds of the second byte, which rule out overlong forms and surrogates
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0F;
        if (lead == 0xE0) low = 0xA0;
        else if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07;
        if (lead == 0xF0) low = 0x90;
        else if (lead == 0xF4) high = 0x8F;
    } else {
        return {kReplacement, 1, false};
    }
    if (offset + length > text.size() || at(1) < low || at(1) > high) return {kReplacement, 1, false};
    for (std::size_t i = 1; i < length; ++i) {
        if (!isContinuation(at(i))) return {kReplacement, 1, false};
        value = (value << 6) | (at(i) & 0x3F);
    }
    return {value, length, true};
}

void appendUtf8(std::string& out, char32_t codePoint) {
    if (codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) codePoint = kReplacement;
    if (codePoint < 0x80) {
        out.push_back(static_cast<char>(codePoint));
    } else if (codePoint < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (codePoint >> 6)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    } else if (codePoint < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (codePoint >> 12)));
        out.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (codePoint >> 18)));
        out.push_back(static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    }
}

std::size_t commonPrefixLength(std::string_view a, std::string_view b) {
    const std::size_t shorter = std::min(a.size(), b.size());
    constexpr std::size_t kBlock = 256;
    std::size_t at = 0;
    while (at + kBlock <= shorter && std::memcmp(a.data() + at, b.data() + at, kBlock) == 0) at += kBlock;
    while (at < shorter && a[at] == b[at]) ++at;
    return at;
}

std::size_t commonSuffixLength(std::string_view a, std::string_view b, std::size_t most) {
    most = std::min({most, a.size(), b.size()});
    constexpr std::size_t kBlock = 256;
    std::size_t tail = 0;
    while (tail + kBlock <= most &&
           std::memcmp(a.data() + a.size() - tail - kBlock, b.data() + b.size() - tail - kBlock, kBlock) == 0)
        tail += kBlock;
    while (tail < most && a[a.size() - 1 - tail] == b[b.size() - 1 - tail]) ++tail;
    return tail;
}

std::size_t utf16Length(std::string_view text) {
    std::size_t units = 0;
    for (std::size_t i = 0; i < text.size();) {
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            const std::size_t end = skipAscii(text, i);
            units += end - i;
            i = end;
            continue;
        }
        DecodedCodePoint decoded = decodeUtf8(text, i);
        units += unitsOf(decoded.value);
        i += decoded.length;
    }
    return units;
}

std::u16string toUtf16(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            out.push_back(static_cast<char16_t>(text[i++]));
            continue;
        }
        DecodedCodePoint decoded = decodeUtf8(text, i);
        i += decoded.length;
        if (decoded.value < 0x10000) {
            out.push_back(static_cast<char16_t>(decoded.value));
            continue;
        }
        char32_t v = decoded.value - 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (v >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
    }
    return out;
}

std::string fromUtf16(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t unit = text[i];
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            appendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (text[i + 1] - 0xDC00));
            ++i;
            continue;
        }
        appendUtf8(out, unit); // a lone surrogate becomes U+FFFD
    }
    return out;
}

Utf16Index::Utf16Index(std::string_view text) : byteLength_(text.size()) {
    std::size_t units = 0;
    for (std::size_t i = 0; i < text.size();) {
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            const std::size_t end = skipAscii(text, i);
            units += end - i;
            i = end;
            continue;
        }
        DecodedCodePoint decoded = decodeUtf8(text, i);
        auto bytes = static_cast<std::uint8_t>(decoded.length);
        auto width = static_cast<std::uint8_t>(unitsOf(decoded.value));
        if (bytes != width) {
            bool extends = !runs_.empty() && runs_.back().byteEnd() == i && runs_.back().bytesEach == bytes &&
                           runs_.back().unitsEach == width &&
                           runs_.back().count < std::numeric_limits<std::uint32_t>::max();
            if (extends) ++runs_.back().count;
            else runs_.push_back({i, units, 1, bytes, width});
        }
        units += width;
        i += decoded.length;
    }
    utf16Length_ = units;
}

std::size_t Utf16Index::utf16Offset(std::size_t byteOffset) const {
    byteOffset = std::min(byteOffset, byteLength_);
    auto it = std::upper_bound(runs_.begin(), runs_.end(), byteOffset,
                               [](std::size_t offset, const Run& run) { return offset < run.byteStart; });
    if (it == runs_.begin()) return byteOffset;
    const Run& run = *(it - 1);
    if (byteOffset < run.byteEnd())
        return run.utf16Start + (byteOffset - run.byteStart) / run.bytesEach * run.unitsEach;
    return run.utf16End() + (byteOffset - run.byteEnd());
}

std::size_t Utf16Index::byteOffset(std::size_t utf16Offset) const {
    utf16Offset = std::min(utf16Offset, utf16Length_);
    auto it = std::upper_bound(runs_.begin(), runs_.end(), utf16Offset,
                               [](std::size_t offset, const Run& run) { return offset < run.utf16Start; });
    if (it == runs_.begin()) return utf16Offset;
    const Run& run = *(it - 1);
    if (utf16Offset < run.utf16End())
        return run.byteStart + (utf16Offset - run.utf16Start) / run.unitsEach * run.bytesEach;
    return run.byteEnd() + (utf16Offset - run.utf16End());
}

bool isUnicodeSpace(char32_t c) {
    switch (c) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
    case 0xFEFF: return true;
    default: return c >= 0x2000 && c <= 0x200A;
    }
}

std::string_view trimUnicodeSpace(std::string_view text) {
    std::size_t start = 0;
    while (start < text.size()) {
        auto decoded = decodeUtf8(text, start);
        if (!isUnicodeSpace(decoded.value)) break;
        start += decoded.length;
    }
    std::size_t end = text.size();
    while (end > start) {
        // Step back to the start of the last code point.
        std::size_t back = end - 1;
        while (back > start && (static_cast<unsigned char>(text[back]) & 0xC0) == 0x80 && end - back < 4) --back;
        auto decoded = decodeUtf8(text, back);
        if (back + decoded.length != end || !isUnicodeSpace(decoded.value)) break;
        end = back;
    }
    return text.substr(start, end - start);
}

} // namespace base
