/*
 * Drives expansion tiles, swipeable rows, reorderable lists, data tables and pull to refresh in a
 * headless window, by simulated pointer and key events and a clock that the tests step. Each
 * fixture test shows a widget tree, sends input, pumps frames until the change has played out,
 * then checks what the callbacks recorded and where the texts now stand. The page is pinned to the
 * top left at a width of 400 and rows are 48 high by default, which the literal coordinates in the
 * tests rely on. The callbacks write into locals or fixture fields by reference. A table shows a
 * new sort or selection only after it is built and shown again.
 */
#include "base/log.h"
#include "base/task.h"
#include "toolkit/animation/progress_indicator.h"
#include "toolkit/controls/data_table.h"
#include "toolkit/controls/dismissible.h"
#include "toolkit/controls/expansion_tile.h"
#include "toolkit/controls/refresh_indicator.h"
#include "toolkit/controls/reorderable_list.h"
#include "toolkit/focus/keyboard_key.h"
#include "toolkit/host/headless_host.h"
#include "toolkit/scrolling/list_view.h"
#include "toolkit/scrolling/scroll_controller.h"
#include "toolkit/scrolling/scroll_physics.h"
#include "toolkit/scrolling/single_child_scroll_view.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/effects.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"
#include "toolkit/widgets/theme.h"
#include "toolkit/widgets/visibility.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <vector>

