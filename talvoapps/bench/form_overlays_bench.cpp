// Overlays and tables: "#id.show" of a dialog of 20 children, from the command to the frame that
// first shows it, and a table of 500 rows of five columns, from its text to the first frame.

#include "talvoapps/bench/render_stages.h"

#include "talvoapps/src/assembly/apps_processor.h"
#include "talvoapps/src/controls/language/element_readings.h"

#include "base/log.h"
#include "base/task.h"
#include "toolkit/host/headless_host.h"
#include "toolkit/overlay/navigator.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/theme.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

namespace {

using namespace talvoapps;
using namespace toolkit;

std::string dialogPage() {
    std::string markup = R"(<column><dialog id="d" title="Choose a plan" icon="star" cancel-label="Later">)";
    for (int i = 0; i < 20; ++i)
        markup += "<row style=\"gap-8 py-4\"><icon name=\"check\"/><text>Feature number " + std::to_string(i) +
                  "</text></row>";
    markup += "</dialog><text>Page</text></column>";
    return markup;
}

void BM_DialogShowToFirstFrame(benchmark::State& state) {
    base::LogCapture quiet;
    prepareRyxRender(ryxRenderSettings());
    HeadlessHost host({393, 852}, 3);
    host.pumpWidget(Theme::make({.data = AppsProcessor::ryxTheme(Brightness::light),
                                 .child = Navigator::make({.home = AppsProcessor::htmlProcessor(dialogPage())})}));
    settleRyxScreen(host);
    for (auto _ : state) {
        const auto started = std::chrono::steady_clock::now();
        MediaCommandRegistry::dispatch("d", "show", std::nullopt);
        host.pump(std::chrono::milliseconds(16)); // the frame: build, layout and paint
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
        state.SetIterationTime(took.count());
        MediaCommandRegistry::dispatch("d", "dismiss", std::nullopt);
        host.pump(std::chrono::milliseconds(500));
    }
    host.pumpWidget(SizedBox::shrink());
    base::cancelSpawnedTasks();
}
BENCHMARK(BM_DialogShowToFirstFrame)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

std::string fiveHundredRowTable() {
    std::string markup = "<column style=\"p-16\"><table><caption>Orders</caption><tr>";
    for (const char* label : {"Order", "Customer", "Item", "Quantity", "Total"})
        markup += "<th>" + std::string(label) + "</th>";
    markup += "</tr>";
    for (int i = 0; i < 500; ++i) {
        const std::string n = std::to_string(i);
        markup += "<tr><td>" + n + "</td><td>Customer " + n + "</td><td>Item " + n + "</td><td>" +
                  std::to_string(i % 9 + 1) + "</td><td>" + std::to_string(i * 3) + ".50</td></tr>";
    }
    markup += "</table></column>";
    return markup;
}

void BM_FiveHundredRowTableTextToFirstFrame(benchmark::State& state) {
    base::LogCapture quiet;
    RenderStages::timeFirstFrames(state, {.folder = CORVANE_BENCH_DIR, .markup = fiveHundredRowTable()});
}
BENCHMARK(BM_FiveHundredRowTableTextToFirstFrame)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

} // namespace
