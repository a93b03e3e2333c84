// Speed of a variable lookup from an element nested ten element states deep: a variable that the
// outermost element declares, and a page variable found after every element has been asked.

#include "talvoapps/src/assembly/engine_setup.h"
#include "talvoapps/src/controls/element/hypermedia_controls.h"

#include "toolkit/host/headless_host.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/element.h"
#include "toolkit/widgets/sized_box.h"

#include <benchmark/benchmark.h>

namespace {

using namespace talvoapps;

/// Ten nested element views, a padding between each two; the outermost declares "theme".
struct TenDeep {
    toolkit::HeadlessHost host{{400, 800}};
    TalvoWidgetState* innermost = nullptr;

    TenDeep() {
        EngineSetup::resetAll();
        RyxPageVariables::create("title", "Home");
        toolkit::WidgetPtr tree = toolkit::SizedBox::make({.width = 10, .height = 10});
        std::shared_ptr<const TalvoWidget> inner;
        for (int level = 9; level >= 0; --level) {
            TagAttributes attributes{{"id", "level-" + std::to_string(level)}};
            if (level == 0) attributes.set("var-theme", "'dark'");
            auto view = TalvoWidget::create({.tag = "box", .attributes = std::move(attributes), .child = tree});
            if (!inner) inner = view;
            tree = toolkit::Padding::make({.padding = toolkit::EdgeInsets::all(1), .child = view});
        }
        host.pumpWidget(tree);
        std::function<void(toolkit::Element&)> visit = [&](toolkit::Element& element) {
            if (auto* stateful = dynamic_cast<toolkit::StatefulElement*>(&element))
                if (auto* state = dynamic_cast<TalvoWidgetState*>(stateful->state());
                    state && &state->widget() == inner.get())
                    innermost = state;
            element.visitChildren(visit);
        };
        host.rootElement().visitChildren(visit);
    }
};

void timeLookup(benchmark::State& state, std::string_view name) {
    TenDeep tree;
    for (auto _ : state) {
        RyxVariablePtr found = tree.innermost->getVar(name);
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_GetVarTenStatesDeep(benchmark::State& state) { timeLookup(state, "Theme"); }
BENCHMARK(BM_GetVarTenStatesDeep);

void BM_GetPageVarTenStatesDeep(benchmark::State& state) { timeLookup(state, "title"); }
BENCHMARK(BM_GetPageVarTenStatesDeep);

} // namespace
