#include "talvoapps/src/tags/builders/list_builders.h"

#include "talvoapps/src/tags/builders/box_builders.h"
#include "talvoapps/src/tags/builders/layout_builders.h"
#include "talvoapps/src/tags/tag_registry.h"
#include "talvoapps/tests/controls/language/builder_test_support.h"

#include "toolkit/host/headless_host.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/sized_box.h"

#include <gtest/gtest.h>

namespace talvoapps {
namespace {

using namespace toolkit;

constexpr double kListWidth = 300;

class ListBuilders : public ::testing::Test {
protected:
    void SetUp() override { LayoutBuilders::installBoxBuilders(); }
    void TearDown() override {
        TagRegistry::restoreStandIns();
        LayoutBuilders::install(); // back to the table the rest of the engine runs with
    }

    WidgetPtr list(std::string tag, TagAttributes attributes, WidgetList children) {
        const TagBuilder* builder = TagRegistry::find(tag);
        EXPECT_NE(builder, nullptr);
        return (*builder)(TagData::element(std::move(tag), std::move(attributes)), 0, 1, {})(std::move(children));
    }
    void show(WidgetPtr control) {
        host.pumpWidget(Align::make(
            {.alignment = Alignment::topLeft(), .child = SizedBox::make({.width = 300, .child = std::move(control)})}));
    }
    Rect rectOf(const std::string& name) { return find::byKey(host, makeKey(name)).front().rect; }
    HeadlessHost host{{400, 800}};
};

TEST_F(ListBuilders, MarkersAndTheirColumns) {
    struct Case {
        std::string tag;
        TagAttributes attributes;
        std::vector<std::string> markers;
        double column;
    };
    std::vector<Case> rows = {
        {"ol", {}, {"1.", "2.", "3."}, 24},
        {"ol", {{"start", "5"}, {"type", "a"}, {"reversed", ""}}, {"1.", "2.", "3."}, 24},
        {"ul", {}, {"\u2022", "\u2022", "\u2022"}, 16},
    };
    for (const Case& row : rows) {
        show(list(row.tag, row.attributes, {keyedBox("a"), keyedBox("b"), keyedBox("c")}));
        for (std::size_t i = 0; i < row.markers.size(); ++i) {
            auto markers = find::text(host, row.markers[i]);
            ASSERT_FALSE(markers.empty()) << row.tag << " " << row.markers[i];
        }
        // Each item sits after the left padding of 8 and the marker column; rows are 4 apart.
        EXPECT_EQ(rectOf("a").left, 8 + row.column) << row.tag;
        EXPECT_EQ(rectOf("b").top, 24) << row.tag;
        EXPECT_EQ(rectOf("c").right, kListWidth) << row.tag; // the item fills the rest of its row
    }
}

TEST_F(ListBuilders, EmptyListTakesNoSpaceButAnEmptyItemGetsAMarker) {
    show(Column::make({.children = {list("ul", {}, {}), keyedBox("after")}}));
    EXPECT_EQ(rectOf("after").top, 0);

    WidgetPtr item = list("li", {}, {});
    show(list("ol", {}, {item, keyedBox("second")}));
    EXPECT_EQ(find::text(host, "1.").size(), 1u);
    EXPECT_EQ(rectOf("second").left, 32);
}

TEST_F(ListBuilders, ItemFlowsItsPartsOrIsItsOnlyChild) {
    WidgetPtr nested = keyedBox("nested");
    EXPECT_EQ(list("li", {}, {nested}), nested);

    show(list("li", {}, {keyedBox("text", 100, 10), keyedBox("sublist", 150, 30)}));
    EXPECT_EQ(rectOf("sublist").left, 100);
    EXPECT_EQ(rectOf("text").top, 10); // centred across the run
    show(list("li", {}, {keyedBox("text", 200, 10), keyedBox("sublist", 150, 30)}));
    EXPECT_EQ(rectOf("sublist").top, 10); // wrapped onto a second run
}

TEST_F(ListBuilders, NestedListIsIndentedByItsParentsMarkerColumn) {
    WidgetPtr inner = list("ul", {}, {keyedBox("inner")});
    show(list("ol", {}, {inner}));
    EXPECT_EQ(rectOf("inner").left, 8 + 24 + 8 + 16);
}

} // namespace
} // namespace talvoapps
