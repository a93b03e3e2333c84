#pragma once

// The tokenizer's steps over a sink of any kind: the lists and the visitor of `ryx_tokenizer.h`, and
// the formatter's tree, which takes each token as it is cut without a call through a pointer.

#include "talvo_core/src/format/ryx_tokenizer.h"

#include "base/ascii.h"
#include "base/utf16.h"

#include <cstddef>
#include <string_view>

namespace talvo_core::tokenizer_steps {

/// Only an ASCII letter or "@" begins a tag or attribute name.
constexpr bool isNameStart(char c) { return base::isAsciiLetter(c) || c == '@'; }

/// Names go on over ASCII letters and digits, "_", "@", ":", "." and "-".
constexpr bool isNameChar(char c) {
    return base::isAsciiLetter(c) || (c >= '0' && c <= '9') || c == '_' || c == '@' || c == ':' || c == '.' || c == '-';
}

constexpr bool isBlank(char c) { return c == ' ' || c == '\t'; }

/// Bytes of the UTF-8 sequence at `at`, so that a stray character inside a tag is
/// one token however it is encoded.
inline std::size_t sequenceLength(std::string_view text, std::size_t at) {
    std::size_t length = base::decodeUtf8(text, at).length;
    return length == 0 ? 1 : length;
}

using Mode = RyxLineState::Mode;

/// Cuts a text into tokens for `Sink`, whose `emit(start, end, kind, name)` takes each token as it
/// is cut (byte offsets, the attribute's name as written).
template <typename Sink>
class Tokenizer {
public:
    Tokenizer(std::string_view text, Sink& tokens) : text_(text), tokens_(tokens) {}

    /// Tokenises the whole text begun in `state`; returns the state at its end.
    RyxLineStateView run(RyxLineStateView state) {
        std::size_t a = resume(state);
        while (a < text_.size()) a = next(a);
        return end_;
    }

private:
    /// Goes on with a comment, tag or value left open before the text; returns where it ends.
    std::size_t resume(RyxLineStateView state) {
        switch (state.mode) {
        case Mode::text: return 0;
        case Mode::comment: return comment(0, 0);
        case Mode::tag: return inside(0);
        case Mode::value: {
            const std::size_t end = value(0, 0, state.quote, state.name);
            return end < text_.size() ? inside(end) : end;
        }
        }
        return 0;
    }

    /// A comment begun at `a` whose closing "-->" is searched from `from`.
    std::size_t comment(std::size_t a, std::size_t from) {
        std::size_t close = text_.find("-->", from);
        std::size_t end = close == std::string_view::npos ? text_.size() : close + 3;
        if (close == std::string_view::npos) end_ = {.mode = Mode::comment};
        emit(a, end, RyxTokenKind::comment);
        return end;
    }

    /// A quoted value begun at `a` whose closing quote is searched from `from`.
    std::size_t value(std::size_t a, std::size_t from, char quote, std::string_view name) {
        std::size_t close = text_.find(quote, from);
        std::size_t end = close == std::string_view::npos ? text_.size() : close + 1;
        if (close == std::string_view::npos) end_ = {.mode = Mode::value, .quote = quote, .name = name};
        emit(a, end, RyxTokenKind::attrValue, name);
        return end;
    }

    std::size_t next(std::size_t a) {
        if (text_[a] == '<' && text_.compare(a, 4, "<!--") == 0) return comment(a, a + 4);
        bool opensTag = text_[a] == '<' && a + 1 < text_.size() && (isNameStart(text_[a + 1]) || text_[a + 1] == '/');
        if (!opensTag) {
            std::size_t end = text_.find('<', a + 1);
            if (end == std::string_view::npos) end = text_.size();
            emit(a, end, RyxTokenKind::text);
            return end;
        }
        std::size_t c = a + 1;
        if (text_[c] == '/') ++c;
        while (c < text_.size() && isNameChar(text_[c])) ++c;
        emit(a, c, RyxTokenKind::tag);
        return inside(c);
    }

    /// The rest of a tag from `c`; returns where the text goes on behind it.
    std::size_t inside(std::size_t c) {
        while (c < text_.size()) {
            char ch = text_[c];
            if (ch == '>') {
                emit(c, c + 1, RyxTokenKind::tag);
                return c + 1;
            }
            if (ch == '/' && c + 1 < text_.size() && text_[c + 1] == '>') {
                emit(c, c + 2, RyxTokenKind::tag);
                return c + 2;
            }
            if (!isNameStart(ch)) {
                std::size_t end = c + sequenceLength(text_, c);
                emit(c, end, RyxTokenKind::plain);
                c = end;
                continue;
            }
            c = attribute(c);
        }
        // Out of text inside the tag (an open value has said so already).
        if (end_.mode != Mode::value) end_ = {.mode = Mode::tag};
        return c;
    }

    std::size_t attribute(std::size_t c) {
        std::size_t i = c;
        while (i < text_.size() && isNameChar(text_[i])) ++i;
        const std::string_view name = text_.substr(c, i - c);
        std::size_t j = i;
        while (j < text_.size() && isBlank(text_[j])) ++j;
        if (j < text_.size() && text_[j] == '=') {
            std::size_t k = j + 1;
            while (k < text_.size() && isBlank(text_[k])) ++k;
            if (k < text_.size() && (text_[k] == '"' || text_[k] == '\'')) {
                emit(c, k, RyxTokenKind::attrName, name);
                return value(k, k + 1, text_[k], name);
            }
        }
        emit(c, i, RyxTokenKind::attrName, name);
        return i;
    }

    void emit(std::size_t start, std::size_t end, RyxTokenKind kind, std::string_view name = {}) {
        tokens_.emit(start, end, kind, name);
    }

    std::string_view text_;
    Sink& tokens_;
    RyxLineStateView end_;
};

} // namespace talvo_core::tokenizer_steps
