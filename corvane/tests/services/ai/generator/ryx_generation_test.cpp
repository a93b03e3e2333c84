// The validation result's three states and the structural check, also on hostile input.

#include "corvane/services/ai/generator/ryx_generation.h"

#include "corvane/services/ai/markup/ryx_patterns.h"
#include "corvane/tests/services/ai/generator/ryx_check_support.h"

#include <gtest/gtest.h>

namespace {

using corvane::RyxValidationResult;
using corvane::testing::State;

// Pins down the three states of a validation result and the tag balance check that produces one.
// The table runs the validator through the synchronous helper, with a balanced non-ASCII line
// before each text, while the very large inputs go straight to checkRyxStructure. In between, the
// tag scan and the removal of tags are tested by themselves.
TEST(RyxValidationResult, EveryValidResultIsTheOneSharedConstant) {
    const RyxValidationResult none = RyxValidationResult::warnings({});
    EXPECT_TRUE(none.valid());
    // Compares addresses, not contents: a valid result must refer to the list that passed() uses
    // instead of holding an empty one of its own.
    EXPECT_EQ(&none.problems(), &RyxValidationResult::passed().problems());
    const RyxValidationResult advice = RyxValidationResult::warnings({"x"});
    EXPECT_FALSE(advice.valid());
    EXPECT_TRUE(advice.warningsOnly());
    const RyxValidationResult failed = RyxValidationResult::failed({"y"});
    EXPECT_FALSE(failed.valid());
    // valid() is false for warnings and failures alike, so this second question is needed to tell
    // them apart.
    EXPECT_FALSE(failed.warningsOnly());
    EXPECT_TRUE(failed.isFailed());
}

struct StructureCase {
    const char* text;
    const char* problem; // empty: valid
};

class StructureTest : public ::testing::TestWithParam<StructureCase> {};

TEST_P(StructureTest, FindsTheFirstImbalance) {
    const auto result =
        corvane::testing::validate(corvane::structuralRyxValidator, corvane::testing::withUnicodeLine(GetParam().text));
    if (std::string_view(GetParam().problem).empty()) {
        EXPECT_TRUE(result.valid()) << (result.problems().empty() ? "" : result.problems().front());
        return;
    }
    EXPECT_EQ(corvane::testing::stateOf(result), State::failed);
    // The whole list is compared, so exactly one problem may come back: with column and row both
    // unclosed, only the inner row is named.
    EXPECT_EQ(result.problems(), std::vector<std::string>{GetParam().problem});
}

// A closer must match the innermost open element, so closing block over an open text is reported
// at that closer, while a missing closer shows only at the end of the text. Elements such as br,
// icon and image need no closer.
INSTANTIATE_TEST_SUITE_P(
    Tags, StructureTest,
    ::testing::Values(StructureCase{"<block><text>a</block>", "unbalanced </block>"},
                      StructureCase{"<block><text>a</text>", "unclosed <block>"},
                      StructureCase{"</block>", "unbalanced </block>"},
                      StructureCase{"<column><row><text>a</text>", "unclosed <row>"},
                      StructureCase{"<br><icon name=\"x\"><config><hr>x</br></icon></config>", ""},
                      StructureCase{"<row/><Block><Text>a</TEXT></block>", ""},
                      StructureCase{"<text value=\"a>b\" hint=\"</text>\">x</text>", ""}, StructureCase{"", ""},
                      StructureCase{"<@if test=\"$a\"><text>a</text></@if>", ""},
                      StructureCase{"<text>5 < 6 and 7 <= 8</text>", ""},
                      StructureCase{"<!DOCTYPE ryx><!-- note --><app></app>", ""},
                      StructureCase{"<image src=\"a.png\"><spacer / ></text>", "unbalanced </text>"}));

TEST(RyxTags, MatchTheSharedTagPattern) {
    const std::string text = R"(<a x="1>2"/><B-c_d y>)"
                             "</e>";
    const auto tags = corvane::ryxTags(text);
    ASSERT_EQ(tags.size(), 3u);
    EXPECT_EQ(tags[0].name, "a");
    // The attributes keep their leading blank and lose the closing slash; the bracket inside the
    // quotes does not end the tag.
    EXPECT_EQ(tags[0].attributes, R"( x="1>2")");
    EXPECT_TRUE(tags[0].selfClosing);
    EXPECT_EQ(tags[1].name, "B-c_d");
    EXPECT_EQ(tags[1].attributes, " y");
    EXPECT_FALSE(tags[1].selfClosing);
    EXPECT_TRUE(tags[2].closing);
    // A quote that never closes keeps its "<" from being a tag; the next "<" still is one.
    EXPECT_EQ(corvane::ryxTags(R"(<a "x> <b>)").size(), 1u);
    // Each removed piece leaves one blank: the tag and the comment account for the two between x
    // and y.
    EXPECT_EQ(corvane::stripTags(R"(x<a "q>"><!-- c -->y)"), "x  y");
}

// Inputs that would take quadratic time, or a skipped tag at a backtracking limit, in a naive scan;
// each must give its answer at once.
TEST(StructureOnHostileInput, GivesTheAnswerOfItsTags) {
    struct Row {
        std::string text;
        const char* problem;
    };
    std::string nested;
    for (int i = 0; i < 100000; ++i) nested += "<block>";
    std::string closedNested = nested;
    for (int i = 0; i < 100000; ++i) closedNested += "</block>";
    std::string quotes;
    for (int i = 0; i < 200000; ++i) quotes += "<a \"x\" ";
    // The length 47 reaches past the NUL to the last closing bracket. In the final row the long
    // tag swallows the block opener up to its bracket, so only the block closer is left to
    // complain about.
    const Row rows[] = {
        {std::string(5'000'000, '<'), ""},
        {[] {
             std::string s;
             for (int i = 0; i < 1'700'000; ++i) s += "<a ";
             return s;
         }(),
         ""},
        {nested, "unclosed <block>"},
        {closedNested, ""},
        {std::string("<text>\xED\xA0\x80 lone surrogate</text><text>a\0b</text>", 47), ""},
        {"<row>" + std::string(2'000'000, 'x') + "</row>", ""},
        {quotes + "<block>x</block>", "unbalanced </block>"}, // the first "<a" runs to the first ">"
    };
    for (const Row& row : rows) {
        const auto result = corvane::checkRyxStructure(row.text);
        if (std::string_view(row.problem).empty()) {
            EXPECT_TRUE(result.valid()) << row.text.substr(0, 40);
        } else {
            // This must stop the test, since front() on an empty list is undefined.
            ASSERT_FALSE(result.problems().empty());
            EXPECT_EQ(result.problems().front(), row.problem);
        }
    }
}

} // namespace
