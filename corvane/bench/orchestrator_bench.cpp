// One AI turn's own time outside the models: the snapshot and the planner's prompt, parsing the
// planner's reply, plan building, each target and the whole turn over instant scripted models (the
// fake model engine library under the real workers); the active-file view, reply parsing and the
// offline router on their own. The turn's peak memory growth is a counter.
//
// BM_FixedAnswerTurn is a turn over the real engine library and the tiny model that answers a fixed
// login screen, with no planner: its "outside_model_ms" is the turn's time less what the writer's
// engine spent generating, the part of a turn that is the IDE's own.

#include "base/loop.h"
#include "base/task.h"
#include "base/tests/test_paths.h"
#include "corvane/services/ai/agent/ryx_agent.h"
#include "corvane/services/ai/orchestrator/workspace_agent.h"
#include "corvane/services/ai/orchestrator/workspace_orchestrator.h"
#include "corvane/services/ai/planner/agent_state.h"
#include "corvane/services/ai/planner/brain_planner.h"
#include "corvane/services/ai/planner/workspace_router.h"
#include "corvane/services/ai/project/active_view.h"
#include "corvane/services/ai/runtime/embedded_ai.h"
#include "corvane/tests/tools/fake_llama_library.h"
#include "corvane_llama/tests/tools/tiny_gguf.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace {

using namespace corvane;

/// A screen of `lines` lines: cards with a title, a text and a button each.
std::string screenOf(int lines) {
    std::string text = "<app>\n  <screen>\n    <app-bar title=\"Home\"></app-bar>\n    <main>\n";
    int written = 4;
    for (int i = 0; written + 6 <= lines - 3; ++i, written += 6)
        text += "      <card style=\"p-4 rounded-lg\">\n        <h2>Card " + std::to_string(i) +
                "</h2>\n        <text style=\"text-sm\">Details of item " + std::to_string(i) +
                "</text>\n        <button action=\"about.ryx\">Open</button>\n        <divider/>\n      </card>\n";
    while (written < lines - 3) {
        text += "      <divider/>\n";
        ++written;
    }
    return text + "    </main>\n  </screen>\n</app>";
}

Workspace::Files twentyFiles() {
    Workspace::Files files{{"home.ryx", screenOf(1000)}};
    for (int i = 1; i < 20; ++i)
        files.emplace_back("page" + std::to_string(i) + ".ryx",
                           "<screen>\n  <main>\n    <text>Page " + std::to_string(i) + "</text>\n  </main>\n</screen>");
    return files;
}

const std::string kPlanReply =
    R"({"tool_calls":[{"name":"create_file","arguments":{"path":"about.ryx","description":"an about screen"}},)"
    R"({"name":"edit_file","arguments":{"path":"page1.ryx","change":"change the text Page 1 to Welcome"}},)"
    R"({"name":"set_style","arguments":{"path":"home.ryx","text":"Card 3","add":["text-red-500"]}}]})";
// The edit's change stays as the planner wrote it: the request names it in other words.
const std::string kRequest = "add an about screen; on the first page say Welcome instead, and make Card 3 red";

void BM_SnapshotAndPrompt(benchmark::State& state) {
    const Workspace workspace(twentyFiles());
    for (auto _ : state) {
        const AgentState snapshot = AgentState::snapshot(workspace);
        benchmark::DoNotOptimize(BrainWorkspacePlanner::systemPrompt(snapshot, kRequest));
    }
}
BENCHMARK(BM_SnapshotAndPrompt)->Unit(benchmark::kMillisecond);

void BM_ParsePlanReply(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(parsePlan(kPlanReply));
}
BENCHMARK(BM_ParsePlanReply)->Unit(benchmark::kMicrosecond);

void BM_ParsePlan100KB(benchmark::State& state) {
    std::string reply = "Here is the plan: {\"tool_calls\":[";
    for (int i = 0; reply.size() < 100 * 1024; ++i)
        reply += std::string(i ? "," : "") + R"({"name":"edit_file","arguments":{"path":"home.ryx","change":"change )" +
                 std::to_string(i) + R"("}})";
    reply += "]}";
    for (auto _ : state) benchmark::DoNotOptimize(parsePlan(reply));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * reply.size()));
}
BENCHMARK(BM_ParsePlan100KB)->Unit(benchmark::kMillisecond);

