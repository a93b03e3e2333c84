// The writer's grammar of a turn in an app with tags of its own: a walk over it writes those tags
// with their props, and the engine check of the turn accepts what it writes.

#include "corvane/services/ai/generator/writer_turn_grammar.h"

#include "base/files.h"
#include "base/tests/test_paths.h"
#include "talvo_core/tests/tools/grammar_walk.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

using talvo_core::grammar_walk::GrammarReader;
using talvo_core::grammar_walk::GrammarWalk;

// Uses EXPECT and falls back to an empty string because the fatal ASSERT macros return without a
// value and so cannot be used in a function that returns a string.
std::string bundledGrammar() {
    const auto text = base::readFile(base::testing::writerGrammar());
    EXPECT_TRUE(text.ok()) << base::testing::writerGrammar();
    return text.ok() ? *text : std::string();
}

// An app's files: a tag defined in its tags/ folder and one declared on <config>.
const std::vector<std::string> kAppTexts = {
    "<tag name=\"rating-stars\" stars=\"5\" tint=\"amber\">\n  <text>@{stars}</text>\n</tag>\n",
    "<app><config tag-pill=\"p-2 rounded\"/><screen><main><text>Hi</text></main></screen></app>\n",
};

TEST(WriterTurnGrammar, AWalkWritesTheAppsTagsAndTheCheckAcceptsThem) {
    const UserTagShapes tags = userTagShapesOf(kAppTexts);
    // On the tag element the attributes other than name become props, which gives stars and tint;
    // tag-pill on the config element gives a tag pill without props.
    ASSERT_EQ(tags, (UserTagShapes{{"pill", {}}, {"rating-stars", {"stars", "tint"}}}));
    const auto rules = GrammarReader(grammarWithUserTags(bundledGrammar(), tags)).rules();
    ASSERT_TRUE(rules.contains("user-element"));
    GrammarWalk walk(rules, 107);
    std::size_t stars = 0; // texts with <rating-stars> given a prop
    std::size_t pills = 0;
    for (int i = 0; i < 1000 && !::testing::Test::HasFailure(); ++i) {
        const std::string drawn = walk.text();
        if (drawn.find("<rating-stars") != std::string::npos &&
            (drawn.find(" stars") != std::string::npos || drawn.find(" tint") != std::string::npos))
            ++stars;
        if (drawn.find("<pill") != std::string::npos) ++pills;
        const RyxValidationResult result = engineCheck(drawn, RyxValidationResult::passed(), tags);
        // A drawn text may have other problems; only an unknown tag or a prop that is never read
        // would show that the grammar and the check disagree about the app's tags.
        for (const std::string& problem : result.problems()) {
            EXPECT_EQ(problem.find("Unknown tag"), std::string::npos) << problem << "\nin: " << drawn;
            EXPECT_EQ(problem.find("never reads"), std::string::npos) << problem << "\nin: " << drawn;
        }
    }
    // Without these floors the test would pass even if the walk hardly ever drew the app's tags,
    // as the loop would then have nothing to object to.
    EXPECT_GT(stars, 20u);
    EXPECT_GT(pills, 20u);
}

TEST(WriterTurnGrammar, OnlyPlainNamesJoinAndNoTagsLeaveItAsItIs) {
    const std::string bundled = bundledGrammar();
    struct Case {
        UserTagShapes tags;
        std::vector<std::string> held; // literals the grammar holds
        std::vector<std::string> left; // literals it does not
    };
    // Names with a quote or a leading digit are left out, and since both tags of the second case
    // go, the grammar stays byte for byte the same. In card-row only the prop with the quote is
    // dropped; the tag and span remain.
    const std::vector<Case> cases = {
        {{}, {}, {"user-element"}},
        {{{"x\"y", {}}, {"1up", {}}}, {}, {"user-element"}},
        {{{"card-row", {"gap\"", "span"}}}, {"\"card-row\"", "\"span\" attribute-value"}, {"gap\\\""}},
    };
    for (const Case& c : cases) {
        const std::string grammar = grammarWithUserTags(bundled, c.tags);
        if (c.held.empty()) EXPECT_EQ(grammar, bundled);
        for (const std::string& literal : c.held) EXPECT_NE(grammar.find(literal), std::string::npos) << literal;
        for (const std::string& literal : c.left) EXPECT_EQ(grammar.find(literal), std::string::npos) << literal;
    }
}

// Tags replace those set before rather than adding to them, so an empty set brings back the text
// copied at the start. A writer without a grammar stays without one even when tags are set.
TEST(WriterTurnGrammar, ATurnsTagsComeAndGo) {
    auto grammar = std::make_shared<WriterGrammar>(bundledGrammar());
    const std::optional<std::string> bundled = grammar->current();
    grammar->useUserTags({{"rating-stars", {"stars"}}});
    ASSERT_TRUE(grammar->current().has_value());
    EXPECT_NE(grammar->current()->find("\"rating-stars\""), std::string::npos);
    grammar->useUserTags({});
    EXPECT_EQ(grammar->current(), bundled);
    WriterGrammar none(std::nullopt);
    none.useUserTags({{"pill", {}}});
    EXPECT_FALSE(none.current().has_value());
}

} // namespace
} // namespace corvane
