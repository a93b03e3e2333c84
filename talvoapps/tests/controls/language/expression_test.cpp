#include "talvoapps/src/controls/language/ryx_expression.h"

#include "talvoapps/tests/controls/language/expression_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace talvoapps {
namespace {

using testing::eval;
using testing::ExpressionRow;
using testing::Vars;

Vars sampleVars() {
    Vars vars;
    vars.values["a"] = base::Value(std::int64_t(4));
    vars.values["b"] = base::Value(std::string("x"));
    vars.values["t"] = base::Value(true);
    vars.values["f"] = base::Value(false);
    vars.values["user.name"] = base::Value(std::string("Ann"));
    vars.values["big"] = base::Value(std::numeric_limits<std::int64_t>::max());
    vars.values["min"] = base::Value(std::numeric_limits<std::int64_t>::min());
    vars.values["list"] = base::Value::list({base::Value(std::int64_t(1)), base::Value(std::string("a"))});
    return vars;
}

class ExpressionTable : public ::testing::TestWithParam<ExpressionRow> {};

TEST_P(ExpressionTable, EvaluatesToValueOrError) {
    EXPECT_EQ(eval(GetParam().source, sampleVars()), GetParam().expected) << GetParam().source;
}

INSTANTIATE_TEST_SUITE_P(
    Operators, ExpressionTable,
    ::testing::Values(
        // precedence and associativity
        ExpressionRow{"1 + 2 * 3", "int:7"}, ExpressionRow{"(1 + 2) * 3", "int:9"},
        ExpressionRow{"2 - 3 - 4", "int:-5"}, ExpressionRow{"8 / 2 / 2", "double:2.0"},
        ExpressionRow{"6 / 3", "double:2.0"}, ExpressionRow{"2 * 3 % 4", "int:2"},
        ExpressionRow{"1 + 2 > 2 && 0 || 1", "bool:true"}, ExpressionRow{"!0 && !!$a", "bool:true"},
        ExpressionRow{"--5", "int:5"}, ExpressionRow{"-'5'", "int:-5"}, ExpressionRow{"-2.5 * 2", "double:-5.0"},
        // text joins and strict numbers
        ExpressionRow{"'a' + 2.0", "text:a2"}, ExpressionRow{"'5' + 3", "text:53"}, ExpressionRow{"'5' - 3", "int:2"},
        ExpressionRow{"true + 1", "int:2"}, ExpressionRow{"'n=' + $missing", "text:n="},
        ExpressionRow{"$missing + 1", "int:1"}, ExpressionRow{"-'x'", "error:\"x\" is not a number"},
        ExpressionRow{"$list * 2", "error:\"[1, a]\" is not a number"},
        // remainders and division
        ExpressionRow{"-7 % 3", "int:2"}, ExpressionRow{"7.5 % 2", "double:1.5"},
        ExpressionRow{"7 % 0", "error:Division by zero"}, ExpressionRow{"7.5 % 0", "double:NaN"},
        ExpressionRow{"1 / 0", "error:Division by zero"}, ExpressionRow{"1 / 0.0", "error:Division by zero"},
        ExpressionRow{"7 % -1", "int:0"},
        // 64-bit integers wrap instead of overflowing
        ExpressionRow{"$big + 1", "int:-9223372036854775808"}, ExpressionRow{"$min - 1", "int:9223372036854775807"},
        ExpressionRow{"-$min", "int:-9223372036854775808"}, ExpressionRow{"$big * 2", "int:-2"},
        ExpressionRow{"$min % -1", "int:0"}, ExpressionRow{"$min / -1", "double:9223372036854776000.0"},
        ExpressionRow{"99999999999999999999", "double:100000000000000000000.0"},
        // comparisons
        ExpressionRow{"1 == '1.0'", "bool:true"}, ExpressionRow{"'1' == '1.0'", "bool:false"},
        ExpressionRow{"1 == 1.0", "bool:true"}, ExpressionRow{"$a == $nothing", "bool:false"},
        ExpressionRow{"$a != $nothing", "bool:false"}, ExpressionRow{"'10' > '9'", "bool:true"},
        ExpressionRow{"'b' < 'a'", "bool:false"}, ExpressionRow{"$a = 4", "bool:true"},
        ExpressionRow{"$list == '[1, a]'", "bool:true"}, ExpressionRow{"1 < 2 < 3", "error:Unexpected \"<\""},
        // conditional: right-associative, the branch not taken is not evaluated
        ExpressionRow{"true ? 1 : 2 / 0", "int:1"}, ExpressionRow{"false ? 1 / 0 : 2", "int:2"},
        ExpressionRow{"$t ? $f ? 1 : 2 : 3", "int:2"}, ExpressionRow{"$f ? $t ? 1 : 2 : 3", "int:3"},
        ExpressionRow{"$f ? 1 : $t ? 2 : 3", "int:2"}, ExpressionRow{"[$t ? 1 : 2, 3]", "list:[1, 3]"},
        ExpressionRow{"[$f ? 1 : 2, 3]", "list:[2, 3]"}, ExpressionRow{"[$f ? 1 : 2]", "list:[2]"},
        ExpressionRow{"true ? 1", "error:Missing : after ?"},
        // atoms, names and references
        ExpressionRow{"$user.name", "text:Ann"}, ExpressionRow{"#user.name + '!'", "text:Ann!"},
        ExpressionRow{"[]", "list:[]"}, ExpressionRow{"ROUND(2.5)", "double:3.0"},
        ExpressionRow{"True", "error:Unknown name \"True\""}, ExpressionRow{"'it''s'", "error:Unexpected \"s\""},
        ExpressionRow{".5 + 1", "double:1.5"}, ExpressionRow{"\t 1 \u00a0+ 1", "int:2"},
        // syntax errors
        ExpressionRow{"'abc", "error:Unclosed quote"}, ExpressionRow{"$ + 1", "error:Bad reference"},
        ExpressionRow{"2 & 3", "error:Unexpected \"&\""}, ExpressionRow{"3 . 4", "error:Unexpected \".\""},
        ExpressionRow{"[1,]", "error:Unexpected \"]\""}, ExpressionRow{"[1, 2", "error:Missing ]"},
        ExpressionRow{"(1 + 2", "error:Missing )"}, ExpressionRow{"round(1", "error:Missing )"},
        ExpressionRow{"1 +", "error:Unexpected end"}, ExpressionRow{"", "error:Unexpected end"},
        ExpressionRow{"* 2", "error:Unexpected \"*\""}, ExpressionRow{"1 2", "error:Unexpected \"2\""},
        ExpressionRow{"'a' 'b'", "error:Unexpected \"b\""}, ExpressionRow{"x@", "error:Unexpected \"@\""},
        ExpressionRow{"1 € 2", "error:Unexpected \"€\""}));

TEST(Expression, TokenizingErrorsCarrySourceAndUtf16Position) {
    // "é" is one UTF-16 unit, "😀" two: the bad character stands at unit 8.
    auto result = RyxExpression::evaluate("'é😀' + ~", Vars{});
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message, "Unexpected \"~\"");
    EXPECT_EQ(result.error().source, "'é😀' + ~");
    EXPECT_EQ(result.error().position, 8);

