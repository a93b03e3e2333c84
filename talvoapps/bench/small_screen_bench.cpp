// Fixed cost of a small phone screen: `phone_home.ryx` beside this file, 31 elements (an app bar,
// a header with an avatar and two lines of text, three cards of an icon, a title, a line of text
// and a row, a bottom bar), taken through the `ryx-render` code path at 393x852. Measured apart:
// the parse of the text into records, and the whole way from text to the laid-out tree (parse,
// the build of the records into the element description, the first frame's build and layout);
// the frame's paint runs but is not counted, or (the warm variant) is left out.

#include "talvoapps/bench/render_stages.h"

#include "talvoapps/src/assembly/apps_processor.h"
#include "talvoapps/src/document/include_loader.h"

#include "base/log.h"
#include "base/task.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

using namespace talvoapps;

const RyxRenderInput& screen() {
    static const RyxRenderInput input = [] {
        auto read = readRyxRenderInput(std::string(CORVANE_BENCH_DIR) + "/phone_home.ryx");
        return read.ok() ? read.value() : RyxRenderInput{};
    }();
    return input;
}

void BM_SmallScreenParse(benchmark::State& state) {
    base::LogCapture quiet;
    if (screen().markup.empty()) {
        state.SkipWithError("phone_home.ryx could not be read");
        return;
    }
    RyxWarnings::setEnabled(true);
    AppsProcessor::setDocumentSource({std::make_shared<FolderIncludeLoader>(screen().folder), screen().folder});
    for (auto _ : state) benchmark::DoNotOptimize(base::runTask(AppsProcessor::parseDocument(screen().markup)));
}
BENCHMARK(BM_SmallScreenParse)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

/// Iteration time: text to the laid-out tree; the stages as counters (milliseconds). With `paint`
/// each frame is also painted (1179x2556 pixels, not counted), which leaves the caches cold for the
/// next iteration; without it the next iteration finds what this one left.
void timeTextToLaidOutTree(benchmark::State& state, bool paint) {
    base::LogCapture quiet;
    if (screen().markup.empty()) {
        state.SkipWithError("phone_home.ryx could not be read");
        return;
    }
    RyxRenderOptions options;
    options.keepImage = false;
    options.keepRenderTree = false;
    options.paint = paint;
    RenderStages stages;
    for (auto _ : state) {
        auto timings = stages.render(state, screen(), options);
        if (!timings) return;
        state.SetIterationTime(timings->laidOut() / 1000);
    }
    stages.report(state, false);
}

void BM_SmallScreenTextToLaidOutTree(benchmark::State& state) { timeTextToLaidOutTree(state, true); }
BENCHMARK(BM_SmallScreenTextToLaidOutTree)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_SmallScreenTextToLaidOutTreeWarm(benchmark::State& state) { timeTextToLaidOutTree(state, false); }
BENCHMARK(BM_SmallScreenTextToLaidOutTreeWarm)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

} // namespace
