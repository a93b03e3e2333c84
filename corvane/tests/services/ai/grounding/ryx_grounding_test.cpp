// Reference grounding over the embedded manual: words, passages, excerpts within a budget and the
// answer without a model.

#include "corvane/services/ai/grounding/ryx_grounding.h"

#include "base/ascii.h"
#include "base/utf16.h"
#include "talvo_core/src/language/ryx_reference.h"

#include <gtest/gtest.h>

namespace {

using corvane::RyxGrounding;

TEST(RyxGroundingWords, AreLowerCasedStemmedAndFreeOfShortOnes) {
    EXPECT_EQ(RyxGrounding::wordsOf("Show me Buttons, class and @for in a-b ab x_yz 9lives"),
              (std::vector<std::string>{"show", "button", "class", "and", "@for", "a-b", "x_yz", "live"}));
    EXPECT_EQ(RyxGrounding::wordsOf("buttons"), RyxGrounding::wordsOf("button"));
    EXPECT_TRUE(RyxGrounding::isStopWord("how"));
    EXPECT_TRUE(RyxGrounding::isStopWord("the"));
    EXPECT_FALSE(RyxGrounding::isStopWord("button"));
}

TEST(RyxGroundingPieces, CutLongPartsBetweenLinesNeverInsideAFence) {
    EXPECT_EQ(RyxGrounding::pieces("Intro\n### One\nbody one\n#### Two\nbody two\n##### Five\n"),
              (std::vector<std::string>{"Intro", "### One\nbody one", "#### Two\nbody two\n##### Five"}));
    std::string prose;
    for (int i = 0; i < 20; ++i) prose += std::string(99, 'p') + "\n\n"; // paragraphs of 100 characters
    const auto cut = RyxGrounding::pieces(prose);
    ASSERT_GT(cut.size(), 1u);
    for (const std::string& piece : cut) EXPECT_LE(piece.size(), 1100u);

    std::string fenced = std::string(1300, 'a') + "\n```\n";
    for (int i = 0; i < 10; ++i) fenced += "code line\n\n";
    fenced += "```\n\nafter";
    const auto kept = RyxGrounding::pieces(fenced);
    ASSERT_EQ(kept.size(), 2u); // the fence is never cut; the paragraph after it is
    EXPECT_TRUE(kept[0].ends_with("```"));

    std::string list = std::string(1450, 'l') + "\n- item one\n- item two";
    const auto items = RyxGrounding::pieces(list);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[1], "- item one\n- item two");
}

TEST(RyxGroundingExcerpts, StayWithinTheBudgetBestFirst) {
    EXPECT_EQ(RyxGrounding::referenceExcerpts("how do I make the thing", 1500), "");
    EXPECT_EQ(RyxGrounding::referenceExcerpts("ab cd", 1500), "");
    const std::string loops = RyxGrounding::referenceExcerpts("How do I loop over a list with foreach?", 1500);
    ASSERT_FALSE(loops.empty());
    EXPECT_EQ(loops.front(), '[');
    EXPECT_LE(base::utf16Length(loops), 1500u);
    EXPECT_NE(loops.find("foreach"), std::string::npos);
    // The best entry alone is cut to the budget when it is longer.
    const std::string tight = RyxGrounding::referenceExcerpts("How do I loop over a list with foreach?", 40);
    EXPECT_LE(base::utf16Length(tight), 40u);
    EXPECT_EQ(tight.front(), '[');
    EXPECT_EQ(RyxGrounding::referenceExcerpts("row", 1500), RyxGrounding::referenceExcerpts("<row>", 1500));
}

TEST(RyxGroundingExcerpts, NeverShowAnAppendix) {
    for (const talvo_core::RefSection& section : talvo_core::RyxReference::topics()) {
        if (!section.id.starts_with("appendix")) continue;
        const std::string excerpts =
            RyxGrounding::referenceExcerpts(section.title + " " + section.body.substr(0, 200), 3500);
        EXPECT_EQ(excerpts.find("[" + section.title + "]"), std::string::npos) << section.title;
    }
}

TEST(RyxGroundingExcerpts, AHugeQueryCostsItsWordsOnly) {
    std::string query;
    while (query.size() < 1'000'000) query += "button row column foreach ";
    EXPECT_EQ(RyxGrounding::referenceExcerpts(query, 1500),
              RyxGrounding::referenceExcerpts("button row column foreach", 1500));
    EXPECT_EQ(RyxGrounding::referenceExcerpts(std::string(1'000'000, '<'), 1500), "");
}

TEST(RyxGroundingFallback, DescribesTheMarkupThenQuotesTheReference) {
    const std::string bare = RyxGrounding::referenceAnswer("how do you do it");
    EXPECT_FALSE(bare.empty());
    EXPECT_EQ(bare.find("From the RYX reference"), std::string::npos);
    const std::string loops = RyxGrounding::referenceAnswer("control flow with @foreach");
    EXPECT_EQ(loops.find(bare + "\n\nFrom the RYX reference:\n\n["), 0u);
    EXPECT_EQ(RyxGrounding::fallback()("control flow with @foreach"), loops);
}

// Scoring on passages of its own, where the weights can be worked out by hand.
class GroundingScoreTest : public ::testing::Test {
protected:
    static bool isTag(std::string_view name) { return name == "row"; }
    std::string excerpts(std::string_view query, int budget = 1500) const {
        return RyxGrounding::excerptsOver(passages, query, budget, isTag);
    }

    std::vector<RyxGrounding::Passage> passages = {
        {"Rows", "A row lays its children out side by side."},
        {"Columns", "A column stacks children; a row inside a column is common."},
        {"Buttons", "Buttons take an action."},
        {"Button sizes", "Sizes go from small to large."},
        {"Filler one", "Nothing to see."},
        {"Filler two", "Nothing here either."},
    };
};

TEST_F(GroundingScoreTest, ATagWordWeighsDoubleInBodies) {
    // "row" is in two passages (weight ln 2), "action" in one (ln 3): doubled, the tag word wins.
    EXPECT_EQ(excerpts("row action").find("[Rows]"), 0u);
    const std::string plain =
        RyxGrounding::excerptsOver(passages, "row action", 1500, [](std::string_view) { return false; });
    EXPECT_EQ(plain.find("[Buttons]"), 0u);
    // Equal scores keep the passages' order.
    EXPECT_EQ(excerpts("row"),
              "[Rows]\nA row lays its children out side by side.\n\n[Columns]\nA column stacks children; "
              "a row inside a column is common.");
    // "column" adds a body word and a title word, the title's twice, and the column passage goes first.
    EXPECT_EQ(excerpts("<row> column").find("[Columns]"), 0u);
}

TEST_F(GroundingScoreTest, APassageMatchingOnlyThroughItsTitleIsDropped) {
    // "button" is in the titles of two passages but in the body of one only.
    EXPECT_EQ(excerpts("button"), "[Buttons]\nButtons take an action.");
}

TEST_F(GroundingScoreTest, AnEntryThatDoesNotFitIsSkippedForASmallerOne) {
    const std::string both = excerpts("row children", 5000);
    ASSERT_NE(both.find("[Columns]"), std::string::npos);
    // Room for the first entry and not the longer second one.
    const std::string first = "[Rows]\nA row lays its children out side by side.\n\n";
    EXPECT_EQ(excerpts("row children", static_cast<int>(first.size()) + 10), base::trimAscii(first));
    // The best entry alone, cut to the budget.
    EXPECT_EQ(excerpts("row", 10), "[Rows]\nA r");
}

} // namespace
