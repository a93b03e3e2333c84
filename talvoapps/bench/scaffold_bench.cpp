// Speed of the screen scaffolding: a screen with an app bar, a five-item bottom bar and a four-tab
// bar of 50 elements per tab, from markup text to its first painted frame; and a tap on the bottom
// bar that swaps 100 elements into the main part, from the press to the repainted frame.

#include "talvoapps/bench/render_stages.h"

#include "talvoapps/src/assembly/apps_processor.h"
#include "talvoapps/src/assembly/engine_setup.h"

#include "base/log.h"
#include "base/task.h"
#include "toolkit/host/headless_host.h"
#include "toolkit/overlay/navigator.h"
#include "toolkit/painting/downsampled_blur.h"
#include "toolkit/widgets/container.h"
#include "toolkit/widgets/theme.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

namespace {

using namespace talvoapps;

std::string bottomBar(const std::string& first, const std::string& second) {
    return "<bottom-navigation-bar>"
           "<bottom-nav-item icon=\"home\" label=\"Home\">" +
           first + "</bottom-nav-item><bottom-nav-item icon=\"search\" label=\"Search\">" + second +
           "</bottom-nav-item><bottom-nav-item icon=\"add\" label=\"New\"/>"
           "<bottom-nav-item icon=\"mail\" label=\"Mail\"/><bottom-nav-item icon=\"person\" label=\"Me\"/>"
           "</bottom-navigation-bar>";
}

/// Fifty elements: ten rows of an icon, a text, a spacer and a number in a box.
std::string tabContent(int tab) {
    std::string text;
    for (int i = 0; i < 10; ++i)
        text += "<box style=\"p-2\"><row><icon name=\"star\"/><text>Tab " + std::to_string(tab) + " row " +
                std::to_string(i) + "</text><spacer/><text>" + std::to_string(i) + "</text></row></box>";
    return text;
}

std::string tabScreen() {
    std::string tabs = "<tab-bar height=\"600\">";
    for (int t = 0; t < 4; ++t) tabs += "<tab label=\"Tab " + std::to_string(t) + "\">" + tabContent(t) + "</tab>";
    tabs += "</tab-bar>";
    return "<app><screen><app-bar><text>Shop</text></app-bar><main>" + tabs + "</main>" + bottomBar("", "") +
           "</screen></app>";
}

void BM_ScaffoldScreenTextToFirstFrame(benchmark::State& state) {
    base::LogCapture quiet;
    RyxRenderInput input{".", tabScreen()};
    RyxRenderOptions options;
    options.keepImage = false;
    options.keepRenderTree = false;
    options.settle = false;
    RenderStages stages;
    for (auto _ : state) {
        // A first frame has no blurred backdrop of an earlier frame to reuse.
        toolkit::DownsampledBlur::forgetReused();
        if (!stages.render(state, input, options)) return;
    }
    stages.report(state, true);
}
BENCHMARK(BM_ScaffoldScreenTextToFirstFrame)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

/// A hundred elements: twenty boxes of a row with an icon, two texts and a spacer.
std::string hundred(const std::string& label) {
    std::string text;
    for (int i = 0; i < 20; ++i)
        text += "<box><row><icon name=\"star\"/><text>" + label + " " + std::to_string(i) +
                "</text><spacer/><text>x</text></row></box>";
    return text;
}

void BM_BottomBarTapSwapsIntoMain(benchmark::State& state) {
    base::LogCapture quiet;
    EngineSetup::resetAll();
    std::string markup =
        "<screen><main><p>Start</p></main>" + bottomBar(hundred("Home"), hundred("Found")) + "</screen>";
    toolkit::WidgetPtr page = base::runTask(AppsProcessor::processContent(markup));
    toolkit::HeadlessHost host({393, 852}, 3);
    toolkit::ThemeData theme = AppsProcessor::ryxTheme(toolkit::Brightness::light);
    host.pumpWidget(toolkit::Theme::make({.data = theme, .child = toolkit::Navigator::make({.home = page})}));
    host.pump(std::chrono::milliseconds(500));
    // The items' centres along the bar: Home and Search, tapped in turn.
    const double slot = 393.0 / 5;
    const toolkit::Offset items[] = {{slot * 0.5, 852 - 30}, {slot * 1.5, 852 - 30}};
    int next = 1;
    // Milliseconds, summed: the tap, each phase of its frame, and handing out the picture.
    double tap = 0, build = 0, layout = 0, paint = 0, picture = 0;
    using Ms = std::chrono::duration<double, std::milli>;
    for (auto _ : state) {
        auto started = std::chrono::steady_clock::now();
        host.tapAt(items[next]);
        auto tapped = std::chrono::steady_clock::now();
        host.pumpFrame();
        auto framed = std::chrono::steady_clock::now();
        const auto phases = host.binding().lastFramePhaseTimes();
        (void)host.renderToImage();
        auto ended = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(ended - started).count());
        tap += Ms(tapped - started).count();
        build += Ms(phases.build).count();
        layout += Ms(phases.layout).count();
        paint += Ms(phases.paint).count();
        picture += Ms(ended - framed).count();
        state.PauseTiming();
        // The ripple, the scroll reset and the swapped content's later frames settle untimed.
        host.pump(std::chrono::milliseconds(500));
        next = 1 - next;
        state.ResumeTiming();
    }
    const double n = static_cast<double>(state.iterations());
    if (n == 0) return;
    state.counters["tap_ms"] = tap / n;
    state.counters["build_ms"] = build / n;
    state.counters["layout_ms"] = layout / n;
    state.counters["paint_ms"] = paint / n;
    state.counters["picture_ms"] = picture / n;
}
BENCHMARK(BM_BottomBarTapSwapsIntoMain)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

} // namespace
