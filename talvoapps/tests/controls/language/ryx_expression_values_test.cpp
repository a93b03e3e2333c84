#include "talvoapps/src/controls/language/ryx_expression_values.h"

#include "expression_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace talvoapps {
namespace {

using testing::describe;
using testing::ExpressionRow;

TEST(NumericEvaluator, PrecedenceSignsAndErrors) {
    const ExpressionRow rows[] = {
        {"2 + 3 * 4", "int:14"},
        {"(2 + 3) * 4", "int:20"},
        {"7 / 2", "double:3.5"},
        {"8 / 2 / 2", "int:2"},
        {"10 - 2 - 3", "int:5"},
        {"10-2*3", "int:4"},
        {"2*-3", "int:-6"},
        // A minus after an operator is the sign of what follows, never half of a subtraction.
        {"2-3*-2", "int:8"},
        {"10-2*-3", "int:16"},
        {"10--3", "int:13"},
        {"-(2+3)", "int:-5"},
        {"+3", "int:3"},
        // An exponent is part of its number.
        {"2e-7+1", "double:1.0000002"},
        {"1e3*2", "int:2000"},
        {"1.5e+2", "int:150"},
        {".5+.25", "double:0.75"},
        {"-7 % 3", "int:2"},
        {"7 % -3", "int:1"},
        {"7.5 % 2", "double:1.5"},
        {"0.1 + 0.2", "double:0.30000000000000004"},
        {"((((1))))", "int:1"},
        {" 4 \t*\n2 ", "int:8"},
        {"1 / 0", "error:Division by zero"},
        {"5 % 0", "error:Division by zero"},
        {"2 +", "error:Invalid expression: 2+"},
        {"", "error:Invalid expression: "},
        {"a-b", "error:Invalid expression: a-b"},
        {"2(3)", "error:Invalid expression: 2(3)"},
        {"EVENT_DATA_X + 1", "error:Invalid expression: EVENT_DATA_X+1"},
        {"1..2", "error:Invalid expression: 1..2"},
        {"(1 + 2", "error:Unmatched parentheses"},
        {"1 + 2)", "error:Unmatched parentheses"},
        {"round(1.5", "error:Unmatched parentheses in round()"},
        {"round(3.14159, 2)", "double:3.14"},
        {"ROUND(3.14159,2)", "double:3.14"},
        {"round(2.6)", "int:3"},
        {"round(1.25, 20)", "double:1.25"},
        {"round(2.5)", "int:3"},
        {"round(-2.5)", "int:-3"},
        {"round(1.005, 2)", "int:1"},       // 1.005 is stored a little below itself
        {"round(0.125, 2)", "double:0.13"}, // an exact tie rounds away from zero
        {"round(10 / 3, 1 + 1) * 3", "double:9.99"},
        {"round(2.5, 1.5)", "int:3"}, // digits that are not whole count as none
        {"NaN", "double:NaN"},
        {"-Infinity", "double:-Infinity"},
        {"1e400", "double:Infinity"},
    };
    for (const ExpressionRow& row : rows)
        EXPECT_EQ(describe(RyxValues::evaluateSimpleExpression(row.source)), row.expected) << row.source;
}

TEST(NumericEvaluator, DeepNestingFailsInsteadOfOverflowing) {
    std::string deep(100000, '(');
    deep += "1";
    deep += std::string(100000, ')');
    EXPECT_FALSE(RyxValues::evaluateSimpleExpression(deep).ok());
    EXPECT_FALSE(RyxValues::evaluateSimpleExpression(std::string(100000, '-') + "1").ok());
}

TEST(ExpressionRouting, SplitTernary) {
    auto parts = [](std::string_view text) -> std::string {
        auto split = RyxValues::splitTernary(text);
        if (!split) return "none";
        return split->condition + " | " + split->thenBranch + " | " + split->elseBranch;
    };
    EXPECT_EQ(parts("a ? b ? c : d : e"), "a | b ? c : d | e");
    EXPECT_EQ(parts("a ? b : c ? d : e"), "a | b | c ? d : e");
    EXPECT_EQ(parts("$n > 3 ? 'big' : 'small'"), "$n > 3 | 'big' | 'small'");
    EXPECT_EQ(parts("a?b:c"), "none");
    EXPECT_EQ(parts("10:30"), "none");
    EXPECT_EQ(parts("'a ? b : c'"), "none") << "inside quotes";
    EXPECT_EQ(parts("(a ? b : c)"), "none") << "inside parentheses";
    EXPECT_EQ(parts("x ? 'a : b' : c"), "x | 'a : b' | c");
}

TEST(ExpressionRouting, ParenthesesAndArithmeticTest) {
    EXPECT_EQ(RyxValues::unwrapParens(" ((a + b)) "), "a + b");
    EXPECT_EQ(RyxValues::unwrapParens("(a) + (b)"), "(a) + (b)");
    EXPECT_EQ(RyxValues::unwrapParens("( (x) )"), "x");
    EXPECT_EQ(RyxValues::matchingParenIndex("a(b(c)d)e", 1), 7);
    EXPECT_EQ(RyxValues::matchingParenIndex("(()", 0), -1);

    EXPECT_TRUE(RyxValues::isArithmetic("$a * 2 + #box.width"));
    EXPECT_TRUE(RyxValues::isArithmetic("round ($x, 2) + 'label'"));
    EXPECT_FALSE(RyxValues::isArithmetic("$a + b"));
    EXPECT_FALSE(RyxValues::isArithmetic("Round($x)"));
}

TEST(TypedValues, ParseTypedValueKeepsNumbersWrittenOtherwise) {
    struct Case {
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {"7", "int:7"},      {"-2", "int:-2"},      {"2.5", "double:2.5"}, {"4.0", "double:4.0"},
        {"007", "text:007"}, {"1.50", "text:1.50"}, {"+3", "text:+3"},     {"1e3", "text:1e3"},
        {" 42 ", "int:42"},  {"true", "bool:true"}, {"abc", "text:abc"},   {"[1,2]", "list:[1, 2]"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(describe(RyxResult<base::Value>(RyxValues::parseTypedValue(c.text))), c.expected) << c.text;
}

TEST(TypedValues, TextForms) {
    EXPECT_EQ(RyxValues::textForm(base::Value()), "null");
    EXPECT_EQ(RyxValues::textForm(base::Value(3.0)), "3.0");
    EXPECT_EQ(RyxValues::textForm(base::Value(1e21)), "1e+21");
    EXPECT_EQ(RyxValues::textForm(base::Value(1e-7)), "1e-7");
    EXPECT_EQ(RyxValues::textForm(base::Value::list({1, "a", base::Value()})), "[1, a, null]");
    EXPECT_EQ(RyxValues::textForm(base::Value::map({{"k", 2.5}, {"b", true}})), "{k: 2.5, b: true}");

    EXPECT_EQ(RyxValues::fixedText(2.25, 1), "2.3");
    EXPECT_EQ(RyxValues::fixedText(0.04, 1), "0.0");
    EXPECT_EQ(RyxValues::fixedText(-0.5, 0), "-1");
    EXPECT_EQ(RyxValues::fixedText(9.96, 1), "10.0");
    EXPECT_EQ(RyxValues::fixedText(0.125, 2), "0.13") << "an exact tie";
    EXPECT_EQ(RyxValues::fixedText(2.675, 2), "2.67") << "stored just below the tie";
    EXPECT_EQ(RyxValues::fixedText(1.0000000000000002, 0), "1");
    EXPECT_EQ(RyxValues::fixedText(0.5 + 1e-16, 0), "1");
    EXPECT_EQ(RyxValues::fixedText(0.49999999999999994, 0), "0");
    EXPECT_EQ(RyxValues::fixedText(1e300, 1).size(), 303u);
    EXPECT_EQ(RyxValues::fixedText(1e20, 0), "100000000000000000000");
    EXPECT_EQ(RyxValues::fixedText(std::numeric_limits<double>::infinity(), 1), "Infinity");
}

} // namespace
} // namespace talvoapps
