// Speed of the box family and the page builders: a box of inline children is one flow up to 40
// children and a chunked column above, so its first frame grows with the children in either
// case; a page of sticky sections turns into slivers without building the sections' content.

#include "talvoapps/src/tags/builders/box_builders.h"
#include "talvoapps/src/tags/builders/root_builders.h"
#include "talvoapps/src/tags/builders/sticky_header.h"

#include "toolkit/host/headless_host.h"
#include "toolkit/scrolling/single_child_scroll_view.h"
#include "toolkit/widgets/sized_box.h"

#include <benchmark/benchmark.h>

namespace {

using namespace talvoapps;
using namespace toolkit;

/// A box of `count` span children shown in a vertical scroll view: the builder's call, the
/// function it returns and the first frame.
void BM_BoxOfInlineChildrenFirstFrame(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    TagDataPtr box = TagData::element("box", {}, std::vector<TagDataPtr>(count, TagData::element("span")));
    for (auto _ : state) {
        HeadlessHost host({393, 852});
        WidgetList children;
        children.reserve(count);
        for (std::size_t i = 0; i < count; ++i) children.push_back(SizedBox::make({.width = 60, .height = 20}));
        WidgetPtr built = LayoutBuilders::buildBox(box, 0, 1, {})(std::move(children));
        host.pumpWidget(SingleChildScrollView::make({.child = std::move(built)}));
        benchmark::DoNotOptimize(host.frameCount());
    }
}
BENCHMARK(BM_BoxOfInlineChildrenFirstFrame)->Arg(40)->Arg(41)->Arg(400)->Unit(benchmark::kMicrosecond);

/// `sections` sticky sections of 10 controls each turned into slivers.
void BM_SliversOfStickySections(benchmark::State& state) {
    const int sections = static_cast<int>(state.range(0));
    WidgetList controls;
    for (int s = 0; s < sections; ++s) {
        controls.push_back(StickyHeader::make({.header = SizedBox::make({.height = 50})}));
        for (int i = 0; i < 10; ++i) controls.push_back(SizedBox::make({.height = 30}));
    }
    for (auto _ : state) benchmark::DoNotOptimize(LayoutBuilders::buildSlivers(controls));
}
BENCHMARK(BM_SliversOfStickySections)->Arg(20)->Unit(benchmark::kMicrosecond);

} // namespace
