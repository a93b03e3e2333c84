#include "talvo_core/src/format/ryx_tokenizer.h"

#include "base/ascii.h"
#include "base/utf16.h"

#include <algorithm>

namespace talvo_core {

namespace {

/// Only an ASCII letter or "@" begins a tag or attribute name.
constexpr bool isNameStart(char c) { return base::isAsciiLetter(c) || c == '@'; }

/// Names go on over ASCII letters and digits, "_", "@", ":", "." and "-".
constexpr bool isNameChar(char c) {
    return base::isAsciiLetter(c) || (c >= '0' && c <= '9') || c == '_' || c == '@' || c == ':' || c == '.' || c == '-';
}

constexpr bool isBlank(char c) { return c == ' ' || c == '\t'; }

/// Bytes of the UTF-8 sequence at `at`, so that a stray character inside a tag is
/// one token however it is encoded.
std::size_t sequenceLength(std::string_view text, std::size_t at) {
    std::size_t length = base::decodeUtf8(text, at).length;
    return length == 0 ? 1 : length;
}

using Mode = RyxLineState::Mode;

/// `text.find(c, from)`: the short runs markup is mostly made of (the blanks between two tags, a
/// value) are looked through here, a longer one by the library's search.
std::size_t findChar(std::string_view text, char c, std::size_t from) {
    constexpr std::size_t kLookedThrough = 32;
    const std::size_t near = std::min(text.size(), from + kLookedThrough);
    for (std::size_t at = from; at < near; ++at) {
        if (text[at] == c) return at;
    }
    return near < text.size() ? text.find(c, near) : std::string_view::npos;
}

/// Adds a token to a list of tokens (the name lower-cased) or of views (the name as written).
void emitTo(std::vector<RyxToken>& tokens, std::size_t start, std::size_t end, RyxTokenKind kind,
            std::string_view name) {
    tokens.push_back({start, end, kind, name.empty() ? std::string() : base::toLowerAscii(name)});
}

void emitTo(std::vector<RyxTokenView>& tokens, std::size_t start, std::size_t end, RyxTokenKind kind,
            std::string_view name) {
    tokens.push_back({start, end, kind, name});
}

/// Hands each token on as it is met, or each but the plain ones.
struct TokenVisitor {
    base::FunctionRef<void(const RyxTokenView&)> visit;
    bool plain = true;
};

void emitTo(TokenVisitor& visitor, std::size_t start, std::size_t end, RyxTokenKind kind, std::string_view name) {
    if (kind == RyxTokenKind::plain && !visitor.plain) return;
    visitor.visit(RyxTokenView{start, end, kind, name});
}

/// Cuts a text into tokens for `Sink`: a list of tokens or of views, or a visitor.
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
        std::size_t close = findChar(text_, quote, from);
        std::size_t end = close == std::string_view::npos ? text_.size() : close + 1;
        if (close == std::string_view::npos) end_ = {.mode = Mode::value, .quote = quote, .name = name};
        emit(a, end, RyxTokenKind::attrValue, name);
        return end;
    }

    std::size_t next(std::size_t a) {
        if (text_[a] == '<' && text_.compare(a, 4, "<!--") == 0) return comment(a, a + 4);
        bool opensTag = text_[a] == '<' && a + 1 < text_.size() && (isNameStart(text_[a + 1]) || text_[a + 1] == '/');
        if (!opensTag) {
            std::size_t end = findChar(text_, '<', a + 1);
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
        emitTo(tokens_, start, end, kind, name);
    }

    std::string_view text_;
    Sink& tokens_;
    RyxLineStateView end_;
};

} // namespace

std::string_view toString(RyxTokenKind kind) {
    switch (kind) {
    case RyxTokenKind::tag: return "RyxTokenKind.tag";
    case RyxTokenKind::attrName: return "RyxTokenKind.attrName";
    case RyxTokenKind::attrValue: return "RyxTokenKind.attrValue";
    case RyxTokenKind::text: return "RyxTokenKind.text";
    case RyxTokenKind::comment: return "RyxTokenKind.comment";
    case RyxTokenKind::plain: return "RyxTokenKind.plain";
    }
    return "RyxTokenKind.plain";
}

std::vector<RyxToken> tokenizeRyx(std::string_view text, RyxOffsets offsets) {
    std::vector<RyxToken> tokens;
    // Markup runs to about one token per five bytes; one allocation up front spares the regrowth.
    tokens.reserve(text.size() / 5 + 1);
    Tokenizer<std::vector<RyxToken>>(text, tokens).run({});
    if (offsets == RyxOffsets::bytes || base::isAscii(text)) return tokens;
    base::Utf16Index index(text);
    for (RyxToken& token : tokens) {
        token.start = index.utf16Offset(token.start);
        token.end = index.utf16Offset(token.end);
    }
    return tokens;
}

RyxLineState tokenizeRyxLine(std::string_view line, const RyxLineState& state, std::vector<RyxToken>& tokens) {
    const RyxLineStateView end =
        Tokenizer<std::vector<RyxToken>>(line, tokens).run({state.mode, state.quote, state.name});
    return {end.mode, end.quote, base::toLowerAscii(end.name)};
}

RyxLineStateView scanRyx(std::string_view text, RyxLineStateView state, std::vector<RyxTokenView>& tokens) {
    return Tokenizer<std::vector<RyxTokenView>>(text, tokens).run(state);
}

void visitRyxTokens(std::string_view text, base::FunctionRef<void(const RyxTokenView&)> visit, RyxPlainTokens plain) {
    TokenVisitor visitor{visit, plain == RyxPlainTokens::visited};
    Tokenizer<TokenVisitor>(text, visitor).run({});
}

} // namespace talvo_core