    auto parse = RyxExpression::evaluate("1 +", Vars{});
    EXPECT_EQ(parse.error().position, -1);
}

TEST(Expression, BareNamesGoToTheBareResolverOnly) {
    Vars row;
    row.values["price"] = base::Value(std::int64_t(3));
    row.values["True"] = base::Value(std::string("yes"));
    RyxResolver bare(row);
    RyxExpression::Options options;
    options.bare = &bare;
    EXPECT_EQ(testing::describe(RyxExpression::evaluate("price * 2", row, options)), "int:6");
    EXPECT_EQ(testing::describe(RyxExpression::evaluate("True", row, options)), "text:yes");
    EXPECT_EQ(testing::describe(RyxExpression::evaluate("true", row, options)), "bool:true");
}

TEST(Expression, ResolverSeesNameWithoutSigilAndOnlyTakenBranches) {
    std::vector<std::string> asked;
    auto resolver = [&](std::string_view name) {
        asked.emplace_back(name);
        return base::Value(true);
    };
    ASSERT_TRUE(RyxExpression::evaluate("$a.b_1 ? #c : $skipped", resolver).ok());
    EXPECT_EQ(asked, (std::vector<std::string>{"a.b_1", "c"}));
}

TEST(Expression, Truthiness) {
    struct Case {
        base::Value value;
        bool truthy;
    };
    std::vector<Case> cases{
        {base::Value(), false},
        {base::Value(true), true},
        {base::Value(false), false},
        {base::Value(std::int64_t(0)), false},
        {base::Value(-0.0), false},
        {base::Value(2.5), true},
        {base::Value(std::nan("")), true},
        {base::Value(std::string()), false},
        {base::Value(std::string("0")), false},
        {base::Value(std::string("false")), false},
        {base::Value(std::string("False")), true},
        {base::Value(std::string("0.0")), true},
        {base::Value::list({base::Value(true)}), false},
        {base::Value::list({}), false},
    };
    for (const Case& c : cases) EXPECT_EQ(RyxExpression::truthy(c.value), c.truthy) << RyxExpression::text(c.value);
}

