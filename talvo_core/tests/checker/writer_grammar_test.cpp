// The AI writer's output grammar, which the build writes from the engine's tag table: a thousand
// texts drawn from it by a seeded random walk, each read by the checker, name only tags the engine
// knows and only attributes their tag reads.

#include "base/files.h"
#include "base/tests/test_paths.h"
#include "talvo_core/src/checker/ryx_checker.h"
#include "talvo_core/tests/tools/grammar_walk.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace talvo_core {
namespace {

using grammar_walk::GrammarAlternatives;
using grammar_walk::GrammarReader;
using grammar_walk::GrammarWalk;

TEST(WriterGrammar, EveryWalkNamesOnlyKnownTagsAndAttributes) {
    const auto text = base::readFile(base::testing::writerGrammar());
    ASSERT_TRUE(text.ok()) << base::testing::writerGrammar();
    const std::map<std::string, GrammarAlternatives> rules = GrammarReader(*text).rules();
    ASSERT_TRUE(rules.contains("root"));
    GrammarWalk walk(rules, 107);
    std::size_t checked = 0;
    std::size_t nested = 0;     // texts with an element inside another
    std::size_t attributed = 0; // texts with an attribute given a value
    for (int i = 0; i < 1000; ++i) {
        const std::string drawn = walk.text();
        if (drawn.find("><") != std::string::npos || drawn.find(">\n<") != std::string::npos) ++nested;
        if (drawn.find("=\"") != std::string::npos || drawn.find("='") != std::string::npos) ++attributed;
        for (const RyxProblem& problem : checkRyx(drawn).problems()) {
            EXPECT_TRUE(problem.code != "RYX101" && problem.code != "RYX120")
                << problem.code << " " << problem.message << "\nin: " << drawn;
        }
        ++checked;
        if (::testing::Test::HasFailure()) break;
    }
    EXPECT_EQ(checked, 1000u);
    // The walk reaches deep into the grammar, not only its shortest texts.
    EXPECT_GT(nested, 100u);
    EXPECT_GT(attributed, 200u);
}

TEST(WriterGrammar, HoldsTheEnginesTagsUnderTheirSpellingsAndNoneOther) {
    const auto text = base::readFile(base::testing::writerGrammar());
    ASSERT_TRUE(text.ok());
    for (const char* closing : {"\"</\" \"text\"", "\"</\" \"@foreach\"", "\"</\" \"@each\"", "\"</\" \"app\""})
        EXPECT_NE(text->find(closing), std::string::npos) << closing;
    EXPECT_NE(text->find("element ::= engine-element | comment\n"), std::string::npos);
    EXPECT_EQ(text->find("[@a-zA-Z]"), std::string::npos) << "no tag name of any letters";
}

} // namespace
} // namespace talvo_core
