// Speed of the linear layouts: a soft row that fits costs one ordinary flex layout, and one that
// overflows a second, shrinking pass; a long column is built in chunks behind repaint
// boundaries, so a first frame of it lays out and paints like one of the same children in an
// ordinary column.

#include "talvoapps/src/tags/builders/flex_builders.h"
#include "talvoapps/src/tags/builders/soft_flex.h"

#include "toolkit/host/headless_host.h"
#include "toolkit/rendering/proxy_box.h"
#include "toolkit/scrolling/single_child_scroll_view.h"
#include "toolkit/widgets/directionality.h"
#include "toolkit/widgets/sized_box.h"

#include <benchmark/benchmark.h>

namespace {

using namespace talvoapps;
using namespace toolkit;

/// Lays out a soft row of `count` 20-pixel children, alternating between two widths so that
/// every round is a real layout; `overflow` picks widths below the children's total.
void softRowLayout(benchmark::State& state, bool overflow) {
    const int count = static_cast<int>(state.range(0));
    RenderSoftRow row;
    for (int i = 0; i < count; ++i) row.add(std::make_unique<RenderConstrainedBox>(BoxConstraints::tightFor(20, 20)));
    const double total = 20.0 * count;
    const double widths[2] = {overflow ? total / 2 : total + 10, overflow ? total / 2 + 1 : total + 11};
    int round = 0;
    for (auto _ : state) {
        row.layout(BoxConstraints(0, widths[round++ & 1], 0, 100), ParentUsesSize::yes);
        benchmark::DoNotOptimize(row.size());
    }
}

void BM_SoftRowThatFits(benchmark::State& state) { softRowLayout(state, false); }
BENCHMARK(BM_SoftRowThatFits)->Arg(50)->Unit(benchmark::kMicrosecond);

void BM_SoftRowThatShrinks(benchmark::State& state) { softRowLayout(state, true); }
BENCHMARK(BM_SoftRowThatShrinks)->Arg(50)->Unit(benchmark::kMicrosecond);

/// A column of `count` built children shown in a vertical scroll view: the build of the column
/// and its first frame.
void BM_LongColumnFirstFrame(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    std::vector<TagDataPtr> records(count, TagData::element("box"));
    TagDataPtr column = TagData::element("column", {}, records);
    for (auto _ : state) {
        HeadlessHost host({393, 852});
        std::vector<WidgetPtr> children;
        children.reserve(count);
        for (std::size_t i = 0; i < count; ++i) children.push_back(SizedBox::make({.width = 100, .height = 24}));
        WidgetPtr built = LayoutBuilders::buildColumn(column, 0, 1, {})(std::move(children));
        host.pumpWidget(Directionality::make(
            {.textDirection = TextDirection::ltr, .child = SingleChildScrollView::make({.child = std::move(built)})}));
        benchmark::DoNotOptimize(host.frameCount());
    }
}
BENCHMARK(BM_LongColumnFirstFrame)->Arg(40)->Arg(400)->Unit(benchmark::kMillisecond);

} // namespace
