// A widget tree of 1,000 boxes with short texts at 1280×720 in the headless host: one text
// changes through a notifier, then a frame rebuilds that text, relays out and repaints. And a
// column of 3,000 rows in a scroll view, scrolled a step per frame.

#include "toolkit/host/headless_host.h"
#include "toolkit/scrolling/scroll_controller.h"
#include "toolkit/scrolling/single_child_scroll_view.h"
#include "toolkit/widgets/effects.h"
#include "toolkit/widgets/widgets.h"

#include <benchmark/benchmark.h>

#include <string>

namespace toolkit {
namespace {

WidgetPtr scene(base::ValueNotifier<int>& changing, bool rowBoundaries) {
    WidgetList rows;
    for (int r = 0; r < 20; ++r) {
        WidgetList cells;
        for (int i = 0; i < 50; ++i) {
            int n = r * 50 + i;
            WidgetPtr text = n == 0 ? ValueListenableBuilder<int>::make(
                                          {.valueListenable = &changing,
                                           .builder = [](BuildContext&, const int& v, const WidgetPtr&) -> WidgetPtr {
                                               return Text::plain("item " + std::to_string(v));
                                           }})
                                    : Text::plain("item " + std::to_string(n));
            cells.push_back(
                Container::make({.padding = EdgeInsets::all(1), .color = Color(0xffeeeeee), .child = text}));
        }
        WidgetPtr row = Wrap::make({.spacing = 2, .runSpacing = 2, .children = std::move(cells)});
        rows.push_back(rowBoundaries ? RepaintBoundary::make({.child = row}) : row);
    }
    TextStyle small;
    small.fontSize = 12;
    return DefaultTextStyle::make(
        {.style = small,
         .child = Column::make({.crossAxisAlignment = CrossAxisAlignment::stretch, .children = std::move(rows)})});
}

void BM_WidgetTextChangeFrame(benchmark::State& state) {
    HeadlessHost host({1280, 720});
    base::ValueNotifier<int> changing(0);
    host.setRoot(scene(changing, state.range(0) != 0));
    host.pumpFrame();
    int v = 0;
    for (auto _ : state) {
        changing.setValue(++v % 1000 + 1000);
        host.pumpFrame();
    }
}
BENCHMARK(BM_WidgetTextChangeFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A scroll view over one column of 3,000 rows (a framed box and a short text each), far taller
// than the window at 1280×720: each iteration scrolls by 37 px and paints the frame.
void BM_LongColumnScrollFrame(benchmark::State& state) {
    HeadlessHost host({1280, 720}, static_cast<double>(state.range(0)));
    auto controller = ScrollController::make();
    WidgetList rows;
    for (int i = 0; i < 3000; ++i)
        rows.push_back(Container::make(
            {.padding = EdgeInsets::symmetric(4, 8),
             .decoration = BoxDecoration{.color = Color(0xffeeeeee), .border = Border::all(Color(0xff999999))},
             .child = Text::plain("row " + std::to_string(i) + " of a long column")}));
    host.setRoot(SingleChildScrollView::make(
        {.controller = controller,
         .child = Column::make({.crossAxisAlignment = CrossAxisAlignment::stretch, .children = std::move(rows)})}));
    host.pumpFrame();
    double at = 0;
    for (auto _ : state) {
        at += 37;
        if (at > 60000) at = 0;
        controller->jumpTo(at);
        host.pumpFrame();
    }
}
BENCHMARK(BM_LongColumnScrollFrame)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace toolkit
