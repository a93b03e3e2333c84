/*
 * Checks the way from a line diff to what is drawn: the summary in words, the grouping into text,
 * fold and changed blocks, the split into drawn lines, and the card built from them. The tests of
 * the data need no window; those of the card mount FileDiffView in a headless host and search its
 * texts. Two helpers give a short notation, so that a table can state a diff and the blocks
 * expected of it as strings.
 */
#include "corvane/ui/history/file_diff_view.h"

#include "base/ascii.h"
#include "corvane/ui/kit/talvo.h"
#include "toolkit/host/headless_host.h"
#include "toolkit/widgets/text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace corvane {
namespace {

std::vector<DiffLine> lines(const std::string& ops) {
    // One line per character: '=' same, '+' add, '-' remove; each line's text is its position.
    std::vector<DiffLine> out;
    for (std::size_t i = 0; i < ops.size(); ++i) {
        // Any character other than '+' and '-' makes an unchanged line, so a slip in a table
        // passes silently as '='.
        const DiffOp op = ops[i] == '+' ? DiffOp::add : ops[i] == '-' ? DiffOp::remove : DiffOp::same;
        out.push_back({op, "l" + std::to_string(i)});
    }
    return out;
}

// A side with no lines is left out, and one line takes the singular. The counts run over the whole
// diff, not per run: "-=-=-" has three separate removals and gives "3 deletions".
TEST(DescribeChange, CountsInsertionsThenDeletions) {
    struct Row {
        std::string ops;
        std::string expected;
    };
    const std::vector<Row> rows = {
        {"", "No changes"},       {"===", "No changes"},  {"=+--", "1 insertion · 2 deletions"},
        {"+", "1 insertion"},     {"++", "2 insertions"}, {"-", "1 deletion"},
        {"-=-=-", "3 deletions"},
    };
    for (const Row& row : rows) EXPECT_EQ(describeChange(lines(row.ops)), row.expected) << row.ops;
}

/// A block as one letter and, for a text block, its line count: "t3", "f5", "c".
std::string shape(const std::vector<RedlineBlock>& blocks) {
    std::string out;
    for (const RedlineBlock& block : blocks) {
        if (!out.empty()) out += ' ';
        switch (block.kind) {
        // A text block gives the lines it shows and a fold the lines it hides, so "t3 f3 t3"
        // accounts for 9 lines. A changed block stays a bare letter, as these tables are about
        // folding.
        case RedlineBlock::Kind::text: out += "t" + std::to_string(block.pieces.size()); break;
        case RedlineBlock::Kind::fold: out += "f" + std::to_string(block.folded); break;
        case RedlineBlock::Kind::changed: out += "c"; break;
        }
    }
    return out;
}

// Three unchanged lines stay beside a change, and a fold must hide at least three. Between two
// changes 9 lines give 3 + 3 hidden + 3, while 8 would hide just 2 and show whole. At the start or
// end one side is kept, so 6 lines are enough: 3 hidden and 3 shown. With no change at all there
// is nothing to stay beside, and 3 lines fold completely.
TEST(RedlineBlocks, UnchangedRunsFoldOnlyWhenLongEnough) {
    struct Row {
        std::string name;
        std::string ops;
        bool fold;
        std::string expected;
    };
    const std::vector<Row> rows = {
        {"9 between changes fold", "+=========+", true, "c t3 f3 t3 c"},
        {"8 between changes show whole", "+========+", true, "c t8 c"},
        {"6 at the start fold to the last 3", "======+", true, "f3 t3 c"},
        {"5 at the start show whole", "=====+", true, "t5 c"},
        {"6 at the end fold to the first 3", "+======", true, "c t3 f3"},
        {"5 at the end show whole", "+=====", true, "c t5"},
        {"all unchanged from 3 lines is the marker alone", "===", true, "f3"},
        {"2 unchanged lines alone show", "==", true, "t2"},
        {"no folding shows every run", "+=========+", false, "c t9 c"},
    };
    for (const Row& row : rows) EXPECT_EQ(shape(redlineBlocks(lines(row.ops), row.fold)), row.expected) << row.name;
}

TEST(RedlineBlocks, AReplacedLineIsOneWordDiffAndLoneRemovalsStayLines) {
    // A removed line with an added one in its place is compared by words: the pieces are words and
    // spaces instead of lines, with the removed word before the added one.
    const auto replaced = redlineBlocks(TextDiff::lineDiff("Good morning", "Good evening"), true);
    ASSERT_EQ(replaced.size(), 1u);
    EXPECT_TRUE(replaced[0].words);
    EXPECT_EQ(replaced[0].pieces,
              (std::vector<DiffLine>{
                  {DiffOp::same, "Good"}, {DiffOp::same, " "}, {DiffOp::remove, "morning"}, {DiffOp::add, "evening"}}));

    // Nothing was added in place of "b" and "c", so there is nothing to compare by words. Block 0
    // is the unchanged "a", block 1 holds both removals as lines.
    const auto removed = redlineBlocks(TextDiff::lineDiff("a\nb\nc", "a"), false);
    ASSERT_EQ(removed.size(), 2u);
    EXPECT_FALSE(removed[1].words);
    EXPECT_EQ(removed[1].pieces, (std::vector<DiffLine>{{DiffOp::remove, "b"}, {DiffOp::remove, "c"}}));
}

TEST(RedlineBlocks, AHugeReplacedBlockShowsItsLinesWhole) {
    std::string before, after;
    // The old text alone passes the limit for word diffs, so the pair is too large to be compared
    // by words, though each line differs in just two words.
    while (before.size() <= kWordDiffBytes) {
        before += "<p>old words here</p>\n";
        after += "<p>new words there</p>\n";
    }
    const auto blocks = redlineBlocks(TextDiff::lineDiff(before, after), true);
    ASSERT_FALSE(blocks.empty());
    EXPECT_EQ(blocks[0].kind, RedlineBlock::Kind::changed);
    EXPECT_FALSE(blocks[0].words);
    // Without a word diff the block lists the removed lines before the added ones, so its first
    // and last pieces show both ends of that order.
    EXPECT_EQ(blocks[0].pieces.front(), (DiffLine{DiffOp::remove, "<p>old words here</p>"}));
    EXPECT_EQ(blocks[0].pieces.back(), (DiffLine{DiffOp::add, "<p>new words there</p>"}));
}

TEST(RedlineLines, AWordDiffSplitsAtItsLineFeedsAndFoldsStayOneLine) {
    // Seven equal lines lead up to two replaced ones. The last three, e to g, stay and a to d
    // fold, so the drawn lines are one fold, three texts and two changed lines: six in all.
    const auto blocks = redlineBlocks(
        TextDiff::lineDiff("a\nb\nc\nd\ne\nf\ng\nGood morning\nsee you", "a\nb\nc\nd\ne\nf\ng\nGood evening\nsee them"),
        true);
    const std::vector<RedlineLine> drawn = redlineLines(blocks);
    ASSERT_EQ(drawn.size(), 6u);
    EXPECT_EQ(drawn[0], (RedlineLine{.folded = 4}));
    EXPECT_EQ(drawn[1], (RedlineLine{.pieces = {{DiffOp::same, "e"}}}));
    // The two replaced lines are one block whose word diff runs across the line break. The split
    // gives each its own drawn line, and the line feed itself appears in neither.
    EXPECT_EQ(drawn[4], (RedlineLine{.pieces = {{DiffOp::same, "Good"},
                                                {DiffOp::same, " "},
                                                {DiffOp::remove, "morning"},
                                                {DiffOp::add, "evening"}},
                                     .changed = true}));
    EXPECT_EQ(
        drawn[5],
        (RedlineLine{
            .pieces = {{DiffOp::same, "see"}, {DiffOp::same, " "}, {DiffOp::remove, "you"}, {DiffOp::add, "them"}},
            .changed = true}));
}

TEST(FileDiffViewCard, AHugeFileBuildsOnlyTheLinesInView) {
    std::string big;
    // 20u << 20 is 20,971,520 bytes, so building a widget for every line would show up at once in
    // the count below.
    for (int i = 0; big.size() < (20u << 20); ++i) big += "<p>Line " + std::to_string(i) + "</p>\n";
    toolkit::HeadlessHost host{{900, 700}};
    host.pumpWidget(Talvo::themed(FileDiffView::make({.change = {"big.ryx", ChangeKind::added, "", big}})));
    EXPECT_FALSE(toolkit::find::text(host, "<p>Line 0</p>").empty());
    EXPECT_TRUE(toolkit::find::text(host, "<p>Line 400</p>").empty());
    // The bound is on all text widgets in the tree, the card's own labels included, and so holds
    // whatever the length of the file.
    EXPECT_LT(toolkit::find::byType<toolkit::Text>(host).size(), 80u);
}

// The diff draws code as the editor does: every character as typed, so "<!--" stays four
// characters and no ligature of the code font turns it into an arrow.
TEST(FileDiffViewCard, CodeIsDrawnWithoutLigatures) {
    toolkit::HeadlessHost host{{900, 700}};
    host.pumpWidget(Talvo::themed(
        FileDiffView::make({.change = {"home.ryx", ChangeKind::added, "", "<!-- a note -->\n<p>x</p>\n"}})));
    const toolkit::Text* text = nullptr;
    for (const toolkit::FoundWidget& found : toolkit::find::byType<toolkit::Text>(host)) {
        const auto& shown = static_cast<const toolkit::Text&>(found.widget());
        // A line may be one plain text or a span of coloured pieces, so both are joined before the
        // search. The joiner removed below takes three bytes in UTF-8, hence the 3 in the erase.
        std::string all = shown.args.text;
        if (shown.args.span)
            for (const toolkit::TextSpan& child : shown.args.span->children) all += child.text;
        // The word joiners that keep tokens whole on a line draw nothing.
        for (std::size_t at; (at = all.find("\u2060")) != std::string::npos;) all.erase(at, 3);
        if (!text && all.find("<!--") != std::string::npos) text = &shown;
    }
    ASSERT_NE(text, nullptr);
    // The features in force: the span's own over the text's style.
    std::optional<std::vector<toolkit::FontFeature>> features = text->args.style.fontFeatures;
    // The more specific style wins: the span's features replace those of the text, and a child's
    // replace the span's.
    if (text->args.span) {
        if (text->args.span->style().fontFeatures) features = text->args.span->style().fontFeatures;
        for (const toolkit::TextSpan& child : text->args.span->children)
            if (child.style().fontFeatures) features = child.style().fontFeatures;
    }
    ASSERT_TRUE(features);
    for (const char* tag : {"liga", "calt"}) {
        // The features must be present with value 0. Leaving them out would not do, since text
        // shaping turns both on by default.
        const auto off = std::find_if(features->begin(), features->end(),
                                      [&](const toolkit::FontFeature& f) { return f.feature == tag && f.value == 0; });
        EXPECT_NE(off, features->end()) << tag;
    }
}

TEST(FileDiffViewCard, ThePillNamesTheKindAndABinaryFileSaysSoInOneLine) {
    struct Row {
        FileChange change;
        std::string pill;
        std::vector<std::string> shown;
    };
    std::string big;
    for (int i = 0; big.size() < (20u << 20); ++i) big += "<p>Line " + std::to_string(i) + "</p>\n";
    std::string bigEdited = big;
    // Four bytes give way to four others in the middle of the file, so the size stays the same and
    // the change lies some 10 MB from either end. It must still be found without a scroll.
    bigEdited.replace(big.size() / 2, 4, "<b>>");
    // The Latin-1 row is not valid UTF-8, so just its plain ASCII parts are looked for. The binary
    // row passes a length of 6 because its data holds a zero byte, at which a string made from the
    // bare literal would end.
    const std::vector<Row> rows = {
        {{"home.ryx", ChangeKind::added, "", "<p>hi</p>"}, "New file", {"<p>hi</p>"}},
        {{"latin.ryx", ChangeKind::edited, "<p>caf\xE9</p>\n", "<p>\xFF\xFEt\xE9</p>\n"}, "Changed", {"<p>caf", "t"}},
        {{"big.ryx", ChangeKind::edited, big, bigEdited}, "Changed", {"<b>>"}},
        {{"say \"hi\" a -> b caf\xC3\xA9.ryx", ChangeKind::edited, "A", "B"}, "Changed", {"A", "B"}},
        {{"a b/it's.ryx", ChangeKind::edited, "one\n", "two\n"}, "Changed", {"one", "two"}},
        {{"old.ryx", ChangeKind::removed, "<p>gone</p>", ""}, "Deleted", {"<p>gone</p>"}},
        {{"icon.png", ChangeKind::edited, std::string("\x89PNG\0\x01", 6), std::string("\x89PNG\0\x02", 6)},
         "Changed",
         {"A binary file: its changes are not shown as text."}},
    };
    for (const Row& row : rows) {
        toolkit::HeadlessHost host{{900, 600}};
        host.pumpWidget(Talvo::themed(FileDiffView::make({.change = row.change})));
        // The pill shows its label in capitals.
        EXPECT_EQ(toolkit::find::text(host, base::toUpperAscii(row.pill)).size(), 1u) << row.change.path;
        // The path must appear once, exactly as given, with its quotes, spaces, arrow and accented
        // letter unchanged.
        EXPECT_EQ(toolkit::find::text(host, row.change.path).size(), 1u) << row.change.path;
        for (const std::string& text : row.shown)
            EXPECT_FALSE(toolkit::find::textContaining(host, text).empty()) << row.change.path << ": " << text;
    }
}

} // namespace
} // namespace corvane
