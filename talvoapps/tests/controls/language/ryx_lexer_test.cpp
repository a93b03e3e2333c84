#include "talvoapps/src/controls/language/ryx_lexer.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace talvoapps {
namespace {

std::string kindName(RyxLexKind kind) {
    switch (kind) {
    case RyxLexKind::end: return "end";
    case RyxLexKind::error: return "error";
    case RyxLexKind::number: return "number";
    case RyxLexKind::text: return "text";
    case RyxLexKind::reference: return "reference";
    case RyxLexKind::name: return "name";
    case RyxLexKind::atom: return "atom";
    case RyxLexKind::call: return "call";
    case RyxLexKind::op: return "op";
    }
    return "?";
}

std::string errorName(RyxLexError error) {
    switch (error) {
    case RyxLexError::none: return "";
    case RyxLexError::unclosedQuote: return "unclosedQuote";
    case RyxLexError::badReference: return "badReference";
    case RyxLexError::unexpectedCharacter: return "unexpectedCharacter";
    case RyxLexError::singleAmpersand: return "singleAmpersand";
    case RyxLexError::singlePipe: return "singlePipe";
    case RyxLexError::unclosedCall: return "unclosedCall";
    }
    return "?";
}

// Every token as kind, text, byte span and, where there is one, its stamp, function or error:
// `number "1.5" 0-3`, `name "random" 0-9 stamp 12 fn`, `error "~" 3-4 unexpectedCharacter`.
std::string lex(std::string_view source, RyxLexer::Options options) {
    RyxLexer lexer(source, options);
    std::string out;
    for (RyxLexToken token = lexer.next();; token = lexer.next()) {
        if (!out.empty()) out += " | ";
        out += kindName(token.kind);
        if (token.kind == RyxLexKind::end) break;
        out += " \"" + std::string(token.text) + "\" " + std::to_string(token.begin) + "-" + std::to_string(token.end);
        if (!token.stamp.empty()) out += " stamp " + std::string(token.stamp);
        if (token.function != RyxFunction::none) out += " fn";
        if (token.kind == RyxLexKind::error) out += " " + errorName(token.error);
    }
    return out;
}

struct Case {
    const char* grammar; // "expr" or "cond"
    const char* source;
    const char* tokens;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.grammar << ": " << c.source; }

class LexerTable : public ::testing::TestWithParam<Case> {};

TEST_P(LexerTable, Tokens) {
    const Case& c = GetParam();
    RyxLexer::Options options = std::string_view(c.grammar) == "expr" ? RyxLexer::kExpression : RyxLexer::kCondition;
    EXPECT_EQ(lex(c.source, options), c.tokens) << c.grammar << ": " << c.source;
}

INSTANTIATE_TEST_SUITE_P(
    Grammars, LexerTable,
    ::testing::Values(
        // The expression language: numbers, references, names and operators are tokens of their own.
        Case{"expr", "$user.name + 'Zoë'", "reference \"user.name\" 0-10 | op \"+\" 11-12 | text \"Zoë\" 13-19 | end"},
        Case{"expr", "#a_1.b ? \"x\" : y",
             "reference \"a_1.b\" 0-6 | op \"?\" 7-8 | text \"x\" 9-12 | op \":\" 13-14 | name \"y\" 15-16 | end"},
        Case{"expr", "a = 1.5 .5 5.",
             "name \"a\" 0-1 | op \"==\" 2-3 | number \"1.5\" 4-7 | number \".5\" 8-10 | number \"5\" 11-12"
             " | error \".\" 12-13 unexpectedCharacter | end"},
        Case{"expr", "<=>=!=&&||!<>,[]()%/*-",
             "op \"<=\" 0-2 | op \">=\" 2-4 | op \"!=\" 4-6 | op \"&&\" 6-8 | op \"||\" 8-10 | op \"!\" 10-11"
             " | op \"<\" 11-12 | op \">\" 12-13 | op \",\" 13-14 | op \"[\" 14-15 | op \"]\" 15-16 | op \"(\" 16-17"
             " | op \")\" 17-18 | op \"%\" 18-19 | op \"/\" 19-20 | op \"*\" 20-21 | op \"-\" 21-22 | end"},
        Case{"expr", "random@12(1) ROUND x@ 1",
             "name \"random\" 0-9 stamp 12 fn | op \"(\" 9-10 | number \"1\" 10-11 | op \")\" 11-12"
             " | name \"ROUND\" 13-18 fn | name \"x\" 19-20 | error \"@\" 20-21 unexpectedCharacter | end"},
        Case{"expr", "\t1\xC2\xA0+\xE3\x80\x80\f1", "number \"1\" 1-2 | op \"+\" 4-5 | number \"1\" 9-10 | end"},
        Case{"expr", "'it''s'", "text \"it\" 0-4 | text \"s\" 4-7 | end"},
        Case{"expr", "'abc", "error \"'\" 0-4 unclosedQuote | end"},
        Case{"expr", "$ + 1", "error \"$\" 0-1 badReference | end"},
        Case{"expr", "$1", "error \"$\" 0-1 badReference | end"},
        Case{"expr", "2 & 3", "number \"2\" 0-1 | error \"&\" 2-3 singleAmpersand | end"},
        Case{"expr", "1 € 2", "number \"1\" 0-1 | error \"€\" 2-5 unexpectedCharacter | end"}, Case{"expr", "", "end"},
        // The condition language: atoms, signed atoms and whole calls.
        Case{"cond", "5 > -3 && $a -3",
             "atom \"5\" 0-1 | op \">\" 2-3 | atom \"-3\" 4-6 | op \"&&\" 7-9 | atom \"$a\" 10-12 | op \"-\" 13-14"
             " | atom \"3\" 14-15 | end"},
        Case{"cond", "($n) -1", "op \"(\" 0-1 | atom \"$n\" 1-3 | op \")\" 3-4 | op \"-\" 5-6 | atom \"1\" 6-7 | end"},
        Case{"cond", "#city.name == 'Zürich' || x.y.1",
             "atom \"#city.name\" 0-10 | op \"==\" 11-13 | text \"Zürich\" 14-23 | op \"||\" 24-26"
             " | atom \"x.y.1\" 27-32 | end"},
        Case{"cond", "round(max($a, ')'), 1) CONTAINS '$'",
             "call \"round(max($a, ')'), 1)\" 0-22 fn | atom \"CONTAINS\" 23-31 | text \"$\" 32-35 | end"},
        Case{"cond", "Random@2 (6) > 1",
             "call \"Random@2 (6)\" 0-12 stamp 2 fn | op \">\" 13-14 | atom \"1\" 15-16 | end"},
        Case{"cond", "x.round(1)", "atom \"x.round\" 0-7 | op \"(\" 7-8 | atom \"1\" 8-9 | op \")\" 9-10 | end"},
        Case{"cond", "rounds(1)", "atom \"rounds\" 0-6 | op \"(\" 6-7 | atom \"1\" 7-8 | op \")\" 8-9 | end"},
        Case{"cond", "$a, [1]", "atom \"$a\" 0-2 | op \",\" 2-3 | op \"[\" 4-5 | atom \"1\" 5-6 | op \"]\" 6-7 | end"},
        Case{"cond", "round($x", "error \"round\" 0-8 unclosedCall | end"},
        Case{"cond", "format($x, ')", "error \"format\" 0-13 unclosedCall | end"},
        Case{"cond", "$a | $b", "atom \"$a\" 0-2 | error \"|\" 3-4 singlePipe | end"},
        Case{"cond", "$a ~ 1", "atom \"$a\" 0-2 | error \"~\" 3-4 unexpectedCharacter | end"},
        Case{"cond", "$ > 1", "error \"$\" 0-1 unexpectedCharacter | end"},
        Case{"cond", "- 1", "error \"-\" 0-1 unexpectedCharacter | end"},
        Case{"cond", "\"Zoë", "error \"\"\" 0-5 unclosedQuote | end"},
        Case{"cond", "1\f", "atom \"1\" 0-1 | error \"\f\" 1-2 unexpectedCharacter | end"},
        Case{"cond", "1\xC2\xA0", "atom \"1\" 0-1 | error \"\xC2\xA0\" 1-3 unexpectedCharacter | end"}));

} // namespace
} // namespace talvoapps
