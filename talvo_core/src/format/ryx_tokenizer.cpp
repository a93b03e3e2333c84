#include "talvo_core/src/format/ryx_tokenizer.h"

#include "base/ascii.h"
#include "base/utf16.h"
#include "talvo_core/src/format/ryx_tokenizer_steps.h"

namespace talvo_core {

namespace {

using tokenizer_steps::Tokenizer;

/// Takes each token into a list of tokens, the name lower-cased.
struct TokenList {
    std::vector<RyxToken>& tokens;
    void emit(std::size_t start, std::size_t end, RyxTokenKind kind, std::string_view name) {
        tokens.push_back({start, end, kind, name.empty() ? std::string() : base::toLowerAscii(name)});
    }
};

/// Takes each token into a list of views, the name as written.
struct ViewList {
    std::vector<RyxTokenView>& tokens;
    void emit(std::size_t start, std::size_t end, RyxTokenKind kind, std::string_view name) {
        tokens.push_back({start, end, kind, name});
    }
};

/// Hands each token on as it is met.
struct TokenVisitor {
    base::FunctionRef<void(const RyxTokenView&)> visit;
    void emit(std::size_t start, std::size_t end, RyxTokenKind kind, std::string_view name) {
        visit(RyxTokenView{start, end, kind, name});
    }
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
    TokenList sink{tokens};
    Tokenizer<TokenList>(text, sink).run({});
    if (offsets == RyxOffsets::bytes || base::isAscii(text)) return tokens;
    base::Utf16Index index(text);
    for (RyxToken& token : tokens) {
        token.start = index.utf16Offset(token.start);
        token.end = index.utf16Offset(token.end);
    }
    return tokens;
}

RyxLineState tokenizeRyxLine(std::string_view line, const RyxLineState& state, std::vector<RyxToken>& tokens) {
    TokenList sink{tokens};
    const RyxLineStateView end = Tokenizer<TokenList>(line, sink).run({state.mode, state.quote, state.name});
    return {end.mode, end.quote, base::toLowerAscii(end.name)};
}

RyxLineStateView scanRyx(std::string_view text, RyxLineStateView state, std::vector<RyxTokenView>& tokens) {
    ViewList sink{tokens};
    return Tokenizer<ViewList>(text, sink).run(state);
}

void visitRyxTokens(std::string_view text, base::FunctionRef<void(const RyxTokenView&)> visit) {
    TokenVisitor visitor{visit};
    Tokenizer<TokenVisitor>(text, visitor).run({});
}

} // namespace talvo_core
