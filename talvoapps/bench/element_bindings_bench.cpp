// Speed of the element bindings at run time, each a frame after one change: one variable read by
// a "@text" in a page of 1,000 elements (only the binding builds again), a show gate hiding or
// showing one child of a 200-child column, one variable read by 1,000 "@text" labels and by the
// attributes of 1,000 interpolated elements, and a tap from the pointer's up to the handler that
// counts it.

#include "talvoapps/src/assembly/apps_processor.h"
#include "talvoapps/src/assembly/engine_setup.h"
#include "talvoapps/src/controls/element/hypermedia_controls.h"
#include "talvoapps/src/controls/element/talvo_widget_registry.h"
#include "talvoapps/src/controls/language/ryx_warnings.h"
#include "talvoapps/tests/tools/ryx_render_core.h"

#include "base/notifier.h"
#include "toolkit/host/headless_host.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using namespace talvoapps;

struct Page {
    toolkit::HeadlessHost host{{393, 852}, 1};
    RyxVariablePtr variable;

    Page(const std::string& markup, std::string_view name) {
        EngineSetup::resetAll();
        RyxWarnings::setEnabled(false);
        host.pumpWidget(AppsProcessor::htmlProcessor(markup));
        settleRyxScreen(host);
        variable = TalvoWidgetRegistry::pageTops().front()->getVar(name);
    }
};

std::string texts(int count, const std::string& each) {
    std::string markup;
    for (int i = 0; i < count; ++i) markup += each;
    return markup;
}

void frames(benchmark::State& state, Page& page, const std::function<base::Value(std::int64_t)>& valueAt) {
    std::int64_t i = 0;
    for (auto _ : state) {
        page.variable->setValue(valueAt(++i));
        page.host.pumpFrame();
    }
}

void BM_TextBindingInLargePage(benchmark::State& state) {
    Page page("<column var-v=\"0\"><text @text=\"$v\">-</text>" + texts(999, "<text>still</text>") + "</column>", "v");
    frames(state, page, [](std::int64_t i) { return base::Value(i); });
}
BENCHMARK(BM_TextBindingInLargePage)->Unit(benchmark::kMicrosecond);

void BM_GateTogglesOneOf200(benchmark::State& state) {
    Page page("<column var-g=\"true\"><box @show=\"$g\"><text>gated</text></box>" +
                  texts(199, "<box><text>row</text></box>") + "</column>",
              "g");
    frames(state, page, [](std::int64_t i) { return base::Value(i % 2 == 0); });
}
BENCHMARK(BM_GateTogglesOneOf200)->Unit(benchmark::kMicrosecond);

void BM_OneChangeReadBy1000Labels(benchmark::State& state) {
    Page page("<column var-name=\"Ann\">" + texts(1000, "<text @text=\"Hello $name\">-</text>") + "</column>", "name");
    frames(state, page, [](std::int64_t i) { return base::Value("n" + std::to_string(i)); });
}
BENCHMARK(BM_OneChangeReadBy1000Labels)->Unit(benchmark::kMicrosecond);

void BM_OneChangeReadBy1000InterpolatedElements(benchmark::State& state) {
    Page page("<column var-name=\"Ann\">" + texts(1000, "<text title=\"Hello $name\">x</text>") + "</column>", "name");
    frames(state, page, [](std::int64_t i) { return base::Value("n" + std::to_string(i)); });
}
BENCHMARK(BM_OneChangeReadBy1000InterpolatedElements)->Unit(benchmark::kMicrosecond);

void BM_TapToHandler(benchmark::State& state) {
    Page page("<column var-n=\"0\"><box @click=\"$n++\"><text>tap</text></box></column>", "n");
    const toolkit::Rect at = toolkit::find::text(page.host, "tap").front().rect;
    const std::int64_t before = page.variable->value().asInt();
    for (auto _ : state) page.host.tapAt(at.center());
    if (page.variable->value().asInt() - before != static_cast<std::int64_t>(state.iterations()))
        state.SkipWithError("a tap did not reach its handler");
}
BENCHMARK(BM_TapToHandler)->Unit(benchmark::kMicrosecond);

} // namespace
