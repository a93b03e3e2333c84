/*
 * Checks where the keyboard focus goes when keys are pressed, when nodes ask for it or give it up,
 * and when widgets come and go. The widget tests pump a tree through a headless host, drive a
 * FocusManager directly and read the outcome back from FocusNode objects that the test owns and
 * the tree only points at. The form fixture shares its nodes, host and change log between its
 * helpers, so a test must show the form before it walks or presses keys. The scope and exclusion
 * tests build smaller trees of their own. The last test needs no tree and compares FocusNodeSet
 * with std::set.
 */
#include "toolkit/focus/focus.h"
#include "toolkit/host/headless_host.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/widgets.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <random>
#include <set>

namespace toolkit {
namespace {

using K = LogicalKeyboardKey;

/// A form of five 80×30 fields in two columns: a, b, c on the left, d, e on the right.
class FocusForm : public ::testing::Test {
protected:
    struct Place {
        const char* name;
        double left, top;
    };
    // Columns lie 200 apart and rows 50 apart, so the 80×30 fields never overlap. The table runs
    // down the columns (a, b, c, d, e) while reading order runs along the rows (a, d, b, e, c), so
    // a traversal that merely followed child order would fail the tab tests.
    static constexpr Place kPlaces[] = {{"a", 0, 0}, {"b", 0, 50}, {"c", 0, 100}, {"d", 200, 0}, {"e", 200, 50}};

    // Looks up the node by name, creating it on first use. A std::map never moves its elements, so
    // the pointer handed to the tree stays good as more fields are added, and a later show()
    // attaches the same node again. Focus changes are logged as the name with a sign: "c+" when c
    // gains the focus, "c-" when it loses it.
    WidgetPtr field(const std::string& name, double left, double top, std::optional<double> order = {},
                    bool autofocus = false) {
        FocusArgs args{.focusNode = &nodes[name],
                       .autofocus = autofocus,
                       .onFocusChange = [this, name](bool f) { changes.push_back(name + (f ? "+" : "-")); },
                       .traversalOrder = order,
                       .debugLabel = name,
                       .child = SizedBox::make({})};
        // Runs after the arguments are filled in, so a test can override any of them. An empty
        // function means no change.
        if (tweak) tweak(name, args);
        return Positioned::make(
            {.left = left, .top = top, .width = 80, .height = 30, .child = Focus::make(std::move(args))});
    }

    /// The form, leaving out `skip`, with explicit orders and one autofocused field.
    void show(std::map<std::string, double> orders = {}, const std::string& skip = "",
              const std::string& autofocus = "") {
        WidgetList children;
        for (const Place& p : kPlaces) {
            // Compares text, since `skip` is a std::string. The default "" equals none of the
            // names, so the whole form is shown; the same holds for `autofocus` below.
            if (p.name == skip) continue;
            std::optional<double> order;
            // Without the count check, operator[] would insert 0 for a missing name, and the field
            // would get an explicit order instead of none.
            if (orders.count(p.name)) order = orders[p.name];
            children.push_back(field(p.name, p.left, p.top, order, p.name == autofocus));
        }
        host.pumpWidget(Stack::make({.children = std::move(children)}));
        // Callers read the focus as soon as show() returns, so the frame that settles an autofocus
        // has to run here.
        host.pump();
    }

    // Gives "" when none of the fields has the primary focus, for example when the root scope
    // holds it.
    std::string focused() {
        for (auto& [name, node] : nodes) {
            if (node.hasPrimaryFocus()) return name;
        }
        return "";
    }

    // Sends a full press, down then up, but reports only whether the down event was handled.
    bool press(LogicalKeyboardKey key, KeyModifiers modifiers = KeyModifiers::none) {
        bool handled = focus.handleKeyEvent(KeyEvent::down(key, modifiers));
        focus.handleKeyEvent(KeyEvent::up(key, modifiers));
        return handled;
    }

    /// The fields focused by pressing `key` `count` times from `start`.
    std::string walk(const std::string& start, LogicalKeyboardKey key, KeyModifiers modifiers, int count) {
        // The result holds the start plus one letter for each press, so four tabs from a give
        // "adbec" on the full form. A press that leaves no field focused adds nothing, which shows
        // up as a shorter string.
        nodes[start].requestFocus();
        std::string seen = start;
        for (int i = 0; i < count; ++i) {
            press(key, modifiers);
            seen += focused();
        }
        return seen;
    }

