// The writer and tutor front-ends over the model workers and the fake model engine library.

#include "corvane/services/ai/generator/embedded_ryx_generator.h"

#include "corvane/services/ai/generator/ryx_design_rules.h"
#include "corvane/services/ai/grounding/ryx_grounding.h"
#include "corvane/services/ai/runtime/embedded_ai.h"
#include "corvane/services/ai/runtime/llama_ffi.h"
#include "corvane/tests/tools/fake_llama.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using corvane::EmbeddedAi;
using corvane::EmbeddedRyxGenerator;
using corvane::EmbeddedTutor;
using corvane::QaAnswer;
using corvane::RyxGeneration;
using corvane::RyxGrounding;

struct CleanCase {
    const char* reply;
    const char* cleaned;
};

class CleanTest : public ::testing::TestWithParam<CleanCase> {};

// clean() is static, so these rows need neither a model nor the fixture used below.
TEST_P(CleanTest, Cleans) { EXPECT_EQ(EmbeddedRyxGenerator::clean(GetParam().reply), GetParam().cleaned); }

// Closed think blocks are removed wherever they stand, and a reply that was nothing else becomes
// empty. A code fence is taken off only when it wraps the whole reply; with a sentence in front of
// it, the text stays as it is. The first end marker cuts off everything after it, including a
// following turn. An unclosed think block is kept, since nothing tells where the thinking ends.
INSTANTIATE_TEST_SUITE_P(
    Replies, CleanTest,
    ::testing::Values(CleanCase{"<think>\nplan\n</think>\n  \n", ""},
                      CleanCase{"<think>a</think><app/><think>b</think>", "<app/>"},
                      CleanCase{"```ryx\n<app>\n</app>\n```", "<app>\n</app>"}, CleanCase{"```\n<app/>\n```", "<app/>"},
                      CleanCase{"Here it is:\n```ryx\n<app/>\n```", "Here it is:\n```ryx\n<app/>\n```"},
                      CleanCase{"<app/><|im_end|>\n<|im_start|>user", "<app/>"},
                      CleanCase{"  <app/>\n<|endoftext|>", "<app/>"},
                      CleanCase{"<think>unclosed <app/>", "<think>unclosed <app/>"}));

class FrontEndTest : public corvane::testing::EmbeddedAiFixture {};

// No model is started here, so both front-ends must answer without one.
TEST_F(FrontEndTest, WriterRefusesUntilItsModelIsLoaded) {
    EmbeddedRyxGenerator writer(ai, std::nullopt, EmbeddedAi::kWriterRole);
    EXPECT_FALSE(writer.isAvailable());
    RyxGeneration result = base::runTask(writer.generate("a screen"));
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error, std::optional<std::string>("On-device model is still loading."));

    // The planner role words its refusal differently: while its model is not loaded, even a short
    // request gets the sentence that is also used for one that is too long.
    EmbeddedRyxGenerator escalation(ai, std::nullopt, EmbeddedAi::kPlannerRole);
    EXPECT_EQ(base::runTask(escalation.generate("a screen")).error,
              std::optional<std::string>("too long for the brain"));
}

TEST_F(FrontEndTest, WriterFramesThePromptAndCleansTheReply) {
    ASSERT_TRUE(startWriter());
    // The last argument is the token budget, which comes back as the first number of the logged
    // generate call.
    EmbeddedRyxGenerator writer(ai, std::string("root ::= x"), EmbeddedAi::kWriterRole, 3072);
    EXPECT_TRUE(writer.isAvailable());
    // The reply needs two steps in the right order: the fence wraps the whole reply only after the
    // think block in front of it is gone.
    fake.pushReply("<think>hm</think>```ryx\n<app/>\n```");
    RyxGeneration result = base::runTask(writer.generate("a weather screen"));
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.text, "<app/>");
    EXPECT_EQ(result.error, std::nullopt);
    EXPECT_EQ(fake.lastPrompt(), EmbeddedAi::chat(EmbeddedRyxGenerator::systemPrompt(), "a weather screen"));
    EXPECT_EQ(fake.lastGrammar(), "root ::= x");
    EXPECT_NE(fake.log().find("generate 3072 40 0.3 65536\n"), std::string::npos) << fake.log();

    // The second argument sets the temperature for this call; without it the log above shows 0.3.
    base::runTask(writer.generate("again", 0.7));
    EXPECT_NE(fake.log().find("generate 3072 40 0.7 65536\n"), std::string::npos) << fake.log();
}