void BM_PlanBuilding(benchmark::State& state) {
    const Workspace workspace(twentyFiles());
    const std::vector<ToolCall> calls = parsePlan(kPlanReply);
    for (auto _ : state) benchmark::DoNotOptimize(BrainWorkspacePlanner::toPlan(calls, workspace, kRequest));
}
BENCHMARK(BM_PlanBuilding)->Unit(benchmark::kMicrosecond);

void BM_ActiveView20000Lines(benchmark::State& state) {
    const std::string text = screenOf(20000);
    for (auto _ : state) benchmark::DoNotOptimize(activeView(text));
}
BENCHMARK(BM_ActiveView20000Lines)->Unit(benchmark::kMillisecond);

void BM_RouteMany(benchmark::State& state) {
    const Workspace workspace(twentyFiles());
    for (auto _ : state) benchmark::DoNotOptimize(HeuristicWorkspacePlanner::routeMany(kRequest, workspace));
}
BENCHMARK(BM_RouteMany)->Unit(benchmark::kMicrosecond);

/// The model workers over the fake library, started once for the turn benchmarks.
struct TurnModels {
    testing::FakeLlama fake;
    EmbeddedAi ai;
    TurnModels() {
        base::runTask(ai.start(std::nullopt, std::string("/models/planner.gguf"), testing::FakeLlama::path(),
                               "/models/writer.gguf", 4));
        base::Loop::runUntil([this] { return ai.brainReady(); }, 10000);
    }
};

TurnModels& turnModels() {
    static TurnModels* running = new TurnModels(); // kept for the process: its workers end with it
    return *running;
}

/// The resident set's high-water mark, in kB.
long peakResidentKb() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
    return 0;
}

constexpr const char* kAboutScreen =
    "<app>\n  <screen>\n    <app-bar title=\"About\"></app-bar>\n    <main>\n      <text>About this app</text>\n"
    "    </main>\n  </screen>\n</app>";

/// The turn's parts as the editor pane builds them, over a fresh workspace.
struct TurnParts {
    explicit TurnParts(TurnModels& models)
        : workspace(twentyFiles()),
          ryx(EmbeddedOrchestrator(), EmbeddedRyxGenerator(models.ai, std::nullopt, EmbeddedAi::kWriterRole),
              EmbeddedRyxGenerator(models.ai, std::nullopt, EmbeddedAi::kPlannerRole), nullptr),
          agent(workspace, ryx, EmbeddedRyxGenerator(models.ai, std::nullopt, EmbeddedAi::kWriterRole), nullptr),
          orchestrator(agent, EmbeddedTutor(models.ai), BrainWorkspacePlanner::over(models.ai),
                       [](const AgentStep&) {}) {}
    Workspace workspace;
    RyxAgent ryx;
    WorkspaceAgent agent;
    WorkspaceOrchestrator orchestrator;
};

std::size_t generations(TurnModels& models, std::string_view prefix) {
    std::istringstream in(models.fake.log());
    std::size_t count = 0;
    for (std::string line; std::getline(in, line);)
        if (line.starts_with(prefix)) ++count;
    return count;
}

/// A whole turn: plan, exact-operation question, the create, the part edit and the exact style.
void BM_WholeTurn(benchmark::State& state) {
    TurnModels& models = turnModels();
    const long before = peakResidentKb();
    std::size_t results = 0;
    const std::size_t writerBefore = generations(models, "generate 3072 ");
    const std::size_t plannerBefore = generations(models, "generate 1400 ");
    for (auto _ : state) {
        state.PauseTiming();
        auto parts = std::make_unique<TurnParts>(models);
        models.fake.pushReply(kPlanReply);
        models.fake.pushReply(R"({"op":"none"})");
        models.fake.pushReply(kAboutScreen);
        models.fake.pushReply("<text>Welcome</text>");
        state.ResumeTiming();
        const AgentTurn turn = base::runTask(parts->orchestrator.run(kRequest));
        benchmark::DoNotOptimize(turn);
        state.PauseTiming();
        results = turn.entry() ? turn.entry()->results.size() : 0;
        parts.reset();
        state.ResumeTiming();
    }
    const auto perTurn = [&](std::size_t calls) {
        return static_cast<double>(calls) / static_cast<double>(state.iterations());
    };
    state.counters["targets"] = static_cast<double>(results);
    state.counters["writer_calls"] = perTurn(generations(models, "generate 3072 ") - writerBefore);
    state.counters["planner_calls"] = perTurn(generations(models, "generate 1400 ") - plannerBefore);
    state.counters["peak_growth_kB"] = static_cast<double>(peakResidentKb() - before);
}
BENCHMARK(BM_WholeTurn)->Unit(benchmark::kMillisecond);

