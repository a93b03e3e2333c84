// The list controls at 1280×720 in the headless host: a page of 24 expansion tiles, 24
// dismissible rows, a reorderable list of 24 rows and a data table of 24 rows (about 150
// controls with the table's check boxes and headers); its first frame, and the frame after the
// pointer moves from one expansion tile's header to the next (a hover change).

#include "toolkit/controls/data_table.h"
#include "toolkit/controls/dismissible.h"
#include "toolkit/controls/expansion_tile.h"
#include "toolkit/controls/reorderable_list.h"
#include "toolkit/host/headless_host.h"
#include "toolkit/widgets/widgets.h"

#include <benchmark/benchmark.h>

#include <string>

namespace toolkit {
namespace {

constexpr int kEach = 24;

WidgetPtr line(const std::string& text) {
    return Padding::make({.padding = EdgeInsets::symmetric(6, 12), .child = Text::plain(text)});
}

WidgetPtr page() {
    WidgetList tiles, swipes, moves;
    std::vector<DataRow> rows;
    for (int i = 0; i < kEach; ++i) {
        const std::string n = std::to_string(i);
        tiles.push_back(ExpansionTile::make(
            {.title = Text::plain("Tile " + n), .children = {line("Body " + n)}, .minTileHeight = 28}));
        swipes.push_back(Dismissible::make({.key = makeKey("swipe " + n), .child = line("Swipe " + n)}));
        moves.push_back(KeyedSubtree::make(makeKey("move " + n), line("Move " + n)));
        rows.push_back(DataRow{.cells = {DataCell{Text::plain("Row " + n)}, DataCell{Text::plain(n)}},
                               .onSelectChanged = [](bool) {}});
    }
    auto column = [](WidgetList children) {
        return SizedBox::make({.width = 300,
                               .child = Column::make({.crossAxisAlignment = CrossAxisAlignment::stretch,
                                                      .children = std::move(children)})});
    };
    return Row::make(
        {.crossAxisAlignment = CrossAxisAlignment::start,
         .children = {
             column(std::move(tiles)),
             column(std::move(swipes)),
             SizedBox::make({.width = 300, .height = 720, .child = ReorderableListView::make({.children = moves})}),
             SizedBox::make(
                 {.width = 380,
                  .height = 720,
                  .child = DataTable::make({.columns = {DataColumn{.label = Text::plain("Name")},
                                                        DataColumn{.label = Text::plain("N"), .numeric = true}},
                                            .rows = rows,
                                            .sortColumnIndex = 0,
                                            .onSort = [](int, bool) {}})}),
         }});
}

void BM_ListControlsFirstFrame(benchmark::State& state) {
    for (auto _ : state) {
        HeadlessHost host({1280, 720});
        host.pumpWidget(page());
    }
}
BENCHMARK(BM_ListControlsFirstFrame)->Unit(benchmark::kMillisecond);

/// Arg 1: the pointer moves between two tile headers; arg 0: over empty space (the frame's own cost).
void BM_ListControlsHoverChange(benchmark::State& state) {
    HeadlessHost host({1280, 720});
    host.pumpWidget(page());
    const double x = state.range(0) ? 150 : 1270;
    bool second = false;
    for (auto _ : state) {
        second = !second;
        host.hoverAt({x, second ? 42.0 : 14.0});
        host.pumpFrame();
    }
}
BENCHMARK(BM_ListControlsHoverChange)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace toolkit
