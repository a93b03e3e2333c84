// Whole turns against scripted models: the exact steps shown, the texts written and the number of
// calls on each model.

#include "corvane/services/ai/orchestrator/workspace_orchestrator.h"

#include "base/loop.h"
#include "corvane/services/ai/grounding/ryx_grounding.h"
#include "corvane/tests/services/ai/orchestrator/turn_fixture.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

using testing::TurnFixture;

// Drives orchestrator->run through whole turns and checks what comes back. A test starts one or
// both models, opens files in the workspace and queues replies on the fake before the turn runs,
// because the turn consumes them as it goes. The turn then yields either an entry with one result
// per target that ran, or an answer. The tests compare that with the steps collected in shown, the
// workspace text and the list of generations, so an extra model call fails a test as surely as a
// wrong text.
constexpr const char* kHome = "<app>\n  <screen>\n    <main>\n      <text>Hi</text>\n    </main>\n  </screen>\n</app>";

// Joins the results in order, as in "a.ryx ok: x | b.ryx failed: y", so one string comparison
// covers the number of files, their order, their outcome and their summary.
std::string summaries(const ThreadEntry& entry) {
    std::string out;
    for (const FileResult& result : entry.results)
        out += (out.empty() ? "" : " | ") + result.path + (result.run.ok ? " ok: " : " failed: ") + result.run.summary;
    return out;
}

class Turn : public TurnFixture {};

TEST_F(Turn, AStyleCallIsDoneExactlyWithOnePlannerCall) {
    ASSERT_TRUE(startBoth());
    open({{"home.ryx", kHome}});
    // The one reply queued is the planner's. The call already names the element and the class, so
    // the edit is applied without the writer.
    fake.pushReply(
        R"({"tool_calls":[{"name":"set_style","arguments":{"path":"home.ryx","text":"Hi","add":["text-red-500"]}}]})");
    const AgentTurn turn = base::runTask(orchestrator->run("make Hi red"));
    ASSERT_TRUE(turn.entry());
    EXPECT_EQ(summaries(*turn.entry()), "home.ryx ok: Changed the style exactly; no model call.");
    // The whole list is compared, so a step added anywhere in this turn breaks the test.
    EXPECT_EQ(shown, (std::vector<std::string>{"plan Plan · brain model: edit home.ryx",
                                               "tool set_style: added text-red-500"}));
    EXPECT_EQ(generations(), std::vector<std::string>{kPlannerCall});
    EXPECT_NE(text("home.ryx").find("<text style=\"text-red-500\">Hi</text>"), std::string::npos) << text("home.ryx");
    // The entry's own steps hold the plan alone. The set_style step was shown too but is not among
    // them.
    ASSERT_EQ(turn.entry()->steps.size(), 1u);
    EXPECT_EQ(turn.entry()->steps[0].title, "Plan · brain model");
}

// With the writer alone started, the offline router has to make the plan, and the first generation
// of the turn is already the writer's.
TEST_F(Turn, WithoutThePlannerTheRouterPlansACreate) {
    ASSERT_TRUE(startWriter());
    open({{"home.ryx", kHome}});
    // The reply is a complete <app> on purpose: home.ryx already holds the app, so the new page
    // has to be cut down to its <screen>.
    fake.pushReply("<app>\n  <screen>\n    <app-bar title=\"Settings\"></app-bar>\n    <main>\n      <text>Dark mode"
                   "</text>\n      <switch checked=\"false\"></switch>\n    </main>\n  </screen>\n</app>");
    const AgentTurn turn = base::runTask(orchestrator->run("Create settings.ryx with a dark mode toggle"));
    ASSERT_TRUE(turn.entry());
    ASSERT_EQ(turn.entry()->results.size(), 1u);
    const FileResult& result = turn.entry()->results[0];
    EXPECT_EQ(result.path, "settings.ryx");
    EXPECT_EQ(result.op, FileOp::create);
    EXPECT_EQ(shown.front(), "plan Plan · offline router: create settings.ryx");
    const std::vector<std::string> calls = generations();
    // This has to stop the test when the list is empty, since front() on an empty vector is
    // undefined.
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front(), kWriterCall) << "no planner call: the planner model is not loaded";
    EXPECT_EQ(std::count(calls.begin(), calls.end(), std::string(kPlannerCall)), 0);
    ASSERT_TRUE(result.run.ok) << result.run.summary;
    EXPECT_EQ(text("settings.ryx").find("<app>"), std::string::npos) << "a page of the app keeps its screen only";
    EXPECT_NE(std::find(shown.begin(), shown.end(),
                        "tool project shape: settings.ryx is a page of the app: kept its <screen>"),
              shown.end());
    // The turn opened with home.ryx, so this shows that creating a file also makes it the active
    // one.
    EXPECT_EQ(workspace.activePath(), "settings.ryx");
}

