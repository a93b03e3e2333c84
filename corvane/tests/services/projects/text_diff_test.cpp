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

/// The length of a longest common subsequence, by the plain table.
std::size_t lcsLength(const std::vector<std::string_view>& a, const std::vector<std::string_view>& b) {
    std::vector<std::vector<std::size_t>> table(a.size() + 1, std::vector<std::size_t>(b.size() + 1, 0));
    for (std::size_t i = a.size(); i-- > 0;)
        for (std::size_t j = b.size(); j-- > 0;)
            table[i][j] = a[i] == b[j] ? table[i + 1][j + 1] + 1 : std::max(table[i + 1][j], table[i][j + 1]);
    return table[0][0];
}

TEST(TextDiff, EveryComparisonKeepsALongestCommonSubsequence) {
    // Small alphabets give many ties and repeated elements; each case checked against the table.
    std::uint32_t seed = 7;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7fff; };
    const std::vector<std::string> words = {"a", "b", "c", "d", "<p>", ""};
    for (int round = 0; round < 400; ++round) {
        std::vector<std::string> left, right;
        const std::size_t alphabet = 2 + next() % 4;
        for (std::size_t i = next() % 14; i-- > 0;) left.push_back(words[next() % alphabet]);
        for (std::size_t i = next() % 14; i-- > 0;) right.push_back(words[next() % alphabet]);
        std::vector<std::string_view> a(left.begin(), left.end()), b(right.begin(), right.end());
        const std::vector<DiffLine> diff = TextDiff::compare(a, b);
        std::size_t kept = 0;
        std::vector<std::string> fromA, fromB;
        bool added = false;
        for (const DiffLine& line : diff) {
            kept += line.op == DiffOp::same ? 1 : 0;
            if (line.op != DiffOp::add) fromA.push_back(line.text);
            if (line.op != DiffOp::remove) fromB.push_back(line.text);
            if (line.op == DiffOp::remove) {
                EXPECT_FALSE(added) << "round " << round;
            }
            added = line.op == DiffOp::add;
        }
        EXPECT_EQ(fromA, left) << "round " << round;
        EXPECT_EQ(fromB, right) << "round " << round;
        EXPECT_EQ(kept, lcsLength(a, b)) << "round " << round;
    }
}

TEST(TextDiff, ManyEditsBetweenCommonLinesStillFindALongestCommonSubsequence) {
    // Past the edits Myers' method takes, every third line kept apart by new lines.
    const int n = 9000;
    std::string before = numberedLines(n, [](int) { return false; });
    std::string after;
    for (int i = 0; i < n; ++i) after += (i % 3 == 0 ? std::to_string(i) : "y" + std::to_string(i)) + "\n";
    std::vector<DiffLine> diff = TextDiff::lineDiff(before, after);
    expectWholeAndRemovalsFirst(diff, before, after);
    std::size_t kept = 0;
    for (const DiffLine& line : diff) kept += line.op == DiffOp::same ? 1 : 0;
    EXPECT_EQ(kept, static_cast<std::size_t>(n / 3 + 1));
}

} // namespace
