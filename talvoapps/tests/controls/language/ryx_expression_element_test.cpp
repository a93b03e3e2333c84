#include "talvoapps/src/controls/language/ryx_expression_element.h"

#include "element_vars_support.h"
#include "expression_test_support.h"

#include "talvoapps/src/controls/language/ryx_warnings.h"

#include <gtest/gtest.h>

namespace talvoapps {
namespace {

using testing::describe;

class ElementExpressionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        RyxWarnings::clearBeforeMark();
        RyxWarnings::setEnabled(true);
    }
    void TearDown() override { RyxWarnings::clearBeforeMark(); }

    std::string math(std::string_view text) { return describe(expressions().evaluateMathExpression(text)); }
    RyxElementExpressions expressions() { return RyxElementExpressions(lookup_, vars_.events); }

    testing::ElementVars vars_;
    std::function<RyxVariablePtr(std::string_view)> lookup_ = [this](std::string_view name) {
        return vars_.getVar(name);
    };
};

TEST_F(ElementExpressionsTest, MathRoutesBetweenTheEvaluators) {
    vars_.set("count", 4);
    vars_.set("neg", -3);
    vars_.set("half", 0.5);
    vars_.set("name", "Ann");
    vars_.set("n", 5);
    vars_.set("a", false);
    vars_.set("b", true);
    vars_.events.setEventData(base::ValueMap{{"x", 10}, {"typed", "7"}, {"label", "big"}, {"filename", "a.png"}});
    struct Case {
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {"$count * 2", "int:8"},
        {"$COUNT * 2", "int:8"},
        {"$nobody * 2", "int:0"},
        {"10 - $neg", "int:13"},
        {"$count * $half", "int:2"},
        {"$event.x / 4", "double:2.5"},
        {"$event.typed + 1", "int:8"},
        {"$event.label + 1", "error:Invalid expression: EVENT_DATA_LABEL+1"},
        {"$name + '!'", "text:Ann!"},
        {"$name + 1", "text:Ann1"},
        {"round($count / 3, 2)", "double:1.33"},
        {"$n > 3 ? 'big' : 'small'", "text:big"},
        {"($n > 3 ? ($count + 1) : 0)", "int:5"},
        {"$a ? 1 : $b ? 2 : 3", "int:2"},
        {"$event.filename + ''", "text:a.png"},
        {"$file.name + ''", "text:a.png"},
        {"2 +", "error:Invalid expression: 2+"},
    };
    for (const Case& c : cases) EXPECT_EQ(math(c.text), c.expected) << c.text;
}

TEST_F(ElementExpressionsTest, TextExpressionsNormaliseTheirResults) {
    vars_.set("user", base::Value::map({{"name", "Ada"}}));
    vars_.set("stem", "report");
    auto text = [this](std::string_view source) { return describe(expressions().evaluateTextExpression(source)); };
    EXPECT_EQ(text("2 > 1"), "text:true") << "a comparison comes back as text";
    EXPECT_EQ(text("4.0 * 2"), "int:8");
    EXPECT_EQ(text("$user.name"), "text:Ada");
    EXPECT_EQ(text("$stem.txt"), "text:report.txt");
    EXPECT_EQ(text("$missing"), "text:");
}

TEST_F(ElementExpressionsTest, ConditionsWarnAndNumbersNeverFail) {
    vars_.set("n", 5);
    vars_.events.setEventData("value", 9);
    EXPECT_TRUE(expressions().evaluateCondition("$n > 3 && $event.value == 9"));
    EXPECT_FALSE(expressions().evaluateCondition(""));
    ASSERT_FALSE(RyxWarnings::list().empty());
    EXPECT_EQ(RyxWarnings::list().back().kind, "condition");
    EXPECT_EQ(RyxWarnings::list().back().message, "Empty condition");

    std::size_t warned = RyxWarnings::list().size();
    EXPECT_FALSE(expressions().tryCondition("").has_value());
    EXPECT_EQ(RyxWarnings::list().size(), warned) << "trying records nothing";

    EXPECT_EQ(expressions().evaluateNumber("$n * 2"), base::Value(10));
    EXPECT_FALSE(expressions().evaluateNumber("1 / 0"));
    EXPECT_EQ(expressions().tryMath("$n / 2"), "2.5");
    EXPECT_FALSE(expressions().tryMath("(1"));
}

} // namespace
} // namespace talvoapps