TEST_F(FrontEndTest, AnEmptyCleanedReplyNamesTheRawReply) {
    ASSERT_TRUE(startWriter());
    EmbeddedRyxGenerator writer(ai, std::nullopt, EmbeddedAi::kWriterRole);

    // The count is taken from the raw reply, before cleaning and trimming: 7 for the opening tag,
    // 5 for " abc " with its blanks, 8 for the closing tag and 1 for the last blank make 21.
    fake.pushReply("<think> abc </think> ");
    EXPECT_EQ(base::runTask(writer.generate("x")).error,
              std::optional<std::string>("no output (21 raw chars: <think> abc </think> )"));

    // With nothing generated there is no text to quote, so the sentence ends after the count.
    fake.pushReply("", 0);
    EXPECT_EQ(base::runTask(writer.generate("x")).error, std::optional<std::string>("no output (0 raw chars)"));

    // 200 characters: the first 80 are shown, line feeds as blanks.
    std::string thought = "<think>";
    while (thought.size() < 192) thought += "line\n";
    // The opening tag has 7 characters and 37 lines of 5 add 185, which makes 192; the closing
    // tag's 8 then bring the reply to exactly 200.
    thought.resize(192);
    thought += "</think>";
    ASSERT_EQ(thought.size(), 200u);
    fake.pushReply(thought);
    std::string preview = thought.substr(0, 80);
    // Keeps the expected error on one line, as the writer does with the text it quotes.
    for (char& c : preview)
        if (c == '\n') c = ' ';
    EXPECT_EQ(base::runTask(writer.generate("x")).error,
              std::optional<std::string>("no output (200 raw chars: " + preview + ")"));
}

TEST_F(FrontEndTest, APromptTheContextCannotHoldFailsWithTheEngineSentence) {
    ASSERT_TRUE(startWriter());
    EmbeddedRyxGenerator writer(ai, std::nullopt, EmbeddedAi::kWriterRole);
    // Built by the engine's own function, so the test follows a change of its wording or of the
    // context size.
    const std::string full = corvane::LlamaEngine::contextFull(EmbeddedAi::kContextTokens);
    // Refused by the library after tokenising, and too long to be handed to it at all.
    fake.pushReply("", -2);
    RyxGeneration refused = base::runTask(writer.generate("a screen"));
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.error, std::optional(full));
    RyxGeneration tooLong = base::runTask(writer.generate(std::string(100000, 'a')));
    EXPECT_EQ(tooLong.error, std::optional(full));
}

TEST_F(FrontEndTest, TheEscalationTakesAtMost18000Characters) {
    ASSERT_TRUE(startBoth());
    EmbeddedRyxGenerator escalation(ai, std::nullopt, EmbeddedAi::kPlannerRole);
    EXPECT_TRUE(escalation.isAvailable());
    // One character over the limit is refused before the engine is asked, which the missing
    // generate entry in the log proves; exactly 18000 goes through.
    RyxGeneration refused = base::runTask(escalation.generate(std::string(18001, 'a')));
    EXPECT_EQ(refused.error, std::optional<std::string>("too long for the brain"));
    EXPECT_EQ(fake.log().find("generate "), std::string::npos);

    RyxGeneration taken = base::runTask(escalation.generate(std::string(18000, 'a')));
    EXPECT_TRUE(taken.ok);
    // No budget was passed to the constructor, so 1200 is what this role gets by default.
    EXPECT_NE(fake.log().find("generate 1200 40 0.3 65536\n"), std::string::npos) << fake.log();
    // No " /no_think" is added for the planner role.
    EXPECT_EQ(fake.lastPrompt(), EmbeddedAi::chat(EmbeddedRyxGenerator::systemPrompt(), std::string(18000, 'a')));
}

TEST_F(FrontEndTest, AFailedModelCallBecomesAFailedGeneration) {
    ASSERT_TRUE(startWriter());
    EmbeddedRyxGenerator writer(ai, std::nullopt, EmbeddedAi::kWriterRole);
    // The order matters: hold the fake first, start the call, wait until it is really inside the
    // engine, and only then shut down. Shutting down earlier could end the call before it had
    // begun, which is a different case.
    fake.hold(true);
    corvane::testing::Recorded<RyxGeneration> result;
    auto running = corvane::testing::record(writer.generate("x"), result);
    ASSERT_TRUE(fake.waitUntilHeld());
    ai.shutdown();
    ASSERT_TRUE(base::Loop::runUntil([&] { return result.done(); }, 10000));
    // The failure must arrive as an ordinary result with ok set to false and a sentence in error.
    ASSERT_TRUE(result.value);
    EXPECT_FALSE(result.value->ok);
    EXPECT_EQ(result.value->error, std::optional<std::string>("the models were unloaded"));
}

