// The editor's AI thread with instant scripted turns in place of the models: from Enter in the
// request field to the frame that shows the plan step; from the turn's return to the frame that
// shows its entry, with the files saved and the preview folder mirrored; and a frame of a thread of
// 100 finished turns while a step of the running request arrives.

#include "base/loop.h"
#include "base/task.h"
#include "base/tests/test_paths.h"
#include "corvane/bench/frame_runs.h"
#include "corvane/ui/editor/editor_pane.h"
#include "corvane/ui/editor/editor_pane_state.h"
#include "corvane/ui/kit/talvo.h"
#include "talvoapps/src/icons/icon_font_table.h"
#include "toolkit/host/headless_host.h"
#include "toolkit/overlay/navigator.h"
#include "toolkit/painting/font_registry.h"
#include "toolkit/widgets/element.h"
#include "toolkit/widgets/sized_box.h"

#include <benchmark/benchmark.h>

#include <optional>
#include <string>

namespace corvane {
namespace {

constexpr const char* kScreen = "<app>\n  <screen>\n    <main>\n      <h1>Login</h1>\n    </main>\n  </screen>\n</app>";

/// A turn that shows its plan step at once and returns when `gate` is completed.
struct Scripted {
    EditorPaneState* pane = nullptr;
    std::optional<base::Completer<void>> gate;
};

AgentStep planStep() { return AgentStep{StepKind::plan, "Plan · offline router", "create login.ryx", true, {}}; }

ThreadEntry entryFor(const std::string& request) {
    FileResult login;
    login.path = "login.ryx";
    login.op = FileOp::create;
    login.run.ok = true;
    login.run.steps = {AgentStep{StepKind::check, "Check", "valid", true, {}},
                       AgentStep{StepKind::review, "Review", "Valid RYX", true, {}}};
    ThreadEntry entry;
    entry.request = request;
    entry.results = {login};
    entry.steps = {planStep()};
    return entry;
}

base::Task<AgentTurn> scriptedTurn(Scripted* script, std::string request) {
    script->pane->onStep(planStep());
    if (script->gate) co_await script->gate->task();
    script->pane->ws_.write("login.ryx", kScreen);
    co_return AgentTurn::ofEntry(entryFor(request));
}

struct ThreadBench {
    ThreadBench() {
        talvoapps::IconFontTable::setFontDirectory(std::string(base::testing::depsDir()) + "/material-symbols");
        (void)toolkit::FontRegistry::registerBundledFonts(base::testing::depsDir());
        host.pumpWidget(Talvo::themed(toolkit::Navigator::make(
            {.home = EditorPane::make(
                 {.runRequest = [this](std::string request) { return scriptedTurn(&script, std::move(request)); }})})));
        auto found = toolkit::find::byType<EditorPane>(host);
        pane = static_cast<EditorPaneState*>(static_cast<toolkit::StatefulElement*>(found[0].element)->state());
        script.pane = pane;
        pane->setState([&] { pane->setTool("ai"); });
        host.pumpFrame();
    }
    ~ThreadBench() {
        // The pane is taken down before the host, as the tests do.
        host.pumpWidget(toolkit::SizedBox::make({}));
        talvoapps::IconFontTable::setFontDirectory({});
    }

    void enter(const std::string& request) {
        pane->aiInput_->setText(request);
        pane->aiFocus_->requestFocus();
        host.sendKeyEvent(toolkit::KeyEvent::down(toolkit::LogicalKeyboardKey::enter));
        host.sendKeyEvent(toolkit::KeyEvent::up(toolkit::LogicalKeyboardKey::enter));
    }

    toolkit::HeadlessHost host{{1600, 1000}};
    Scripted script;
    EditorPaneState* pane = nullptr;
};

void BM_EnterToPlanStepFrame(benchmark::State& state) {
    ThreadBench bench;
    for (auto _ : state) {
        bench.script.gate.emplace();
        bench.enter("make a login screen");
        bench.host.pumpFrame();
        if (bench.pane->pendingSteps_.empty()) state.SkipWithError("no plan step");
        state.PauseTiming();
        bench.script.gate->complete();
        base::Loop::runUntil([&] { return !bench.pane->aiBusy_; }, 1000);
        bench.pane->thread_.clear();
        bench.host.pumpFrame();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_EnterToPlanStepFrame)->Apply(bench::framesTimed);

void BM_TurnReturnToEntryFrame(benchmark::State& state) {
    ThreadBench bench;
    for (auto _ : state) {
        state.PauseTiming();
        bench.pane->thread_.clear();
        bench.script.gate.emplace();
        bench.enter("make a login screen");
        bench.host.pumpFrame();
        state.ResumeTiming();
        bench.script.gate->complete();
        base::Loop::runUntil([&] { return !bench.pane->aiBusy_; }, 1000);
        bench.host.pumpFrame();
        if (bench.pane->thread_.empty()) state.SkipWithError("no entry");
    }
}
BENCHMARK(BM_TurnReturnToEntryFrame)->Apply(bench::framesTimed);

void BM_FrameOfAHundredTurnsWhileAStepArrives(benchmark::State& state) {
    ThreadBench bench;
    for (int i = 0; i < 100; ++i) bench.pane->thread_.push_back(entryFor("make screen " + std::to_string(i)));
    bench.script.gate.emplace();
    bench.enter("make one more");
    bench.host.pumpFrame();
    int steps = 0;
    for (auto _ : state) {
        bench.pane->onStep(AgentStep{StepKind::check, "Check", "valid", true, {}});
        bench.host.pumpFrame();
        if (++steps == 50) {
            state.PauseTiming();
            bench.pane->pendingSteps_.resize(1);
            steps = 0;
            bench.host.pumpFrame();
            state.ResumeTiming();
        }
    }
    bench.script.gate->complete();
    base::Loop::runUntil([&] { return !bench.pane->aiBusy_; }, 1000);
}
BENCHMARK(BM_FrameOfAHundredTurnsWhileAStepArrives)->Apply(bench::framesTimed);

} // namespace
} // namespace corvane
