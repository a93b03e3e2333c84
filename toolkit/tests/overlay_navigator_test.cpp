/*
 * Follows routes through a navigator: pages that fade, dialogs, bottom sheets, results handed back
 * and the history kept in order. Routes are pushed through the navigator's state or by the dialog
 * and sheet helpers, time is pumped in steps, and the tree is searched by key for what is mounted,
 * offstage or part faded. Several checks sit in the middle of a transition, so the pumped times
 * depend on the durations of the routes. A popped route leaves the history and delivers its result
 * at once, while its widgets stay mounted until the exit is over.
 */
#include "toolkit/focus/focus_manager.h"
#include "toolkit/host/headless_host.h"
#include "toolkit/overlay/dialogs.h"
#include "toolkit/overlay/navigator.h"
#include "toolkit/rendering/proxy_effects.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/builders.h"
#include "toolkit/widgets/effects.h"
#include "toolkit/widgets/gesture_detector.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"

#include <gtest/gtest.h>

#include <chrono>

namespace toolkit {
namespace {

using namespace std::chrono_literals;

WidgetPtr pageBox(const std::string& name, double w = 100, double h = 100) {
    return SizedBox::make(
        {.key = makeKey(name), .width = w, .height = h, .child = ColoredBox::make({.color = Color(0xFF336699)})});
}

// The opacity painted over the box keyed `name` (1 when none).
std::optional<double> pageOpacityOf(HeadlessHost& host, const std::string& name) {
    // Nothing is returned when the box is not mounted, and callers that dereference the result
    // rely on it being there. Opacities of nested layers multiply: 0.5 inside 0.5 gives 0.25.
    auto found = find::byKey(host, makeKey(name));
    if (found.empty() || !found.back().box) return std::nullopt;
    double opacity = 1;
    for (RenderObject* p = found.back().box->parent(); p; p = p->parent())
        if (auto* o = dynamic_cast<RenderOpacity*>(p)) opacity *= o->opacity();
    return opacity;
}

// True when the box is mounted and nothing above it is offstage. Opacity plays no part, so a page
// that is still fading counts as shown.
bool shown(HeadlessHost& host, const std::string& name) {
    auto found = find::byKey(host, makeKey(name));
    if (found.empty()) return false;
    for (RenderObject* p = found.back().box; p; p = p->parent())
        if (auto* o = dynamic_cast<RenderOffstage*>(p); o && o->offstage()) return false;
    return true;
}

struct NavigatorFixture : ::testing::Test {
    // The home box is 100 × 100 and centred in an 800 × 600 window, so it covers 350 to 450 across
    // and 250 to 350 down.
    void SetUp() override {
        host.pumpWidget(Navigator::make({.key = navKey, .home = Center::make({.child = pageBox("home")})}));
    }
    NavigatorState& nav() { return *navKey->currentState(); }
    // Looked up anew on each call, so it also works after a test has mounted another navigator, as
    // long as a box keyed "home" is in the tree.
    BuildContext& homeContext() { return *find::byKey(host, makeKey("home")).front().element; }