/// One target of the turn on its own: 0 the create, 1 the part edit, 2 the exact style.
void BM_Target(benchmark::State& state) {
    TurnModels& models = turnModels();
    TargetFile create = TargetFile::of("about.ryx", FileOp::create, "an about screen");
    TargetFile part = TargetFile::of("home.ryx", FileOp::edit, "change the title Card 3 to Card Three");
    TargetFile style = TargetFile::of("home.ryx", FileOp::edit, "make Card 3 red");
    style.style = StyleOp{std::string("Card 3"), std::nullopt, false, {"text-red-500"}, {}};
    const TargetFile* targets[] = {&create, &part, &style};
    const TargetFile& target = *targets[state.range(0)];
    for (auto _ : state) {
        state.PauseTiming();
        auto parts = std::make_unique<TurnParts>(models);
        if (state.range(0) == 0) models.fake.pushReply(kAboutScreen);
        if (state.range(0) == 1)
            models.fake.pushReply(
                "<card style=\"p-4 rounded-lg\">\n  <h2>Card Three</h2>\n  <text style=\"text-sm\">Details "
                "of item 3</text>\n  <button action=\"about.ryx\">Open</button>\n  <divider/>\n</card>");
        state.ResumeTiming();
        benchmark::DoNotOptimize(base::runTask(parts->agent.runTarget(target)));
        state.PauseTiming();
        parts.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Target)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

/// The writer's worker over the real engine library and the fixed-answer tiny model, no planner.
struct FixedAnswerModels {
    std::filesystem::path folder;
    EmbeddedAi ai;
    FixedAnswerModels() {
        std::string pattern = (std::filesystem::temp_directory_path() / "corvane-turn-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data())) folder = pattern;
        const std::string model = (folder / "writer.gguf").string();
        corvane_llama::testing::writeFixedAnswerGguf(model, corvane_llama::testing::loginScreenPieces());
        const std::string library = base::testing::llamaLibrary();
        base::runTask(ai.start(std::filesystem::path(library).parent_path().string(), std::nullopt, library, model, 2));
    }
};

FixedAnswerModels& fixedAnswerModels() {
    static FixedAnswerModels* running = new FixedAnswerModels(); // kept for the process, as above
    return *running;
}

constexpr const char* kLoginRequest = "make a login screen with email and password";

void BM_FixedAnswerTurn(benchmark::State& state) {
    FixedAnswerModels& models = fixedAnswerModels();
    if (!models.ai.isReady()) {
        state.SkipWithError("the fixed-answer writer does not load");
        return;
    }
    double outside = 0, inside = 0;
    std::size_t results = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Workspace workspace(twentyFiles());
        RyxAgent ryx(EmbeddedOrchestrator(), EmbeddedRyxGenerator(models.ai, std::nullopt, EmbeddedAi::kWriterRole),
                     EmbeddedRyxGenerator(models.ai, std::nullopt, EmbeddedAi::kPlannerRole), nullptr);
        WorkspaceAgent agent(workspace, ryx, EmbeddedRyxGenerator(models.ai, std::nullopt, EmbeddedAi::kWriterRole),
                             nullptr);
        WorkspaceOrchestrator orchestrator(agent, EmbeddedTutor(models.ai), BrainWorkspacePlanner::over(models.ai),
                                           [](const AgentStep&) {});
        const std::int64_t modelBefore = models.ai.modelMicroseconds();
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        const AgentTurn turn = base::runTask(orchestrator.run(kLoginRequest));
        const auto end = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(turn);
        state.PauseTiming();
        const double model = static_cast<double>(models.ai.modelMicroseconds() - modelBefore) / 1000.0;
        inside += model;
        outside += std::chrono::duration<double, std::milli>(end - start).count() - model;
        results = turn.entry() ? turn.entry()->results.size() : 0;
        state.ResumeTiming();
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["targets"] = static_cast<double>(results);
    state.counters["model_ms"] = runs > 0 ? inside / runs : 0;
    state.counters["outside_model_ms"] = runs > 0 ? outside / runs : 0;
}
BENCHMARK(BM_FixedAnswerTurn)->Unit(benchmark::kMillisecond);

} // namespace
