// Speed of what an element runs: an action of five statements that write variables, dispatched
// on a live element; and a swap of a 200-element fragment into a 1,000-element page, from the
// fragment's markup to the frame that shows all of it.

#include "talvoapps/src/assembly/apps_processor.h"
#include "talvoapps/src/assembly/engine_setup.h"
#include "talvoapps/src/assembly/hypermedia_run.h"
#include "talvoapps/src/controls/element/talvo_widget_registry.h"
#include "talvoapps/src/tags/builders/progressive_children.h"
#include "talvoapps/tests/tools/ryx_render_core.h"

#include "toolkit/host/headless_host.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using namespace talvoapps;

void prepare() {
    static const bool done = [] {
        prepareRyxRender(ryxRenderSettings());
        return true;
    }();
    (void)done;
    EngineSetup::resetAll();
}

void BM_FiveStatementAction(benchmark::State& state) {
    prepare();
    toolkit::HeadlessHost host{{393, 852}};
    host.pumpWidget(AppsProcessor::htmlProcessor(R"(<box id="btn" var-n="1" var-total="0"><text>b</text></box>)"));
    TalvoWidgetState* button = TalvoWidgetRegistry::byId("btn");
    if (!button) {
        state.SkipWithError("the element did not register its id");
        return;
    }
    const std::string action = "$n += 1; $total = $total + $n * 2; $label = 'items'; $open = !$open; $big = $n > 3";
    for (auto _ : state) HypermediaRun::dispatchAction(*button, action, nullptr, nullptr);
    state.SetItemsProcessed(state.iterations() * 5);
}
BENCHMARK(BM_FiveStatementAction)->Unit(benchmark::kMicrosecond);

std::string rows(int count, std::string_view word) {
    std::string markup;
    for (int i = 0; i < count; ++i) markup += "<text>" + std::string(word) + " " + std::to_string(i) + "</text>";
    return markup;
}

void BM_SwapFragmentIntoPage(benchmark::State& state) {
    prepare();
    toolkit::HeadlessHost host{{393, 852}};
    const std::string page =
        "<column><column id=\"target\">" + rows(100, "old") + "</column>" + rows(900, "row") + "</column>";
    host.pumpWidget(AppsProcessor::htmlProcessor(page));
    // Long lists build progressively; the page counts once all of it is built.
    ProgressiveChildren::finishAllNow();
    host.pumpFrame();
    TalvoWidgetState* target = TalvoWidgetRegistry::byId("target");
    if (!target) {
        state.SkipWithError("the target did not register its id");
        return;
    }
    const std::string fragment = "<column>" + rows(199, "new") + "</column>";
    for (auto _ : state) {
        HypermediaRun::swapWith(*target, AppsProcessor::htmlProcessor(fragment), "inner");
        host.pumpFrame();
        ProgressiveChildren::finishAllNow();
        host.pumpFrame();
    }
}
BENCHMARK(BM_SwapFragmentIntoPage)->Unit(benchmark::kMillisecond);

} // namespace