    HeadlessHost host{{800, 600}};
    std::shared_ptr<GlobalKey<NavigatorState>> navKey = makeGlobalKey<NavigatorState>();
};

TEST_F(NavigatorFixture, PushFadesInOverItsDurationAndPopDeliversTheResultThenFadesOut) {
    // The two durations differ, so the timings below show which of them each direction uses.
    auto route = PageRoute::make({.settings = {.name = "/second", .arguments = 7},
                                  .builder = [](BuildContext&) { return Center::make({.child = pageBox("second")}); },
                                  .transitionDuration = 200ms,
                                  .reverseTransitionDuration = 100ms});
    std::optional<std::string> result;
    nav().pushFor<std::string>(route, [&](std::optional<std::string> r) { result = r.value_or("<none>"); });
    host.pumpFrame();
    EXPECT_TRUE(route->isCurrent());
    EXPECT_TRUE(nav().canPop());
    EXPECT_EQ(std::any_cast<int>(route->settings().arguments), 7);
    // 100 ms of 200 is half way in, so the opacity is near 0.5. The next 150 ms bring the total to
    // 250 and finish the transition.
    host.pump(100ms);
    EXPECT_NEAR(*pageOpacityOf(host, "second"), 0.5, 0.1);
    EXPECT_TRUE(shown(host, "home")); // still visible below while entering
    host.pump(150ms);
    EXPECT_EQ(pageOpacityOf(host, "second"), 1.0);
    EXPECT_FALSE(shown(host, "home")); // an opaque page hides the one below once entered

    EXPECT_TRUE(nav().pop(std::string("done")));
    EXPECT_EQ(result, "done"); // delivered at the pop, before the exit transition
    // The route is inactive at once, although its page is still mounted and fading.
    EXPECT_FALSE(route->isActive());
    host.pumpFrame();
    // The page below comes back onstage as soon as the exit starts, since it shows through the
    // fading one.
    EXPECT_TRUE(shown(host, "home"));
    host.pump(50ms);
    EXPECT_NEAR(*pageOpacityOf(host, "second"), 0.5, 0.15); // the reverse duration is its own
    // Together 150 ms, past the exit's 100; the extra frame lets the finished route leave the
    // tree.
    host.pump(100ms);
    host.pumpFrame();
    EXPECT_TRUE(find::byKey(host, makeKey("second")).empty());
    EXPECT_FALSE(nav().canPop());
    EXPECT_FALSE(nav().pop()); // the only route stays
    EXPECT_TRUE(host.pumpAndSettle().ok());
}

TEST_F(NavigatorFixture, ReplaceAndPopUntilKeepTheHistoryInOrder) {
    auto page = [](std::string name) {
        // The builder runs after this lambda has returned, so it holds the name by value. Without
        // a duration, pages arrive and leave at once.
        return PageRoute::make({.settings = {.name = name},
                                .builder = [name](BuildContext&) { return pageBox(name); },
                                .transitionDuration = 0ms});
    };
    nav().push(page("a"));
    std::any replacedWith;
    auto b = page("b");
    nav().push(b, [&](const std::any& r) { replacedWith = r; });
    // The 42 is the result of the route being replaced: it goes to the callback given when "b" was
    // pushed, not to "c".
    nav().pushReplacement(page("c"), 42);
    EXPECT_EQ(std::any_cast<int>(replacedWith), 42);
    EXPECT_FALSE(b->isActive());
    nav().push(page("d"));
    ASSERT_TRUE(host.pumpAndSettle().ok());
    std::vector<std::string> names;
    // The history runs from the bottom route to the top one. The home page is named "/", and "c"
    // stands where "b" was.
    for (auto& r : nav().history()) names.push_back(r->settings().name);
    EXPECT_EQ(names, (std::vector<std::string>{"/", "a", "c", "d"}));
    EXPECT_TRUE(find::byKey(host, makeKey("b")).empty());

    // Pops from the top until a route matches and keeps that one: "d" and "c" go, "/" and "a"
    // stay.
    nav().popUntil([](const Route& r) { return r.settings().name == "a"; });
    ASSERT_TRUE(host.pumpAndSettle().ok());
    EXPECT_EQ(nav().history().size(), 2u);
    EXPECT_TRUE(nav().history().back()->isCurrent());
    EXPECT_TRUE(nav().history().front()->isFirst());
    EXPECT_TRUE(shown(host, "a"));
    EXPECT_TRUE(find::byKey(host, makeKey("d")).empty());
}

TEST_F(NavigatorFixture, GoingAwayMidTransitionReleasesEveryRoute) {
    // Sets up one route still entering and a dialog pushed over it, which is then popped while its
    // own entry is under way, so both are in motion when the navigator goes.
    nav().push(PageRoute::make({.builder = [](BuildContext&) { return pageBox("entering"); }}));
    showDialog<int>(homeContext(), {.builder = [](BuildContext&) { return pageBox("leaving"); }});
    host.pump(50ms);
    nav().pop();
    host.pump(30ms);
    // Replacing the root widget unmounts the navigator during both transitions.
    host.pumpWidget(pageBox("other"));
    // Gives an animation left running the time to touch a route that is gone.
    host.pump(500ms);
    EXPECT_FALSE(find::byKey(host, makeKey("other")).empty());
    EXPECT_TRUE(find::byKey(host, makeKey("entering")).empty());
    EXPECT_TRUE(host.pumpAndSettle().ok());
}

TEST(NavigatorNamedTest, NamedRoutesGetTheirSettingsAndUnknownNamesPushNothing) {
    HeadlessHost host{{400, 300}};
    auto navKey = makeGlobalKey<NavigatorState>();
    // No home is given, so the first page too comes from the generator, asked for "/".
    host.pumpWidget(Navigator::make({
        .key = navKey,
        .onGenerateRoute = [](const RouteSettings& s) -> RoutePtr {
            // A null route stands for an unknown name: the push reports false and the history
            // stays as it was, which the size of 2 below confirms.
            if (s.name != "/" && s.name != "/detail") return nullptr;
            return PageRoute::make({.settings = s, .builder = [s](BuildContext&) {
                                        // The pointer form of any_cast gives null for arguments
                                        // that are missing or not an int, so "/" gets no suffix
                                        // while "/detail" with 12 is keyed "/detail#12".
                                        const int* id = std::any_cast<int>(&s.arguments);
                                        return pageBox(s.name + (id ? "#" + std::to_string(*id) : ""));
                                    }});
        },
    }));
    NavigatorState& nav = *navKey->currentState();
    EXPECT_FALSE(find::byKey(host, makeKey("/")).empty());
    EXPECT_FALSE(nav.pushNamed("/missing"));
    EXPECT_TRUE(nav.pushNamed("/detail", 12));
    ASSERT_TRUE(host.pumpAndSettle().ok());
    EXPECT_FALSE(find::byKey(host, makeKey("/detail#12")).empty());
    ASSERT_EQ(nav.history().size(), 2u);
    EXPECT_EQ(nav.history().back()->settings().name, "/detail");
    ASSERT_TRUE(nav.history().back()->animation());
    // The transition has run to its end by the time the host settles.
    EXPECT_EQ(nav.history().back()->animation()->value(), 1.0);
}

TEST_F(NavigatorFixture, AlertDialogStacksIconTitleContentAndEndAlignedActions) {
    showDialog<int>(homeContext(), {.builder = [](BuildContext&) {
                        return AlertDialog::make({.icon = pageBox("icon", 28, 28),
                                                  .title = Text::plain("Delete?"),
                                                  .content = pageBox("content", 100, 40),
                                                  .actions = {pageBox("cancel", 60, 30), pageBox("ok", 60, 30)}});
                    }});
    ASSERT_TRUE(host.pumpAndSettle().ok());
    Rect icon = find::byKey(host, makeKey("icon")).back().rect;
    Rect title = find::text(host, "Delete?").back().rect;
    Rect content = find::byKey(host, makeKey("content")).back().rect;
    Rect cancel = find::byKey(host, makeKey("cancel")).back().rect;
    Rect ok = find::byKey(host, makeKey("ok")).back().rect;
    EXPECT_LT(icon.bottom, title.top);
    EXPECT_LE(title.bottom, content.top);
    // At least 24 px separate the content from the row of actions.
    EXPECT_LE(content.bottom + 24, cancel.top);
    EXPECT_DOUBLE_EQ(cancel.right + 8, ok.left);
    // The box ends at 540 and its padding at 516, so "ok" covers 456 to 516 and "cancel", 8 px
    // before it, 388 to 448.
    EXPECT_DOUBLE_EQ(ok.right, 400 + 140 - 24); // the 280-wide minimum, centred, less the padding
}

// The title is larger than the text round the dialog; title and content take the colour of text on
// the dialog's surface, so a dialog reads on a dark page (white text round it once left a white title
// on the white box).
TEST(AlertDialogTest, TheTitleAndContentTakeTheColourOfTextOnTheDialogsSurface) {
    for (const ThemeData& theme : {ThemeData::light(), ThemeData::dark()}) {
        HeadlessHost host{{800, 600}};
        auto navKey = makeGlobalKey<NavigatorState>();
        // White text at size 14 surrounds the navigator. Both values would reach the dialog's
        // texts if it did not set a style of its own.
        host.pumpWidget(Theme::make(
            {.data = theme,
             .child = DefaultTextStyle::make(
                 {.style = {.color = Color(0xFFFFFFFF), .fontSize = 14},
                  .child = Navigator::make({.key = navKey, .home = Center::make({.child = pageBox("home")})})})}));
        showDialog<int>(*find::byKey(host, makeKey("home")).front().element, {.builder = [](BuildContext&) {
            return AlertDialog::make({.title = Text::plain("Delete?"), .content = Text::plain("Sure?")});
        }});
        ASSERT_TRUE(host.pumpAndSettle().ok());
        const std::vector<FoundWidget> title = find::text(host, "Delete?");
        const std::vector<FoundWidget> content = find::text(host, "Sure?");
        ASSERT_FALSE(title.empty());
        ASSERT_FALSE(content.empty());
        // Looked up from the text's own element, so this is the style the title inherits at its
        // place inside the dialog.
        const TextStyle& style = DefaultTextStyle::of(*title.back().element).style;
        EXPECT_EQ(style.color, theme.onSurfaceColor);
        EXPECT_EQ(style.fontSize, 20);
        EXPECT_EQ(DefaultTextStyle::of(*content.back().element).style.color, theme.onSurfaceColor);
        // Guards the checks above: they would mean little in a theme whose text colour equals the
        // surface.
        EXPECT_NE(theme.onSurfaceColor, theme.surfaceColor);
    }
}

struct BarrierCase {
    bool dismissible;
    bool closesOnBarrierTap;
};

class DialogBarrierTest : public NavigatorFixture, public ::testing::WithParamInterface<BarrierCase> {};

TEST_P(DialogBarrierTest, ABarrierTapDismissesOnlyADismissibleDialog) {
    int calls = 0;
    // Starts at -1 to tell a callback that never ran from one that ran with no value.
    std::optional<int> result = -1;
    auto route = showDialog<int>(homeContext(),
                                 {.builder = [](BuildContext&) { return pageBox("dialog", 200, 100); },
                                  .barrierDismissible = GetParam().dismissible},
                                 [&](std::optional<int> r) { ++calls, result = r; });
    ASSERT_TRUE(route);
    ASSERT_TRUE(host.pumpAndSettle().ok());
    EXPECT_TRUE(shown(host, "dialog"));
    EXPECT_TRUE(shown(host, "home")); // a dialog is not opaque

    // The dialog is 200 × 100 and centred, so it covers 300 to 500 across and 250 to 350 down;
    // (10, 10) is well outside it.
    host.tapAt({400, 300}); // on the dialog itself: nothing
    ASSERT_TRUE(host.pumpAndSettle().ok());
    EXPECT_TRUE(shown(host, "dialog"));
    host.tapAt({10, 10}); // on the barrier
    ASSERT_TRUE(host.pumpAndSettle().ok());
    EXPECT_EQ(find::byKey(host, makeKey("dialog")).empty(), GetParam().closesOnBarrierTap);
    if (GetParam().closesOnBarrierTap) {
        EXPECT_EQ(calls, 1);
        // Dismissing by the barrier still calls back, once and without a value.
        EXPECT_EQ(result, std::nullopt);
    } else {
        EXPECT_EQ(calls, 0);
        // The flag binds only the user: code holding the route can close it and hand over a
        // result.
        route->close(5); // closable from code
        ASSERT_TRUE(host.pumpAndSettle().ok());
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(result, 5);
        EXPECT_TRUE(find::byKey(host, makeKey("dialog")).empty());
    }
}

TEST_P(DialogBarrierTest, EscapeClosesOnlyADismissibleDialog) {
    std::optional<int> result = -1;
    showDialog<int>(homeContext(),
                    {.builder = [](BuildContext&) { return pageBox("dialog", 200, 100); },
                     .barrierDismissible = GetParam().dismissible},
                    [&](std::optional<int> r) { result = r; });
    ASSERT_TRUE(host.pumpAndSettle().ok());
    host.sendKeyEvent(KeyEvent{.logicalKey = LogicalKeyboardKey::escape});
    ASSERT_TRUE(host.pumpAndSettle().ok());
    EXPECT_EQ(find::byKey(host, makeKey("dialog")).empty(), GetParam().closesOnBarrierTap);
    // Escape on a dismissible dialog delivers no value; otherwise the callback does not run and
    // the -1 stays.
    EXPECT_EQ(result, GetParam().closesOnBarrierTap ? std::optional<int>() : std::optional<int>(-1));
}

INSTANTIATE_TEST_SUITE_P(Barrier, DialogBarrierTest,
                         ::testing::Values(BarrierCase{true, true}, BarrierCase{false, false}));

TEST_F(NavigatorFixture, ADialogPoppedWithAValueReturnsItAndTheBottomSheetSlidesUp) {
    std::optional<std::string> picked;
    showDialog<std::string>(homeContext(),
                            {.builder =
                                 [](BuildContext& context) {
                                     // The context belongs to the dialog, and from there the
                                     // navigator holding it is found. Popping takes off the top
                                     // route, which is this dialog, and the string becomes its
                                     // result.
                                     return GestureDetector::make({
                                         .onTap = [&context] { Navigator::of(context)->pop(std::string("ok")); },
                                         .child = pageBox("dialog", 200, 100),
                                     });
                                 }},
                            [&](std::optional<std::string> r) { picked = r; });
    ASSERT_TRUE(host.pumpAndSettle().ok());
    host.tapAt({400, 300});
    ASSERT_TRUE(host.pumpAndSettle().ok());
    EXPECT_EQ(picked, "ok");

    showModalBottomSheet<int>(homeContext(), {.builder = [](BuildContext&) { return pageBox("sheet", 800, 200); },
                                              .transitionDuration = 200ms});
    // A first frame starts the transition; the 100 ms after it are half of the sheet's 200.
    host.pumpFrame();
    host.pump(100ms);
    Rect mid = find::byKey(host, makeKey("sheet")).back().rect;
    ASSERT_TRUE(host.pumpAndSettle().ok());
    Rect settled = find::byKey(host, makeKey("sheet")).back().rect;
    // A sheet 200 high at the bottom of a 600 high window rests at 400. Half way through, its top
    // must lie clearly below that but already inside the window.
    EXPECT_DOUBLE_EQ(settled.top, 400);
    EXPECT_GT(mid.top, 420);
    EXPECT_LT(mid.top, 600);
    // Removes the first sheet, so the next one is measured by itself.
    Navigator::of(homeContext())->pop();
    ASSERT_TRUE(host.pumpAndSettle().ok());

    // Taller content is held to 90 % of the window, below a drag handle.
    showModalBottomSheet<int>(
        homeContext(), {.builder = [](BuildContext&) { return pageBox("tall", 800, 1000); }, .showDragHandle = true});
    ASSERT_TRUE(host.pumpAndSettle().ok());
    Rect tall = find::byKey(host, makeKey("tall")).back().rect;
    // 90 % of 600 is 540, so the sheet starts at 60. The drag handle takes 26, which leaves the
    // content 86 to 600: 514 px instead of the 1000 it asked for.
    EXPECT_DOUBLE_EQ(tall.top, 60 + 26);
    EXPECT_DOUBLE_EQ(tall.bottom, 600);
}

// A route on its way out takes no more pointers, its barrier included: a click in those 300 ms
// reaches the page below it, or a route pushed meanwhile (a menu opened right after Escape).
TEST_F(NavigatorFixture, ATapDuringARoutesExitReachesWhatLiesBelow) {
    // Taps are counted separately for the page and the dialog, so the test can tell where each one
    // landed.
    int homeTaps = 0;
    int dialogTaps = 0;
    // A navigator of its own: the fixture's keeps the home it started with.
    auto key = makeGlobalKey<NavigatorState>();
    host.pumpWidget(Navigator::make({.key = key,
                                     .home = GestureDetector::make({.onTap = [&] { ++homeTaps; },
                                                                    .behavior = HitTestBehavior::opaque,
                                                                    .child = pageBox("home", 800, 600)})}));
    // Pushes a page over the whole window, lets it arrive, pops it and stops 50 ms into its exit.
    // An assertion that fails in here only leaves the lambda, so the calls are wrapped to stop the
    // test as well.
    auto leave = [&] {
        key->currentState()->push(
            PageRoute::make({.builder = [](BuildContext&) { return pageBox("second", 800, 600); }}));
        ASSERT_TRUE(host.pumpAndSettle().ok());
        key->currentState()->pop();
        host.pump(50ms);
        ASSERT_FALSE(find::byKey(host, makeKey("second")).empty()) << "the page is still leaving";
    };
    ASSERT_NO_FATAL_FAILURE(leave());
    // The leaving page still covers this point, but the tap has to pass through it to the home
    // page.
    host.tapAt({400, 300});
    host.pumpFrame();
    EXPECT_EQ(homeTaps, 1) << "the leaving page's barrier took the tap";

    ASSERT_NO_FATAL_FAILURE(leave());
    // Pushed while the second page is still on its way out, so the dialog must take its taps in
    // spite of that page.
    showDialog<int>(homeContext(), {.builder = [&](BuildContext&) {
                        return GestureDetector::make({.onTap = [&] { ++dialogTaps; },
                                                      .behavior = HitTestBehavior::opaque,
                                                      .child = pageBox("dialog", 200, 100)});
                    }});
    // Only 20 ms more: the page is 70 ms into its exit, so the tap falls while it is still
    // leaving.
    host.pump(20ms);
    host.tapAt(find::byKey(host, makeKey("dialog")).back().rect.center());
    host.pumpFrame();
    EXPECT_EQ(dialogTaps, 1) << "a route pushed during another's exit lies below it and lost the tap";
    // Still the one tap from before: the dialog took this one, and it did not go through to the
    // home page.
    EXPECT_EQ(homeTaps, 1);
}

} // namespace
} // namespace toolkit
