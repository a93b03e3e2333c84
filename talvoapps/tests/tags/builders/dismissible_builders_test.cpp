// The dismissible row through markup on a headless phone: swipes past the threshold fire their
// direction's handler after the row has gone, a false `confirm` and reveal-only rows spring back,
// "none" never moves; and the attribute readings of the builder.

#include "talvoapps/src/tags/builders/dismissible_builders.h"

#include "talvoapps/src/controls/records/tag_data.h"
#include "talvoapps/src/document/tag_manager.h"
#include "talvoapps/tests/assembly/markup_screen_test_support.h"

#include <gtest/gtest.h>

namespace talvoapps {
namespace {

using namespace toolkit;

class DismissibleRow : public MarkupScreenTest {
protected:
    void showRow(const std::string& attributes) {
        show(R"(<column var-plain="0" var-left="0" var-rev="0">
          <dismissible )" +
             attributes + R"(>
            <background style="bg-red-500"><text>Delete</text></background>
            <box style="h-60 bg-white"><text>Row one</text></box>
          </dismissible>
          <text @text="plain $plain left $left rev $rev">-</text>
        </column>)");
    }
    void swipe(double dx) {
        auto found = find::text(host_, "Row one");
        ASSERT_FALSE(found.empty());
        host_.dragFrom(found.front().rect.center(), Offset{dx, 0}, 8);
        host_.pump(std::chrono::milliseconds(600));
        settleRyxScreen(host_);
    }
};

TEST_F(DismissibleRow, EachDirectionRunsItsOwnHandlerAfterTheRowHasGone) {
    showRow(R"(action-dismiss="$plain++" action-dismissleft="$left++")");
    swipe(-300);
    EXPECT_FALSE(shows("Row one"));
    EXPECT_TRUE(shows("plain 0 left 1 rev 0")) << host_.dumpRenderTree();

    showRow(R"(action-dismiss="$plain++" action-dismissleft="$left++")");
    swipe(300);
    EXPECT_FALSE(shows("Row one"));
    EXPECT_TRUE(shows("plain 1 left 0 rev 0"));
}

TEST_F(DismissibleRow, AFalseConfirmSpringsBackAndFiresNothing) {
    showRow(R"(confirm="$plain > 5" action-dismiss="$plain++")");
    swipe(-300);
    EXPECT_TRUE(shows("Row one"));
    EXPECT_TRUE(shows("plain 0 left 0 rev 0"));
    auto row = find::text(host_, "Row one");
    ASSERT_FALSE(row.empty());
    EXPECT_NEAR(row.front().rect.left, 0, 1) << "back in place";
}

TEST_F(DismissibleRow, RevealOnlyFiresRevealAndKeepsTheRow) {
    showRow(R"(dismiss="false" action-reveal="$rev++" action-dismiss="$plain++")");
    swipe(-300);
    swipe(300);
    EXPECT_TRUE(shows("Row one"));
    EXPECT_TRUE(shows("plain 0 left 0 rev 2"));
}

// A reveal toward the left runs the left reveal's own handler where there is one.
TEST_F(DismissibleRow, RevealLeftRunsItsOwnHandler) {
    showRow(R"(dismiss="false" action-reveal="$rev++" action-revealleft="$left++")");
    swipe(-300);
    EXPECT_TRUE(shows("plain 0 left 1 rev 0"));
    swipe(300);
    EXPECT_TRUE(shows("Row one"));
    EXPECT_TRUE(shows("plain 0 left 1 rev 1"));
}

TEST_F(DismissibleRow, NoneNeverMoves) {
    showRow(R"(direction="none" action-dismiss="$plain++")");
    auto before = find::text(host_, "Row one");
    ASSERT_FALSE(before.empty());
    swipe(-300);
    auto after = find::text(host_, "Row one");
    ASSERT_FALSE(after.empty());
    EXPECT_DOUBLE_EQ(after.front().rect.left, before.front().rect.left);
    EXPECT_TRUE(shows("plain 0 left 0 rev 0"));
}

struct ReadRow {
    const char* markup;
    double threshold;
    int movementMs;
    bool revealOnly;
    DismissDirection direction;
};

TEST(DismissibleBuildersTest, AttributesFallBackToTheirDefaults) {
    const ReadRow rows[] = {
        {R"(<dismissible threshold="1.7" duration="soon"></dismissible>)", 1, 200, false, DismissDirection::horizontal},
        {R"(<dismissible threshold="nan" duration="-50" dismiss=" Reveal "></dismissible>)", 0.4, 0, true,
         DismissDirection::horizontal},
        {R"(<dismissible threshold="0.25" duration="120" direction=" LEFT "></dismissible>)", 0.25, 120, false,
         DismissDirection::endToStart},
        {R"(<swipe-row direction="sideways" dismiss="no"></swipe-row>)", 0.4, 200, true, DismissDirection::horizontal},
    };
    for (const ReadRow& row : rows) {
        auto records = TagManager::parseHtmlToTagData(row.markup);
        ASSERT_FALSE(records.empty()) << row.markup;
        BuiltBuilder built = DismissibleBuilders::buildDismissible(records.front(), 0, 1, {});
        ASSERT_TRUE(built);
        WidgetPtr made = built({});
        auto* dismissible = dynamic_cast<const RyxDismissible*>(made.get());
        ASSERT_NE(dismissible, nullptr) << row.markup;
        EXPECT_DOUBLE_EQ(dismissible->args.threshold, row.threshold) << row.markup;
        EXPECT_EQ(dismissible->args.movement.count(), row.movementMs) << row.markup;
        EXPECT_EQ(dismissible->args.revealOnly, row.revealOnly) << row.markup;
        EXPECT_EQ(dismissible->args.direction, row.direction) << row.markup;
    }
    using Side = DismissibleBuilders::Side;
    EXPECT_EQ(DismissibleBuilders::backgroundSide(" Start ", ""), Side::left);
    EXPECT_EQ(DismissibleBuilders::backgroundSide("end", "left"), Side::right);
    EXPECT_EQ(DismissibleBuilders::backgroundSide("", "left"), Side::right);
    EXPECT_EQ(DismissibleBuilders::backgroundSide("middle", "right"), Side::left);
    EXPECT_EQ(DismissibleBuilders::backgroundSide("", ""), Side::both);
}

} // namespace
} // namespace talvoapps
