// The dock form's two layout objects: natural widths centred, an even share when the items do
// not fit, centring on the tallest item, and the natural width under an unbounded width.

#include "talvoapps/src/tags/builders/dock_fit.h"

#include "toolkit/host/headless_host.h"
#include "toolkit/scrolling/single_child_scroll_view.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"

#include <gtest/gtest.h>

namespace talvoapps {
namespace {

using namespace toolkit;

WidgetPtr item(const char* name, double width, double height = 40) {
    return SizedBox::make({.width = width, .height = height, .child = Text::make({.text = name})});
}

struct DockRow {
    double barWidth;
    double rowWidth;
    std::vector<double> itemLefts;
    std::vector<double> itemWidths;
};

TEST(DockFitTest, ItemsTakeTheirWidthsOrAnEvenShare) {
    const DockRow rows[] = {
        {400, 200, {100, 160, 240}, {60, 80, 60}},
        {150, 150, {0, 50, 100}, {50, 50, 50}},
    };
    for (const DockRow& row : rows) {
        HeadlessHost host({row.barWidth, 300});
        host.pumpWidget(Align::make(
            {.alignment = Alignment::topLeft(),
             .child = SizedBox::make(
                 {.width = row.barWidth,
                  .child = DockFit::make(
                      {.child = DockItemsRow::make({.children = {item("a", 60), item("b", 80), item("c", 60)}})})})}));
        auto rows =
            host.findRenderObjects([](const RenderBox& box) { return box.debugName() == "RenderDockItemsRow"; });
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_DOUBLE_EQ(rows.front()->size().width, row.rowWidth) << row.barWidth;
        const char* names[] = {"a", "b", "c"};
        for (int i = 0; i < 3; ++i) {
            auto found = find::text(host, names[i]);
            ASSERT_FALSE(found.empty());
            // The text sits at the item's left edge; its box is the item's.
            auto* box = static_cast<RenderDockItemsRow*>(rows.front())->childAt(i);
            EXPECT_DOUBLE_EQ(box->localToGlobal({0, 0}).dx, row.itemLefts[static_cast<std::size_t>(i)]) << names[i];
            EXPECT_DOUBLE_EQ(box->size().width, row.itemWidths[static_cast<std::size_t>(i)]) << names[i];
        }
    }
}

TEST(DockFitTest, ItemsOfDifferentHeightsAreCentredOnTheTallest) {
    HeadlessHost host({400, 300});
    host.pumpWidget(Align::make(
        {.alignment = Alignment::topLeft(),
         .child = DockItemsRow::make({.children = {item("a", 50, 20), item("b", 50, 60), item("c", 50, 30)}})}));
    auto rows = host.findRenderObjects([](const RenderBox& box) { return box.debugName() == "RenderDockItemsRow"; });
    ASSERT_EQ(rows.size(), 1u);
    auto* row = static_cast<RenderDockItemsRow*>(rows.front());
    EXPECT_DOUBLE_EQ(row->size().height, 60);
    EXPECT_DOUBLE_EQ(row->childAt(0)->localToGlobal({0, 0}).dy, 20);
    EXPECT_DOUBLE_EQ(row->childAt(2)->localToGlobal({0, 0}).dy, 15);
    EXPECT_DOUBLE_EQ(row->getMaxIntrinsicWidth(kInfinity), 150);
}

TEST(DockFitTest, UnderAnUnboundedWidthTheDockTakesTheRowsWidth) {
    HeadlessHost host({400, 300});
    host.pumpWidget(SingleChildScrollView::make(
        {.scrollDirection = Axis::horizontal,
         .child = DockFit::make({.child = DockItemsRow::make({.children = {item("a", 60), item("b", 80)}})})}));
    auto fits = host.findRenderObjects([](const RenderBox& box) { return box.debugName() == "RenderDockFit"; });
    ASSERT_EQ(fits.size(), 1u);
    EXPECT_DOUBLE_EQ(fits.front()->size().width, 140);
}

} // namespace
} // namespace talvoapps
