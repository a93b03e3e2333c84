#include "base/task.h"
#include "toolkit/controls/dismissible.h"
#include "toolkit/controls/expansion_tile.h"
#include "toolkit/focus/keyboard_key.h"
#include "toolkit/host/headless_host.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/effects.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"
#include "toolkit/widgets/theme.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <vector>

namespace toolkit {
namespace {

using namespace std::chrono_literals;
using K = LogicalKeyboardKey;

WidgetPtr row(const std::string& label, double height = 48) {
    return SizedBox::make({.height = height,
                           .child = ColoredBox::make({.color = Color(0xFFFFFFFF),
                                                      .child = Padding::make({.padding = EdgeInsets::all(12),
                                                                              .child = Text::make({.text = label})})})});
}

struct ListsFixture : ::testing::Test {
    void show(WidgetPtr child) {
        host.pumpWidget(Theme::make({.data = ThemeData::light(),
                                     .child = Align::make({.alignment = Alignment::topLeft(),
                                                           .child = SizedBox::make({.width = 400, .child = child})})}));
    }
    Offset centerOf(const std::string& text) {
        auto found = find::text(host, text);
        EXPECT_FALSE(found.empty()) << text;
        return found.empty() ? Offset{-1, -1} : found.front().rect.center();
    }
    void press(LogicalKeyboardKey key, KeyModifiers modifiers = KeyModifiers::none) {
        host.sendKeyEvent(KeyEvent::down(key, modifiers));
        host.sendKeyEvent(KeyEvent::up(key, modifiers));
    }
    /// Whether a pixel of the painted frame (logical position) has the primary colour.
    bool primaryAt(Offset at) {
        Image image = host.renderToImage();
        return Color(image.pixel(int(at.dx), int(at.dy))) == ThemeData::light().colorScheme.primary;
    }
    HeadlessHost host{{400, 600}};
};

// Expansion tile

TEST_F(ListsFixture, ExpansionTileOpensOnTapAndKeysAndReportsEachChange) {
    std::vector<bool> changes;
    show(ExpansionTile::make({.title = Text::make({.text = "Details"}),
                              .subtitle = Text::make({.text = "More"}),
                              .children = {row("Body")},
                              .onExpansionChanged = [&](bool open) { changes.push_back(open); }}));
    EXPECT_TRUE(find::text(host, "Body").empty());
    host.tapAt(centerOf("Details"));
    ASSERT_TRUE(host.pumpAndSettle().ok());
    ASSERT_EQ(find::text(host, "Body").size(), 1u);
    EXPECT_NEAR(find::text(host, "Body").front().rect.top, 72 + 12, 1); // below the two-line header

    press(K::tab); // the header takes the focus
    press(K::enter);
    ASSERT_TRUE(host.pumpAndSettle().ok());
    EXPECT_TRUE(find::text(host, "Body").empty());
    press(K::space);
    ASSERT_TRUE(host.pumpAndSettle().ok());
    EXPECT_EQ(find::text(host, "Body").size(), 1u);
    EXPECT_EQ(changes, (std::vector<bool>{true, false, true}));
}

TEST_F(ListsFixture, ExpansionTileAnimatesItsHeightAndStartsOpenWhenAsked) {
    show(ExpansionTile::make(
        {.title = Text::make({.text = "Open"}), .children = {row("A", 100)}, .initiallyExpanded = true}));
    EXPECT_NEAR(find::byType<ExpansionTile>(host).front().rect.height(), 56 + 100, 0.5);
    host.tapAt(centerOf("Open"));
    host.pump(100ms); // half way
    const double mid = find::byType<ExpansionTile>(host).front().rect.height();
    EXPECT_GT(mid, 56.5);
    EXPECT_LT(mid, 155.5);
    ASSERT_TRUE(host.pumpAndSettle().ok());
    EXPECT_NEAR(find::byType<ExpansionTile>(host).front().rect.height(), 56, 0.5);
}

TEST_F(ListsFixture, DisabledExpansionTileTakesNoTapNoKeyAndNoFocus) {
    int changes = 0;
    show(Column::make({.children = {ExpansionTile::make({.title = Text::make({.text = "Off"}),
                                                         .children = {row("Body")},
                                                         .onExpansionChanged = [&](bool) { ++changes; },
                                                         .enabled = false})}}));
    host.tapAt(centerOf("Off"));
    press(K::tab);
    press(K::enter);
    ASSERT_TRUE(host.pumpAndSettle().ok());
    EXPECT_EQ(changes, 0);
    EXPECT_TRUE(find::text(host, "Body").empty());
    EXPECT_EQ(host.focusManager().primaryFocus(), nullptr);
}

// Dismissible

struct SwipeCase {
    const char* name;
    DismissDirection direction;
    double dx;            ///< the drag, slow
    bool confirm;         ///< what confirmDismiss answers (when asked)
    bool withConfirm;     ///< whether confirmDismiss is given
    int dismissed;        ///< onDismissed calls
    int asked;            ///< confirmDismiss calls
};

class SwipeTest : public ListsFixture, public ::testing::WithParamInterface<SwipeCase> {};

TEST_P(SwipeTest, DismissesPastTheThresholdOnlyAndSpringsBackOtherwise) {
    const SwipeCase& c = GetParam();
    int dismissed = 0, asked = 0;
    std::optional<DismissDirection> went;
    DismissibleArgs args{.key = makeKey("row"),
                         .child = row("Mail"),
                         .background = ColoredBox::make({.color = Color(0xFFFF0000)}),
                         .direction = c.direction,
                         .onDismissed =
                             [&](DismissDirection d) {
                                 ++dismissed;
                                 went = d;
                             }};
    if (c.withConfirm) {
        args.confirmDismiss = [&](DismissDirection) -> base::Task<bool> {
            ++asked;
            base::Completer<bool> answer;
            answer.complete(c.confirm);
            return answer.task();
        };
    }
    show(Column::make({.crossAxisAlignment = CrossAxisAlignment::stretch,
                       .children = {Dismissible::make(std::move(args)), row("Next")}}));
    const double nextTop = find::text(host, "Next").front().rect.top;
    host.dragFrom({200, 24}, {c.dx, 0}, 30); // slower than a fling
    host.pump(1s);
    ASSERT_TRUE(host.pumpAndSettle().ok());
    EXPECT_EQ(dismissed, c.dismissed);
    EXPECT_EQ(asked, c.asked);
    if (c.dismissed) {
        EXPECT_EQ(went, c.dx < 0 ? DismissDirection::endToStart : DismissDirection::startToEnd);
        EXPECT_NEAR(find::text(host, "Next").front().rect.top, nextTop - 48, 0.5); // collapsed
    } else {
        EXPECT_NEAR(find::text(host, "Mail").front().rect.left, 12, 0.5); // back in place
        EXPECT_NEAR(find::text(host, "Next").front().rect.top, nextTop, 0.5);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Swipes, SwipeTest,
    ::testing::Values(SwipeCase{"past", DismissDirection::horizontal, -240, true, false, 1, 0},
                      SwipeCase{"short", DismissDirection::horizontal, -120, true, false, 0, 0},
                      SwipeCase{"confirmed", DismissDirection::horizontal, 240, true, true, 1, 1},
                      SwipeCase{"refused", DismissDirection::horizontal, 240, false, true, 0, 1},
                      SwipeCase{"wrongWay", DismissDirection::endToStart, 300, true, false, 0, 0},
                      SwipeCase{"none", DismissDirection::none, -300, true, false, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ListsFixture, DismissibleFlingCountsAndDeleteKeyDismisses) {
    int dismissed = 0;
    show(Column::make({.crossAxisAlignment = CrossAxisAlignment::stretch,
                       .children = {
                           Dismissible::make({.key = makeKey("a"),
                                              .child = row("Fling"),
                                              .onDismissed = [&](DismissDirection) { ++dismissed; }}),
                           Dismissible::make({.key = makeKey("b"),
                                              .child = row("Keyed"),
                                              .onDismissed = [&](DismissDirection) { ++dismissed; }}),
                       }}));
    host.dragFrom({200, 24}, {-80, 0}, 2); // short but fast
    ASSERT_TRUE(host.pumpAndSettle().ok());
    EXPECT_EQ(dismissed, 1);

    press(K::tab);
    press(K::delete_);
    ASSERT_TRUE(host.pumpAndSettle().ok());
    EXPECT_EQ(dismissed, 2);
}

TEST(DismissibleThresholds, AreClampedToTheRowAndDefaultToFourTenths) {
    Dismissible row({.dismissThresholds = {{DismissDirection::endToStart, 3}, {DismissDirection::up, -1}}});
    EXPECT_EQ(row.thresholdFor(DismissDirection::endToStart), 1);
    EXPECT_EQ(row.thresholdFor(DismissDirection::up), 0);
    EXPECT_EQ(row.thresholdFor(DismissDirection::startToEnd), 0.4);
}

} // namespace
} // namespace toolkit
