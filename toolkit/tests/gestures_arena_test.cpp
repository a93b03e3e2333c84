/*
 * Checks how competing gesture members are reduced to one winner, and how a binding routes pointer
 * events to render objects. The arena tests add members under a pointer id and drive closing,
 * sweeping and resolving by hand. The dispatch tests lay out a few boxes, set one as the binding's
 * root and feed it made-up events for hovering, pressing and scrolling. Most outcomes are
 * collected as words in a log that is compared whole, so the order of callbacks is checked along
 * with their number. A final test keeps the cursor name table in step with its enum.
 */
#include "gestures_test_support.h"

#include "toolkit/gestures/gesture_arena.h"
#include "toolkit/gestures/render_pointer_listener.h"
#include "toolkit/gestures/tap.h"
#include "toolkit/rendering/shifted_box.h"

namespace toolkit::testing {
namespace {

using Words = std::vector<std::string>;

// Logs "a+" when member a wins and "a-" when it loses. The log is held by reference, so it must be
// declared before the members that write to it.
struct Member : GestureArenaMember {
    Member(std::string n, Words& log) : name(std::move(n)), log(log) {}
    void acceptGesture(int) override { log.push_back(name + "+"); }
    void rejectGesture(int) override { log.push_back(name + "-"); }
    std::string name;
    Words& log;
};

// Each step acts on pointer 1's arena with members a, b, c added first.
struct ArenaCase {
    const char* name;
    // An array parameter is really a pointer, so the steps resolve the test's own three entries
    // and not copies.
    std::function<void(GestureArenaManager&, GestureArenaEntry[3])> steps;
    Words expected;
};

class ArenaTest : public ::testing::TestWithParam<ArenaCase> {};

TEST_P(ArenaTest, DecidesOneWinner) {
    Words log;
    Member a("a", log), b("b", log), c("c", log);
    GestureArenaManager arena;
    // The order of these calls matters: where no member has accepted, the arena favours the one
    // added earliest.
    GestureArenaEntry entries[3] = {arena.add(1, &a), arena.add(1, &b), arena.add(1, &c)};
    GetParam().steps(arena, entries);
    EXPECT_EQ(log, GetParam().expected);
    // Once decided, the arena for this pointer must be gone, whichever way the winner was found.
    EXPECT_FALSE(arena.hasArena(1));
}

using D = GestureDisposition;

INSTANTIATE_TEST_SUITE_P(Gestures, ArenaTest,
                         ::testing::Values(ArenaCase{"sweepGivesFirst",
                                                     [](auto& m, auto e) {
                                                         // Closing with three members left decides nothing.
                                                         // The sweep then forces a result, and the winner
                                                         // hears before the losers.
                                                         m.close(1);
                                                         m.sweep(1);
                                                     },
                                                     {"a+", "b-", "c-"}},
                                           ArenaCase{"lastStanding",
                                                     [](auto& m, auto e) {
                                                         // Each rejection is logged at once. After the second
                                                         // one b is alone, and it wins without a sweep.
                                                         m.close(1);
                                                         e[0].resolve(D::rejected);
                                                         e[2].resolve(D::rejected);
                                                     },
                                                     {"a-", "c-", "b+"}},
                                           ArenaCase{"acceptWhileClosedWinsAtOnce",
                                                     [](auto& m, auto e) {
                                                         // In a closed arena the first accept decides on the
                                                         // spot. Here the losers hear first and the winner
                                                         // last, the reverse of the sweep above.
                                                         m.close(1);
                                                         e[1].resolve(D::accepted);
                                                         e[2].resolve(D::accepted); // too late: decided
                                                     },
                                                     {"a-", "c-", "b+"}},
                                           ArenaCase{"firstEagerAcceptWinsOnClose",
                                                     [](auto& m, auto e) {
                                                         // While the arena is open an accept is only noted. c
                                                         // was the first to accept, so b's later accept does
                                                         // not replace it, and the result comes with the
                                                         // close.
                                                         e[2].resolve(D::accepted);
                                                         e[1].resolve(D::accepted);
                                                         m.close(1);
                                                     },
                                                     {"a-", "b-", "c+"}},
                                           ArenaCase{"holdDelaysSweepUntilRelease",
                                                     [](auto& m, auto e) {
                                                         // The sweep arrives while the arena is held, so it
                                                         // is put off and the arena still exists. a then
                                                         // drops out, and the release carries out the delayed
                                                         // sweep in favour of b, the first one left.
                                                         m.close(1);
                                                         m.hold(1);
                                                         m.sweep(1);
                                                         EXPECT_TRUE(m.hasArena(1));
                                                         e[0].resolve(D::rejected);
                                                         m.release(1);
                                                     },
                                                     {"a-", "b+", "c-"}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ArenaTest, AloneMemberWinsWhenClosed) {
    Words log;
    Member a("a", log);
    GestureArenaManager arena;
    arena.add(7, &a);
    // Being the only member is not enough while others could still join; the win comes with the
    // close.
    EXPECT_TRUE(log.empty());
    arena.close(7);
    EXPECT_EQ(log, Words{"a+"});
}

// --- dispatch and mouse tracking -------------------------------------------------------------

// outer listener (800×600) → padding 100 → inner listener (600×400 at 100,100).
class DispatchTest : public ::testing::Test {
protected:
    DispatchTest() {
        // Built from the inside out, since each box takes ownership of its child. The raw pointer
        // to the inner region is taken before the move, because the unique_ptr is empty
        // afterwards.
        auto innerBox = std::make_unique<RenderMouseRegion>(HitTestBehavior::opaque);
        inner = innerBox.get();
        auto padding = std::make_unique<RenderPadding>(EdgeInsets::all(100), std::move(innerBox));
        outer = std::make_unique<RenderMouseRegion>(HitTestBehavior::opaque, std::move(padding));
        // Hit testing needs sizes, so layout must come before the first event. The padding of 100
        // on each side leaves 600×400 for the inner region.
        outer->layout(BoxConstraints::tight(Size{800, 600}));
        binding.setRootBox(outer.get());
        for (auto [region, name] :
             {std::pair<RenderMouseRegion*, const char*>{outer.get(), "outer"}, {inner, "inner"}}) {
            // Copied into a string that each callback captures by value, because the callbacks run
            // long after the loop is over.
            std::string n = name;
            region->onEnter = [this, n](const PointerEvent&) { log.push_back("enter " + n); };
            region->onExit = [this, n](const PointerEvent&) { log.push_back("exit " + n); };
        }
        binding.mouseTracker().setOnCursorChange(
            [this](int, MouseCursor c) { log.push_back("cursor " + std::string(cursorName(c))); });
    }
    void hover(Offset p) {
        binding.handlePointerEvent(makePointerEvent(PointerEventKind::hover, 0, p, {}, PointerDeviceKind::mouse));
    }

    GestureBinding binding;
    std::unique_ptr<RenderMouseRegion> outer;
    RenderMouseRegion* inner = nullptr;
    Words log;
};

TEST_F(DispatchTest, HoverEntersAndExitsRegionsAndPicksInnermostCursor) {
    outer->setCursor(MouseCursor::click);
    inner->setCursor(MouseCursor::text);
    // Lands in the padding, so only the outer region is entered. The click cursor is logged under
    // its standard name, "pointer".
    hover({50, 50});
    EXPECT_EQ(log, (Words{"enter outer", "cursor pointer"}));
    log.clear();
    // The outer region is still under the pointer, so it gets no exit. The cursor comes from the
    // innermost region.
    hover({150, 150});
    EXPECT_EQ(log, (Words{"enter inner", "cursor text"}));
    log.clear();
    // The same regions and the same cursor as before, so nothing may be reported.
    hover({160, 150});
    EXPECT_TRUE(log.empty());
    // A deferring region leaves the choice to the one around it, so the cursor goes back to the
    // outer region's. No pointer moved, which is why tracking has to be run again by hand.
    inner->setCursor(MouseCursor::defer);
    binding.updateMouseTracking(); // after a frame: the inner region now defers
    EXPECT_EQ(log, (Words{"cursor pointer"}));
    log.clear();
    // Leaving the window exits the regions from the inside out, the reverse of the order in which
    // they were entered.
    binding.handlePointerEvent(makePointerEvent(PointerEventKind::exit, 0, {-1, -1}, {}, PointerDeviceKind::mouse));
    EXPECT_EQ(log, (Words{"exit inner", "exit outer"}));
}

TEST_F(DispatchTest, LaterEventsFollowTheDownPath) {
    auto listener = std::make_unique<RenderPointerListener>(HitTestBehavior::opaque);
    RenderPointerListener* target = listener.get();
    // The insets take 700 off the right and 500 off the bottom of 800×600.
    RenderPadding padding(EdgeInsets::only(0, 0, 700, 500), std::move(listener)); // 100×100 at origin
    padding.layout(BoxConstraints::tight(Size{800, 600}));
    binding.setRootBox(&padding);
    Words seen;
    target->onPointerDown = [&seen](const PointerEvent& e) { seen.push_back("down"); };
    target->onPointerMove = [&seen](const PointerEvent& e) {
        seen.push_back("move " + std::to_string(int(e.localPosition.dx)));
    };
    target->onPointerUp = [&seen](const PointerEvent&) { seen.push_back("up"); };
    binding.handlePointerEvent(makePointerEvent(PointerEventKind::down, 3, {50, 50}));
    // Misses the 100 wide listener but still reaches it, because the path found at the down event
    // is kept until the up. The local x is 400 since the listener sits at the origin.
    binding.handlePointerEvent(makePointerEvent(PointerEventKind::move, 3, {400, 50})); // outside now
    binding.handlePointerEvent(makePointerEvent(PointerEventKind::up, 3, {400, 50}));
    // The up ended pointer 3's path, so this move has nowhere to go. Pointer 4 hits nothing at its
    // down and gets no target either.
    binding.handlePointerEvent(makePointerEvent(PointerEventKind::move, 3, {60, 50}));  // no longer down
    binding.handlePointerEvent(makePointerEvent(PointerEventKind::down, 4, {400, 50})); // misses
    EXPECT_EQ(seen, (Words{"down", "move 400", "up"}));
}

TEST_F(DispatchTest, DestroyedTargetIsDroppedFromItsPath) {
    auto listener = std::make_unique<RenderPointerListener>(HitTestBehavior::opaque);
    RenderPointerListener* target = listener.get();
    int calls = 0;
    target->onPointerDown = [&calls](const PointerEvent&) { ++calls; };
    target->onPointerUp = [&calls](const PointerEvent&) { ++calls; };
    listener->layout(BoxConstraints::tight(Size{100, 100}));
    binding.setRootBox(target);
    binding.handlePointerEvent(makePointerEvent(PointerEventKind::down, 1, {5, 5}));
    // With the root cleared, only the path stored at the down event could still lead to the
    // listener. Destroying it must remove it from that path, so the up finds no target and the
    // count stays at the one from the down.
    binding.setRootBox(nullptr);
    listener.reset();
    binding.handlePointerEvent(makePointerEvent(PointerEventKind::up, 1, {5, 5}));
    EXPECT_EQ(calls, 1);
}

TEST_F(DispatchTest, ScrollSignalGoesToTheFirstHandlerThatRegisters) {
    // Both listeners bid for the signal; the inner one is dispatched first and wins.
    auto innerBox = std::make_unique<RenderPointerListener>(HitTestBehavior::opaque);
    RenderPointerListener* innerListener = innerBox.get();
    RenderPointerListener outerListener(HitTestBehavior::opaque, std::move(innerBox));
    outerListener.layout(BoxConstraints::tight(Size{200, 200}));
    binding.setRootBox(&outerListener);
    Words handled;
    for (auto [l, name] :
         {std::pair<RenderPointerListener*, const char*>{innerListener, "inner"}, {&outerListener, "outer"}}) {
        std::string n = name;
        // A listener does not act on the signal directly but registers a handler for it. The
        // resolver runs only the first one registered, so nested scrollables would not both move.
        l->onPointerSignal = [this, n, &handled](const PointerEvent& e) {
            binding.pointerSignalResolver().registerHandler(e, [n, &handled](const PointerEvent& ev) {
                handled.push_back(n + " " + std::to_string(int(ev.scrollDelta.dy)));
            });
        };
    }
    PointerEvent scroll = makePointerEvent(PointerEventKind::scroll, 0, {10, 10}, {}, PointerDeviceKind::mouse);
    scroll.scrollDelta = {0, 40};
    binding.handlePointerEvent(scroll);
    // Sent twice to show that the resolver starts afresh for each event. If the first registration
    // were kept, the second scroll would not give one more "inner 40".
    binding.handlePointerEvent(scroll);
    EXPECT_EQ(handled, (Words{"inner 40", "inner 40"}));
}

TEST(TwoBindingsTest, RecognizersJoinTheArenaOfTheBindingThatDispatches) {
    GestureBinding first;
    RenderPointerListener root(HitTestBehavior::opaque);
    root.layout(BoxConstraints::tight(Size{100, 100}));
    first.setRootBox(&root);
    // Created later, so it becomes the current instance although the events below go through
    // `first`.
    GestureBinding second; // now the current one, as a second window's host would be
    TapGestureRecognizer tap;
    int taps = 0;
    tap.onTap = [&taps] { ++taps; };
    // The recognizer is not told which binding to use. It has to join the arena of the one that is
    // dispatching, or the up handled by `first` would not complete the tap.
    root.onPointerDown = [&tap](const PointerEvent& e) { tap.addPointer(e); };
    first.handlePointerEvent(makePointerEvent(PointerEventKind::down, 1, {5, 5}));
    first.handlePointerEvent(makePointerEvent(PointerEventKind::up, 1, {5, 5}));
    EXPECT_EQ(taps, 1);
    EXPECT_FALSE(second.arena().hasArena(1));
    // Dispatching through `first` must not leave it as the current binding afterwards.
    EXPECT_EQ(GestureBinding::maybeInstance(), &second);
}

TEST(MouseCursorTest, EveryKindHasOneOwnNameAndAStandardName) {
    auto names = mouseCursorNames();
    for (size_t i = 0; i < names.size(); ++i) {
        // Entry i must describe the cursor with enum value i, so an entry that is missing, doubled
        // or out of order fails here.
        EXPECT_EQ(names[i].cursor, MouseCursor(i)) << names[i].ownName;
        EXPECT_EQ(cursorName(names[i].cursor), names[i].cssName) << names[i].ownName;
    }
    // The loop only runs as far as the table goes, so this catches a table that ends too early.
    EXPECT_EQ(names.back().cursor, MouseCursor::none);
    // Deferring has no cursor of its own and takes the name "default".
    EXPECT_EQ(cursorName(MouseCursor::defer), "default");
    EXPECT_EQ(cursorName(MouseCursor::resizeLeftRight), "ew-resize");
}

} // namespace
} // namespace toolkit::testing
