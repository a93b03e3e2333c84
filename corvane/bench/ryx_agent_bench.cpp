// The agent's exact operations, part choice and light tree on a 1000-line screen, and whole
// generator-agent runs over instant scripted models (the fake model engine library under the real
// model workers): their time and, as counters, the writer and planner calls each scripted case
// makes.

#include "base/loop.h"
#include "base/task.h"
#include "corvane/services/ai/agent/ryx_agent.h"
#include "corvane/services/ai/chunks/ryx_chunk.h"
#include "corvane/services/ai/chunks/ryx_style_op.h"
#include "corvane/services/ai/chunks/ryx_text_ops.h"
#include "corvane/services/ai/chunks/ryx_tree.h"
#include "corvane/services/ai/runtime/embedded_ai.h"
#include "corvane/tests/tools/fake_llama_library.h"

#include <benchmark/benchmark.h>

#include <map>
#include <sstream>
#include <string>

namespace {

// A screen of exactly 1000 lines: a database, cards of rows with texts, icons and progress bars.
std::string agentScreen() {
    std::string text = "<app>\n  <database name=\"app\" version=\"1\">\n    <model name=\"city\">\n"
                       "      <field name=\"name\"/>\n      <seed>[{\"name\":\"Oslo\"}]</seed>\n    </model>\n"
                       "  </database>\n  <screen>\n    <main>\n";
    int lines = 9;
    for (int i = 0; lines < 995; ++i) {
        text += "      <card style=\"p-4 rounded-lg\">\n";
        text += "        <row>\n          <progress-bar value=\"0.5\"/>\n          <text style=\"text-sm\">Low " +
                std::to_string(i) + "</text>\n        </row>\n";
        text += "        <icon name=\"star\"/>\n";
        text += "      </card>\n";
        lines += 7;
    }
    while (lines < 996) {
        text += "      <divider/>\n";
        ++lines;
    }
    text += "      <h1>Welcome back</h1>\n    </main>\n  </screen>\n</app>";
    return text;
}

const std::string& screen() {
    static const std::string text = agentScreen();
    return text;
}

void BM_ParseRyxTree(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(corvane::parseRyxTree(screen()));
    state.counters["lines"] = static_cast<double>(std::count(screen().begin(), screen().end(), '\n') + 1);
}
BENCHMARK(BM_ParseRyxTree)->Unit(benchmark::kMillisecond);

void BM_ApplyStyleOp(benchmark::State& state) {
    corvane::StyleOp op;
    op.text = "Welcome back";
    op.add = {"text-red-500", "font-bold"};
    for (auto _ : state) benchmark::DoNotOptimize(corvane::applyStyleOp(screen(), op));
}
BENCHMARK(BM_ApplyStyleOp)->Unit(benchmark::kMillisecond);

void BM_ApplyReplaceOp(benchmark::State& state) {
    corvane::ReplaceOp op;
    op.tag = "h1";
    op.ryx = "<h1 style=\"text-xl\">Welcome back</h1>";
    for (auto _ : state) benchmark::DoNotOptimize(corvane::applyReplaceOp(screen(), op));
}
BENCHMARK(BM_ApplyReplaceOp)->Unit(benchmark::kMillisecond);

void BM_RemoveEmptyText(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(corvane::removeEmptyText(screen()));
}
BENCHMARK(BM_RemoveEmptyText)->Unit(benchmark::kMillisecond);

void BM_ApplyTextRemoval(benchmark::State& state) {
    const std::vector<std::string> words = {"back"};
    for (auto _ : state) benchmark::DoNotOptimize(corvane::applyTextRemoval2(screen(), words));
}
BENCHMARK(BM_ApplyTextRemoval)->Unit(benchmark::kMillisecond);

void BM_ApplyMoveOp(benchmark::State& state) {
    corvane::MoveOp op;
    op.text = "Low 3";
    op.anchorTag = "progress-bar";
    op.every = true;
    for (auto _ : state) benchmark::DoNotOptimize(corvane::applyMoveOp(screen(), op));
}
BENCHMARK(BM_ApplyMoveOp)->Unit(benchmark::kMillisecond);

void BM_ApplyDataOp(benchmark::State& state) {
    corvane::DataOp op;
    op.model = "city";
    op.fields = {"name", "people"};
    for (int i = 0; i < 20; ++i) op.rows.push_back({{"name", "City " + std::to_string(i)}, {"people", i * 1000}});
    for (auto _ : state) benchmark::DoNotOptimize(corvane::applyDataOp(screen(), op));
}
BENCHMARK(BM_ApplyDataOp)->Unit(benchmark::kMillisecond);

void BM_ChooseChunkAndSplice(benchmark::State& state) {
    for (auto _ : state) {
        auto chunk = corvane::chooseChunk(screen(), "change Welcome back to Hello again");
        if (!chunk) {
            state.SkipWithError("no part chosen");
            return;
        }
        benchmark::DoNotOptimize(chunk->splice("<h1>Hello again</h1>"));
    }
}
BENCHMARK(BM_ChooseChunkAndSplice)->Unit(benchmark::kMillisecond);

std::string attempt(int n) {
    return "<app>\n  <screen>\n    <main>\n      <text>attempt " + std::to_string(n) +
           "</text>\n    </main>\n  </screen>\n</app>";
}

/// The model workers over the fake library, started once for every agent benchmark.
struct ScriptedModels {
    corvane::testing::FakeLlama fake;
    corvane::EmbeddedAi ai;
    ScriptedModels() {
        base::runTask(ai.start(std::nullopt, std::string("/models/planner.gguf"), corvane::testing::FakeLlama::path(),
                               "/models/writer.gguf", 4));
        base::Loop::runUntil([this] { return ai.brainReady(); }, 10000);
    }
};

ScriptedModels& models() {
    static ScriptedModels* running = new ScriptedModels(); // kept for the process: its workers end with it
    return *running;
}

// The loop's scripted cases: what the validator says of each writer attempt (v valid, w warnings,
// e errors, with a count) and of the planner's answer.
struct AgentCase {
    const char* writer;
    const char* planner;
};
constexpr AgentCase kAgentCases[] = {
    {"v", ""}, {"e3 e2 e1", "e5"}, {"e1 e2 e3", "e5"}, {"w1 e1 e2", ""}, {"e1 e1 e1", "v"}, {"e1 e1 e1", "w4"},
};

corvane::RyxValidationResult verdictOf(const std::string& code, int n) {
    std::vector<std::string> problems;
    for (int i = 0; i < (code.size() > 1 ? std::stoi(code.substr(1)) : 0); ++i)
        problems.push_back("p" + std::to_string(n) + "." + std::to_string(i));
    if (code == "v") return corvane::RyxValidationResult::passed();
    if (code[0] == 'w') return corvane::RyxValidationResult::warnings(std::move(problems));
    return corvane::RyxValidationResult::failed(std::move(problems));
}

void BM_RyxAgentRun(benchmark::State& state) {
    ScriptedModels& scripted = models();
    const AgentCase& c = kAgentCases[state.range(0)];
    std::map<int, std::string> verdicts;
    std::istringstream codes(c.writer);
    int n = 0;
    for (std::string code; codes >> code;) verdicts[++n] = code;
    const int writerAttempts = n;
    if (*c.planner) verdicts[9] = c.planner;
    const corvane::RyxValidator validator = corvane::validatorOf([&verdicts](const std::string& text) {
        for (const auto& [i, code] : verdicts) {
            if (text.find("attempt " + std::to_string(i) + "<") != std::string::npos) return verdictOf(code, i);
        }
        return corvane::RyxValidationResult::failed({"unknown"});
    });
    const corvane::RyxAgent agent(
        corvane::EmbeddedOrchestrator(),
        corvane::EmbeddedRyxGenerator(scripted.ai, std::nullopt, corvane::EmbeddedAi::kWriterRole),
        corvane::EmbeddedRyxGenerator(scripted.ai, std::nullopt, corvane::EmbeddedAi::kPlannerRole), nullptr);
    std::size_t writerCalls = 0;
    std::size_t plannerCalls = 0;
    std::size_t runs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::string before = scripted.fake.log();
        for (int i = 1; i <= writerAttempts; ++i) scripted.fake.pushReply(attempt(i));
        if (*c.planner) scripted.fake.pushReply(attempt(9));
        state.ResumeTiming();
        benchmark::DoNotOptimize(base::runTask(agent.run("a screen", "Write a screen.", validator)));
        state.PauseTiming();
        const std::string log = scripted.fake.log().substr(before.size());
        std::istringstream lines(log);
        for (std::string line; std::getline(lines, line);) {
            if (line.starts_with("generate 3072 ")) ++writerCalls;
            if (line.starts_with("generate 1200 ")) ++plannerCalls;
        }
        ++runs;
        state.ResumeTiming();
    }
    state.SetLabel(std::string("writer ") + c.writer + (*c.planner ? std::string(", planner ") + c.planner : ""));
    state.counters["writer_calls"] = static_cast<double>(writerCalls) / static_cast<double>(runs);
    state.counters["planner_calls"] = static_cast<double>(plannerCalls) / static_cast<double>(runs);
}
BENCHMARK(BM_RyxAgentRun)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);

} // namespace
