#include "talvoapps/src/controls/language/condition_evaluator.h"

#include "base/notifier.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <random>

namespace talvoapps {
namespace {

struct ConditionFixture {
    std::map<std::string, base::Value, std::less<>> vars;
    std::vector<std::string> warnings;

    ConditionEvaluator evaluator() {
        return ConditionEvaluator(
            [this](std::string_view name) -> std::optional<base::Value> {
                auto found = vars.find(name);
                if (found == vars.end()) return std::nullopt;
                return found->second;
            },
            [this](std::string_view message) { warnings.emplace_back(message); });
    }
};

struct Row {
    const char* condition;
    bool expected;
    const char* warning; // the one expected warning, or "" for none
};

ConditionFixture sample() {
    ConditionFixture f;
    f.vars["count"] = base::Value(std::int64_t(5));
    f.vars["name"] = base::Value(std::string("Ann"));
    f.vars["a"] = base::Value(std::int64_t(4));
    f.vars["two"] = base::Value(std::int64_t(2));
    f.vars["x"] = base::Value(std::string("0"));
    f.vars["empty"] = base::Value();
    f.vars["n5text"] = base::Value(std::string("5.0"));
    f.vars["n5"] = base::Value(std::int64_t(5));
    f.vars["n5double"] = base::Value(5.0);
    f.vars["title"] = base::Value(std::string("Hello"));
    f.vars["tags"] = base::Value::list({base::Value(std::string("Red")), base::Value(std::string("blue"))});
    f.vars["price"] = base::Value(12.5);
    f.vars["city"] = base::Value(std::string("Zürich"));
    return f;
}

class ConditionTable : public ::testing::TestWithParam<Row> {};

TEST_P(ConditionTable, AnswersAndReports) {
    ConditionFixture f = sample();
    const Row& row = GetParam();
    EXPECT_EQ(f.evaluator().evaluate(row.condition), row.expected) << row.condition;
    std::vector<std::string> expected;
    if (*row.warning) expected.emplace_back(row.warning);
    EXPECT_EQ(f.warnings, expected) << row.condition;
}

INSTANTIATE_TEST_SUITE_P(
    Conditions, ConditionTable,
    ::testing::Values(
        Row{"$count > 3 && $name == 'Ann'", true, ""},
        Row{"$count > 3 && $nobody == 'Ann'", false, "Variable not found in condition: $nobody"},
        Row{"$COUNT > 3", true, ""}, Row{"#count >= 5", true, ""}, Row{"$x", false, ""}, Row{"!$x", true, ""},
        Row{"$name", true, ""}, Row{"active", true, ""}, Row{"false", false, ""}, Row{"0", false, ""},
        Row{"$tags contains 'red'", true, ""}, Row{"$tags CONTAINS 'ed'", false, ""},
        Row{"$title contains 'ell'", true, ""}, Row{"$city contains 'ZÜR'", true, ""},
        Row{"($a + 1) * 2 >= 10", true, ""}, Row{"(($two > 1))", true, ""}, Row{"($two > 1) && !($a < 1)", true, ""},
        Row{"1 + 2 * 3 == 7", true, ""}, Row{"10 - 2 - 3 == 5", true, ""}, Row{"7 % 3 == 1 && -7 % 3 == 2", true, ""},
        Row{"'a' + 1 == 'a1'", true, ""}, Row{"$n5text == 5", false, ""}, Row{"$n5 == 5", true, ""},
        Row{"$n5double == 5", true, ""}, Row{"$n5 != 5", false, ""}, Row{"5 > -3", true, ""},
        Row{"$a -3 == 1", true, ""}, Row{"$empty == null", true, ""},
        Row{"$nobody == null", false, "Variable not found in condition: $nobody"},
        Row{"$nobody || $name", true, "Variable not found in condition: $nobody"}, Row{"$price / 2 > 6", true, ""},
        Row{"'10' > '9'", true, ""}, Row{"round($price) == 13", true, ""},
        Row{"format($price, 'money') contains '$'", true, ""},
        Row{"max($a, 'x') > 1", false,
            "Could not evaluate condition \"max($a, 'x') > 1\": max($a, 'x'): \"x\" is not a number"},
        Row{"", false, "Empty condition"}, Row{"  \t", false, "Empty condition"},
        Row{"$a > 1 $b", false, "Condition \"$a > 1 $b\" has unparsed trailing input from \"$b\""},
        Row{"$a = = 1", false, "Could not evaluate condition \"$a = = 1\": Expected a value, got \"==\""},
        Row{"$a & $b", false, "Could not evaluate condition \"$a & $b\": Single \"&\" (did you mean \"&&\"?)"},
        Row{"$a | $b", false, "Could not evaluate condition \"$a | $b\": Single \"|\" (did you mean \"||\"?)"},
        Row{"round($x", false, "Could not evaluate condition \"round($x\": Missing ) after round("},
        Row{"$name == 'Ann", false, "Could not evaluate condition \"$name == 'Ann\": Unterminated string"},
        Row{"$a ~ 1", false, "Could not evaluate condition \"$a ~ 1\": Unexpected character \"~\""},
        Row{"($a > 1", false, "Could not evaluate condition \"($a > 1\": Missing closing parenthesis"},
        Row{"(+ 1) > 2", false, "Could not evaluate condition \"(+ 1) > 2\": Expected a value, got \"(\""},
        Row{"$a >", false, "Could not evaluate condition \"$a >\": Expected a value but the condition ended"},
        Row{"$a / 0 > 1", false, "Could not evaluate condition \"$a / 0 > 1\": Division by zero"},
        Row{"$a % 0 > 1", false, "Could not evaluate condition \"$a % 0 > 1\": Division by zero"}));

TEST(Condition, EveryPartOfAndAndOrIsEvaluated) {
    ConditionFixture f = sample();
    EXPECT_FALSE(f.evaluator().evaluate("$missing1 && $missing2"));
    EXPECT_EQ(f.warnings, (std::vector<std::string>{"Variable not found in condition: $missing1",
                                                    "Variable not found in condition: $missing2"}));
}

TEST(Condition, WithoutSinkMessagesAreDropped) {
    ConditionEvaluator evaluator([](std::string_view) { return std::optional<base::Value>(); });
    EXPECT_FALSE(evaluator.evaluate("$a & $b"));
    EXPECT_FALSE(evaluator.evaluate("$unknown"));
}

TEST(Condition, LookupOverVariableNotifiers) {
    auto score = std::make_shared<base::ValueNotifier<base::Value>>(base::Value(std::int64_t(7)));
    auto empty = std::make_shared<base::ValueNotifier<base::Value>>();
    std::vector<std::string> warnings;
    ConditionEvaluator evaluator(ConditionEvaluator::overVariables([&](std::string_view name) {
                                     return name == "score" ? score : name == "empty" ? empty : nullptr;
                                 }),
                                 [&](std::string_view message) { warnings.emplace_back(message); });
    EXPECT_TRUE(evaluator.evaluate("$Score > 5 && $empty == null"));
    score->setValue(base::Value(std::int64_t(3)));
    EXPECT_FALSE(evaluator.evaluate("$Score > 5"));
    EXPECT_FALSE(evaluator.evaluate("$other"));
    EXPECT_EQ(warnings, (std::vector<std::string>{"Variable not found in condition: $other"}));
}

TEST(Condition, IsCondition) {
    struct Case {
        const char* text;
        bool condition;
    };
    for (Case c : {Case{"$flag", false}, Case{" !$user.ok ", false}, Case{"! #a", false}, Case{"$a > 1", true},
                   Case{"$a&&$b", true}, Case{"round($x)", true}, Case{"plain words", false}, Case{"$a.b-c", false},
                   Case{"$a=1", false}, Case{"$a==1", true}}) {
        EXPECT_EQ(ConditionEvaluator::isCondition(c.text), c.condition) << c.text;
    }
}

} // namespace
} // namespace talvoapps