    std::map<std::string, FocusNode> nodes; // outlive the tree that points at them
    // Members are destroyed in reverse order. The host, and with it the tree, goes before the
    // nodes above, and the focus manager below goes before the host whose gestures it was given.
    HeadlessHost host{{400, 300}};
    FocusManager focus{&host.gestures()};
    std::vector<std::string> changes;
    std::function<void(const std::string&, FocusArgs&)> tweak; // adjusts a field's Focus
};

TEST_F(FocusForm, TabFollowsReadingOrderAndExplicitOrdersComeFirst) {
    struct Case {
        const char* name;
        std::map<std::string, double> orders;
        KeyModifiers modifiers;
        const char* expected; // start, then the focus after each of five presses
    };
    // Five presses on five fields end back at the start, so each row also checks wrapping. In the
    // last row e (1) and a (2) come first, then the unordered d, b, c in reading order, then e
    // again: "eadbce".
    const Case cases[] = {
        {"tab, rows left to right, wrapping", {}, KeyModifiers::none, "adbeca"},
        {"shift-tab walks back", {}, KeyModifiers::shift, "acebda"},
        {"explicit orders first, ascending", {{"e", 1}, {"a", 2}}, KeyModifiers::none, "eadbce"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The nodes carry over from case to case, so each show() must also replace the orders left
        // by the one before.
        show(c.orders);
        std::string start(1, c.expected[0]);
        EXPECT_EQ(walk(start, K::tab, c.modifiers, 5), c.expected);
    }
}

TEST_F(FocusForm, TraversalPassesOverFieldsThatCannotOrShouldNotTakeFocus) {
    struct Case {
        const char* name;
        std::function<void(FocusArgs&)> change; // applied to field d
        const char* expected;
    };
    // Four presses suffice to tell the outcomes apart: without d the walk has four stops and wraps
    // to a ("abeca"), with d it has five and ends on c ("adbec").
    const Case cases[] = {
        {"skipped by traversal", [](FocusArgs& a) { a.skipTraversal = true; }, "abeca"},
        {"cannot take focus", [](FocusArgs& a) { a.canRequestFocus = false; }, "abeca"},
        {"focusable again",
         [](FocusArgs& a) {
             // Both settings are given explicitly because this is the same node that the two cases
             // above changed.
             a.canRequestFocus = true;
             a.skipTraversal = false;
         },
         "adbec"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Holds the current case by reference, so it may be called only during this round of the
        // loop. The assignment after the loop replaces it before the form is shown again.
        tweak = [&](const std::string& name, FocusArgs& args) {
            if (name == "d") c.change(args);
        };
        show();
        EXPECT_EQ(walk("a", K::tab, KeyModifiers::none, 4), c.expected);
    }
    // A node that cannot take focus ignores requests; one skipped by traversal still takes them.
    tweak = [](const std::string& name, FocusArgs& args) {
        if (name == "d") args.canRequestFocus = false;
        if (name == "e") args.skipTraversal = true;
    };
    show();
    nodes["a"].requestFocus();
    nodes["d"].requestFocus();
    EXPECT_EQ(focused(), "a");
    nodes["e"].requestFocus();
    EXPECT_EQ(focused(), "e");
}

TEST_F(FocusForm, ArrowsMoveToTheNearestFieldInThatDirection) {
    show();
    struct Case {
        const char* from;
        LogicalKeyboardKey key;
        const char* expected; // "" for no move
    };
    // From c (top 100) there is no field in the same row to the right, so e (top 50) wins over d
    // (top 0). From e nothing lies below in its own column, so the down arrow crosses over to c.
    const Case cases[] = {
        {"a", K::arrowRight, "d"}, {"b", K::arrowRight, "e"}, {"c", K::arrowRight, "e"},
        {"e", K::arrowLeft, "b"},  {"d", K::arrowDown, "e"},  {"e", K::arrowDown, "c"},
        {"b", K::arrowUp, "a"},    {"a", K::arrowUp, ""},     {"a", K::arrowLeft, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " " + c.key.keyLabel());
        nodes[c.from].requestFocus();
        const bool moved = press(c.key);
        // `*c.expected` is the first character, which is zero for "". An arrow with no field in
        // its direction must be reported as unhandled and leave the focus on the starting field.
        EXPECT_EQ(moved, *c.expected != 0);
        EXPECT_EQ(focused(), *c.expected ? c.expected : c.from);
    }
}

TEST_F(FocusForm, AutofocusTakesFocusAfterTheFrameOnlyWhenTheScopeHasNone) {
    show({}, "", "c");
    EXPECT_EQ(focused(), "c");
    EXPECT_EQ(focus.rootScope().focusedChild(), &nodes["c"]);

    // A field autofocused later does not take the focus from one already focused.
    nodes["a"].requestFocus();
    // The whole log is compared, so the order counts: c gains the focus by autofocus, then loses
    // it before a is told that it has gained it.
    EXPECT_EQ(changes, (std::vector<std::string>{"c+", "c-", "a+"}));
    // Taking e out first makes its next appearance a new one, with autofocus set, while a still
    // holds the focus.
    show({}, "e");
    show({}, "", "e");
    EXPECT_EQ(focused(), "a");
}

TEST_F(FocusForm, RemovingTheFocusedFieldUnfocusesIt) {
    show();
    int managerChanges = 0, fieldChanges = 0;
    // The listeners write to the counters by reference, so the counters are declared first and
    // outlive both handles.
    base::ListenerHandle listening(focus, [&] { ++managerChanges; });
    base::ListenerHandle listeningToField(nodes["c"], [&] { ++fieldChanges; });
    nodes["c"].requestFocus();
    EXPECT_TRUE(nodes["c"].hasFocus());
    // Clears what gaining the focus added, so the counts below belong to the removal alone.
    managerChanges = fieldChanges = 0;

    // Only the widget goes away. The node lives on in `nodes`, so it can still be asked whether it
    // has the focus.
    show({}, "c");
    EXPECT_FALSE(nodes["c"].hasFocus());
    // The focus falls back to the root scope and is not left at null. One removal must notify each
    // listener exactly once, although both the tree and the focus change.
    EXPECT_EQ(focus.primaryFocus(), &focus.rootScope());
    EXPECT_EQ(fieldChanges, 1);
    EXPECT_EQ(managerChanges, 1);
    // Traversal starts again from the first field; the removed one is never reached.
    EXPECT_EQ(walk("a", K::tab, KeyModifiers::none, 4), "adbea");
}

TEST(FocusScopes, AScopeRestoresItsLastFocusedChild) {
    // Nodes and scopes are declared before the host, so they are destroyed after the tree that
    // points at them.
    FocusNode a, b, c;
    FocusScopeNode left, right;
    HeadlessHost host({400, 300});
    FocusManager focus(&host.gestures());
    auto box = [](FocusNode& node, double top) {
        return Positioned::make({.left = 0,
                                 .top = top,
                                 .width = 50,
                                 .height = 20,
                                 .child = Focus::make({.focusNode = &node, .child = SizedBox::make({})})});
    };
    // The two scopes are stacked in a column, `left` above `right`, so their names do not describe
    // their places on the screen.
    host.pumpWidget(Column::make(
        {.children = {
             FocusScope::make(
                 {.node = &left,
                  .child = SizedBox::make(
                      {.width = 100, .height = 100, .child = Stack::make({.children = {box(a, 0), box(b, 40)}})})}),
             FocusScope::make({.node = &right,
                               .child = SizedBox::make(
                                   {.width = 100, .height = 100, .child = Stack::make({.children = {box(c, 0)}})})}),
         }}));

    EXPECT_EQ(left.traversalDescendants(), (std::vector<FocusNode*>{&a, &b}));
    // The root's list reaches into both nested scopes and holds their fields in order, but not the
    // scope nodes themselves.
    EXPECT_EQ(focus.rootScope().traversalDescendants(), (std::vector<FocusNode*>{&a, &b, &c}));
    b.requestFocus();
    EXPECT_EQ(left.focusedChild(), &b);
    c.requestFocus();
    // c has the primary focus here; hasFocus() is also true for a scope around the focused node.
    EXPECT_TRUE(right.hasFocus());
    EXPECT_FALSE(left.hasFocus());

    // Asking a scope for the focus passes it on to the child the scope remembers, here b. The root
    // scope in turn remembers `left`, not b.
    left.requestFocus();
    EXPECT_TRUE(b.hasPrimaryFocus());
    EXPECT_EQ(focus.rootScope().focusedChild(), &left);

    // Tab stays inside the focused scope.
    focus.handleKeyEvent(KeyEvent::down(K::tab));
    EXPECT_TRUE(a.hasPrimaryFocus());
    // Starting from b, the first tab wraps to a and this one returns to b. c, which follows b in
    // the root's list, is never reached.
    focus.handleKeyEvent(KeyEvent::down(K::tab));
    EXPECT_TRUE(b.hasPrimaryFocus());

    // Unfocusing hands the focus to the scope and drops the node from its memory, so the
    // scope restores the child focused before it.
    b.unfocus();
    EXPECT_TRUE(left.hasPrimaryFocus());
    right.requestFocus();
    EXPECT_TRUE(c.hasPrimaryFocus());
    // The tabs above focused a and then b. With b dropped by unfocus(), a is the latest child that
    // `left` still remembers.
    left.requestFocus();
    EXPECT_TRUE(a.hasPrimaryFocus());

    // Giving the focus back to the previous child instead.
    b.requestFocus();
    // With this disposition the focus goes straight to a, where the plain unfocus() above stopped
    // at the scope.
    b.unfocus(UnfocusDisposition::previouslyFocusedChild);
    EXPECT_TRUE(a.hasPrimaryFocus());
}

// A field that appears with autofocus in a scope without the focus (the page under an open menu)
// leaves the focus where it is, and has it once its scope is focused again.
TEST(FocusScopes, AnAutofocusInAnotherScopeWaitsForItsScope) {
    FocusNode field, menu;
    FocusScopeNode page, popup;
    HeadlessHost host({400, 300});
    FocusManager focus(&host.gestures());
    auto show = [&](bool withField) {
        WidgetList onPage;
        if (withField)
            onPage.push_back(Focus::make({.focusNode = &field, .autofocus = true, .child = SizedBox::make({})}));
        host.pumpWidget(Column::make(
            {.children = {
                 FocusScope::make({.node = &page,
                                   .child = SizedBox::make(
                                       {.width = 100, .height = 100, .child = Column::make({.children = onPage})})}),
                 FocusScope::make({.node = &popup,
                                   .child = Focus::make({.focusNode = &menu,
                                                         .child = SizedBox::make({.width = 100, .height = 50})})})}}));
        host.pump();
    };
    show(false);
    // The popup must hold the focus before the field first appears, so that the autofocus comes up
    // in a scope that is not focused.
    menu.requestFocus();
    show(true);
    EXPECT_TRUE(menu.hasPrimaryFocus());
    // The page has never had a focused child, so the focus can reach the field only if its earlier
    // autofocus was remembered.
    page.requestFocus();
    EXPECT_TRUE(field.hasPrimaryFocus());
}

// The yes-or-no query and the full list are two ways to ask the same thing, so every row checks
// both against one expected value.
TEST(FocusScopes, WhetherANodeHasTraversalDescendantsAgreesWithTheirList) {
    struct Case {
        const char* what;
        // A function and not a widget, so the subtree is built inside the loop, after that round's
        // node, host and manager.
        std::function<WidgetPtr()> below;
        bool expected;
    };
    auto leaf = [](std::optional<bool> skip = {}) {
        return Focus::make({.skipTraversal = skip, .child = SizedBox::make({.width = 50, .height = 20})});
    };
    // Skipping a node hides only that node: a leaf below it still counts. Excluding hides what
    // lies below, and a nested scope counts only through what it contains, so an empty one gives
    // false.
    const Case cases[] = {
        {"nothing", [] { return SizedBox::make({.width = 50, .height = 20}); }, false},
        {"a focusable node", [&] { return leaf(); }, true},
        {"a node traversal skips", [&] { return leaf(true); }, false},
        {"an excluded node", [&] { return ExcludeFocus::make({.child = leaf()}); }, false},
        {"a node inside a nested scope", [&] { return FocusScope::make({.child = leaf()}); }, true},
        {"an empty nested scope", [] { return FocusScope::make({.child = SizedBox::make({})}); }, false},
        {"a node below a skipped one", [&] { return Focus::make({.skipTraversal = true, .child = leaf()}); }, true},
    };
    for (const Case& c : cases) {
        // The outer node can neither take focus nor be traversed, so a true answer has to come
        // from the subtree below it.
        FocusNode outer{FocusNode::Options{.canRequestFocus = false, .skipTraversal = true}};
        HeadlessHost host({400, 300});
        FocusManager focus(&host.gestures());
        host.pumpWidget(Align::make(
            {.alignment = Alignment::topLeft(), .child = Focus::make({.focusNode = &outer, .child = c.below()})}));
        EXPECT_EQ(outer.hasTraversalDescendant(), c.expected) << c.what;
        EXPECT_EQ(!outer.traversalDescendants().empty(), c.expected) << c.what;
    }
}

TEST(FocusExclusion, AnExcludedSubtreeLosesAndRefusesTheFocus) {
    FocusNode a, b;
    HeadlessHost host({400, 300});
    FocusManager focus(&host.gestures());
    auto show = [&](bool excluding) {
        host.pumpWidget(Column::make(
            {.children = {
                 Focus::make({.focusNode = &a, .child = SizedBox::make({.width = 50, .height = 20})}),
                 ExcludeFocus::make(
                     {.excluding = excluding,
                      .child = Focus::make({.focusNode = &b, .child = SizedBox::make({.width = 50, .height = 20})})}),
             }}));
        host.pump();
    };
    show(false);
    b.requestFocus();
    // Stops here on failure, since losing the focus proves nothing if b never had it.
    ASSERT_TRUE(b.hasPrimaryFocus());

    // Only the flag changes; b keeps its place in the tree. It must lose the focus to the root
    // scope, have new requests ignored and vanish from the traversal list, all while still
    // attached.
    show(true);
    EXPECT_FALSE(b.hasFocus());
    EXPECT_EQ(focus.primaryFocus(), &focus.rootScope());
    b.requestFocus();
    EXPECT_FALSE(b.hasFocus());
    EXPECT_EQ(focus.rootScope().traversalDescendants(), (std::vector<FocusNode*>{&a}));

    show(false);
    b.requestFocus();
    EXPECT_TRUE(b.hasPrimaryFocus());
}

TEST(FocusNodeSetTest, AgreesWithAnOrderedSetThroughRandomAddsAndRemovals) {
    // Many adds and removals grow the table and fill it with erased places: every answer must
    // still match.
    std::vector<std::unique_ptr<FocusNode>> nodes;
    // Allocated one by one so that each address stays fixed while the vector grows. The set is
    // keyed by address.
    for (int i = 0; i < 300; ++i) nodes.push_back(std::make_unique<FocusNode>());
    // A fixed seed repeats the same sequence on every run, so a failing step number can be
    // reproduced.
    std::mt19937 random(20261217);
    FocusNodeSet set;
    std::set<const FocusNode*> expected;
    for (int step = 0; step < 20000; ++step) {
        const FocusNode* node = nodes[random() % nodes.size()].get();
        // Adds and removals are equally likely. With 20000 steps over 300 nodes, each is hit about
        // 67 times, so adding a node already present and erasing an absent one are covered too.
        if (random() % 2) {
            set.insert(node);
            expected.insert(node);
        } else {
            set.erase(node);
            expected.erase(node);
        }
        // Probes a node drawn separately from the one just changed, so harm done to other entries
        // is noticed as well.
        const FocusNode* probe = nodes[random() % nodes.size()].get();
        ASSERT_EQ(set.contains(probe), expected.count(probe) == 1) << "step " << step;
    }
    // The random probes may miss a node after its last change, so the end state is checked in
    // full. Null was never added and must be reported as absent.
    for (const auto& node : nodes) EXPECT_EQ(set.contains(node.get()), expected.count(node.get()) == 1);
    EXPECT_FALSE(set.contains(nullptr));
}

} // namespace
} // namespace toolkit
