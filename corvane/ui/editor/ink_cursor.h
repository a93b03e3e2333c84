#pragma once

// InkCursor: the non-blank characters of a text, walked either way without listing them; the edit
// spark and the edit glow compare texts by them.

#include "base/utf16.h"

#include <algorithm>
#include <cstddef>
#include <string_view>

namespace corvane {

/// The non-blank characters (ink) of a text read one at a time, forwards or backwards, where a list
/// of them would take some bytes a character. Blanks are tab, line feed, carriage return and space;
/// a byte that is not UTF-8 is one character (U+FFFD), as base::decodeUtf8 reads it.
class InkCursor {
public:
    /// At the text's first non-blank character, or its end when it has none.
    static InkCursor first(std::string_view text) {
        InkCursor cursor(text, 0);
        if (!text.empty() && !cursor.read(0)) cursor.next();
        return cursor;
    }
    /// Past the text's last character.
    static InkCursor end(std::string_view text) { return InkCursor(text, text.size()); }
    /// At the first non-blank character at or behind `byte`, which starts a character.
    static InkCursor at(std::string_view text, std::size_t byte) {
        InkCursor cursor(text, byte);
        if (byte < text.size() && !cursor.read(byte)) cursor.next();
        return cursor;
    }

    bool atEnd() const { return at_ >= text_.size(); }
    std::size_t byte() const { return at_; }
    std::size_t length() const { return length_; }
    char32_t c() const { return c_; }

    /// To the next non-blank character, or the end.
    void next() {
        at_ += length_;
        while (at_ < text_.size() && !read(at_)) at_ += length_;
        if (at_ >= text_.size()) {
            at_ = text_.size();
            length_ = 0;
            c_ = 0;
        }
    }
    /// To the non-blank character before; false, staying, when there is none.
    bool previous() {
        for (std::size_t p = at_; p > 0;) {
            const std::size_t start = startBefore(p);
            const std::size_t length = length_;
            const char32_t c = c_;
            if (read(start)) {
                at_ = start;
                return true;
            }
            length_ = length;
            c_ = c;
            p = start;
        }
        return false;
    }

private:
    InkCursor(std::string_view text, std::size_t at) : text_(text), at_(at) {}

    static bool isContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }
    /// Reads the character at `at`: whether it is ink.
    bool read(std::size_t at) {
        const unsigned char byte = static_cast<unsigned char>(text_[at]);
        if (byte < 0x80) {
            length_ = 1;
            c_ = byte;
            return byte != 9 && byte != 10 && byte != 13 && byte != 32;
        }
        const base::DecodedCodePoint point = base::decodeUtf8(text_, at);
        length_ = std::max<std::size_t>(point.length, 1);
        c_ = point.value;
        return true;
    }
    /// Where the character ending at `p` starts, as reading from the text's start finds it: a
    /// sequence that decodes whole up to `p`, else the lone byte before it.
    std::size_t startBefore(std::size_t p) const {
        std::size_t q = p - 1;
        while (q > 0 && p - q < 4 && isContinuation(static_cast<unsigned char>(text_[q]))) --q;
        if (q + 1 < p && static_cast<unsigned char>(text_[q]) >= 0xC0) {
            const base::DecodedCodePoint point = base::decodeUtf8(text_, q);
            if (point.valid && point.length == p - q) return q;
        }
        return p - 1;
    }

    std::string_view text_;
    std::size_t at_ = 0;
    std::size_t length_ = 0;
    char32_t c_ = 0;
};

} // namespace corvane