TEST_F(Turn, AQuestionGoesToTheTutor) {
    ASSERT_TRUE(startBoth());
    open({{"home.ryx", kHome}});
    fake.pushReply(R"({"tool_calls":[{"name":"answer_question"}]})");
    // Replies are used in call order: the first routes the question, the second is the tutor's
    // text, which must reach the answer unchanged.
    fake.pushReply("A card groups content.");
    const AgentTurn turn = base::runTask(orchestrator->run("what is a card?"));
    ASSERT_TRUE(turn.answer());
    EXPECT_EQ(turn.answer()->text, "A card groups content.");
    EXPECT_TRUE(turn.answer()->byModel);
    EXPECT_EQ(shown, std::vector<std::string>{"plan Plan · brain model: answer a question"});
    EXPECT_EQ(generations(), (std::vector<std::string>{kPlannerCall, kTutorCall}));
    // Index 1 is the tutor's prompt, the second generation. It must list the project's files.
    EXPECT_NE(fake.prompt(1).find("Files in the project: home.ryx."), std::string::npos);
}

TEST_F(Turn, AQuestionWithoutThePlannerIsAnsweredFromTheReference) {
    ASSERT_TRUE(startWriter());
    open({{"home.ryx", kHome}});
    const AgentTurn turn = base::runTask(orchestrator->run("how do tabs work?"));
    ASSERT_TRUE(turn.answer());
    EXPECT_FALSE(turn.answer()->byModel);
    // A search and not an equality, so the answer may carry other text around the reference
    // passage.
    EXPECT_NE(turn.answer()->text.find(RyxGrounding::fallback()("how do tabs work?")), std::string::npos);
    EXPECT_EQ(shown, std::vector<std::string>{"plan Plan · offline router: answer a question"});
    EXPECT_TRUE(generations().empty());
}

TEST_F(Turn, AtMostEightTargetsRun) {
    ASSERT_TRUE(startBoth());
    open({{"home.ryx", kHome}});
    std::string calls = R"({"tool_calls":[)";
    // Ten calls become nine targets, as the repeated create of a.ryx is dropped while the two
    // equal edits of home.ryx both stay. Eight of the nine run, so g.ryx appears in the plan step
    // but has no result.
    const char* paths[] = {"a", "a", "home", "home", "b", "c", "d", "e", "f", "g"};
    for (int i = 0; i < 10; ++i) {
        if (i) calls += ",";
        if (std::string(paths[i]) == "home")
            calls += R"({"name":"set_style","arguments":{"path":"home.ryx","text":"Hi","add":["text-red-500"]}})";
        else
            calls += R"({"name":"create_file","arguments":{"path":")" + std::string(paths[i]) +
                     R"(.ryx","description":"s"}})";
    }
    fake.pushReply(calls + "]}");
    const AgentTurn turn = base::runTask(orchestrator->run("s"));
    ASSERT_TRUE(turn.entry());
    // Plan building already dropped the second create of a.ryx.
    EXPECT_EQ(shown.front(), "plan Plan · brain model: create a.ryx, b.ryx, c.ryx, d.ryx, e.ryx, f.ryx, g.ryx · edit "
                             "home.ryx, home.ryx");
    // Results follow the order of the calls, unlike the plan step, which lists creates before
    // edits. Only paths are compared, because no writer reply is queued for the creates.
    std::vector<std::string> ran;
    for (const FileResult& result : turn.entry()->results) ran.push_back(result.path);
    EXPECT_EQ(ran,
              (std::vector<std::string>{"a.ryx", "home.ryx", "home.ryx", "b.ryx", "c.ryx", "d.ryx", "e.ryx", "f.ryx"}));
}

TEST(PlanSummary, NamesEveryTarget) {
    Plan plan;
    // Indexes 0, 3, 6 and 9 are edits and give s0, s3, s0, s3; the other six are creates. Repeated
    // paths must stay in the summary, and creates come first although target 0 is an edit.
    for (int i = 0; i < 10; ++i) {
        TargetFile target;
        target.path = "s" + std::to_string(i % 6) + ".ryx";
        target.op = i % 3 == 0 ? FileOp::edit : FileOp::create;
        plan.targets.push_back(target);
    }
    EXPECT_EQ(plan.summary(), "create s1.ryx, s2.ryx, s4.ryx, s5.ryx, s1.ryx, s2.ryx · edit s0.ryx, s3.ryx, s0.ryx, "
                              "s3.ryx");
    EXPECT_EQ(Plan{}.summary(), "");
    EXPECT_EQ((Plan{true, {}, true}).summary(), "answer a question");
    // Keeps target 0 alone, an edit, so neither the create group nor the separator may appear.
    plan.targets.resize(1);
    EXPECT_EQ(plan.summary(), "edit s0.ryx");
}

