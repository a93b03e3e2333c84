// Speed of what an element runs: an action of five statements that write variables, dispatched
// on a live element; a swap of a 200-element fragment into a 1,000-element page, from the
// fragment's markup to the frame that shows all of it; and a tap whose reply swaps 1,000 or 3,000
// list rows into a scrolling list, from the tap to the frame that shows the rows in view (the rest
// are built over the frames after it), and from the tap to the screen with every row built.

#include "talvoapps/src/assembly/apps_processor.h"
#include "talvoapps/src/assembly/engine_setup.h"
#include "talvoapps/src/assembly/hypermedia_run.h"
#include "talvoapps/src/controls/element/talvo_widget_registry.h"
#include "talvoapps/src/controls/network/ryx_fetcher.h"
#include "talvoapps/src/tags/builders/progressive_children.h"
#include "talvoapps/tests/tools/ryx_render_core.h"

#include "base/loop.h"
#include "base/task.h"
#include "toolkit/host/headless_host.h"
#include "toolkit/overlay/navigator.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/theme.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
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

/// Answers every request at once with the same markup.
class FixedFetcher final : public RyxFetcher {
public:
    explicit FixedFetcher(std::string reply) : reply_(std::move(reply)) {}
    base::Task<std::string> fetch(RyxFetchRequest) override { co_return reply_; }

private:
    std::string reply_;
};

/// From a tap whose reply swaps `state.range(0)` list rows into a column of the page's main part
/// to the frame that shows the first rows, painted; with `everyRow`, to the settled screen with
/// every row built and painted.
void tapSwapsInListRows(benchmark::State& state, bool everyRow) {
    prepare();
    std::string reply;
    for (int i = 0; i < state.range(0); ++i) {
        reply += "<list-tile label=\"Row " + std::to_string(i) + "\" subtitle=\"Detail " + std::to_string(i) +
                 "\"></list-tile>";
    }
    auto hooks = TalvoRunHooks::hook().get();
    hooks.networkFetcher = [fetcher = std::make_shared<FixedFetcher>(reply)] {
        return std::static_pointer_cast<RyxFetcher>(fetcher);
    };
    auto scoped = TalvoRunHooks::hook().scoped(hooks);
    toolkit::HeadlessHost host{{393, 852}};
    const std::string page = R"(<screen><main><button action="/rows" target="#list" swap="inner">Load</button>
        <column id="list"><text>empty</text></column></main></screen>)";
    const toolkit::ThemeData theme = AppsProcessor::ryxTheme(toolkit::Brightness::light);
    const std::string last = "Row " + std::to_string(state.range(0) - 1);
    for (auto _ : state) {
        state.PauseTiming();
        host.pumpWidget(toolkit::SizedBox::shrink());
        host.pumpWidget(toolkit::Theme::make(
            {.data = theme,
             .child = toolkit::Navigator::make({.home = base::runTask(AppsProcessor::processContent(page))})}));
        settleRyxScreen(host);
        state.ResumeTiming();
        if (!tapText(host, "Load")) {
            state.SkipWithError("no Load button");
            return;
        }
        if (everyRow) {
            settleRyxScreen(host, 0.5);
            ProgressiveChildren::finishAllNow();
            host.pumpFrame();
        } else {
            for (int frame = 0; frame < 60; ++frame) {
                base::Loop::runPending();
                host.pump(std::chrono::microseconds(16667));
                state.PauseTiming();
                const bool shown = laidOutTextRect(host, "Row 0").has_value();
                state.ResumeTiming();
                if (shown) break;
            }
        }
        (void)host.renderToImage();
        state.PauseTiming();
        // The first rows are shown; the last is there once every row is built.
        const bool landed =
            laidOutTextRect(host, "Row 0").has_value() && (!everyRow || !toolkit::find::text(host, last).empty());
        state.ResumeTiming();
        if (!landed) {
            state.SkipWithError("the rows did not land");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_TapSwapsInListRows(benchmark::State& state) { tapSwapsInListRows(state, false); }
BENCHMARK(BM_TapSwapsInListRows)->Arg(1000)->Arg(3000)->Unit(benchmark::kMillisecond);

void BM_TapSwapsInListRowsEveryRowBuilt(benchmark::State& state) { tapSwapsInListRows(state, true); }
BENCHMARK(BM_TapSwapsInListRowsEveryRowBuilt)->Arg(1000)->Arg(3000)->Unit(benchmark::kMillisecond);

} // namespace
