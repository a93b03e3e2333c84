// Speed of a splice host building again after a variable it reads changed: a row of 50 static
// children around a loop over N rows whose body holds a condition on each row, so the host listens
// to N + 1 notifiers. The statics are reused; only the loop's entries are built again.

#include "talvoapps/src/controls/control_tags/control_flow_tags.h"
#include "talvoapps/src/controls/control_tags/ryx_splice_host.h"
#include "talvoapps/src/controls/language/ryx_page_variables.h"

#include "toolkit/host/headless_host.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/sized_box.h"

#include <benchmark/benchmark.h>

namespace {

using namespace talvoapps;

TagDataPtr el(std::string tag, TagAttributes attributes = {}, std::vector<TagDataPtr> children = {}) {
    return TagData::element(std::move(tag), std::move(attributes), std::move(children));
}

void BM_SpliceHostRebuild(benchmark::State& state) {
    RyxPageVariables::reset();
    base::ValueList rows;
    for (int i = 0; i < state.range(0); ++i) rows.push_back(base::Value::map({{"id", i}, {"done", i % 2 == 0}}));
    RyxPageVariables::create("rows", base::Value::list(std::move(rows)));
    auto tick = RyxPageVariables::create("tick", 0);

    std::vector<TagDataPtr> children;
    for (int i = 0; i < 25; ++i) children.push_back(el("spacer"));
    children.push_back(el("ryx-foreach", {{"in", "$rows"}, {"as", "row"}, {"where", "id >= $tick"}},
                          {el("ryx-if", {{"test", "$row.done"}}, {el("spacer")})}));
    for (int i = 0; i < 25; ++i) children.push_back(el("spacer"));
    auto record = el("column", {}, std::move(children));

    ChildRenderer render;
    render = [&render](const TagDataPtr& r, int, int) -> toolkit::WidgetPtr {
        if (ControlFlowTags::isControlTag(std::string_view(r->tag))) return ControlFlowTags::build(r->tag, r, render);
        return toolkit::SizedBox::make({.width = 1, .height = 1});
    };
    RyxBuilderLookup lookup = [](const TagDataPtr&) -> BuiltBuilder {
        return [](toolkit::WidgetList built) { return toolkit::Column::make({.children = std::move(built)}); };
    };
    toolkit::HeadlessHost host{{400, 400}};
    host.pumpWidget(RyxSpliceHost::make({.tagData = record, .renderChild = render, .builderLookup = lookup}));
    std::int64_t value = 0;
    for (auto _ : state) {
        // Alternates between 0 and -1: every row passes the filter both times.
        tick->setValue(value = value == 0 ? -1 : 0);
        host.pump();
    }
    RyxPageVariables::reset();
}
BENCHMARK(BM_SpliceHostRebuild)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

} // namespace