TEST_F(Turn, AStopEndsTheTurnAtTheGate) {
    ASSERT_TRUE(startBoth());
    open({{"home.ryx", kHome}});
    fake.pushReply(
        R"({"tool_calls":[{"name":"set_style","arguments":{"path":"home.ryx","text":"Hi","add":["text-red-500"]}},)"
        R"({"name":"create_file","arguments":{"path":"about.ryx","description":"an about screen"}}]})");
    fake.pushReply("<screen><text>late</text></screen>");
    // The plan is made: hold the next generation, the second target's first writer call. The
    // first target is exact, so the writer's request is sent in the same turn of the loop.
    bool planned = false;
    // The hold is set only once the brain model's plan is shown. Set any earlier, it would catch
    // the planner's own generation and no plan would be made.
    onShown = [&](const AgentStep& step) {
        if (step.kind != StepKind::plan || step.title != "Plan · brain model") return;
        fake.hold(true);
        planned = true;
    };
    testing::Recorded<AgentTurn> turn;
    // The turn is recorded instead of run to its end, because the test has to call stop() while it
    // is still in progress.
    base::Task<void> running = testing::record(orchestrator->run("make Hi red and add an about screen"), turn);
    ASSERT_TRUE(base::Loop::runUntil([&] { return planned; }, 10000));
    // Stopping before the writer's call is held would test a stop between calls, not one during a
    // generation.
    ASSERT_TRUE(fake.waitUntilHeld()) << ::testing::PrintToString(shown) << "\n" << fake.log();
    EXPECT_TRUE(orchestrator->running());
    orchestrator->stop();
    ASSERT_TRUE(base::Loop::runUntil([&] { return turn.done(); }, 10000));
    // Released only after the turn is done, which proves that the stop ended it and not the
    // arrival of the late reply.
    fake.hold(false);
    ASSERT_TRUE(turn.value && turn.value->entry()) << turn.error.value_or("");
    const ThreadEntry& entry = *turn.value->entry();
    // The stopped target still gets a result, so the entry accounts for both planned files.
    ASSERT_EQ(entry.results.size(), 2u);
    EXPECT_TRUE(entry.results[0].run.ok) << "the file finished before the stop keeps its result";
    EXPECT_FALSE(entry.results[1].run.ok);
    EXPECT_EQ(entry.results[1].run.summary, "Stopped.");
    EXPECT_FALSE(workspace.has("about.ryx")) << "the stopped file writes nothing";
    EXPECT_NE(text("home.ryx").find("text-red-500"), std::string::npos);
    EXPECT_EQ(generations(), (std::vector<std::string>{kPlannerCall, kWriterCall}))
        << "later calls fail before they are sent";
    EXPECT_FALSE(orchestrator->running());
}

TEST_F(Turn, ATargetThatThrowsFailsAloneAndTheNextRuns) {
    ASSERT_TRUE(startBoth());
    open({{"home.ryx", kHome}, {"about.ryx", "<screen><text>About</text></screen>"}});
    fake.pushReply(
        R"({"tool_calls":[{"name":"set_style","arguments":{"path":"home.ryx","text":"Hi","add":["text-red-500"]}},)"
        R"({"name":"set_style","arguments":{"path":"about.ryx","text":"About","add":["text-red-500"]}}]})");
    // Makes the callback throw once. Without the flag the second set_style step would throw as
    // well, and nothing would show that the turn goes on.
    bool thrown = false;
    onShown = [&](const AgentStep& step) {
        if (step.title == "set_style" && !thrown) {
            thrown = true;
            throw std::runtime_error("the sink broke");
        }
    };
    const AgentTurn turn = base::runTask(orchestrator->run("make the texts red"));
    ASSERT_TRUE(turn.entry());
    EXPECT_EQ(summaries(*turn.entry()), "home.ryx failed: Failed: the sink broke | about.ryx ok: Changed the style "
                                        "exactly; no model call.");
    // The exception text ends up as a failed review step on the target it hit, and that is the
    // single step this run keeps.
    ASSERT_EQ(turn.entry()->results[0].run.steps.size(), 1u);
    EXPECT_EQ(testing::stepLine(turn.entry()->results[0].run.steps[0]),
              "review Review: Failed: the sink broke [failed]");
}

} // namespace
} // namespace corvane
