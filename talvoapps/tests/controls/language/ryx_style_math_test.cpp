#include "talvoapps/src/controls/language/ryx_style_math.h"

#include "talvoapps/src/controls/language/ryx_warnings.h"
#include "talvoapps/tests/controls/language/warnings_support.h"

#include "base/notifier.h"

#include <gtest/gtest.h>

#include <map>

namespace talvoapps {
namespace {

class RyxStyleMathTest : public ::testing::Test {
protected:
    void SetUp() override { RyxWarnings::setEnabled(true); }

    RyxStyleMath::Lookup lookup() {
        return [this](std::string_view name) -> RyxVariablePtr {
            auto it = vars_.find(std::string(name));
            return it == vars_.end() ? nullptr : it->second;
        };
    }
    void set(const std::string& name, base::Value value) {
        vars_[name] = std::make_shared<RyxVariable>(std::move(value));
    }

    std::map<std::string, RyxVariablePtr> vars_;
};

TEST_F(RyxStyleMathTest, NumbersAreFormattedWithoutNeedlessDecimals) {
    struct Row {
        double number;
        const char* text;
    };
    const Row rows[] = {{2.5, "2.5"}, {24.0, "24"}, {2.0004, "2"}, {1.0 / 3, "0.333"}, {-1.25, "-1.25"}, {0, "0"}};
    for (const Row& row : rows) EXPECT_EQ(RyxStyleMath::formatStyleNumber(row.number), row.text) << row.number;
}

TEST_F(RyxStyleMathTest, GroupsAreWorkedOutFromTheInside) {
    set("n", base::Value(12));
    set("t", base::Value(std::string("12")));
    set("h", base::Value(10));
    set("tone", base::Value(std::string("red")));
    struct Row {
        const char* style;
        const char* resolved;
    };
    const Row rows[] = {
        {"w-($n * 2)", "w-24"},
        {"w-($t * 2)", "w-24"},
        {"p-((1 + 2) * 3)", "p-9"},
        {"h-round($h / 3)", "h-3"},
        {"bg-$tone p-2", "bg-red p-2"},
        {"bg-$missing", "bg-"},
        {"a-(x:y) w-(2 * 4)", "a-(x:y) w-8"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(RyxStyleMath::resolveStyleTemplate(row.style, lookup()), row.resolved) << row.style;
    EXPECT_TRUE(warningTexts().empty());
}

TEST_F(RyxStyleMathTest, AGroupThatGivesNoNumberStopsTheMath) {
    EXPECT_EQ(RyxStyleMath::evalStyleMathGroups("w-(1 + 1) h-($missing * 2) p-(2 * 2)", lookup()),
              "w-2 h-($missing * 2) p-(2 * 2)");
    EXPECT_EQ(
        warningTexts(),
        std::vector<std::string>{"style: Style math \"($missing * 2)\" did not produce a number \u2014 token ignored"});
}

TEST_F(RyxStyleMathTest, AtMostEightGroupsAreWorkedOut) {
    std::string style;
    for (int i = 1; i <= 10; ++i) style += "m-(" + std::to_string(i) + " + 0) ";
    EXPECT_EQ(RyxStyleMath::evalStyleMathGroups(style, lookup()),
              "m-1 m-2 m-3 m-4 m-5 m-6 m-7 m-8 m-(9 + 0) m-(10 + 0) ");
}

} // namespace
} // namespace talvoapps