TEST(Expression, CallsFunction) {
    struct Case {
        const char* text;
        bool calls;
    };
    for (Case c :
         {Case{"round($x)", true}, Case{"FORMAT ($x)", true}, Case{"random@12(1, 6)", true}, Case{"$x + 1", false},
          Case{"myround($x)", false}, Case{"round", false}, Case{"ease(", true}, Case{"rounds(1)", false}}) {
        EXPECT_EQ(RyxExpression::callsFunction(c.text), c.calls) << c.text;
    }
}

TEST(Expression, TokenCacheKeepsRecentTextsAndDropsTheOldest) {
    auto& cache = RyxExpression::tokenCache();
    cache.clear();
    ASSERT_TRUE(RyxExpression::evaluate("1 + 1", Vars{}).ok());
    auto first = cache.tokens("1 + 1", [](std::string_view) -> std::vector<RyxExprToken> {
        ADD_FAILURE() << "a cached text is not tokenized again";
        return {};
    });
    EXPECT_EQ(first->size(), 3u);

    // A failing text caches nothing.
    ASSERT_FALSE(RyxExpression::evaluate("'open", Vars{}).ok());
    EXPECT_EQ(cache.length(), 1u);

    for (int i = 0; i < 4096; ++i) ASSERT_TRUE(RyxExpression::evaluate(std::to_string(i), Vars{}).ok());
    EXPECT_EQ(cache.length(), 4096u);
    bool tokenizedAgain = false;
    cache.tokens("1 + 1", [&](std::string_view) {
        tokenizedAgain = true;
        return std::vector<RyxExprToken>{};
    });
    EXPECT_TRUE(tokenizedAgain);
    cache.clear();
}

TEST(Expression, CompareAnswersFalseForNoneAndUnknownOperators) {
    base::Value one(std::int64_t(1));
    EXPECT_TRUE(RyxExpression::compare(one, "<=", base::Value(1.0)));
    EXPECT_FALSE(RyxExpression::compare(base::Value(), "!=", one));
    EXPECT_FALSE(RyxExpression::compare(base::Value(std::nan("")), "<", one));
    EXPECT_FALSE(RyxExpression::compare(one, "<>", one));
}

} // namespace
} // namespace talvoapps

namespace talvoapps {
namespace {

TEST(Expression, DeepNestingFailsInsteadOfExhaustingTheStack) {
    for (std::string source :
         {std::string(100000, '(') + "1", std::string(100000, '-') + "1", std::string(50000, '[') + "1", [] {
              std::string chain;
              for (int i = 0; i < 20000; ++i) chain += "$f ? 1 : ";
              return chain + "2";
          }()}) {
        EXPECT_EQ(testing::eval(source), "error:Too deeply nested");
    }
    EXPECT_EQ(testing::eval(std::string(100, '(') + "1" + std::string(100, ')')), "int:1");
}

} // namespace
} // namespace talvoapps

namespace talvoapps {
namespace {

TEST(Expression, ArbitraryInputEvaluatesOrFails) {
    // Random texts over the grammar's characters: each one gives a value or a format error.
    static constexpr std::string_view kPieces[] = {
        "1",     "0",      "2.5", ".",        "$a",      "#b",     "'t'",    "\"",    "+",  "-",  "*", "/",    "%",
        "(",     ")",      "[",   "]",        ",",       "?",      ":",      "<",     ">=", "==", "!", "&&",   "||",
        "round", "format", "min", "random@3", "shuffle", "smooth", "append", "clamp", "x",  " ",  "é", "$big", "0x10"};
    std::mt19937 generator(12345);
    Vars vars;
    vars.values["big"] = base::Value(std::numeric_limits<std::int64_t>::min());
    for (int i = 0; i < 20000; ++i) {
        std::string source;
        int length = static_cast<int>(generator() % 12);
        for (int k = 0; k < length; ++k) source += kPieces[generator() % std::size(kPieces)];
        auto result = RyxExpression::evaluate(source, vars);
        if (!result.ok()) {
            EXPECT_FALSE(result.error().message.empty()) << source;
        }
    }
    RyxExpression::tokenCache().clear();
}

} // namespace
} // namespace talvoapps

TEST(Expression, TextOfAListThatHoldsItselfEnds) {
    base::Value list = base::Value::list({base::Value(1)});
    list.asList()->push_back(list); // a shared handle can reach itself
    std::string text = talvoapps::RyxExpression::text(list);
    EXPECT_EQ(text.rfind("[1, [1, [1, ", 0), 0u);
    EXPECT_NE(text.find("…"), std::string::npos);
    list.asList()->clear(); // break the cycle
}
