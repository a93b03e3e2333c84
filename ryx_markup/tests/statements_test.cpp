#include "ryx_markup/statements.h"

#include "base/regex.h"

#include <gtest/gtest.h>

namespace ryx_markup {
namespace {

using Texts = std::vector<std::string>;

TEST(SplitStatements, TopLevelSemicolonsOnly) {
    struct Row {
        const char* text;
        Texts expected;
    } rows[] = {
        {"a; b ;; c", {"a", "b", "c"}},
        {"  ;  ", {}},
        {"$x = 'a;b'; go: home", {"$x = 'a;b'", "go: home"}},
        {R"($x = "a;b"; y)", {R"($x = "a;b")", "y"}},
        {"post: /api(save; now); reload", {"post: /api(save; now)", "reload"}},
        {"set: [a; b]; reload", {"set: [a; b]", "reload"}},
        {"say: @{a; b}; stop", {"say: @{a; b}", "stop"}},
        {"say: don't; stop", {"say: don't", "stop"}},
        {R"($x = 'it\'s'; y)", {R"($x = 'it\'s')", "y"}},
        {"$x = 'open; y; z", {"$x = 'open; y; z"}},     // an unclosed quote
        {"go(a; b; c", {"go(a; b; c"}},                 // an unclosed bracket
        {"a) ; b", {"a)", "b"}},                        // depth never goes below 0
        {"'a;b'; c", {"'a;b'", "c"}},                   // a quote at the very start opens
        {"x =\u00a0'é;b'; c", {"x =\u00a0'é;b'", "c"}}, // a Unicode space before a quote opens it
    };
    for (const auto& row : rows) EXPECT_EQ(splitStatements(row.text), row.expected) << row.text;
}

TEST(TopLevelMask, OneFlagPerByteAndBracketsNeverTopLevel) {
    // After a letter a quote is an apostrophe; after a blank it opens a quoted text.
    EXPECT_EQ(topLevelMask("é'c"), std::vector<bool>(4, true));
    auto mask = topLevelMask("a(b)é 'c'");
    std::vector<bool> expected = {true, false, false, false, true, true, true, false, false, false};
    EXPECT_EQ(mask, expected);
}

TEST(GroupBody, WholeParenthesisedGroupOnly) {
    struct Row {
        const char* text;
        std::optional<std::string> expected;
    } rows[] = {
        {"(a; b)", "a; b"},      {"  (a)  ", "a"},         {"((a))", "(a)"},    {"(a)(b)", std::nullopt},
        {"(a) b", std::nullopt}, {"(a ')' b)", "a ')' b"}, {"a", std::nullopt}, {"()", ""},
        {"(", std::nullopt},
    };
    for (const auto& row : rows) EXPECT_EQ(groupBody(row.text), row.expected) << row.text;
}

TEST(StatementPatterns, FirstTopLevelAndAssignmentHead) {
    std::string text = "'x ? y' ? a : b";
    auto match = firstTopLevel(text, ternaryForm());
    ASSERT_TRUE(match);
    EXPECT_EQ(match->start(), 7u);
    EXPECT_FALSE(firstTopLevel("f(a ? b)", ternaryForm()));

    struct Row {
        const char* text;
        bool assigns;
    } rows[] = {
        {"$count += 1", true},  {"$count = 1", true}, {"$a.b-c -= 2", true},
        {"$count == 1", false}, {"count = 1", false}, {"x $count = 1", false},
    };
    for (const auto& row : rows) EXPECT_EQ(assignmentHead().search(row.text).has_value(), row.assigns) << row.text;
}

TEST(SplitConditional, IfThenElseAndTernary) {
    struct Row {
        const char* text;
        std::optional<RyxConditional> expected;
    } rows[] = {
        {"if $a > 1 then go: home else go: back", RyxConditional{"$a > 1", "go: home", "go: back"}},
        {"IF $a THEN x", RyxConditional{"$a", "x", std::nullopt}},
        {"if $a then say: 'x else y' else z", RyxConditional{"$a", "say: 'x else y'", "z"}},
        {"$a > 1 ? go: home : go: back", RyxConditional{"$a > 1", "go: home", "go: back"}},
        {"'a ? b' ? x : y", RyxConditional{"'a ? b'", "x", "y"}},
        {"$a ? x", RyxConditional{"$a", "x", std::nullopt}},
        {"$x = $a ? 1 : 2", std::nullopt}, // an assignment is never a conditional
        {"(if $a then b)", std::nullopt},  // nor a group
        {"go: home", std::nullopt},
        {"f(a ? b : c)", std::nullopt},
    };
    for (const auto& row : rows) {
        auto got = splitConditional(row.text);
        ASSERT_EQ(got.has_value(), row.expected.has_value()) << row.text;
        if (!got) continue;
        EXPECT_EQ(got->condition, row.expected->condition) << row.text;
        EXPECT_EQ(got->thenBranch, row.expected->thenBranch) << row.text;
        EXPECT_EQ(got->elseBranch, row.expected->elseBranch) << row.text;
    }
}

} // namespace
} // namespace ryx_markup
