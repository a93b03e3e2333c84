#include "talvoapps/src/controls/language/ryx_expression.h"

#include "talvoapps/src/controls/language/ryx_text.h"
#include "talvoapps/tests/controls/language/expression_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace talvoapps {
namespace {

using testing::eval;
using testing::ExpressionRow;
using testing::Vars;

class FunctionTable : public ::testing::TestWithParam<ExpressionRow> {};

TEST_P(FunctionTable, EvaluatesToValueOrError) {
    Vars vars;
    vars.values["price"] = base::Value(1234.5678);
    vars.values["x"] = base::Value(std::int64_t(5));
    EXPECT_EQ(eval(GetParam().source, vars), GetParam().expected) << GetParam().source;
}

INSTANTIATE_TEST_SUITE_P(
    Functions, FunctionTable,
    ::testing::Values(
        ExpressionRow{"round(3.14159, 2)", "double:3.14"}, ExpressionRow{"round(3.7)", "double:4.0"},
        ExpressionRow{"round(2.5)", "double:3.0"}, ExpressionRow{"round(-2.5)", "double:-3.0"},
        ExpressionRow{"round(2.675, 2)", "double:2.67"}, ExpressionRow{"round(1.005, 2)", "double:1.0"},
        ExpressionRow{"round(-0.4)", "double:-0.0"}, ExpressionRow{"round(9.995, 2)", "double:9.99"},
        ExpressionRow{"round(0.125, 2)", "double:0.13"}, ExpressionRow{"round(99.5)", "double:100.0"},
        ExpressionRow{"round(3.14159265358979, 12)", "double:3.1415926536"},
        ExpressionRow{"round(1.5, -3)", "double:2.0"},
        ExpressionRow{"round()", "error:round takes round(x) or round(x, digits)"},
        ExpressionRow{"round('a')", "error:\"a\" is not a number"}, ExpressionRow{"min(3, '1', true)", "int:1"},
        ExpressionRow{"max(3, '1', true)", "int:3"}, ExpressionRow{"max(1, 2.5)", "double:2.5"},
        ExpressionRow{"min(0, -0.0)", "double:-0.0"}, ExpressionRow{"max(-0.0, 0)", "int:0"},
        ExpressionRow{"min(1, 0 % 0.0)", "double:NaN"}, ExpressionRow{"max()", "error:max needs values"},
        ExpressionRow{"min()", "error:min needs values"}, ExpressionRow{"clamp(15, 0, 10)", "int:10"},
        ExpressionRow{"clamp(-1, 0, 10)", "int:0"}, ExpressionRow{"clamp(5.5, 0, 10)", "double:5.5"},
        ExpressionRow{"clamp(5, 10, 0)", "int:10"}, ExpressionRow{"clamp(1, 2)", "error:clamp takes clamp(x, lo, hi)"},
        ExpressionRow{"append([1, 2, 3], 4, 2)", "list:[3, 4]"}, ExpressionRow{"append($none, 'x')", "list:[x]"},
        ExpressionRow{"append('[1,2]', 3)", "list:[1, 2, 3]"}, ExpressionRow{"append('a,b', 'c')", "list:[a,b, c]"},
        ExpressionRow{"append([1], 2, 0)", "list:[]"}, ExpressionRow{"append([1], 2, -1)", "list:[1, 2]"},
        ExpressionRow{"append([1])", "error:append takes append(list, value) or append(list, value, max)"},
        ExpressionRow{"shuffle('x')", "list:[x]"}, ExpressionRow{"shuffle($none)", "list:[]"},
        ExpressionRow{"shuffle(['a', 'b', 'c', 'd', 'e'], 's')", "list:[d, a, b, c, e]"},
        ExpressionRow{"random(1)", "error:random takes random(), random(a, b) or random(a, b, seed)"},
        ExpressionRow{"random(1, 2, 3, 4)", "error:random takes random(), random(a, b) or random(a, b, seed)"},
        ExpressionRow{"random(1, 6, 'x')", "int:3"}, ExpressionRow{"random(1, 'q')", "error:\"q\" is not a number"},
        ExpressionRow{"random@7(1, 6)", "int:3"}, ExpressionRow{"random@7(1, 6) + random@7(1, 6) * 10", "int:13"},
        ExpressionRow{"format($price)", "text:1,234.568"}, ExpressionRow{"format($price, 'number:1')", "text:1,234.6"},
        ExpressionRow{"format($price, 'fixed:2')", "text:1234.57"},
        ExpressionRow{"format($price, 'money')", "text:$1,234.57"},
        ExpressionRow{"format(12, 'bogus')",
                      "error:Unknown format \"bogus\" (number, fixed, money, percent, compact, time)"},
        ExpressionRow{"format(12, 'fixed:11')", "error:\"fixed:11\": expected a digit count"},
        ExpressionRow{"format(1, 2, 3, 4)", "error:format takes format(x, 'pattern', 'locale')"},
        ExpressionRow{"Smooth()", "error:smooth takes smooth(x) or smooth(x, ms)"},
        ExpressionRow{"ease(1, 2, 3)", "error:ease takes ease(x) or ease(x, ms)"}));

struct FormatRow {
    base::Value value;
    const char* pattern;
    const char* locale;
    const char* expected; // "error:<message>" for a failure
};

TEST(ExpressionFormat, Patterns) {
    std::vector<FormatRow> rows{
        {base::Value(1234.5678), "number", nullptr, "1,234.568"},
        {base::Value(1234.0), "number", nullptr, "1,234"},
        {base::Value(1234.5678), "fixed", nullptr, "1235"},
        {base::Value(0.256), "percent", nullptr, "26%"},
        {base::Value(0.256), "percent:1", nullptr, "25.6%"},
        {base::Value(std::int64_t(1234)), "compact", nullptr, "1.23K"},
        {base::Value(std::int64_t(1500000)), "compact", nullptr, "1.5M"},
        {base::Value(std::int64_t(5)), "+number", nullptr, "+5"},
        {base::Value(std::int64_t(-5)), "+number", nullptr, "-5"},
        {base::Value(std::int64_t(0)), "+number", nullptr, "0"},
        {base::Value(std::string("abc")), "number", nullptr, "abc"},
        {base::Value(true), "number", nullptr, "true"},
        {base::Value(std::string(" 42 ")), "fixed:1", nullptr, "42.0"},
        {base::Value(std::string("\u2003 7\u00a0\u3000")), "fixed", nullptr, "7"},
        {base::Value(std::string("")), "number", nullptr, ""},
        {base::Value(std::string("  ")), "number", nullptr, ""},
        {base::Value(), "number", nullptr, ""},
        {base::Value(9.5), "money:eur", nullptr, "€9.50"},
        {base::Value(9.5), " MONEY: jpy ", nullptr, "¥10"},
        {base::Value(9.5), "money :jpy", nullptr,
         "error:Unknown format \"money :jpy\" (number, fixed, money, percent, compact, time)"},
        {base::Value(1234.5), "number", "de-DE", "1.234,5"},
        {base::Value(1234.5), "number", "xx-YY", "1,234.5"},
        {base::Value(1234.5), "number", "  ", "1,234.5"},
        {base::Value(std::int64_t(12)), "-number", nullptr,
         "error:\"-number\": a leading - (a remaining time) is for the time pattern"},
        {base::Value(std::int64_t(12)), "number:x", nullptr, "error:\"number:x\": expected a digit count"},
        {base::Value(std::int64_t(12)), "money:euro", nullptr, "error:\"money:euro\": expected a currency code"},
        // time
        {base::Value(std::int64_t(75)), "time", nullptr, "1:15"},
        {base::Value(std::int64_t(3725)), "time", nullptr, "1:02:05"},
        {base::Value(std::int64_t(75)), "time:h", nullptr, "0:01:15"},
        {base::Value(std::int64_t(-75)), "time", nullptr, "-1:15"},
        {base::Value(std::int64_t(75)), "-time", nullptr, "-1:15"},
        {base::Value(std::int64_t(0)), "-time", nullptr, "0:00"},
        {base::Value(59.9), "time", nullptr, "0:59"},
        {base::Value(std::int64_t(75)), "+time", nullptr, "+1:15"},
        {base::Value(std::numeric_limits<double>::infinity()), "time", nullptr, "Infinity"},
        {base::Value(std::int64_t(75)), "time:m", nullptr, "error:\"time:m\": time takes no argument, or :h"},
    };
    for (const FormatRow& row : rows) {
        auto result = RyxExpression::format(row.value, row.pattern,
                                            row.locale ? std::optional<std::string_view>(row.locale) : std::nullopt);
        std::string got = result.ok() ? result.value() : "error:" + result.error().message;
        EXPECT_EQ(got, row.expected) << row.pattern << " of " << RyxExpression::text(row.value);
        if (!result.ok()) {
            EXPECT_EQ(result.error().source, row.pattern);
        }
    }
}

TEST(ExpressionFormat, ShowAndOrdinaryText) {
    struct Case {
        base::Value value;
        const char* show;
        const char* text;
    };
    auto list = base::Value::list({base::Value(std::string("a")), base::Value(std::int64_t(1)), base::Value(0.5)});
    auto map = base::Value::map({});
    map.set("k", base::Value(2.0));
    map.set("n", base::Value());
    std::vector<Case> cases{
        {base::Value(), "", ""},
        {base::Value(2.0), "2", "2.0"},
        {base::Value(-0.0), "0", "-0.0"},
        {base::Value(0.1 + 0.2), "0.30000000000000004", "0.30000000000000004"},
        {base::Value(1e15), "1000000000000000.0", "1000000000000000.0"},
        {base::Value(999999999999999.0), "999999999999999", "999999999999999.0"},
        {base::Value(1e21), "1e+21", "1e+21"},
        {base::Value(1.5e300), "1.5e+300", "1.5e+300"},
        {base::Value(123456789012345680000.0), "123456789012345680000.0", "123456789012345680000.0"},
        {base::Value(0.000001), "0.000001", "0.000001"},
        {base::Value(1e-7), "1e-7", "1e-7"},
        {base::Value(-2.5e-8), "-2.5e-8", "-2.5e-8"},
        {base::Value(std::numeric_limits<double>::quiet_NaN()), "NaN", "NaN"},
        {base::Value(-std::numeric_limits<double>::infinity()), "-Infinity", "-Infinity"},
        {base::Value(std::int64_t(-42)), "-42", "-42"},
        {base::Value(true), "true", "true"},
        {list, "[a, 1, 0.5]", "[a, 1, 0.5]"},
        {map, "{k: 2.0, n: }", "{k: 2.0, n: }"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RyxExpression::show(c.value), c.show);
        EXPECT_EQ(RyxExpression::text(c.value), c.text);
    }
}

TEST(ExpressionFormat, NumberTextsReadBack) {
    struct Case {
        const char* text;
        const char* read; // "int:N", "double:T" or "none"
    };
    for (Case c :
         {Case{"7", "int:7"}, Case{"-0x1F", "int:-31"}, Case{"0xFFFFFFFFFFFFFFFF", "int:-1"}, Case{"+12", "int:12"},
          Case{"9223372036854775808", "double:9223372036854776000.0"},
          Case{"-9223372036854775808", "int:-9223372036854775808"}, Case{"7.5", "double:7.5"}, Case{".5", "double:0.5"},
          Case{"5.", "double:5.0"}, Case{"1e3", "double:1000.0"}, Case{"-Infinity", "double:-Infinity"},
          Case{"NaN", "double:NaN"}, Case{"1e", "none"}, Case{"inf", "none"}, Case{"0x", "none"}, Case{"1_000", "none"},
          Case{"", "none"}, Case{"1e999", "double:Infinity"}}) {
        auto n = RyxText::parse(c.text);
        std::string got = !n         ? "none"
                          : n->isInt ? "int:" + std::to_string(n->i)
                                     : "double:" + RyxText::doubleText(n->d);
        EXPECT_EQ(got, c.read) << c.text;
    }
}

} // namespace
} // namespace talvoapps
