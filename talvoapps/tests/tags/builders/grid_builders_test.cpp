#include "talvoapps/src/tags/builders/grid_builders.h"
#include "talvoapps/tests/controls/language/builder_test_support.h"

#include "talvoapps/src/tags/tag_registry.h"
#include "toolkit/host/headless_host.h"
#include "toolkit/scrolling/scrollable.h"
#include "toolkit/scrolling/single_child_scroll_view.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/effects.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/sized_box.h"

#include <gtest/gtest.h>

namespace talvoapps {
namespace {

using namespace toolkit;

/// Blocks "0", "1", … of the given heights (any width: grid and masonry cells set it).
WidgetList blocks(const std::vector<double>& heights) {
    WidgetList list;
    for (std::size_t i = 0; i < heights.size(); ++i) list.push_back(keyedBox(std::to_string(i), 10, heights[i]));
    return list;
}

/// The control at the screen's top left, at most `width` wide.
WidgetPtr framed(WidgetPtr control, double width = 300) {
    return Align::make({.alignment = Alignment::topLeft(),
                        .child = ColoredBox::make({.color = Color{0xFFFFFFFF},
                                                   .child = SizedBox::make({.width = width, .child = control})})});
}

class GridBuilders : public ::testing::Test {
protected:
    void TearDown() override { TagRegistry::restoreStandIns(); }
    HeadlessHost host{{393, 2000}};
};

TEST(WrapBuilder, GapsFromTheSpacingAttributes) {
    struct Row {
        TagAttributes attributes;
        double inLine;
        double betweenLines;
        WrapAlignment alignment = WrapAlignment::start;
    };
    const std::vector<Row> rows = {
        {{{"spacing", "8"}}, 8, 8},
        {{{"spacing", "8,16"}}, 8, 16},
        {{{"spacing", " 8  16 "}}, 8, 16},
        {{{"spacing", "8, 16"}, {"vertical-space", "4"}}, 8, 4},
        {{{"spacing", "8"}, {"run-spacing", "12"}, {"vertical-space", "4"}}, 8, 4},
        {{{"spacing", "8"}, {"horizontal-space", "wide"}, {"run-spacing", "3"}}, 8, 3},
        {{{"spacing", "x, 16"}}, 0, 16},
        {{{"spacing", ", ,"}}, 0, 0},
        {{{"horizontal-space", "5"}, {"align", "spaceBetween"}}, 5, 0, WrapAlignment::spaceBetween},
        {{{"align", "center"}}, 0, 0, WrapAlignment::center},
        {{{"align", "between"}}, 0, 0, WrapAlignment::start},
    };
    for (const Row& row : rows) {
        auto built = LayoutBuilders::buildWrap(record("wrap", row.attributes), 0, 1, {})({});
        const auto* wrap = dynamic_cast<const Wrap*>(built.get());
        ASSERT_NE(wrap, nullptr);
        EXPECT_EQ(wrap->args.spacing, row.inLine);
        EXPECT_EQ(wrap->args.runSpacing, row.betweenLines);
        EXPECT_EQ(wrap->args.alignment, row.alignment);
        EXPECT_EQ(wrap->args.crossAxisAlignment, WrapCrossAlignment::start);
    }
}

TEST_F(GridBuilders, WrapBreaksLinesWithItsGaps) {
    auto built = LayoutBuilders::buildInlineContent(record("inline-content", {{"spacing", "10 6"}}), 0, 1, {});
    host.pumpWidget(framed(built({keyedBox("a", 140, 20), keyedBox("b", 140, 30), keyedBox("c", 140, 20)})));
    EXPECT_EQ(keyedRect(host, "b"), Rect::fromLTWH(150, 0, 140, 30));
    EXPECT_EQ(keyedRect(host, "c"), Rect::fromLTWH(0, 36, 140, 20));
}

TEST_F(GridBuilders, GridCellsAndFallbacks) {
    struct Row {
        TagAttributes attributes;
        Rect last; ///< the fifth cell
        double height;
    };
    const std::vector<Row> rows = {
        {{}, Rect::fromLTWH(0, 300, 150, 150), 450},
        {{{"columns", "3"}, {"spacing", "10"}, {"run-spacing", "20"}, {"aspect-ratio", "2"}},
         Rect::fromLTWH(280 / 3.0 + 10, 140 / 3.0 + 20, 280 / 3.0, 140 / 3.0),
         280 / 3.0 + 20},
        {{{"columns", "2"}, {"spacing", "20"}}, Rect::fromLTWH(0, 320, 140, 140), 460},
        // Below one column, or a ratio that is not positive, falls back to sane values.
        {{{"columns", "0"}}, Rect::fromLTWH(0, 1200, 300, 300), 1500},
        {{{"columns", "-4"}, {"aspect-ratio", "3"}}, Rect::fromLTWH(0, 400, 300, 100), 500},
        {{{"aspect-ratio", "0"}}, Rect::fromLTWH(0, 300, 150, 150), 450},
        {{{"aspect-ratio", "-2"}}, Rect::fromLTWH(0, 300, 150, 150), 450},
        {{{"columns", "two"}, {"aspect-ratio", "wide"}}, Rect::fromLTWH(0, 300, 150, 150), 450},
    };
    for (const Row& row : rows) {
        auto built = LayoutBuilders::buildGrid(record("grid", row.attributes), 0, 1, {});
        host.pumpWidget(framed(built(blocks({1, 1, 1, 1, 1}))));
        const Rect last = keyedRect(host, "4");
        EXPECT_NEAR(last.left, row.last.left, 1e-6);
        EXPECT_NEAR(last.top, row.last.top, 1e-6);
        EXPECT_NEAR(last.width(), row.last.width(), 1e-6);
        EXPECT_NEAR(last.height(), row.last.height(), 1e-6);
        auto grid = host.findRenderObjects([](const RenderBox& box) { return box.debugName() == "RenderCellGrid"; });
        ASSERT_EQ(grid.size(), 1u);
        EXPECT_NEAR(grid.front()->size().height, row.height, 1e-6);
    }
}

TEST_F(GridBuilders, GridInAScrollingPageMovesWithIt) {
    auto built = LayoutBuilders::buildGrid(record("grid"), 0, 1, {});
    host.pumpWidget(SingleChildScrollView::make(
        {.child = Column::make({.children = {keyedBox("above", 393, 700), built(blocks({1, 1, 1, 1, 1}))}})}));
    EXPECT_EQ(find::byType<Scrollable>(host).size(), 1u); // the page's own, none of the grid's
    EXPECT_EQ(keyedRect(host, "4"), Rect::fromLTWH(0, 700 + 2 * 196.5, 196.5, 196.5));
}

TEST_F(GridBuilders, MasonryPlacesEachChildInTheShortestColumn) {
    struct Row {
        TagAttributes attributes;
        std::vector<double> heights;
        std::vector<Offset> offsets;
        double width; ///< of every column
        double height;
    };
    const double third = (300 - 16) / 3.0;
    const std::vector<Row> rows = {
        {{{"columns", "3"}}, {10, 10, 10}, {{0, 0}, {third + 8, 0}, {2 * (third + 8), 0}}, third, 10},
        {{{"run-spacing", "8"}}, {100, 50, 60}, {{0, 0}, {154, 0}, {154, 58}}, 146, 118},
        {{{"spacing", "0"}, {"run_spacing", "4"}}, {100, 99.6, 10}, {{0, 0}, {150, 0}, {0, 104}}, 150, 114},
        {{{"columns", "0"}, {"spacing", "4"}}, {10, 20}, {{0, 0}, {0, 14}}, 300, 34},
        {{{"columns", "-3"}, {"run-spacing", "0"}}, {10, 20}, {{0, 0}, {0, 10}}, 300, 30},
        {{{"columns", "40"}, {"spacing", "0"}}, {5}, {{0, 0}}, 12.5, 5},
    };
    for (const Row& row : rows) {
        auto built = LayoutBuilders::buildMasonry(record("masonry", row.attributes), 0, 1, {});
        host.pumpWidget(framed(built(blocks(row.heights))));
        for (std::size_t i = 0; i < row.heights.size(); ++i) {
            const Rect rect = keyedRect(host, std::to_string(i));
            EXPECT_NEAR(rect.left, row.offsets[i].dx, 1e-6) << i;
            EXPECT_NEAR(rect.top, row.offsets[i].dy, 1e-6) << i;
            EXPECT_NEAR(rect.width(), row.width, 1e-6) << i;
        }
        auto masonry = host.findRenderObjects([](const RenderBox& box) { return box.debugName() == "RenderMasonry"; });
        ASSERT_EQ(masonry.size(), 1u);
        EXPECT_NEAR(masonry.front()->size().height, row.height, 1e-6);
        EXPECT_NEAR(masonry.front()->getMaxIntrinsicHeight(300), row.height, 1e-6);
        EXPECT_NEAR(masonry.front()->getDryLayout(BoxConstraints(0, 300, 0, kInfinity)).height, row.height, 1e-6);
    }
}

TEST(RenderMasonryColumns, ClampedToOneThroughTwentyFour) {
    RenderMasonry masonry(0, 8, 8);
    EXPECT_EQ(masonry.columns(), 1);
    masonry.setColumns(25);
    EXPECT_EQ(masonry.columns(), RenderMasonry::kMaxColumns);
    masonry.setColumns(-7);
    EXPECT_EQ(masonry.columns(), 1);
    EXPECT_EQ(RenderMasonry(1000000, 0, 0).columns(), 24);
}

TEST_F(GridBuilders, MasonryUnderAnUnboundedWidthUsesTheMinimum) {
    auto built = LayoutBuilders::buildMasonry(record("masonry"), 0, 1, {});
    host.pumpWidget(Align::make({.alignment = Alignment::topLeft(),
                                 .child = Row::make({.mainAxisSize = MainAxisSize::min,
                                                     .crossAxisAlignment = CrossAxisAlignment::start,
                                                     .children = {built(blocks({10, 20}))}})}));
    EXPECT_EQ(keyedRect(host, "0").width(), 0);
    EXPECT_EQ(keyedRect(host, "1").size(), Size(0, 20));
}

TEST_F(GridBuilders, SpacerTakesTheRowsRestOrAFixedHeight) {
    auto spacer = [](TagAttributes attributes) {
        return LayoutBuilders::buildSpacer(record("spacer", std::move(attributes)), 0, 3, {})({});
    };
    host.pumpWidget(framed(Row::make({.children = {keyedBox("a", 50, 10), spacer({}), keyedBox("b", 50, 10)}})));
    EXPECT_EQ(keyedRect(host, "b").left, 250);

    host.pumpWidget(
        framed(Row::make({.children = {keyedBox("a", 50, 10), spacer({{"size", "20"}}), keyedBox("b", 50, 10)}})));
    EXPECT_EQ(keyedRect(host, "b").left, 50);
    auto boxes = find::byType<SizedBox>(host);
    ASSERT_EQ(boxes.size(), 4u); // the frame, a, the spacer, b
    EXPECT_EQ(boxes[2].rect.size(), Size(0, 20));
}

TEST_F(GridBuilders, DividerDrawsAThinLineAcrossTheRoom) {
    auto divider = [](TagAttributes attributes) {
        return LayoutBuilders::buildDivider(record("hr", std::move(attributes)), 0, 1, {})({});
    };
    auto line = [&] {
        auto found =
            host.findRenderObjects([](const RenderBox& box) { return box.debugName() == "RenderDividerLine"; });
        return found.size() == 1 ? found.front() : nullptr;
    };

    host.pumpWidget(framed(divider({}), 200));
    ASSERT_NE(line(), nullptr);
    EXPECT_EQ(line()->size(), Size(200, 16));
    Image plain = host.renderToImage();
    EXPECT_NE(plain.colorAt(100, 7), Color(0xFFFFFFFF)); // the theme's divider colour, one pixel
    EXPECT_EQ(plain.colorAt(100, 6), Color(0xFFFFFFFF));
    EXPECT_EQ(plain.colorAt(100, 8), Color(0xFFFFFFFF));

    host.pumpWidget(
        framed(divider({{"color", "black"}, {"thickness", "4"}, {"indent", "20"}, {"end-indent", "30"}}), 200));
    Image indented = host.renderToImage();
    EXPECT_EQ(indented.colorAt(19, 8), Color(0xFFFFFFFF));
    EXPECT_EQ(indented.colorAt(20, 6), Color(0xFF000000));
    EXPECT_EQ(indented.colorAt(169, 9), Color(0xFF000000));
    EXPECT_EQ(indented.colorAt(170, 8), Color(0xFFFFFFFF));
    EXPECT_EQ(indented.colorAt(100, 5), Color(0xFFFFFFFF));

    host.pumpWidget(framed(divider({{"direction", "vertical"}, {"height", "40"}}), 200));
    ASSERT_NE(line(), nullptr);
    EXPECT_EQ(line()->size(), Size(200, 40)); // a vertical line in the frame's tight width
    host.pumpWidget(framed(Row::make({.children = {divider({{"dir", "v"}, {"height", "40"}})}}), 200));
    EXPECT_EQ(line()->size(), Size(16, 40));

    // An angled divider is drawn by its row; on its own it shows nothing.
    host.pumpWidget(framed(divider({{"angle", "12"}}), 200));
    EXPECT_EQ(line(), nullptr);
    host.pumpWidget(framed(divider({{"angle", "steep"}}), 200));
    EXPECT_NE(line(), nullptr);
}

TEST(LineAlign, LastDecidingTokenWins) {
    struct Row {
        std::string style;
        CrossAxisAlignment expected;
    };
    const std::vector<Row> rows = {
        {"", CrossAxisAlignment::start},
        {"p-4 bg-red-500", CrossAxisAlignment::start},
        {"center", CrossAxisAlignment::center},
        {"items-center items-end", CrossAxisAlignment::end},
        {"items-end items-start", CrossAxisAlignment::start},
        {"align-tr", CrossAxisAlignment::end},
        {"align-rt", CrossAxisAlignment::end},
        {"align-right", CrossAxisAlignment::end},
        {"align-top-right", CrossAxisAlignment::end},
        {"align-bl", CrossAxisAlignment::start},
        {"align-l", CrossAxisAlignment::start},
        {"align-top", CrossAxisAlignment::center},
        {"align-center", CrossAxisAlignment::center},
        {"align-lower", CrossAxisAlignment::center},
        {"align-right items-start", CrossAxisAlignment::start},
    };
    for (const Row& row : rows) EXPECT_EQ(LayoutBuilders::lineAlign(row.style), row.expected) << row.style;
}

TEST_F(GridBuilders, InstallBindsEveryNameItServes) {
    LayoutBuilders::installGridBuilders();
    for (std::string_view tag : {"wrap", "flow", "inline-content"}) {
        auto built = (*TagRegistry::find(tag))(record(std::string(tag)), 0, 1, {})({});
        EXPECT_NE(dynamic_cast<const Wrap*>(built.get()), nullptr) << tag;
    }
    auto gap = (*TagRegistry::find("gap"))(record("gap", {{"size", "12"}}), 0, 1, {})({});
    EXPECT_NE(dynamic_cast<const SizedBox*>(gap.get()), nullptr);
    auto masonry = (*TagRegistry::find("masonry"))(record("masonry"), 0, 1, {})({});
    EXPECT_NE(dynamic_cast<const Masonry*>(masonry.get()), nullptr);
}

} // namespace
} // namespace talvoapps
