/*
 * Drives tab bars, navigation bars and rails, steppers and heroes through a headless host and
 * checks what ends up in the element and render trees. Each fixture owns a host and a helper or
 * widget factory for its control; a test pumps the tree, sends taps, drags or keys, and reads back
 * rectangles, colours, text or recorded callbacks. Time moves by explicit pumps: a bare pump shows
 * the start of an animation, a timed pump a point inside it, and pumpAndSettle its end. The
 * destination and stepper controls report a choice through callbacks without storing it, so those
 * tests pump again to show the new selection.
 */
#include "toolkit/controls/hero.h"
#include "toolkit/controls/navigation_bar.h"
#include "toolkit/controls/navigation_rail.h"
#include "toolkit/controls/stepper.h"
#include "toolkit/controls/tab_bar.h"
#include "toolkit/focus/keyboard_key.h"
#include "toolkit/host/headless_host.h"
#include "toolkit/overlay/navigator.h"
#include "toolkit/rendering/render_paragraph.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/effects.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/gesture_detector.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"

#include <gtest/gtest.h>

#include <chrono>

namespace toolkit {
namespace {

using namespace std::chrono_literals;
using K = LogicalKeyboardKey;

// Takes the last match, so a text that occurs twice resolves to the later one. With no match it
// records a failure and returns a point at negative coordinates, so the test goes on without
// reading an empty list.
Offset centerOf(HeadlessHost& host, const std::string& text) {
    auto found = find::text(host, text);
    EXPECT_FALSE(found.empty()) << text;
    return found.empty() ? Offset{-1, -1} : found.back().rect.center();
}

// Sends the whole down and up pair and then pumps once. An animation set off by the key is still
// at its start afterwards, so tests that read the end position settle the host themselves.
void press(HeadlessHost& host, LogicalKeyboardKey key) {
    host.sendKeyEvent(KeyEvent::down(key));
    host.sendKeyEvent(KeyEvent::up(key));
    host.pump();
}

/// A page with a counter of its own, bumped by a tap on its text.
class Counter final : public StatefulWidget {
public:
    Counter() : StatefulWidget(nullptr) {}
    std::unique_ptr<State<>> createState() const override;
};

// Keeps the count in the state object, not in the widget. The number shown therefore tells whether
// the same state is still alive: a state created anew would read "count 0".
class CounterState final : public State<Counter> {
public:
    WidgetPtr build(BuildContext&) override {
        // The increment runs inside setState so that the text is rebuilt with the new number; a
        // tap on "count 0" turns it into "count 1" at the next pump.
        return GestureDetector::make({
            .onTap = [this] { setState([&] { ++count_; }); },
            .child = Text::make({.text = "count " + std::to_string(count_)}),
        });
    }

private:
    int count_ = 0;
};

std::unique_ptr<State<>> Counter::createState() const { return std::make_unique<CounterState>(); }

// Three tabs over three pages in a host 300 wide, which gives each fixed tab 100. strip() and
// controller() search the live tree, so pumpTabs() has to run before either is used.
struct Tabs : ::testing::Test {
    RenderTabStrip& strip() {
        // The predicate hands back the cast pointer, which counts as true when the box is a tab
        // strip. That is also what makes the static_cast below valid.
        auto found = host.findRenderObjects([](const RenderBox& b) { return dynamic_cast<const RenderTabStrip*>(&b); });
        EXPECT_EQ(found.size(), 1u);
        return *static_cast<RenderTabStrip*>(found.front());
    }
    // Looks the controller up from the tab bar's element, which sits below the
    // DefaultTabController, so the tests act on the same controller that the bar and the view
    // share.
    TabController& controller() { return *DefaultTabController::of(*find::byType<TabBar>(host).front().element); }
    void pumpTabs(bool scrollable = false) {
        host.pumpWidget(DefaultTabController::
                            make(
                                {
                                    .length = 3,
                                    .child =
                                        Column::make({.children =
                                                          {
                                                              TabBar::make({.tabs =
                                                                                {{.text = "One"}, {.text = "Two"}, {.text = "Three"}},
                                                                            .isScrollable = scrollable}),
                                                              Expanded::make({.child = TabBarView::make({.children =
                                                                                                             {
                                                                                                                 std::
                                                                                                                     make_shared<
                                                                                                                         Counter>(),
                                                                                                                 Text::make(
                                                                                                                     {.text = "second"}),
                                                                                                                 Text::make(
                                                                                                                     {.text = "third"}),
                                                                                                             }})}),
                                                          }}),
                                }));
    }
    HeadlessHost host{{300, 400}};
};

// Follows one selection change from start to end and back, with the counter on the first page as
// the witness that the page's state outlives being switched away from.
TEST_F(Tabs, IndicatorSlidesToTheTappedTabAndEachTabKeepsItsState) {
    pumpTabs();
    // The count is raised to 2 so that it cannot be mistaken for a fresh page. Each tap needs its
    // own pump, because the next lookup searches for the text the previous tap produced.
    host.tapAt(centerOf(host, "count 0"));
    host.pump();
    host.tapAt(centerOf(host, "count 1"));
    host.pump();
    ASSERT_EQ(find::text(host, "count 2").size(), 1u);

    // Both rectangles are taken before the tap and serve as fixed end points for the moving
    // indicator.
    const Rect first = strip().tabRect(0);
    const Rect second = strip().tabRect(1);
    EXPECT_EQ(first.width(), 100);
    // At rest the indicator spans the tab's full width and lies directly under it, 2 high.
    EXPECT_EQ(strip().indicatorRect(), Rect::fromLTRB(0, first.bottom, 100, first.bottom + 2));

    host.tapAt(centerOf(host, "Two"));
    // This pump passes no time, so the change has begun while the indicator still stands on the
    // first tab.
    host.pump();
    EXPECT_TRUE(controller().indexIsChanging());
    EXPECT_EQ(strip().indicatorRect().left, first.left) << "the start of the animation";
    host.pump(150ms);
    const double middle = strip().indicatorRect().left;
    // The margin of 10 on both sides proves that the indicator is well under way and has not
    // merely jumped to one end: between tabs starting at 0 and 100 its left edge must lie between
    // 10 and 90.
    EXPECT_GT(middle, first.left + 10);
    EXPECT_LT(middle, second.left - 10);
    ASSERT_TRUE(host.pumpAndSettle().ok());
    EXPECT_EQ(strip().indicatorRect().left, second.left);
    EXPECT_EQ(strip().indicatorRect().right, second.right);
    EXPECT_FALSE(controller().indexIsChanging());
    EXPECT_EQ(controller().index(), 1);
    EXPECT_EQ(controller().previousIndex(), 0);
    EXPECT_EQ(find::text(host, "second").size(), 1u);

    host.tapAt(centerOf(host, "One"));
    ASSERT_TRUE(host.pumpAndSettle().ok());
    EXPECT_EQ(find::text(host, "count 2").size(), 1u) << "the first tab's counter survived the visit";
}

// Reads label colours before, during and after a selection change. The two tabs involved must pass
// through blended colours, while the third stays as it was.
TEST_F(Tabs, LabelsBlendTheirColoursWhileTheSelectionMoves) {
    pumpTabs();
    // The colour the label's paragraph is painted in.
    auto colorOf = [&](const std::string& label) {
        // Scans the paragraphs for one whose whole text equals the label. A span without a colour
        // of its own yields Color(0).
        for (RenderBox* box :
             host.findRenderObjects([](const RenderBox& b) { return dynamic_cast<const RenderParagraph*>(&b); })) {
            const TextSpan& span = static_cast<RenderParagraph*>(box)->text();
            if (span.text == label) return span.style().color.value_or(Color(0));
        }
        // Records the failure without ending the test, since a lambda that must return a colour
        // cannot use a fatal assertion.
        ADD_FAILURE() << "no paragraph " << label;
        return Color(0);
    };
    const Color selected = colorOf("One");
    const Color unselected = colorOf("Two");
    // Fatal, because with equal colours no blend could be told from its end points and the checks
    // below would mean nothing.
    ASSERT_NE(selected, unselected);
    EXPECT_EQ(colorOf("Three"), unselected);
    host.tapAt(centerOf(host, "Two"));
    host.pump();
    host.pump(150ms);
    const Color leaving = colorOf("One");
    const Color arriving = colorOf("Two");
    // Halfway through, neither label may show a pure end colour; a label that switched at once
    // would fail one of the two comparisons.
    for (Color c : {leaving, arriving}) {
        EXPECT_NE(c, selected);
        EXPECT_NE(c, unselected);
    }
    EXPECT_EQ(colorOf("Three"), unselected) << "a tab the selection does not cross keeps its colour";
    ASSERT_TRUE(host.pumpAndSettle().ok());
    EXPECT_EQ(colorOf("One"), unselected);
    EXPECT_EQ(colorOf("Two"), selected);
}

// Reaches the controller by two other routes, a drag on the page and the arrow keys, and checks
// that the indicator follows the drag.
TEST_F(Tabs, SwipeOfTheViewMovesTheSelectionAndArrowKeysMoveBetweenTabs) {
    pumpTabs();
    // The drag runs from x 250 to x 50, two thirds of the 300 wide view, and leftwards, which
    // brings in the following page.
    host.dragFrom({250, 200}, {-200, 0}, 8);
    ASSERT_TRUE(host.pumpAndSettle().ok());
    EXPECT_EQ(controller().index(), 1);
    EXPECT_EQ(strip().indicatorRect().left, strip().tabRect(1).left);

    press(host, K::tab); // the first tab takes the focus
    // The swipe left tab 1 selected, so one arrow to the right must give 2, and the next has to
    // wrap because 2 is the last of three.
    press(host, K::arrowRight);
    ASSERT_TRUE(host.pumpAndSettle().ok());
    EXPECT_EQ(controller().index(), 2);
    press(host, K::arrowRight); // wraps round to the first
    ASSERT_TRUE(host.pumpAndSettle().ok());
    EXPECT_EQ(controller().index(), 0);
    EXPECT_EQ(find::text(host, "count 0").size(), 1u);
}

// With three tabs the valid indices are 0 to 2, so a request for 7 ends on 2 and one for -3 on 0.
// Both ways of setting the index are covered, the animated and the direct one.
TEST_F(Tabs, ControllerHoldsItsIndexWithinTheTabs) {
    pumpTabs(/*scrollable=*/true);
    controller().animateTo(7);
    ASSERT_TRUE(host.pumpAndSettle().ok());
    EXPECT_EQ(controller().index(), 2);
    EXPECT_EQ(strip().indicatorRect().left, strip().tabRect(2).left);
    // Setting the index directly involves no slide: after a single pump the animation value
    // already equals the new index.
    controller().setIndex(-3);
    host.pump();
    EXPECT_EQ(controller().index(), 0);
    EXPECT_EQ(controller().animation()->value(), 0);
}

// The bottom bar and the rail share their destinations; each case builds one of them.
struct DestinationsCase {
    // Becomes the suffix of the generated test name, so it has to be unique among the cases and
    // made of characters valid in one.
    const char* name;
    bool rail;
    // The key that moves to the following destination: right along the bar, down along the rail.
    LogicalKeyboardKey next;
};

// Builds either control from the same four destinations. The selected index is an argument of
// pumpDestinations() and is not updated by the callback; a test that wants another selection must
// pump again.
class Destinations : public ::testing::TestWithParam<DestinationsCase> {
protected:
    void pumpDestinations(int selected) {
        std::vector<NavigationDestination> d = {
            {.icon = SizedBox::make({}), .label = "A"},
            {.icon = SizedBox::make({}), .label = "B", .badge = "3"},
            {.icon = SizedBox::make({}), .label = "C", .enabled = false},
            {.icon = SizedBox::make({}), .label = "D", .badge = ""},
        };
        // Appends each report instead of keeping the last one, so a surplus callback fails a test
        // just as a missing one does.
        auto onSelected = [this](int i) { chosen.push_back(i); };
        WidgetPtr control =
            GetParam().rail ? NavigationRail::make(
                                  {.destinations = d, .selectedIndex = selected, .onDestinationSelected = onSelected})
                            : NavigationBar::make(
                                  {.destinations = d, .selectedIndex = selected, .onDestinationSelected = onSelected});
        host.pumpWidget(Align::make({
            .alignment = Alignment::topLeft(),
            .child = SizedBox::make({.width = GetParam().rail ? 80.0 : 400.0, .height = 400, .child = control}),
        }));
    }
    HeadlessHost host{{600, 500}};
    std::vector<int> chosen;
};

// C, at index 2, is disabled. Tapping it must add nothing to the list, and the arrow from B at
// index 1 must go straight to D at index 3.
TEST_P(Destinations, TapsAndArrowsSelectEnabledDestinationsOnly) {
    pumpDestinations(0);
    host.tapAt(centerOf(host, "B"));
    host.tapAt(centerOf(host, "C"));
    host.pump();
    EXPECT_EQ(chosen, (std::vector<int>{1}));

    chosen.clear();
    // Pumped again with B selected, since the earlier tap on B was only recorded and did not
    // change the control's selection.
    pumpDestinations(1);
    press(host, K::tab);
    press(host, K::tab); // the focus is on B
    press(host, GetParam().next);
    EXPECT_EQ(chosen, (std::vector<int>{3})) << "C is disabled and skipped";
    EXPECT_EQ(find::text(host, "3").size(), 1u) << "B's badge";
}

// An index of 9 with four destinations is held to 3, so the last one is drawn as selected.
TEST_P(Destinations, SelectionOutsideTheDestinationsIsHeldWithinThem) {
    pumpDestinations(9);
    ASSERT_TRUE(host.pumpAndSettle().ok());
    auto targets = find::byType<InkWell>(host);
    ASSERT_EQ(targets.size(), 4u);
    // The selection is read from the states passed to the last ink well, so the check does not
    // depend on the colours of either control.
    EXPECT_TRUE(static_cast<const InkWell&>(targets.back().widget()).args.states.has(WidgetState::selected));
}

INSTANTIATE_TEST_SUITE_P(BarAndRail, Destinations,
                         ::testing::Values(DestinationsCase{"bar", false, K::arrowRight},
                                           DestinationsCase{"rail", true, K::arrowDown}),
                         [](const auto& info) { return std::string(info.param.name); });

struct StepperCase {
    const char* name;
    StepperType type;
};

// The test owns the current step: the callbacks change the member and nothing else, and the
// control shows the change once pumpStepper() has built it again. Width is fixed at 560 for both
// layouts.
class Steppers : public ::testing::TestWithParam<StepperCase> {
protected:
    void pumpStepper() {
        // Index of the last of three steps. Continue gets a null callback from there on and Cancel
        // gets one at step 0, which keeps taps on the buttons from moving the member outside 0 to
        // 2.
        const int last = 2;
        host.pumpWidget(Align::make({
            .alignment = Alignment::topLeft(),
            .child = SizedBox::make({
                .width = 560,
                .child = Stepper::make({
                    .steps =
                        {{.title = "First", .content = Text::make({.text = "first body"})},
                         {.title = "Second", .subtitle = "optional", .content = Text::make({.text = "second body"})},
                         {.title = "Third",
                          .content = Text::make({.text = "third body"}),
                          .state = StepState::disabled}},
                    .currentStep = current,
                    .type = GetParam().type,
                    .onStepTapped = [this](int i) { current = i; },
                    .onStepContinue = current < last ? std::function<void()>([this] { ++current; }) : nullptr,
                    .onStepCancel = current > 0 ? std::function<void()>([this] { --current; }) : nullptr,
                }),
            }),
        }));
    }
    // The rebuild belongs to the tap: without it the control would still show the old step and
    // hold callbacks chosen for it.
    void tapAndRebuild(const std::string& text) {
        host.tapAt(centerOf(host, text));
        pumpStepper();
    }
    HeadlessHost host{{600, 600}};
    int current = 0;
};

// Runs one sequence, 0 to 1 by tap, back to 0 by Cancel, then to 2 by Continue, and checks that
// the body on view belongs to the current step.
TEST_P(Steppers, TapsAndContinueMoveTheCurrentStepAndADisabledStepTakesNoTap) {
    pumpStepper();
    EXPECT_EQ(find::text(host, "first body").size(), 1u);
    EXPECT_TRUE(find::text(host, "second body").empty());

    tapAndRebuild("Second");
    EXPECT_EQ(current, 1);
    EXPECT_EQ(find::text(host, "second body").size(), 1u);
    EXPECT_TRUE(find::text(host, "first body").empty());

    tapAndRebuild("Third");
    EXPECT_EQ(current, 1) << "a disabled step takes no tap";

    tapAndRebuild("Cancel");
    EXPECT_EQ(current, 0);
    // Two steps forward end on the third step although it is disabled: being disabled blocks a tap
    // on its header, while Continue just adds one to the member.
    tapAndRebuild("Continue");
    tapAndRebuild("Continue");
    EXPECT_EQ(current, 2);
    // The label must still be found here, as centerOf() reports a missing text as a failure; it is
    // the null callback that leaves the step at 2.
    tapAndRebuild("Continue"); // offered no more on the last step
    EXPECT_EQ(current, 2);
    EXPECT_EQ(find::text(host, "third body").size(), 1u);

    // Set by hand, because no callback could bring the member to this value.
    current = 9;
    pumpStepper();
    EXPECT_EQ(find::text(host, "third body").size(), 1u) << "a step outside the steps shows the last";
}

INSTANTIATE_TEST_SUITE_P(Types, Steppers,
                         ::testing::Values(StepperCase{"vertical", StepperType::vertical},
                                           StepperCase{"horizontal", StepperType::horizontal}),
                         [](const auto& info) { return std::string(info.param.name); });

// Both pages build the same hero through heroAt(), with one tag to pair them and one key on the
// child to find it. The controller is shared between the navigator, which notifies it, and the
// test, which asks it for the flight's rectangle.
struct Heroes : ::testing::Test {
    static WidgetPtr heroAt(double left, double top, double size) {
        return Padding::make({
            .padding = EdgeInsets::only(left, top, 0, 0),
            .child = Align::make({
                .alignment = Alignment::topLeft(),
                .child =
                    Hero::make({.tag = "photo",
                                .child = SizedBox::make({.key = makeKey("photo"),
                                                         .width = size,
                                                         .height = size,
                                                         .child = ColoredBox::make({.color = Color(0xFF3366CC)})})}),
            }),
        });
    }
    /// The rectangles of the hero's child, in tree order (the one in flight comes last).
    std::vector<Rect> photos() {
        std::vector<Rect> rects;
        for (const auto& found : find::byKey(host, makeKey("photo"))) rects.push_back(found.rect);
        return rects;
    }
    HeadlessHost host{{400, 600}};
    std::shared_ptr<HeroController> heroes = std::make_shared<HeroController>();
};

// Follows a flight out and back. With the padding as the offset, the arguments of heroAt() are the
// very left, top and size of the rectangles expected here.
TEST_F(Heroes, FlyBetweenRoutesAndLandExactlyOnTheTarget) {
    host.pumpWidget(Navigator::make({.observers = {heroes}, .home = heroAt(10, 20, 40)}));
    const Rect source = Rect::fromLTWH(10, 20, 40, 40);
    const Rect target = Rect::fromLTWH(150, 300, 120, 120);
    ASSERT_EQ(photos(), (std::vector<Rect>{source}));

    // The navigator's state is reached through its element, which gives the test push() and pop()
    // without a build context.
    auto* navigator = static_cast<NavigatorState*>(
        static_cast<StatefulElement*>(find::byType<Navigator>(host).front().element)->state());
    navigator->push(PageRoute::make({.builder = [](BuildContext&) { return heroAt(150, 300, 120); }}));
    // The first pump starts the flight and the second draws the shuttle, so the controller's
    // rectangle can be checked one pump before the painted one.
    host.pump();
    ASSERT_EQ(heroes->flightRect("photo"), source) << "the flight starts on the source";
    host.pump();
    EXPECT_EQ(photos().back(), source) << "the shuttle is drawn there";

    host.pump(150ms);
    // Both the controller's rectangle and the drawn shuttle are compared in mid-flight, so the two
    // cannot drift apart unnoticed.
    const Rect middle = *heroes->flightRect("photo");
    EXPECT_GT(middle.left, source.left);
    EXPECT_LT(middle.left, target.left);
    EXPECT_EQ(photos().back(), middle);

    ASSERT_TRUE(host.pumpAndSettle().ok());
    EXPECT_EQ(heroes->flightRect("photo"), std::nullopt);
    const auto landed = find::byKey(host, makeKey("photo"));
    ASSERT_FALSE(landed.empty());
    EXPECT_EQ(landed.back().rect, target);
    // Samples the centre of the target, (150 + 60, 300 + 60) = (210, 360). The layout alone would
    // not show whether the hero is painted again once the shuttle is gone.
    EXPECT_EQ(host.renderToImage().pixel(int(target.center().dx), int(target.center().dy)), 0xFF3366CCu)
        << "the target shows after the flight";

    navigator->pop();
    host.pump();
    EXPECT_EQ(heroes->flightRect("photo"), target) << "the way back starts on the page's hero";
    ASSERT_TRUE(host.pumpAndSettle().ok());
    // Exactly one rectangle may remain: a leftover shuttle or a page not yet removed would add a
    // second.
    EXPECT_EQ(photos(), (std::vector<Rect>{source}));
    EXPECT_EQ(host.renderToImage().pixel(int(source.center().dx), int(source.center().dy)), 0xFF3366CCu);
}

} // namespace
} // namespace toolkit
