// Snap scrolling: the token readers, flings that come to rest on an item (or, for proximity
// snapping, where they end when no item is near), the spring's speed limit, a scroller whose items
// are not laid out, and focus following into a snapping row inside a snapping page.

#include "talvoapps/src/tags/builders/ryx_snap.h"
#include "talvoapps/tests/tools/ryx_render_core.h"

#include "toolkit/host/headless_host.h"
#include "toolkit/scrolling/scroll_controller.h"
#include "toolkit/scrolling/scroll_position.h"
#include "toolkit/scrolling/single_child_scroll_view.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

namespace talvoapps {
namespace {

using namespace toolkit;

struct SpecRow {
    const char* style;
    Axis axis;
    std::optional<RyxSnapSpec> spec;
};

TEST(RyxSnapTokens, SpecsAlignmentsAndPaddings) {
    const SpecRow rows[] = {
        {"snap-x snap-y", Axis::horizontal, RyxSnapSpec{.axis = Axis::horizontal}},
        {"snap-x snap-y", Axis::vertical, std::nullopt},
        {"snap-y", Axis::horizontal, std::nullopt},
        {"snap-y snap-proximity scroll-pt-8 scroll-pb-4", Axis::vertical,
         RyxSnapSpec{.axis = Axis::vertical, .mandatory = false, .startPadding = 8, .endPadding = 4}},
        {"snap-x scroll-pl- scroll-pl-abc scroll-pl-nan scroll-pl-12 scroll-pl-20 scroll-pr-1e999", Axis::horizontal,
         RyxSnapSpec{.axis = Axis::horizontal, .startPadding = 12}},
        {"snap-x snap-mandatory scroll-pt-9", Axis::horizontal, RyxSnapSpec{.axis = Axis::horizontal}},
        {"p-4", Axis::horizontal, std::nullopt},
    };
    for (const SpecRow& row : rows) EXPECT_EQ(RyxSnap::specOf(row.style, row.axis), row.spec) << row.style;
    EXPECT_EQ(RyxSnap::alignOf("snap-end snap-start"), 0.0);
    EXPECT_EQ(RyxSnap::alignOf("snap-end snap-center"), 0.5);
    EXPECT_EQ(RyxSnap::alignOf(" snap-end "), 1.0);
    EXPECT_EQ(RyxSnap::alignOf("snap-x"), std::nullopt);
}

// Ten items of `itemWidth` in a 300-wide row.
WidgetPtr snappingRow(const RyxSnapSpec& spec, std::shared_ptr<ScrollController> controller, double itemWidth,
                      double alignment = 0) {
    return RyxSnapScroller::make(
        {.spec = spec,
         .builder = [controller, itemWidth, alignment](ScrollPhysicsPtr physics,
                                                       const std::function<WidgetPtr(WidgetPtr)>& wrap) {
             WidgetList items;
             for (int i = 0; i < 10; ++i)
                 items.push_back(RyxSnapItem::make(
                     {.alignment = alignment,
                      .child =
                          SizedBox::make({.width = itemWidth, .child = Text::make({.text = std::to_string(i)})})}));
             return SingleChildScrollView::make({.scrollDirection = Axis::horizontal,
                                                 .controller = controller,
                                                 .physics = std::move(physics),
                                                 .child = wrap(Row::make({.children = std::move(items)}))});
         }});
}

class SnapFling : public ::testing::Test {
protected:
    void fling(double dx) {
        host_.dragFrom(Offset{250, 50}, Offset{dx, 0}, 6);
        ASSERT_TRUE(host_.pumpAndSettle().ok());
    }
    HeadlessHost host_{{300, 100}, 1};
    std::shared_ptr<ScrollController> controller_ = std::make_shared<ScrollController>();
};

TEST_F(SnapFling, AMandatoryFlingComesToRestOnAnItem) {
    host_.pumpWidget(snappingRow({.axis = Axis::horizontal}, controller_, 200));
    fling(-170);
    const double rest = controller_->offset();
    EXPECT_GT(rest, 0);
    // An item's start, or the end of the row (the last items' offsets are clamped to it).
    const double gap = std::min(std::fmod(rest, 200), 200 - std::fmod(rest, 200));
    EXPECT_TRUE(gap < 0.05 || std::abs(rest - controller_->position().maxScrollExtent()) < 0.05) << rest;
}

TEST_F(SnapFling, ProximityKeepsAFlingThatEndsFarFromAnyItem) {
    // Items of 1000 in a 300 view: most rests lie more than 75 (a quarter) from any item.
    host_.pumpWidget(snappingRow({.axis = Axis::horizontal, .mandatory = false}, controller_, 1000));
    ScrollPosition& position = controller_->position();
    const ScrollMetrics metrics{
        .pixels = 0, .maxScrollExtent = position.maxScrollExtent(), .viewportDimension = 300, .axis = Axis::horizontal};
    // A fling whose plain rest lies more than a quarter of the view from every item.
    for (double velocity = 500; velocity <= 4000; velocity += 250) {
        auto plain = position.physics()->parent()->createBallisticSimulation(metrics, velocity);
        ASSERT_TRUE(plain);
        const double end = plain->x(100);
        const double gap = std::min(std::fmod(end, 1000), 1000 - std::fmod(end, 1000));
        if (gap <= 75) continue;
        auto snapped = position.physics()->createBallisticSimulation(metrics, velocity);
        ASSERT_TRUE(snapped);
        EXPECT_NEAR(snapped->x(100), end, 1e-6) << velocity;
    }
    // A rest within a quarter of the view snaps.
    auto near = position.physics()->createBallisticSimulation({.pixels = 960,
                                                               .maxScrollExtent = position.maxScrollExtent(),
                                                               .viewportDimension = 300,
                                                               .axis = Axis::horizontal},
                                                              0.0);
    ASSERT_TRUE(near);
    EXPECT_NEAR(near->x(100), 1000, 0.05);
}

TEST_F(SnapFling, TheSpringStartsAtMostAtFourThousand) {
    host_.pumpWidget(snappingRow({.axis = Axis::horizontal}, controller_, 200));
    ScrollPosition& position = controller_->position();
    auto simulation = position.physics()->createBallisticSimulation({.pixels = 100,
                                                                     .maxScrollExtent = position.maxScrollExtent(),
                                                                     .viewportDimension = 300,
                                                                     .axis = Axis::horizontal},
                                                                    -9000);
    ASSERT_TRUE(simulation);
    EXPECT_DOUBLE_EQ(simulation->dx(0), -4000);
}

TEST_F(SnapFling, ItemsNotLaidOutLeaveThePlainScrollView) {
    // No item has joined: the physics answers as its parent does.
    host_.pumpWidget(RyxSnapScroller::make(
        {.spec = {.axis = Axis::horizontal},
         .builder = [this](ScrollPhysicsPtr physics, const std::function<WidgetPtr(WidgetPtr)>& wrap) {
             return SingleChildScrollView::make({.scrollDirection = Axis::horizontal,
                                                 .controller = controller_,
                                                 .physics = std::move(physics),
                                                 .child = wrap(SizedBox::make({.width = 2000}))});
         }}));
    fling(-170);
    const double rest = controller_->offset();
    host_.pumpWidget(SizedBox::shrink());
    auto plain = std::make_shared<ScrollController>();
    host_.pumpWidget(SingleChildScrollView::make(
        {.scrollDirection = Axis::horizontal, .controller = plain, .child = SizedBox::make({.width = 2000})}));
    fling(-170);
    EXPECT_DOUBLE_EQ(rest, plain->offset());
}

// Focus landing in the third item of a snap-x row inside a snap-y page brings the row's item to
// its start and the page's row item to the page's start; an element outside any item stays put.
TEST(SnapFollow, NestedSnappersEachBringTheirItemIntoPlace) {
    HeadlessHost host({300, 400});
    auto page = std::make_shared<ScrollController>();
    auto row = std::make_shared<ScrollController>();
    WidgetPtr rowView = snappingRow({.axis = Axis::horizontal}, row, 200);
    host.pumpWidget(RyxSnapScroller::make(
        {.spec = {.axis = Axis::vertical},
         .builder = [&](ScrollPhysicsPtr physics, const std::function<WidgetPtr(WidgetPtr)>& wrap) {
             return SingleChildScrollView::make(
                 {.controller = page,
                  .physics = std::move(physics),
                  .child = wrap(
                      Column::make({.children = {
                                        SizedBox::make({.height = 500, .child = Text::make({.text = "top"})}),
                                        RyxSnapItem::make({.alignment = 0,
                                                           .child = SizedBox::make({.height = 100, .child = rowView})}),
                                        SizedBox::make({.height = 800}),
                                    }}))});
         }}));
    auto outside = find::text(host, "top");
    ASSERT_FALSE(outside.empty());
    RyxSnap::follow(*outside.front().element);
    host.pump(std::chrono::milliseconds(300));
    EXPECT_DOUBLE_EQ(page->offset(), 0);

    auto third = find::text(host, "2");
    ASSERT_FALSE(third.empty());
    RyxSnap::follow(*third.front().element);
    host.pump(std::chrono::milliseconds(250));
    EXPECT_NEAR(row->offset(), 400, 0.01);
    EXPECT_NEAR(page->offset(), 500, 0.01);
}

// A whole page whose main area snaps, from markup: it builds, scrolls and comes to rest with an
// item's start at the top of the page.
TEST(SnappingPage, ADraggedPageComesToRestOnAnItemsStart) {
    std::string body;
    for (int i = 0; i < 20; ++i)
        body += "<box style=\"snap-start h-300 bg-white\"><text>Item " + std::to_string(i) + "</text></box>";
    RyxRenderInput input{".", "<app><screen><main style=\"snap-y\">" + body + "</main></screen></app>"};
    RyxRenderOptions options = drivenRenderOptions();
    std::optional<double> firstTop;
    std::optional<double> pitch;
    std::optional<double> secondTop;
    options.beforePaint = [&](HeadlessHost& host) {
        auto top = [&host](const std::string& text) -> std::optional<double> {
            if (auto rect = laidOutTextRect(host, text)) return rect->top;
            return std::nullopt;
        };
        (void)host.pumpAndSettle();
        firstTop = top("Item 1");
        if (auto next = top("Item 2"); next && firstTop) pitch = *next - *firstTop;
        host.dragFrom({196, 600}, {0, -200}, 10);
        (void)host.pumpAndSettle();
        secondTop = top("Item 1");
    };
    auto result = renderRyxScreen(input, options);
    ASSERT_TRUE(result.ok());
    ASSERT_TRUE(firstTop && secondTop && pitch);
    // 200 pixels is past half of the item: the page settles one item on, at the next one's start.
    EXPECT_GE(*pitch, 300);
    EXPECT_NEAR(*firstTop - *secondTop, *pitch, 0.5);
}

// A padded row whose snap area is inset by the same amount: its scroll view's edge is the padded
// box's, so a card that comes to rest stands where the first card began, not a padding further in.
TEST(SnappingRow, ACardComesToRestWhereTheFirstBegan) {
    RyxRenderInput input{".", R"(<app><screen><main>
      <row style="snap-x overflow-x-auto px-16 scroll-pl-16 gap-12">
        <box style="snap-start w-240 h-100"><text>Card A</text></box>
        <box style="snap-start w-240 h-100"><text>Card B</text></box>
        <box style="snap-start w-240 h-100"><text>Card C</text></box>
      </row></main></screen></app>)"};
    RyxRenderOptions options = drivenRenderOptions();
    std::optional<Rect> first;
    std::optional<Rect> second;
    options.beforePaint = [&](HeadlessHost& host) {
        (void)host.pumpAndSettle();
        first = laidOutTextRect(host, "Card A");
        if (!first) return;
        host.dragFrom({first->left + 200, first->top + 5}, {-160, 0}, 12);
        (void)host.pumpAndSettle();
        second = laidOutTextRect(host, "Card B");
    };
    auto result = renderRyxScreen(input, options);
    ASSERT_TRUE(result.ok());
    ASSERT_TRUE(first && second);
    EXPECT_NEAR(second->left, first->left, 0.5);
}

} // namespace
} // namespace talvoapps