namespace toolkit {
namespace {

using namespace std::chrono_literals;
using K = LogicalKeyboardKey;

// The text sits 12 in from the row's edges, so a row at the left edge has its text at x = 12, and
// the first default row has its centre at y = 24. Tests below count on both numbers.
WidgetPtr row(const std::string& label, double height = 48) {
    return SizedBox::make(
        {.height = height,
         .child = ColoredBox::make(
             {.color = Color(0xFFFFFFFF),
              .child = Padding::make({.padding = EdgeInsets::all(12), .child = Text::make({.text = label})})})});
}

// Holds the window and the input helpers. Calling show() again in one test pumps a new tree into
// the same host, which is how a table takes up its owner's new state.
struct ListsFixture : ::testing::Test {
    void show(WidgetPtr child) {
        host.pumpWidget(Theme::make({.data = ThemeData::light(),
                                     .child = Align::make({.alignment = Alignment::topLeft(),
                                                           .child = SizedBox::make({.width = 400, .child = child})})}));
    }
    Offset centerOf(const std::string& text) {
        // A missing text is recorded as a failure, and the point returned then lies outside the
        // window, so the test runs on without reading the front of an empty result. With several
        // matches the first one counts.
        auto found = find::text(host, text);
        EXPECT_FALSE(found.empty()) << text;
        return found.empty() ? Offset{-1, -1} : found.front().rect.center();
    }
    // Presses `pointer` at `from` and moves it `steps` times by `step`, a frame apart, holding it down.
    void pressAndMove(int pointer, Offset from, Offset step, int steps) {
        PointerEvent down{
            .kind = PointerEventKind::down, .pointer = pointer, .buttons = kPrimaryButton, .position = from};
        // The event is built by hand, so the local position has to be filled in as well; it equals
        // the window position here.
        down.localPosition = down.position;
        host.dispatchPointer(down);
        for (int i = 1; i <= steps; ++i) {
            // The frame comes before the move, so that each move carries a later time than the one
            // before it.
            host.pump(HeadlessHost::kFrameInterval);
            PointerEvent move{.kind = PointerEventKind::move,
                              .pointer = pointer,
                              .buttons = kPrimaryButton,
                              .position = from + step * double(i)};
            // Positions are reckoned from the start and not added up: 10 steps of 20 from y = 24
            // end at y = 224. The delta is the single step, in agreement with the distance between
            // two moves.
            move.localPosition = move.position;
            move.delta = move.localDelta = step;
            move.timeStamp = host.clock().now();
            host.dispatchPointer(move);
        }
    }
    // Sends the key down and up but pumps no frame; a test that checks the effect on the page has
    // to pump or settle afterwards.
    void press(LogicalKeyboardKey key, KeyModifiers modifiers = KeyModifiers::none) {
        host.sendKeyEvent(KeyEvent::down(key, modifiers));
        host.sendKeyEvent(KeyEvent::up(key, modifiers));
    }
    /// Whether a pixel of the painted frame (logical position) has the primary colour.
    bool primaryAt(Offset at) {
        // Paints the whole frame for one pixel and drops the fractions of the position. The colour
        // must match exactly, so a blended edge pixel does not count.
        Image image = host.renderToImage();
        return Color(image.pixel(int(at.dx), int(at.dy))) == ThemeData::light().colorScheme.primary;
    }
    // As wide as the box that show() lays the child in; the height of 600 enters the scroll
    // extents expected of the long table.
    HeadlessHost host{{400, 600}};
};

// Expansion tile

TEST_F(ListsFixture, ExpansionTileOpensOnTapAndKeysAndReportsEachChange) {
    std::vector<bool> changes;
    show(ExpansionTile::make({.title = Text::make({.text = "Details"}),
                              .subtitle = Text::make({.text = "More"}),
                              .children = {row("Body")},
                              .onExpansionChanged = [&](bool open) { changes.push_back(open); }}));
    // While the tile is closed its children are absent from the tree, not merely hidden, so
    // looking for the text is enough to tell open from closed.
    EXPECT_TRUE(find::text(host, "Body").empty());
    host.tapAt(centerOf("Details"));
    ASSERT_TRUE(host.pumpAndSettle().ok());
    ASSERT_EQ(find::text(host, "Body").size(), 1u);
    // The text's top is expected at 84: the 72 of the header and the 12 of padding inside the row.
    EXPECT_NEAR(find::text(host, "Body").front().rect.top, 72 + 12, 1); // below the two-line header

    press(K::tab); // the header takes the focus
    press(K::enter);
    ASSERT_TRUE(host.pumpAndSettle().ok());
    EXPECT_TRUE(find::text(host, "Body").empty());
    press(K::space);
    ASSERT_TRUE(host.pumpAndSettle().ok());
    EXPECT_EQ(find::text(host, "Body").size(), 1u);
    // The tap opens, Enter closes and Space opens again. Comparing the whole list also shows that
    // no change was reported twice.
    EXPECT_EQ(changes, (std::vector<bool>{true, false, true}));
}

TEST_F(ListsFixture, ExpansionTileAnimatesItsHeightAndStartsOpenWhenAsked) {
    show(ExpansionTile::make(
        {.title = Text::make({.text = "Open"}), .children = {row("A", 100)}, .initiallyExpanded = true}));
    // A header with a title alone is 56 high, so the open tile measures 156 from its first frame,
    // with no opening animation to wait for.
    EXPECT_NEAR(find::byType<ExpansionTile>(host).front().rect.height(), 56 + 100, 0.5);
    host.tapAt(centerOf("Open"));
    host.pump(100ms); // half way
    const double mid = find::byType<ExpansionTile>(host).front().rect.height();
    // The bounds lie half a pixel inside the two end heights, 56 and 156, so a tile that jumps to
    // either end without animating fails here.
    EXPECT_GT(mid, 56.5);
    EXPECT_LT(mid, 155.5);
    ASSERT_TRUE(host.pumpAndSettle().ok());
    EXPECT_NEAR(find::byType<ExpansionTile>(host).front().rect.height(), 56, 0.5);
}

TEST_F(ListsFixture, ExpansionTileThemeSetsTheHeaderHeightAndArgumentsOverrideIt) {
    show(ExpansionTileTheme::make(
        {.data = {.minTileHeight = 40},
         .child = Column::make(
             {.crossAxisAlignment = CrossAxisAlignment::stretch,
              .children = {ExpansionTile::make({.key = makeKey("themed"), .title = Text::make({.text = "A"})}),
                           ExpansionTile::make(
                               {.key = makeKey("own"), .title = Text::make({.text = "B"}), .minTileHeight = 64})}})}));
    // Both tiles are closed, so their whole height is the header. The first takes 40 from the
    // theme, the second its own 64.
    EXPECT_NEAR(find::byKey(host, makeKey("themed")).front().rect.height(), 40, 0.5);
    EXPECT_NEAR(find::byKey(host, makeKey("own")).front().rect.height(), 64, 0.5);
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
    // The tile is the one control on the page, so having no focus after Tab shows that it was
    // passed over, and Enter had nothing to act on.
    EXPECT_EQ(host.focusManager().primaryFocus(), nullptr);
}

// Dismissible

struct SwipeCase {
    // Becomes the end of the test's name, so it may hold letters, digits and underscores alone and
    // must differ from the other cases.
    const char* name;
    DismissDirection direction;
    double dx;        ///< the drag, slow
    bool confirm;     ///< what confirmDismiss answers (when asked)
    bool withConfirm; ///< whether confirmDismiss is given
    int dismissed;    ///< onDismissed calls
    int asked;        ///< confirmDismiss calls
};

// Joins the fixture with the parameter, so that a TEST_P body can use the host and its helpers as
// well as GetParam().
class SwipeTest : public ListsFixture, public ::testing::WithParamInterface<SwipeCase> {};

TEST_P(SwipeTest, DismissesPastTheThresholdOnlyAndSpringsBackOtherwise) {
    const SwipeCase& c = GetParam();
    int dismissed = 0, asked = 0;
    // Stays empty until onDismissed runs, so a call that never came cannot pass for one of the
    // directions.
    std::optional<DismissDirection> went;
    DismissibleArgs args{.key = makeKey("row"),
                         .child = row("Mail"),
                         .background = ColoredBox::make({.color = Color(0xFFFF0000)}),
                         .direction = c.direction,
                         .onDismissed = [&](DismissDirection d) {
                             ++dismissed;
                             went = d;
                         }};
    // Left unset in the cases without it, so that they cover dismissal with no question asked. It
    // has to be set before the arguments are moved into the widget.
    if (c.withConfirm) {
        args.confirmDismiss = [&](DismissDirection) -> base::Task<bool> {
            ++asked;
            // The completer is answered before its task is handed back, so the row gets its answer
            // without the test having to complete anything later.
            base::Completer<bool> answer;
            answer.complete(c.confirm);
            return answer.task();
        };
    }
    show(Column::make({.crossAxisAlignment = CrossAxisAlignment::stretch,
                       .children = {Dismissible::make(std::move(args)), row("Next")}}));
    // Taken before the drag: the row below shows whether the swiped one collapsed, by moving up
    // 48, or kept its place.
    const double nextTop = find::text(host, "Next").front().rect.top;
    // The drag is spread over 30 steps so that distance alone decides; the fling test below covers
    // speed.
    host.dragFrom({200, 24}, {c.dx, 0}, 30); // slower than a fling
    host.pump(1s);
    ASSERT_TRUE(host.pumpAndSettle().ok());
    EXPECT_EQ(dismissed, c.dismissed);
    EXPECT_EQ(asked, c.asked);
    if (c.dismissed) {
        // A drag to the left, with negative dx, goes from end to start, as the layout here runs
        // from left to right.
        EXPECT_EQ(went, c.dx < 0 ? DismissDirection::endToStart : DismissDirection::startToEnd);
        EXPECT_NEAR(find::text(host, "Next").front().rect.top, nextTop - 48, 0.5); // collapsed
    } else {
        EXPECT_NEAR(find::text(host, "Mail").front().rect.left, 12, 0.5); // back in place
        EXPECT_NEAR(find::text(host, "Next").front().rect.top, nextTop, 0.5);
    }
}

// The row is 400 wide and the default threshold is four tenths of it, 160. So 240 passes and 120
// springs back. In "refused" the distance is enough but the answer is no, so it is asked once and
// dismisses nothing. "wrongWay" and "none" go far enough, yet in a direction that the row does not
// take.
INSTANTIATE_TEST_SUITE_P(Swipes, SwipeTest,
                         ::testing::Values(SwipeCase{"past", DismissDirection::horizontal, -240, true, false, 1, 0},
                                           SwipeCase{"short", DismissDirection::horizontal, -120, true, false, 0, 0},
                                           SwipeCase{"confirmed", DismissDirection::horizontal, 240, true, true, 1, 1},
                                           SwipeCase{"refused", DismissDirection::horizontal, 240, false, true, 0, 1},
                                           SwipeCase{"wrongWay", DismissDirection::endToStart, 300, true, false, 0, 0},
                                           SwipeCase{"none", DismissDirection::none, -300, true, false, 0, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ListsFixture, DismissibleFlingCountsAndDeleteKeyDismisses) {
    int dismissed = 0;
    show(Column::make(
        {.crossAxisAlignment = CrossAxisAlignment::stretch,
         .children = {
             Dismissible::make(
                 {.key = makeKey("a"), .child = row("Fling"), .onDismissed = [&](DismissDirection) { ++dismissed; }}),
             Dismissible::make(
                 {.key = makeKey("b"), .child = row("Keyed"), .onDismissed = [&](DismissDirection) { ++dismissed; }}),
         }}));
    // 80 is two tenths of the width, half of what a slow drag needs, so only the speed can dismiss
    // the row here.
    host.dragFrom({200, 24}, {-80, 0}, 2); // short but fast
    ASSERT_TRUE(host.pumpAndSettle().ok());
    EXPECT_EQ(dismissed, 1);

    // Both rows count into the same variable, so the second dismissal shows as a rise from 1 to 2.
    // The first row has to be settled away before Tab looks for the next one.
    press(K::tab);
    press(K::delete_);
    ASSERT_TRUE(host.pumpAndSettle().ok());
    EXPECT_EQ(dismissed, 2);
}

TEST(DismissibleThresholds, AreClampedToTheRowAndDefaultToFourTenths) {
    // Built without a window, since the threshold depends on the arguments alone. 3 is brought
    // down to 1, -1 up to 0, and a direction missing from the map gets the default.
    Dismissible row({.dismissThresholds = {{DismissDirection::endToStart, 3}, {DismissDirection::up, -1}}});
    EXPECT_EQ(row.thresholdFor(DismissDirection::endToStart), 1);
    EXPECT_EQ(row.thresholdFor(DismissDirection::up), 0);
    EXPECT_EQ(row.thresholdFor(DismissDirection::startToEnd), 0.4);
}

// Reorderable list

struct ReorderCase {
    const char* name;
    int row;                ///< the row whose handle is dragged
    double dy;              ///< how far
    // The new index is the gap to insert at, counted while the row still stands in its old place.
    // Moving row 0 below row 2 therefore gives 3, although the row ends up at index 2.
    int oldIndex, newIndex; ///< -1: no call
};

// The same pairing of fixture and parameter as for the swipes.
class ReorderTest : public ListsFixture, public ::testing::WithParamInterface<ReorderCase> {};

TEST_P(ReorderTest, DraggingAHandleReportsTheUsualIndices) {
    const ReorderCase& c = GetParam();
    std::vector<std::pair<int, int>> moves;
    WidgetList rows;
    for (const char* name : {"r0", "r1", "r2", "r3"}) rows.push_back(KeyedSubtree::make(makeKey(name), row(name)));
    show(SizedBox::make(
        {.height = 400, .child = ReorderableListView::make({.children = rows, .onReorder = [&](int from, int to) {
                                                                moves.emplace_back(from, to);
                                                            }})}));
    // The handle's centre lies 24 in from the right edge, at x = 376, and halfway down the row:
    // row 2 is grabbed at y = 24 + 96 = 120.
    host.dragFrom({400 - 24, 24 + 48.0 * c.row}, {0, c.dy}, 10);
    ASSERT_TRUE(host.pumpAndSettle().ok());
    if (c.oldIndex < 0) {
        EXPECT_TRUE(moves.empty());
    } else {
        // Comparing the whole list checks the indices and also that the drop was reported exactly
        // once.
        EXPECT_EQ(moves, (std::vector<std::pair<int, int>>{{c.oldIndex, c.newIndex}}));
    }
}

// Rows are 48 high. Moving row 0 by 120 carries it past rows 1 and 2, so it drops in gap 3. Moving
// row 2 by -70 brings its centre from 120 to 50, above that of row 1 at 72, so it drops in gap 1.
// The drags of 400 overshoot the four rows and end at gap 4 or gap 0. 15 is less than half a row,
// so nothing moves and nothing is reported.
INSTANTIATE_TEST_SUITE_P(Drags, ReorderTest,
                         ::testing::Values(ReorderCase{"downTwo", 0, 120, 0, 3}, ReorderCase{"upOne", 2, -70, 2, 1},
                                           ReorderCase{"toTheEnd", 1, 400, 1, 4},
                                           ReorderCase{"toTheTop", 3, -400, 3, 0},
                                           ReorderCase{"tooShort", 1, 15, -1, -1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ListsFixture, ARowHeldNearAnEdgeScrollsTheListAndDropsWhereItWasCarried) {
    std::vector<std::pair<int, int>> moves;
    WidgetList rows;
    for (int i = 0; i < 20; ++i) {
        const std::string name = "r" + std::to_string(i);
        rows.push_back(KeyedSubtree::make(makeKey(name), row(name)));
    }
    // Shared with the list so that the test can read the scroll offset. Twenty rows make 960 in a
    // view of 240, which leaves plenty to scroll.
    auto controller = ScrollController::make();
    show(SizedBox::make(
        {.height = 240,
         .child = ReorderableListView::make({.children = rows,
                                             .onReorder = [&](int from, int to) { moves.emplace_back(from, to); },
                                             .controller = controller})}));
    // Lift r0 by its handle and carry it to the bottom edge of the view, then hold it there.
    pressAndMove(7, {376, 24}, {0, 20}, 10);
    // One frame for the last move to take effect before the starting offset and the lifted row's
    // place are read.
    host.pump(HeadlessHost::kFrameInterval);
    const double before = controller->position().pixels();
    const double carried = centerOf("r0").dy;
    // No pointer event is sent in these frames: the scrolling has to go on from the held position
    // alone.
    for (int i = 0; i < 30; ++i) host.pump(HeadlessHost::kFrameInterval);
    const double scrolled = controller->position().pixels();
    EXPECT_GT(scrolled, before + 100) << "held at the edge, the list scrolls on";
    EXPECT_GT(carried, 180);
    EXPECT_NEAR(centerOf("r0").dy, carried, 1) << "the lifted row stays under the pointer as the rows scroll by";
    // Back to the middle of the view: the scroll stops.
    PointerEvent back{.kind = PointerEventKind::move, .pointer = 7, .buttons = kPrimaryButton, .position = {376, 120}};
    back.localPosition = back.position;
    // The pointer was left at y = 24 + 10 * 20 = 224, so coming back to 120 is a move of -104.
    back.delta = back.localDelta = {0, -104};
    back.timeStamp = host.clock().now();
    host.dispatchPointer(back);
    host.pump(HeadlessHost::kFrameInterval);
    // Read after a frame has taken in the move; the offset must then stay exactly the same for ten
    // more frames.
    const double held = controller->position().pixels();
    for (int i = 0; i < 10; ++i) host.pump(HeadlessHost::kFrameInterval);
    EXPECT_EQ(controller->position().pixels(), held);
    // The pointer number has to be the one that pressed, 7, for this to end that drag.
    PointerEvent up{.kind = PointerEventKind::up, .pointer = 7, .position = {376, 120}};
    up.localPosition = up.position;
    up.timeStamp = host.clock().now();
    host.dispatchPointer(up);
    ASSERT_TRUE(host.pumpAndSettle().ok());
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves.front().first, 0);
    // Dropped where the row stood in the scrolled list: a row past those first in view.
    EXPECT_EQ(moves.front().second, int((held + 96) / 48) + 1);
}

TEST_F(ListsFixture, ReorderableRowsMakeRoomAsTheLiftedRowPassesAndMoveByKeys) {
    std::vector<std::pair<int, int>> moves;
    WidgetList rows;
    for (const char* name : {"r0", "r1", "r2"}) rows.push_back(KeyedSubtree::make(makeKey(name), row(name)));
    show(SizedBox::make(
        {.height = 400, .child = ReorderableListView::make({.children = rows, .onReorder = [&](int from, int to) {
                                                                moves.emplace_back(from, to);
                                                            }})}));
    // Part of a drag: the pointer stays down.
    pressAndMove(99, {376, 24}, {0, 12}, 6);
    // Time for the neighbour to slide. The lifted row moved by 6 * 12 = 72, so its centre is at
    // 96: past that of r1 at 72, but short of that of r2 at 120, which therefore stays.
    host.pump(300ms);
    EXPECT_NEAR(centerOf("r1").dy, 24, 1); // r1 moved up into the lifted row's place
    EXPECT_NEAR(centerOf("r2").dy, 120, 1);
    PointerEvent up{.kind = PointerEventKind::up, .pointer = 99, .position = {376, 96}};
    up.localPosition = up.position;
    // Released at y = 96, where the last move left the pointer. Only r1 was passed, so the row
    // goes into gap 2.
    host.dispatchPointer(up);
    ASSERT_TRUE(host.pumpAndSettle().ok());
    EXPECT_EQ(moves, (std::vector<std::pair<int, int>>{{0, 2}}));

    moves.clear();
    press(K::tab); // the first row
    // One place down is reported as 2, not 1, for the same reason as in a drag: the gap is counted
    // with the row still in place.
    press(K::arrowDown, KeyModifiers::control);
    press(K::tab);
    press(K::arrowUp, KeyModifiers::control);
    press(K::arrowUp, KeyModifiers::control); // the owner did not reorder: still row 1, moves to 0 again
    EXPECT_EQ(moves, (std::vector<std::pair<int, int>>{{0, 2}, {1, 0}, {1, 0}}));
}

// Data table

struct TableOwner {
    // Stands in for an application that owns the table's state. The callbacks write here and the
    // table itself keeps its arguments, so a test calls build() and show() again after each tap.
    // The callbacks hold a pointer to the owner, which must stay where it is while input can reach
    // the table.
    std::optional<int> sortColumn;
    bool ascending = true;
    // One row of three starts out selected, so the header's check box meets the mixed state first.
    std::vector<bool> selected = {false, false, true};
    std::vector<std::pair<int, bool>> sorts;

    WidgetPtr build() {
        std::vector<DataRow> rows;
        const char* names[] = {"Ada", "Bo", "Cy"};
        for (int i = 0; i < 3; ++i) {
            // The callback copies the row number, since the loop variable is gone by the time of a
            // tap, and reaches the selection through the owner.
            rows.push_back(DataRow{.cells = {DataCell{Text::make({.text = names[i]})},
                                             DataCell{Text::make({.text = std::to_string(10 * (i + 1))})}},
                                   .selected = selected[size_t(i)],
                                   .onSelectChanged = [this, i](bool v) { selected[size_t(i)] = v; }});
        }
        return DataTable::make({.columns = {DataColumn{.label = Text::make({.text = "Name"})},
                                            DataColumn{.label = Text::make({.text = "Age"}), .numeric = true}},
                                .rows = rows,
                                .sortColumnIndex = sortColumn,
                                .sortAscending = ascending,
                                .onSort = [this](int column, bool asc) {
                                    sorts.emplace_back(column, asc);
                                    sortColumn = column;
                                    ascending = asc;
                                }});
    }
};

TEST_F(ListsFixture, DataTableHeaderTapSortsAndTogglesTheDirection) {
    TableOwner owner;
    show(owner.build());
    // No sort column is set yet, so no header carries an arrow.
    EXPECT_TRUE(find::byKey(host, makeKey("sort ascending")).empty());
    for (int i = 0; i < 3; ++i) {
        host.tapAt(centerOf("Age"));
        show(owner.build());
    }
    // The first tap on a column sorts it ascending and each further tap turns the direction, so
    // the third is ascending again and its arrow can be looked up next.
    EXPECT_EQ(owner.sorts, (std::vector<std::pair<int, bool>>{{1, true}, {1, false}, {1, true}}));
    ASSERT_EQ(find::byKey(host, makeKey("sort ascending")).size(), 1u);
    // The arrow of a numeric column stands before its label.
    EXPECT_LT(find::byKey(host, makeKey("sort ascending")).front().rect.left,
              find::text(host, "Age").front().rect.left);
    // The direction is ascending at this point, and another tap on the same column would turn it.
    // A different column starts over with ascending.
    host.tapAt(centerOf("Name"));
    show(owner.build());
    EXPECT_EQ(owner.sorts.back(), (std::pair<int, bool>{0, true}));
    // Numeric cells are right-aligned, under the header label (inset by its hover padding).
    EXPECT_NEAR(find::text(host, "10").front().rect.right, find::text(host, "Age").front().rect.right + 4, 1);
}

TEST_F(ListsFixture, DataTableHeaderCheckboxSelectsAllThenClearsAndRowsToggleOnTap) {
    TableOwner owner;
    show(owner.build());
    // The point is (33, 28), with 28 being half of the header's height of 56.
    const Offset headerBox{24 + 9, 28}; // the header check box, left of the first column
    host.tapAt(headerBox);              // some selected: selects all
    show(owner.build());
    // The table is given no callback for selecting all, so the header's box can change the owner
    // only through the rows' own callbacks.
    EXPECT_EQ(owner.selected, (std::vector<bool>{true, true, true}));
    host.tapAt(headerBox); // all selected: clears
    show(owner.build());
    EXPECT_EQ(owner.selected, (std::vector<bool>{false, false, false}));
    // The tap lands on the name, not on the check box: the row as a whole toggles.
    host.tapAt(centerOf("Bo"));
    show(owner.build());
    EXPECT_EQ(owner.selected, (std::vector<bool>{false, true, false}));
}

TEST_F(ListsFixture, WideDataTableScrollsSideways) {
    std::vector<DataColumn> columns;
    for (int i = 0; i < 12; ++i) columns.push_back(DataColumn{Text::make({.text = "Column " + std::to_string(i)})});
    // With no rows the header alone makes up the table, so the drag below has to start within it,
    // at y = 28.
    show(DataTable::make({.columns = columns}));
    EXPECT_GT(find::text(host, "Column 11").front().rect.left, 400); // laid out past the view
    host.dragFrom({300, 28}, {-300, 0}, 10);
    ASSERT_TRUE(host.pumpAndSettle().ok());
    EXPECT_LT(find::text(host, "Column 0").front().rect.left, 0);
}

// A table of `count` rows of text, one of them (row `longRow`) with a long note.
WidgetPtr textTable(int count, int longRow) {
    std::vector<DataRow> rows;
    for (int i = 0; i < count; ++i) {
        // The cells are given as plain text, unlike the widgets that TableOwner passes. A longRow
        // outside the range leaves every note short.
        rows.push_back(DataRow{.cells = {DataCell{.text = "Row " + std::to_string(i)},
                                         DataCell{.text = i == longRow ? "A much longer note than the others" : "x"},
                                         DataCell{.text = "end"}}});
    }
    return DataTable::make({.columns = {DataColumn{.label = Text::make({.text = "Name"})},
                                        DataColumn{.label = Text::make({.text = "Note"})},
                                        DataColumn{.label = Text::make({.text = "Last"})}},
                            .rows = std::move(rows)});
}

// Rows out of view are not built, yet they must count towards the column widths and the height. A
// table of three rows, all in view, supplies the width to compare with.
TEST_F(ListsFixture, LongTextTableBuildsTheRowsInViewWithColumnsAsWideAsEveryRow) {
    // The note column's width, from its header to the next, with the long note in view.
    auto noteColumn = [&] {
        // Measured between two header labels, so it works whether or not the row with the long
        // note is built.
        return find::text(host, "Last").front().rect.left - find::text(host, "Note").front().rect.left;
    };
    show(textTable(3, 1));
    const double noteWidth = noteColumn();

    auto controller = std::make_shared<ScrollController>();
    show(SingleChildScrollView::make({.controller = controller, .child = textTable(300, 250)}));
    EXPECT_FALSE(find::text(host, "Row 0").empty());
    EXPECT_TRUE(find::text(host, "Row 40").empty()); // past the view and its margin: not built
    EXPECT_TRUE(find::text(host, "A much longer note than the others").empty());
    // Yet its column is as wide as the long note makes it, and the table as tall as every row.
    EXPECT_NEAR(noteColumn(), noteWidth, 1);
    // The header of 56 and 300 rows of 48 make 14456; less the view's 600, that leaves 13856 to
    // scroll.
    EXPECT_NEAR(controller->position().maxScrollExtent(), 56 + 300 * 48 - 600, 1);

    // Row 250 starts at 56 + 12000 in the content, so this offset puts its top at 56 in the view
    // and its centre at 80.
    controller->jumpTo(250 * 48);
    host.pump();
    host.pump();
    ASSERT_FALSE(find::text(host, "Row 250").empty());
    EXPECT_NEAR(find::text(host, "Row 250").front().rect.center().dy, 56 + 24, 1); // below the header's place
    EXPECT_TRUE(find::text(host, "Row 0").empty());
    EXPECT_NEAR(find::text(host, "A much longer note than the others").front().rect.left,
                find::text(host, "Row 250").front().rect.right + 56, 60);

    controller->jumpTo(controller->position().maxScrollExtent());
    host.pump();
    host.pump();
    ASSERT_FALSE(find::text(host, "Row 299").empty());
    // At the end of the scroll the last row touches the bottom of the view, so its centre is half
    // a row above 600.
    EXPECT_NEAR(find::text(host, "Row 299").front().rect.center().dy, 600 - 24, 1);
}

// Pull to refresh

struct RefreshFixture : ListsFixture {
    void showList() {
        // Two rows fill only 96 of the 400, so the list has nothing to scroll; physics that are
        // always scrollable let it take the pull all the same.
        show(SizedBox::make({.height = 400,
                             .child = RefreshIndicator::make({
                                 .child = ListView::make({.physics = AlwaysScrollableScrollPhysics::make(),
                                                          .children = {row("one"), row("two")}}),
                                 .onRefresh = [this]() -> base::Task<void> {
                                     // The task stays open until the test completes or fails
                                     // `done`, so a test decides how long a refresh lasts. `done`
                                     // is read at each call, which lets a test put a new completer
                                     // in its place.
                                     ++calls;
                                     return done.task();
                                 },
                             })}));
    }
    bool spinnerShown() { return !find::byType<CircularProgressIndicator>(host).empty(); }
    int calls = 0;
    base::Completer<void> done;
};

TEST_F(RefreshFixture, PullPastTheTriggerRefreshesOnceAndSettlesWhenDone) {
    showList();
    host.dragFrom({200, 50}, {0, 150}, 15);
    // A fixed time and not pumpAndSettle, because the spinner goes on animating until the task is
    // completed.
    host.pump(100ms);
    EXPECT_EQ(calls, 1);
    ASSERT_TRUE(spinnerShown());
    host.pump(2s); // spins as long as the refresh runs
    EXPECT_TRUE(spinnerShown());
    // The same pull as the one that started the refresh, so the only difference is that one is
    // already running.
    host.dragFrom({200, 50}, {0, 150}, 15); // a pull while refreshing starts nothing
    EXPECT_EQ(calls, 1);
    done.complete();
    ASSERT_TRUE(host.pumpAndSettle().ok());
    EXPECT_FALSE(spinnerShown());
    EXPECT_EQ(calls, 1);
}

TEST_F(RefreshFixture, PullShortOfTheTriggerGoesBackWithoutCalling) {
    showList();
    // A pull of 40 against the 150 that triggers in the other tests.
    host.dragFrom({200, 50}, {0, 40}, 15);
    host.pump(50ms);
    ASSERT_TRUE(host.pumpAndSettle().ok());
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(spinnerShown());
}

TEST_F(RefreshFixture, AFailedRefreshIsLoggedAndTheIndicatorSettles) {
    // Set up before the refresh fails, so that the message is caught.
    base::LogCapture log;
    showList();
    host.dragFrom({200, 50}, {0, 150}, 15);
    host.pump(100ms);
    done.fail(base::Error("offline"));
    ASSERT_TRUE(host.pumpAndSettle().ok());
    EXPECT_TRUE(log.contains("[RefreshIndicator] Error: offline"));
    EXPECT_FALSE(spinnerShown());
    // The old completer has already been used up by the failure. The next refresh needs an open
    // one, or it would be handed the failed task again.
    done = base::Completer<void>();
    host.dragFrom({200, 50}, {0, 150}, 15); // and it can refresh again
    EXPECT_EQ(calls, 2);
}

// Keyboard and focus ring

TEST_F(ListsFixture, TabReachesEachControlAndTheFocusRingShowsOnlyFromTheKeyboard) {
    TableOwner owner;
    show(
        Column::make({.crossAxisAlignment = CrossAxisAlignment::stretch,
                      .children = {ExpansionTile::make({.title = Text::make({.text = "Tile"})}),
                                   Dismissible::make({.key = makeKey("d"), .child = row("Swipe")}),
                                   SizedBox::make({.height = 48,
                                                   .child = ReorderableListView::make(
                                                       {.children = {KeyedSubtree::make(makeKey("k"), row("Move"))}})}),
                                   owner.build()}}));
    std::vector<std::string> labels;
    // Eight presses go through the tile, the swipe row, the reorderable row, the header's check
    // box, its two sort columns and the boxes of the first two table rows; the third row's box is
    // not reached.
    for (int i = 0; i < 8; ++i) {
        press(K::tab);
        FocusNode* focused = host.focusManager().primaryFocus();
        // With nothing focused an empty label is stored, so the comparison below fails with a
        // readable list instead of following a null pointer.
        labels.push_back(focused ? focused->debugLabel() : "");
    }
    EXPECT_EQ(labels, (std::vector<std::string>{"expansion tile", "dismissible", "reorderable row", "check box",
                                                "sort column", "sort column", "check box", "check box"}));
    // Back on the tile: its ring is painted in the primary colour along its edge.
    while (host.focusManager().primaryFocus()->debugLabel() != "expansion tile") press(K::tab);
    host.pumpFrame();
    // The tile is at the top of the page, so y = 1 lies on its upper edge, and x = 200 is halfway
    // along it, clear of the corners.
    EXPECT_TRUE(primaryAt({200, 1}));
    // The middle of the 56 high header, so the tap lands on the very tile that shows the ring.
    host.tapAt({200, 28}); // pointer use hides the ring
    host.pumpFrame();
    EXPECT_FALSE(primaryAt({200, 1}));
}

} // namespace
} // namespace toolkit
