#include "checker_listing.h"

#include "talvo_core/src/checker/checker_elements.h"

#include <gtest/gtest.h>

namespace talvo_core {
namespace {

using testing::listing;

TEST(CheckerExpressions, FunctionCallsInText) {
    const std::string list = "abs(), append(), clamp(), cos(), ease(), floor(), format(), hsl(), lerp(), max(), min(), "
                             "mix(), mod(), noise(), pow(), random(), rgb(), round(), shuffle(), sin(), smooth(), "
                             "sqrt(), tan()";
    struct Case {
        std::string_view body;
        std::string expected;
    };
    const Case cases[] = {
        {"<text>@{round($x, 2, 3)}</text>", "2:9 warning RYX151 round() takes 1 to 2 arguments; this has 3.\n"
                                            "  hint: talvo ref functions shows each one with an example.\n"},
        {"<text>@{sin($t)}</text>", "2:9 warning RYX152 sin() does not work in text: it works in particle formulas.\n"},
        {"<text>@{rond($x)}</text>",
         "2:9 warning RYX150 rond() is not an expression function: the engine shows the call's text there.\n"
         "  hint: Did you mean round()? (" +
             list + ")\n"},
        {"<text>@{xyzzy($a)}</text>",
         "2:9 warning RYX150 xyzzy() is not an expression function: the engine shows the call's text there.\n"
         "  hint: The functions are " +
             list + " (talvo ref functions).\n"},
        {"<text>@{min()} @{random()}</text>", "2:9 warning RYX151 min() takes at least 1 arguments; this has 0.\n"
                                              "  hint: talvo ref functions shows each one with an example.\n"},
        {"<p>@{$n} of @{$total</p>",
         "2:13 warning RYX131 This @{ is never closed with \"}\": the engine shows it as written.\n"
         "  hint: @{$count} shows the variable live, e.g. \"Tapped @{$count} times\".\n"},
        {"<text>$sensor.steps <!-- $sensor.steps --> $sensor.steps</text>",
         "2:7 warning RYX156 $sensor.steps is not wired in this engine yet: it stays empty.\n"
         "  hint: There is no pedometer in the engine yet; don't build on step counts.\n"
         "2:44 warning RYX156 $sensor.steps is not wired in this engine yet: it stays empty.\n"
         "  hint: There is no pedometer in the engine yet; don't build on step counts.\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(listing(c.body, {"RYX131", "RYX150", "RYX151", "RYX152", "RYX156"}), c.expected) << c.body;
    }
}

// Outside element text the engine shows nothing for a call it cannot work out, so the message
// says so there.
TEST(CheckerExpressions, AnUnknownFunctionOutsideTextGetsNoValue) {
    const std::string listed = listing(R"(<text @show="rond($x) > 1">x</text>)", {"RYX150"});
    EXPECT_NE(listed.find("warning RYX150 rond() is not an expression function: the engine cannot work the expression "
                          "out there.\n"),
              std::string::npos)
        << listed;
}

TEST(CheckerExpressions, StyleMathsIsItsOwnContext) {
    EXPECT_EQ(listing(R"x(<block style="h-(abs($x))">x</block>)x", {"RYX152"}),
              "2:18 warning RYX152 abs() does not work in style maths: it works in particle formulas.\n");
}

TEST(CheckerExpressions, CallsAreCountedOutsideQuotesAndNestedBrackets) {
    struct Case {
        std::string_view text;
        std::vector<std::pair<std::string, int>> calls;
    };
    const Case cases[] = {
        {"max([1, 2], 3)", {{"max", 2}}},
        {"format('a, b')", {{"format", 1}}},
        {"f ( x )", {{"f", 1}}},
        {"not(x) and $a.round(2) or #id.go(1)", {}},
        {"round(max(a, b))", {{"round", 1}, {"max", 2}}},
        {"round(", {{"round", 0}}},
        {"x('(', \")\")", {{"x", 2}}},
    };
    for (const Case& c : cases) {
        std::vector<std::pair<std::string, int>> found;
        for (const ExpressionCall& call : expressionCalls(c.text)) found.emplace_back(call.name, call.args);
        EXPECT_EQ(found, c.calls) << c.text;
    }
    EXPECT_EQ(expressionCalls("a + round(1)").at(0).at, 4u);
}

TEST(CheckerExpressions, ActionStatementsFlattenGroupsListsAndBranches) {
    using Texts = std::vector<std::string>;
    const struct {
        std::string_view action;
        Texts expected;
    } cases[] = {
        {"$a = 1; if $a > 0 then go:home else back", {"$a = 1", "go:home", "back"}},
        {"(#m.open; $x += 1)", {"#m.open", "$x += 1"}},
        {"$ok ? go:next : back", {"go:next", "back"}},
        {"$a == 1", {"$a == 1"}},
        {"$x = 'a; b'; post: /api(save; now)", {"$x = 'a; b'", "post: /api(save; now)"}},
        {"if $a then (go:a; go:b) else if $b then go:c", {"go:a", "go:b", "go:c"}},
        {"if $a then go:a", {"go:a"}},
        {"$x = $ok ? 1 : 2", {"$x = $ok ? 1 : 2"}},
        {"  ;  ", {}},
        {"go:home;", {"go:home"}},
    };
    for (const auto& row : cases) EXPECT_EQ(actionStatements(row.action), row.expected) << row.action;
}

TEST(CheckerExpressions, DeeplyNestedGroupsTakeNoStack) {
    const std::string action = std::string(2000, '(') + "go:home" + std::string(2000, ')');
    EXPECT_EQ(actionStatements(action), std::vector<std::string>{"go:home"});
}

} // namespace
} // namespace talvo_core