TEST_F(FrontEndTest, TutorFallsBackToTheReference) {
    // Replaces the reference lookup with one that echoes the question, so the answers below show
    // that the question reached it.
    auto fallback = RyxGrounding::fallback().scoped([](const std::string& q) { return "Reference on " + q; });
    EmbeddedTutor tutor(ai);
    QaAnswer loading = base::runTask(tutor.answer("foreach?", "", ""));
    EXPECT_EQ(loading.text, "The on-device assistant is not loaded. This answer is from the built-in RYX manual:\n\n"
                            "Reference on foreach?");
    EXPECT_FALSE(loading.byModel);

    ASSERT_TRUE(startBoth());
    // A reply of nothing but thinking is empty once cleaned. The model was loaded and did answer,
    // so the lead is shorter than the one for a missing model.
    fake.pushReply("<think>only thinking</think>");
    QaAnswer empty = base::runTask(tutor.answer("foreach?", "", ""));
    EXPECT_EQ(empty.text, "From the built-in RYX manual:\n\nReference on foreach?");
    EXPECT_FALSE(empty.byModel);

    // The engine's refusal is said first: what happened and what to do.
    fake.pushReply("", -2);
    QaAnswer refused = base::runTask(tutor.answer("foreach?", "", ""));
    EXPECT_EQ(refused.text, corvane::LlamaEngine::contextFull(EmbeddedAi::kContextTokens) +
                                " This answer is from the built-in RYX manual:\n\nReference on foreach?");
    EXPECT_FALSE(refused.byModel);
}

TEST_F(FrontEndTest, TutorAsksThePlannerWithTheRulesAndWhatItKnows) {
    ASSERT_TRUE(startBoth());
    EmbeddedTutor tutor(ai);
    fake.pushReply("Use <@foreach>.");
    // With no excerpts, no file list and no open file, the system message must end right after the
    // rules, and none of the three headings may appear above an empty section.
    auto noExcerpts = RyxGrounding::excerpts().scoped([](const std::string&, int) { return std::string(); });
    QaAnswer bare = base::runTask(tutor.answer("How do I loop?", "", ""));
    EXPECT_EQ(bare.text, "Use <@foreach>.");
    EXPECT_TRUE(bare.byModel);
    EXPECT_NE(fake.log().find("generate 400 40 0.3 65536\n"), std::string::npos) << fake.log();
    const std::string plain = fake.lastPrompt();
    EXPECT_EQ(plain.find("<|im_start|>system\nYou are a TalvoApps expert"), 0u);
    EXPECT_NE(plain.find("\n\nRYX rules:\n" + std::string(corvane::ryxDesignRules()) + "<|im_end|>"),
              std::string::npos);
    // Unlike the escalation, which uses the same role, the tutor adds /no_think to the user's
    // message.
    EXPECT_NE(plain.find("<|im_start|>user\nHow do I loop? /no_think<|im_end|>"), std::string::npos);
    for (const char* piece : {"From the RYX reference", "Files in the project", "The open file is"})
        EXPECT_EQ(plain.find(piece), std::string::npos) << piece;

    // Answers only a budget of 3500, so finding "## Loops" in the prompt also proves which budget
    // the tutor asked for. It is set while noExcerpts is still in scope, and the newer replacement
    // is the one that answers.
    auto excerpts = RyxGrounding::excerpts().scoped(
        [](const std::string&, int budget) { return budget == 3500 ? std::string("## Loops") : std::string(); });
    base::runTask(tutor.answer("How do I loop?", "<app/>", "home.ryx, about.ryx"));
    const std::string full = fake.lastPrompt();
    const auto reference = full.find("\n\nFrom the RYX reference:\n## Loops");
    const auto files = full.find("\n\nFiles in the project: home.ryx, about.ryx.");
    // The end marker directly behind the file text shows that the open file closes the system
    // message.
    const auto open = full.find("\n\nThe open file is:\n<app/><|im_end|>");
    ASSERT_NE(reference, std::string::npos);
    ASSERT_NE(files, std::string::npos);
    ASSERT_NE(open, std::string::npos);
    EXPECT_LT(reference, files);
    EXPECT_LT(files, open);
}

TEST(RyxDesignRules, HoldsItsSectionsInOrder) {
    const std::string rules(corvane::ryxDesignRules());
    std::size_t at = 0;
    for (const char* heading :
         {"DESIGN —", "WORDS —", "BACKGROUND —", "THEME —", "LAYOUT —", "NAVIGATION —", "LOADING —", "STATE —",
          "DATA —", "ICONS —", "COMPONENTS —", "STRUCTURE —", "EDITING —", "Example — a full screen:"}) {
        // Each search starts at the previous heading, so a section that moved ahead of its
        // predecessor is not found.
        const auto found = rules.find(heading, at);
        ASSERT_NE(found, std::string::npos) << heading;
        // The heading must begin a line; the same word inside a sentence does not pass.
        EXPECT_TRUE(found == 0 || rules[found - 1] == '\n') << heading;
        at = found;
    }
    // The rules are placed inside a chat message, where a marker such as the end marker would
    // break the framing.
    EXPECT_EQ(rules.find("<|"), std::string::npos);
}

} // namespace