namespace talvoapps {
namespace {

TEST(Condition, DeepNestingIsReportedNotFatal) {
    ConditionFixture f = sample();
    std::string deep = std::string(100000, '!') + "$a";
    EXPECT_FALSE(f.evaluator().evaluate(deep));
    std::string parens = std::string(100000, '(') + "$a";
    EXPECT_FALSE(f.evaluator().evaluate(parens));
    ASSERT_EQ(f.warnings.size(), 2u);
    EXPECT_NE(f.warnings[0].find("Too deeply nested"), std::string::npos);
    EXPECT_NE(f.warnings[1].find("Too deeply nested"), std::string::npos);
}

} // namespace
} // namespace talvoapps

namespace talvoapps {
namespace {

TEST(Condition, ArbitraryInputAnswersFalseOrTrue) {
    static constexpr std::string_view kPieces[] = {
        "1", "-", "2.5",      "$a",     "#tags",     "'t'", "\"", "+", "*",    "/",
        "%", "(", ")",        "<",      ">=",        "=",   "!=", "!", "&&",   "||",
        "&", "|", "contains", "round(", "format(1,", "max", " ",  "é", "null", "$nobody"};
    std::mt19937 generator(6789);
    ConditionFixture f = sample();
    ConditionEvaluator evaluator = f.evaluator();
    for (int i = 0; i < 20000; ++i) {
        std::string text;
        int length = static_cast<int>(generator() % 12);
        for (int k = 0; k < length; ++k) text += kPieces[generator() % std::size(kPieces)];
        evaluator.evaluate(text);
    }
    ConditionEvaluator::tokenCache().clear();
}

} // namespace
} // namespace talvoapps
