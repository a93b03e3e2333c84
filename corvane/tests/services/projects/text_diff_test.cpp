#include "corvane/services/projects/text_diff.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using corvane::DiffLine;
using corvane::DiffOp;
using corvane::TextDiff;

DiffLine same(std::string text) { return {DiffOp::same, std::move(text)}; }
DiffLine add(std::string text) { return {DiffOp::add, std::move(text)}; }
DiffLine remove(std::string text) { return {DiffOp::remove, std::move(text)}; }

TEST(TextDiff, LineDiffCases) {
    struct Case {
        const char* name;
        std::string before, after;
        std::vector<DiffLine> expected;
    } cases[] = {
        {"equal texts", "a\nb", "a\nb", {same("a"), same("b")}},
        {"from nothing", "", "a\nb", {add("a"), add("b")}},
        {"to nothing", "a\nb", "", {remove("a"), remove("b")}},
        {"both empty", "", "", {}},
        {"a last line feed is a last empty line", "a\n", "a", {same("a"), remove("")}},
        {"a replaced line", "a\nold\nc", "a\nnew\nc", {same("a"), remove("old"), add("new"), same("c")}},
        {"the removal first on a tie", "a\nb", "b\na", {remove("a"), same("b"), add("a")}},
        {"a carriage return stays in its line", "a\r\nb", "a\nb", {remove("a\r"), add("a"), same("b")}},
    };
    for (const Case& row : cases) EXPECT_EQ(TextDiff::lineDiff(row.before, row.after), row.expected) << row.name;
}

TEST(TextDiff, WordDiffComparesRunsOfSpaceAndOfOtherCharacters) {
    EXPECT_EQ(TextDiff::wordDiff("hello world", "hello there"),
              (std::vector<DiffLine>{same("hello"), same(" "), remove("world"), add("there")}));
    EXPECT_EQ(TextDiff::wordTokens("caf\xC3\xA9\xC2\xA0"
                                   "b  \n<p>"),
              (std::vector<std::string_view>{"caf\xC3\xA9", "\xC2\xA0", "b", "  \n", "<p>"}));
    EXPECT_TRUE(TextDiff::wordTokens("").empty());
}

/// Lines "0" to "n-1", with the lines whose number `changed` picks replaced by "x<number>".
std::string numberedLines(int n, bool (*changed)(int)) {
    std::string text;
    for (int i = 0; i < n; ++i) text += (changed(i) ? "x" : "") + std::to_string(i) + "\n";
    return text;
}

/// Every element of both texts once, in order, and each changed run lists its removals first.
void expectWholeAndRemovalsFirst(const std::vector<DiffLine>& diff, std::string_view before, std::string_view after) {
    std::string a, b;
    bool added = false;
    for (const DiffLine& line : diff) {
        if (line.op != DiffOp::add) a += line.text + "\n";
        if (line.op != DiffOp::remove) b += line.text + "\n";
        if (line.op == DiffOp::remove) {
            EXPECT_FALSE(added) << "a removal after an addition: " << line.text;
        }
        added = line.op == DiffOp::add;
    }
    EXPECT_EQ(a, std::string(before) + "\n");
    EXPECT_EQ(b, std::string(after) + "\n");
}

TEST(TextDiff, AboveTheTableBoundALinearSpaceMethodStillFindsALongestCommonSubsequence) {
    const int n = 5000; // 25 M cells
    std::string before = numberedLines(n, [](int) { return false; });
    std::string after = numberedLines(n, [](int i) { return i % 10 == 3; });
    std::vector<DiffLine> diff = TextDiff::lineDiff(before, after);
    expectWholeAndRemovalsFirst(diff, before, after);
    std::size_t kept = 0;
    for (const DiffLine& line : diff) kept += line.op == DiffOp::same ? 1 : 0;
    EXPECT_EQ(kept, static_cast<std::size_t>(n - n / 10 + 1)); // the last empty line is kept too
}

TEST(TextDiff, AHugeChangeIsOneRemovalAndOneAdditionBetweenTheCommonEnds) {
    const int n = 20000; // 400 M cells
    std::string before = "top\n" + numberedLines(n, [](int) { return false; }) + "end";
    std::string after = "top\n" + numberedLines(n, [](int) { return true; }) + "end";
    std::vector<DiffLine> diff = TextDiff::lineDiff(before, after);
    expectWholeAndRemovalsFirst(diff, before, after);
    ASSERT_EQ(diff.size(), 2u * n + 2);
    EXPECT_EQ(diff.front(), same("top"));
    EXPECT_EQ(diff[1], remove("0"));
    EXPECT_EQ(diff[n], remove(std::to_string(n - 1)));
    EXPECT_EQ(diff[n + 1], add("x0"));
    EXPECT_EQ(diff.back(), same("end"));
}

} // namespace
