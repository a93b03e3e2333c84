#pragma once

// RyxLexer: the one scanner of the expression and condition languages. It reads texts between
// quotes, `$`/`#` references, numbers, names, operators and, for conditions, whole function calls,
// and gives each token its kind, its text and its UTF-8 byte span in the source. The two grammars
// differ only where `RyxLexer::Options` says; each evaluator turns the tokens and the lexer's
// errors into its own token list and messages.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace talvoapps {

enum class RyxOp : std::uint8_t {
    none,
    lessEqual,
    greaterEqual,
    equal,
    notEqual,
    andAnd,
    orOr,
    plus,
    minus,
    times,
    divide,
    modulo,
    leftParen,
    rightParen,
    comma,
    question,
    colon,
    less,
    greater,
    bang,
    leftBracket,
    rightBracket,
};

/// The built-in functions, recognised by their lower-cased name.
enum class RyxFunction : std::uint8_t { none, round, format, min, max, clamp, smooth, ease, append, shuffle, random };

enum class RyxLexKind : std::uint8_t {
    end,       // no more tokens
    error,     // the text cannot be tokenized here; `error` says why
    number,    // digits as written: \d*\.?\d+
    text,      // the characters between single or double quotes (no escapes)
    reference, // the name after `$` or `#`: [A-Za-z_][\w.]*
    name,      // an identifier [A-Za-z_]\w*, with the digits of an optional "@" stamp in `stamp`
    atom,      // a condition word, number or reference as written: [\$#]?-?[\w.]+
    call,      // a whole call of a built-in function, from its name to its closing parenthesis
    op,        // an operator; `text` is its spelling, "==" also for a lone "="
};

enum class RyxLexError : std::uint8_t {
    none,
    unclosedQuote,       // at the opening quote
    badReference,        // a `$` or `#` that no name follows
    unexpectedCharacter, // `text` holds the character (one whole code point)
    singleAmpersand,     // a "&" not doubled
    singlePipe,          // a "|" not doubled
    unclosedCall,        // a call of a built-in function never closed; `text` holds its name
};

struct RyxLexToken {
    RyxLexKind kind = RyxLexKind::end;
    RyxOp op = RyxOp::none;                   // operators only
    RyxFunction function = RyxFunction::none; // names and calls that name a built-in function
    RyxLexError error = RyxLexError::none;    // errors only
    std::string_view text;                    // see the kinds; a view of the source or a constant
    std::string_view stamp;                   // the digits after "@" of a stamped name or call
    std::size_t begin = 0;                    // the byte span in the source, quotes and sigils included
    std::size_t end = 0;
};

class RyxLexer {
public:
    enum class Blanks : std::uint8_t {
        ascii,   // space, tab, line feed and carriage return
        unicode, // every code point that trimming removes
    };
    enum class Words : std::uint8_t {
        split, // numbers, `$`/`#` references and names are tokens of their own
        atoms, // condition atoms; a "-" that follows no value begins one; calls are whole tokens
    };
    struct Options {
        Blanks blanks = Blanks::unicode;
        Words words = Words::split;
    };
    static constexpr Options kExpression{Blanks::unicode, Words::split};
    static constexpr Options kCondition{Blanks::ascii, Words::atoms};

    /// Scans `source`, which must outlive the lexer and its tokens.
    RyxLexer(std::string_view source, Options options) : source_(source), options_(options) {}

    /// The next token; `end` once the text is used up, and again after an error.
    RyxLexToken next();

    /// The number of tokens before the end or the first error, for sizing a token list once.
    static std::size_t count(std::string_view source, Options options);

    /// The function an identifier names in any letter case, or none.
    static RyxFunction functionNamed(std::string_view identifier);
    /// The lower-case names of the built-in functions.
    static std::span<const std::string_view> functionNames();

private:
    void skipBlanks();
    RyxLexToken make(RyxLexKind kind, std::size_t begin, std::size_t end, std::string_view text);
    RyxLexToken fail(RyxLexError error, std::size_t begin, std::size_t end, std::string_view text);
    RyxLexToken quoted();
    RyxLexToken operatorAt(RyxOp op, std::size_t length, std::string_view spelling);
    RyxLexToken reference();
    RyxLexToken number();
    RyxLexToken name();
    RyxLexToken callOrAtom();
    RyxLexToken unexpected();

    std::string_view source_;
    Options options_;
    std::size_t pos_ = 0;
    bool afterValue_ = false; // the last token was a value (decides what a condition's "-" is)
};

} // namespace talvoapps
