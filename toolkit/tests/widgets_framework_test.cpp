/*
 * Exercises the element tree: matching children by key, inherited scopes, global keys, setState,
 * build order and teardown. The tests show one widget tree after another in an ElementHarness and
 * compare the states, build counts and render children before and after. Many reuse the same
 * widget objects across trees, so that a rebuild can come only from the mechanism under test.
 * Journals, tables and logs are shared by pointer or reference with the widgets and are declared
 * before the harness, so they outlive the elements that write to them. Where a change may leave
 * elements dirty, rebuildDirty runs before the counts are read.
 */
#include "toolkit/tests/widgets_test_support.h"
#include "toolkit/widgets/widget_of.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <set>

namespace toolkit {
namespace {

using testing::Build;
using testing::ElementHarness;
using testing::Journal;
using testing::Probe;
using testing::ProbeState;
using testing::TestColumn;

// Keyed diffing -------------------------------------------------------------------------------

struct FrameworkReorderCase {
    std::string before; // one letter per child; upper case = keyed, lower case = unkeyed
    std::string after;
};

// Has no members of its own: the journal and the harness are made inside the test body, so each
// pair of lists starts from an empty tree.
class KeyedDiffing : public ::testing::TestWithParam<FrameworkReorderCase> {};

// Makes new Probe objects on each call, so two columns share no widget and their children can be
// matched only by key or by place. The label doubles as the key's value: "aB" gives an unkeyed
// probe a and a probe B with key B.
WidgetPtr column(const std::string& labels, Journal& journal) {
    WidgetList children;
    for (char c : labels) {
        std::string label(1, c);
        // The cast matters because isupper has undefined behaviour for a negative char.
        bool keyed = std::isupper(static_cast<unsigned char>(c));
        children.push_back(std::make_shared<Probe>(label, journal, keyed ? makeKey(label) : nullptr));
    }
    return std::make_shared<TestColumn>(std::move(children));
}

// Walks down from the root and records each stateful element's state under its probe's label.
// Labels must be unique, since a later probe overwrites an earlier one with the same label, and
// the cast requires that each stateful widget in the tree is a Probe. The pointers are not owned
// and may be followed only while their elements live.
std::map<std::string, State<>*> statesByLabel(ElementHarness& h) {
    std::map<std::string, State<>*> states;
    // A std::function rather than a plain auto lambda, because it has to name itself to descend
    // into the children.
    std::function<void(Element&)> visit = [&](Element& e) {
        if (auto* s = dynamic_cast<StatefulElement*>(&e)) {
            states[static_cast<const Probe&>(s->widget()).label] = s->state();
        }
        e.visitChildren(visit);
    };
    visit(h.root);
    return states;
}

// Shows one list and then the other in the same harness and compares state addresses. In "ABCDE"
// to "EBXCA", the states of A, B, C and E must be the same objects afterwards, D must be disposed
// once, and X is new. The old pointers are compared but not followed, since the states of removed
// children may be gone by then.
TEST_P(KeyedDiffing, KeepsStateOfKeptKeyedChildrenAndDisposesRemovedOnes) {
    const auto& c = GetParam();
    Journal journal;
    ElementHarness h;
    h.show(column(c.before, journal));
    auto before = statesByLabel(h);
    h.show(column(c.after, journal));
    auto after = statesByLabel(h);

    std::vector<std::string> expectedNames;
    for (char ch : c.after) expectedNames.emplace_back(1, ch);
    EXPECT_EQ(h.columnNames(), expectedNames) << "render children follow the new order";

    for (char ch : c.before) {
        std::string label(1, ch);
        bool kept = c.after.find(ch) != std::string::npos;
        // A kept letter without a key promises nothing about its state: unkeyed children are
        // matched by order, so its element may now belong to another label.
        bool keyed = std::isupper(static_cast<unsigned char>(ch));
        if (kept && keyed) {
            EXPECT_EQ(after[label], before[label]) << label << " keeps its state";
            EXPECT_EQ(journal.disposes[label], 0) << label;
        }
        if (!kept) {
            EXPECT_EQ(journal.disposes[label], 1) << label << " is disposed once";
        }
    }
    for (const auto& [label, state] : after) EXPECT_TRUE(state->mounted()) << label;
}

INSTANTIATE_TEST_SUITE_P(Reorders, KeyedDiffing,
                         ::testing::Values(FrameworkReorderCase{"ABC", "CBA"}, FrameworkReorderCase{"ABC", "AC"},
                                           FrameworkReorderCase{"ABC", "XABC"}, FrameworkReorderCase{"ABCD", "ADCB"},
                                           FrameworkReorderCase{"AB", "BA"}, FrameworkReorderCase{"ABC", ""},
                                           FrameworkReorderCase{"", "ABC"}, FrameworkReorderCase{"aBc", "acB"},
                                           FrameworkReorderCase{"ABCDE", "EBXCA"},
                                           // a kept previous sibling that moved away
                                           FrameworkReorderCase{"nJLBFIEKD", "EKDoBAnpFIHL"}));

// Each round shows a random subset of the letters in random order, on top of whatever the round
// before left. This reaches mixes of moves, insertions and removals that the fixed table does not
// list. The fixed seed makes a failure repeat on the same standard library, and the message names
// both lists, so a failing pair can be added to the table above.
TEST(KeyedDiffingRandom, SuccessiveRandomListsKeepEveryKeptKeyedState) {
    std::mt19937 random(20261215);
    const std::string alphabet = "ABCDEFGHIJKLmnop"; // upper case keyed, lower case not
    Journal journal;
    ElementHarness h;
    std::string current;
    std::map<std::string, State<>*> states;
    // Counts removals over the whole run because the journal is never reset. A letter that is
    // shown, dropped, shown again and dropped again must have been disposed twice, once for each
    // state it had.
    std::map<std::string, int> removedKeyed;
    for (int round = 0; round < 2000; ++round) {
        std::string next;
        for (char c : alphabet) {
            if (random() % 2) next.push_back(c);
        }
        std::shuffle(next.begin(), next.end(), random);
        h.show(column(next, journal));
        auto after = statesByLabel(h);
        std::vector<std::string> expected;
        for (char c : next) expected.emplace_back(1, c);
        ASSERT_EQ(h.columnNames(), expected) << current << " -> " << next;
        for (char c : next) {
            std::string label(1, c);
            // A keyed letter that was absent last round comes back with a new state, so there is
            // nothing to compare it with.
            if (std::isupper(static_cast<unsigned char>(c)) && current.find(c) != std::string::npos) {
                ASSERT_EQ(after[label], states[label]) << label << ": " << current << " -> " << next;
            }
        }
        for (char c : current) {
            if (std::isupper(static_cast<unsigned char>(c)) && next.find(c) == std::string::npos) {
                ++removedKeyed[std::string(1, c)];
            }
        }
        for (const auto& [label, count] : removedKeyed) {
            ASSERT_EQ(journal.disposes[label], count) << label << " is disposed exactly when removed";
        }
        // Moves on only after the checks, which still need the previous list and its states.
        current = next;
        states = after;
    }
}

TEST(KeyedDiffingUnkeyed, UnkeyedChildrenAreMatchedInOrder) {
    Journal journal;
    ElementHarness h;
    h.show(column("ab", journal));
    auto before = statesByLabel(h);
    // Same positions, new labels: the elements (and states) at each position stay.
    h.show(column("abc", journal));
    auto after = statesByLabel(h);
    EXPECT_EQ(after["a"], before["a"]);
    EXPECT_EQ(after["b"], before["b"]);
    // Both counts are zero or more unless a disposal is recorded, so a sum of 0 means that neither
    // state was disposed.
    EXPECT_EQ(journal.disposes["a"] + journal.disposes["b"], 0);
}

/// The states of the probes in tree order, with their labels.
std::vector<std::pair<std::string, State<>*>> statesInOrder(ElementHarness& h) {
    // A list of pairs and not a map, because siblings with the same label must each keep an entry
    // and their order tells them apart.
    std::vector<std::pair<std::string, State<>*>> states;
    std::function<void(Element&)> visit = [&](Element& e) {
        if (auto* s = dynamic_cast<StatefulElement*>(&e))
            states.emplace_back(static_cast<const Probe&>(s->widget()).label, s->state());
        e.visitChildren(visit);
    };
    visit(h.root);
    return states;
}

// Siblings that share a key (two players of one file) all show, and are told apart by their place
// among the siblings of that key: as many old states of a key live on as new siblings take it, none
// twice, and the old ones left over are disposed once. Where the list's matching head and tail do
// not take them first, the n-th new one takes the n-th old one, so equal siblings keep their order
// when others move. In short lists and in long ones.
TEST(KeyedDiffingDuplicates, SiblingsSharingAKeyAreToldApartByTheirPlaceAmongThem) {
    struct Case {
        std::string before, after;
        // False where the end of the list is matched first. In "ABA" to "BAAA" the last A pairs
        // with the old last A, so the new third A holds the old second state and the new second A
        // gets a fresh one. The counts of kept and disposed states must still come out right.
        bool inOrder; // the n-th new one of a key has the n-th old one's state
    };
    const Case cases[] = {
        {"AA", "AA", true},     {"AB", "ABB", true},
        {"BAB", "ABB", true},   {"AAA", "AA", true},
        {"AAA", "A", true},     {"ABA", "BAAA", false},
        {"CABA", "ABAC", true}, {"AB", "BBAA", true},
        {"ABAB", "BABA", true}, {"ABCDEFGHIJKLMNOPQRSTA", "ATSRQPONMLKJIHGFEDCBAA", false},
    };
    for (const Case& c : cases) {
        Journal journal;
        ElementHarness h;
        h.show(column(c.before, journal));
        const auto before = statesInOrder(h);
        h.show(column(c.after, journal));
        const auto after = statesInOrder(h);

        std::vector<std::string> expectedNames;
        for (char ch : c.after) expectedNames.emplace_back(1, ch);
        ASSERT_EQ(h.columnNames(), expectedNames) << c.before << " -> " << c.after;
        ASSERT_EQ(after.size(), c.after.size()) << c.before << " -> " << c.after;
        // Groups the old states by label in their old order, so olds[n] is the state of the n-th
        // sibling with that key.
        std::map<std::string, std::vector<State<>*>> old;
        for (const auto& [label, state] : before) old[label].push_back(state);
        std::map<std::string, std::size_t> seen;
        std::map<std::string, std::set<State<>*>> kept;
        for (const auto& [label, state] : after) {
            // The increment comes after the read, so the first sibling of a label has place 0.
            const std::size_t place = seen[label]++;
            const std::vector<State<>*>& olds = old[label];
            // A state that is not among the old ones was made for a surplus sibling and is left
            // out. The insert fails when two new siblings hold the same old state.
            if (std::find(olds.begin(), olds.end(), state) != olds.end())
                EXPECT_TRUE(kept[label].insert(state).second) << label << " twice: " << c.before << " -> " << c.after;
            if (c.inOrder && place < olds.size())
                EXPECT_EQ(state, olds[place]) << label << " #" << place << ": " << c.before << " -> " << c.after;
            EXPECT_TRUE(state->mounted()) << label;
        }
        for (const auto& [label, states] : old) {
            // For "AAA" to "A" one state is kept, the smaller of 3 and 1, and two are disposed.
            // For "AB" to "ABB" the B has one old state and two takers, so one is kept and the
            // difference of -1 is raised to 0 disposals.
            EXPECT_EQ(kept[label].size(), std::min(states.size(), seen[label]))
                << label << ": " << c.before << " -> " << c.after;
            // Converted to int before subtracting, since an unsigned difference would wrap to a
            // huge number when more siblings were added than there were.
            const int left = static_cast<int>(states.size()) - static_cast<int>(seen[label]);
            EXPECT_EQ(journal.disposes[label], std::max(left, 0))
                << label << " is disposed once for each left over: " << c.before << " -> " << c.after;
        }
    }
    // The same keys under two parents are no clash either.
    Journal journal;
    ElementHarness h;
    h.show(std::make_shared<TestColumn>(WidgetList{column("AB", journal), column("AB", journal)}));
    // Nothing has looked a label up in this journal, so an empty map means that no disposal was
    // recorded; a lookup with operator[] would itself have added an entry.
    EXPECT_EQ(journal.disposes.size(), 0u);
}

// Inherited widgets ---------------------------------------------------------------------------

/// One inherited type per tag, so an element can depend on several scopes at once.
template <int Tag>
class TaggedLevel final : public InheritedWidget {
public:
    TaggedLevel(int value, WidgetPtr child) : InheritedWidget(nullptr, std::move(child)), value(value) {}
    bool updateShouldNotify(const InheritedWidget& old) const override {
        // The cast holds only for an old widget with the same tag, since each tag makes a separate
        // class. An equal value tells dependents nothing, which several tests use to change the
        // tree without notifying anyone.
        return static_cast<const TaggedLevel&>(old).value != value;
    }
    int value;
};

using Level = TaggedLevel<-1>;

// Both readers see the scope, but one depends on it and the other only looks it up. With 1 then 2
// the dependent builds twice; with 1 then 1 it builds once. The other one builds once in both
// rows, because its widget object is the same and it has no dependency to be notified through.
TEST(InheritedWidgets, RebuildOnlyDependentsWhenUpdateShouldNotify) {
    struct Row {
        int firstValue, secondValue;
        int expectedDependentBuilds;
    };
    for (Row row : {Row{1, 2, 2}, Row{1, 1, 1}}) {
        int dependentBuilds = 0, otherBuilds = 0;
        int seen = 0;
        auto dependent = std::make_shared<Build>([&](BuildContext& context) -> WidgetPtr {
            ++dependentBuilds;
            seen = context.dependOnInheritedWidgetOfExactType<Level>()->value;
            return std::make_shared<testing::Named>("d");
        });
        auto other = std::make_shared<Build>([&](BuildContext& context) -> WidgetPtr {
            ++otherBuilds;
            // This lookup returns the scope without registering the caller as a dependent.
            EXPECT_NE(context.getInheritedWidgetOfExactType<Level>(), nullptr);
            return std::make_shared<testing::Named>("o");
        });
        // The same child widget objects under both scopes: only dependents can rebuild.
        auto body = std::make_shared<TestColumn>(WidgetList{dependent, other});
        ElementHarness h;
        h.show(std::make_shared<Level>(row.firstValue, body));
        h.show(std::make_shared<Level>(row.secondValue, body));
        // Builds whatever the second show has left dirty, so the counts below are final.
        h.rebuildDirty();
        EXPECT_EQ(dependentBuilds, row.expectedDependentBuilds) << row.secondValue;
        EXPECT_EQ(otherBuilds, 1);
        EXPECT_EQ(seen, row.secondValue);
    }
}

// The first call to didChangeDependencies comes when the state is set up, before any scope has
// changed, which makes 1. The change from 1 to 2 makes the second. The dependency is registered in
// that callback and not in build, so registering it there must be enough to be told of the next
// change.
TEST(InheritedWidgets, StateHearsOfChangedDependencies) {
    Journal journal;
    class Reader final : public StatefulWidget {
    public:
        // Keeps a pointer, because a local class cannot capture the test's variables.
        explicit Reader(Journal& j) : journal(&j) {}
        std::unique_ptr<State<>> createState() const override {
            class S final : public State<Reader> {
                void didChangeDependencies() override {
                    ++widget().journal->dependencyChanges["r"];
                    context().dependOnInheritedWidgetOfExactType<Level>();
                }
                WidgetPtr build(BuildContext&) override { return std::make_shared<testing::Named>("r"); }
            };
            return std::make_unique<S>();
        }
        Journal* journal;
    };
    auto reader = std::make_shared<Reader>(journal);
    ElementHarness h;
    h.show(std::make_shared<Level>(1, reader));
    EXPECT_EQ(journal.dependencyChanges["r"], 1);
    h.show(std::make_shared<Level>(2, reader));
    h.rebuildDirty();
    EXPECT_EQ(journal.dependencyChanges["r"], 2);
}

// The reader carries a global key and moves from the first scope to the second, so its state lives
// on while the value it depends on changes. Two things must follow: it reads the new scope's
// value, and it drops its dependency on the old one.
TEST(InheritedWidgets, AMovedStateDependsOnItsNewScopeOnly) {
    int seen = 0;
    int builds = 0;
    class Reader final : public StatefulWidget {
    public:
        Reader(KeyPtr key, int& seen, int& builds) : StatefulWidget(std::move(key)), seen(&seen), builds(&builds) {}
        std::unique_ptr<State<>> createState() const override {
            class S final : public State<Reader> {
                WidgetPtr build(BuildContext& context) override {
                    ++*widget().builds;
                    *widget().seen = context.dependOnInheritedWidgetOfExactType<Level>()->value;
                    return std::make_shared<testing::Named>("r");
                }
            };
            return std::make_unique<S>();
        }
        int* seen;
        int* builds;
    };
    auto key = makeGlobalKey("reader");
    WidgetPtr reader = std::make_shared<Reader>(key, seen, builds);
    // Puts the one reader under either of two sibling scopes. The reader's widget object is the
    // same in each tree, so a build after the first comes from a dependency or a move and not from
    // a new widget.
    auto tree = [&](int first, int second, bool inFirst) {
        WidgetList a, b;
        (inFirst ? a : b).push_back(reader);
        return std::make_shared<TestColumn>(
            WidgetList{std::make_shared<Level>(first, std::make_shared<TestColumn>(a)),
                       std::make_shared<Level>(second, std::make_shared<TestColumn>(b))});
    };
    ElementHarness h;
    h.show(tree(1, 2, true));
    EXPECT_EQ(seen, 1);
    h.show(tree(1, 2, false));
    h.rebuildDirty();
    EXPECT_EQ(seen, 2) << "the moved state looks its scope up again";
    // Taken after the move has settled. Next only the first scope changes, from 1 to 10, which
    // must cost no build; then the second goes from 2 to 20 and the reader must see it.
    int buildsAfterMove = builds;
    h.show(tree(10, 2, false));
    h.rebuildDirty();
    EXPECT_EQ(builds, buildsAfterMove) << "the old scope no longer rebuilds it";
    h.show(tree(10, 20, false));
    h.rebuildDirty();
    EXPECT_EQ(seen, 20);
}

TEST(InheritedWidgets, RemovedDependentsAreForgottenWhateverTheirOrder) {
    // Many dependents of one scope; rounds remove and bring back scattered ones, then change
    // the scope: exactly the ones shown rebuild.
    std::mt19937 random(20261216);
    constexpr int kCount = 24;
    std::vector<int> builds(kCount, 0);
    std::vector<WidgetPtr> readers;
    for (int i = 0; i < kCount; ++i) {
        // The readers are made once and used in each round, so one that stays shown is not rebuilt
        // just because the column around it is new. The index is captured by value, since the loop
        // variable is gone by the time the builder runs.
        readers.push_back(std::make_shared<Build>([&builds, i](BuildContext& context) -> WidgetPtr {
            ++builds[static_cast<size_t>(i)];
            context.dependOnInheritedWidgetOfExactType<Level>();
            return std::make_shared<testing::Named>(std::to_string(i));
        }));
    }
    ElementHarness h;
    int value = 0;
    for (int round = 0; round < 40; ++round) {
        std::vector<bool> shown(kCount);
        WidgetList children;
        for (int i = 0; i < kCount; ++i) {
            // Shows a reader about two times in three, so dependents leave from the front, the
            // middle and the end of the scope's set.
            shown[static_cast<size_t>(i)] = random() % 3 != 0;
            if (shown[static_cast<size_t>(i)]) children.push_back(readers[static_cast<size_t>(i)]);
        }
        auto body = std::make_shared<TestColumn>(children);
        // Uses the value of the last round's second show, so this step changes which readers exist
        // without notifying them. The counts are copied after it, which leaves out the first
        // builds of the readers that came back.
        h.show(std::make_shared<Level>(value, body));
        h.rebuildDirty();
        std::vector<int> before = builds;
        // The body is the same object and only the value differs, so a shown reader must build
        // exactly once. A hidden one must stay at 0, even though it depended on this scope in an
        // earlier round.
        h.show(std::make_shared<Level>(++value, body));
        h.rebuildDirty();
        for (int i = 0; i < kCount; ++i) {
            auto at = static_cast<size_t>(i);
            ASSERT_EQ(builds[at] - before[at], shown[at] ? 1 : 0) << "reader " << i << " in round " << round;
        }
    }
}

TEST(InheritedWidgets, AReaderOfManyScopesRebuildsForEachAndLeavesThemAll) {
    constexpr int kScopes = 5;
    // How many of the scopes the reader depends on: one and two stay inside the element, more
    // go to the heap.
    for (int count : {1, 2, 3, 5}) {
        int builds = 0;
        // Depends on the first count tags, so scopes with a tag of count or more are above the
        // reader but must not rebuild it.
        auto reader = std::make_shared<Build>([&](BuildContext& context) -> WidgetPtr {
            ++builds;
            if (count > 0) context.dependOnInheritedWidgetOfExactType<TaggedLevel<0>>();
            if (count > 1) context.dependOnInheritedWidgetOfExactType<TaggedLevel<1>>();
            if (count > 2) context.dependOnInheritedWidgetOfExactType<TaggedLevel<2>>();
            if (count > 3) context.dependOnInheritedWidgetOfExactType<TaggedLevel<3>>();
            if (count > 4) context.dependOnInheritedWidgetOfExactType<TaggedLevel<4>>();
            return std::make_shared<testing::Named>("r");
        });
        // Wraps from the inside out: tag 4 sits next to the reader and tag 0 is outermost. The
        // scopes are new objects on each call, while the reader passed in stays the same.
        auto scopes = [](const std::array<int, kScopes>& values, WidgetPtr child) -> WidgetPtr {
            child = std::make_shared<TaggedLevel<4>>(values[4], std::move(child));
            child = std::make_shared<TaggedLevel<3>>(values[3], std::move(child));
            child = std::make_shared<TaggedLevel<2>>(values[2], std::move(child));
            child = std::make_shared<TaggedLevel<1>>(values[1], std::move(child));
            return std::make_shared<TaggedLevel<0>>(values[0], std::move(child));
        };
        ElementHarness h;
        std::array<int, kScopes> values{};
        h.show(scopes(values, reader));
        ASSERT_EQ(builds, 1);
        // Changes one scope at a time. With a count of 2 the builds go 2, 3, 3, 3, 3: the first
        // two changes reach the reader and the last three do not.
        for (int changed = 0; changed < kScopes; ++changed) {
            ++values[static_cast<size_t>(changed)];
            h.show(scopes(values, reader));
            h.rebuildDirty();
            EXPECT_EQ(builds, 1 + std::min(changed + 1, count)) << count << " scopes, scope " << changed << " changed";
        }
        const int shown = builds;
        // The reader goes first, while the values stand still. Only then do all the scopes change,
        // so a scope that still listed the reader would be caught building it.
        h.show(scopes(values, std::make_shared<testing::Named>("other")));
        for (int& value : values) ++value;
        h.show(scopes(values, std::make_shared<testing::Named>("other")));
        h.rebuildDirty();
        EXPECT_EQ(builds, shown) << "a removed reader is no scope's dependent any more";
    }
}

// Global keys ---------------------------------------------------------------------------------

// "[a g] [b]": the named boxes under each flex, in order.
std::string namesUnder(RenderObject& node) {
    std::string out;
    // A named box ends the descent with its name; other render objects are looked through, so
    // wrappers leave no trace in the text.
    if (auto* named = dynamic_cast<testing::RenderNamed*>(&node)) return named->name;
    bool flex = dynamic_cast<RenderFlex*>(&node) != nullptr;
    node.visitChildren([&](RenderObject& child) {
        std::string part = namesUnder(child);
        if (part.empty()) return;
        if (!out.empty()) out += " ";
        out += part;
    });
    // Brackets mark a flex directly inside another flex, so the outermost one gets none. An empty
    // inner flex gives "[]", which is not an empty string and therefore still shows in its
    // parent's text.
    if (flex && dynamic_cast<RenderFlex*>(node.parent()) != nullptr) return "[" + out + "]";
    return out;
}

TEST(GlobalKeys, MoveASubtreeToAnotherParentKeepingItsState) {
    Journal journal;
    auto key = makeGlobalKey<ProbeState>("moved");
    // One widget object: the moved element has nothing new to build.
    WidgetPtr moved = std::make_shared<Probe>("g", journal, key);
    // Each builder copies its list, because it may run after this function has returned and its
    // locals are gone.
    auto tree = [&](bool left) {
        WidgetList a{std::make_shared<testing::Named>("a")};
        WidgetList b{std::make_shared<testing::Named>("b")};
        (left ? a : b).push_back(moved);
        // Different parents: wrap each side in its own stateless scope.
        return std::make_shared<TestColumn>(
            WidgetList{std::make_shared<Build>([a](BuildContext&) { return std::make_shared<TestColumn>(a); }),
                       std::make_shared<Build>([b](BuildContext&) { return std::make_shared<TestColumn>(b); })});
    };
    ElementHarness h;
    h.show(tree(true));
    // The state and the element behind the key are noted before the first move and must be the
    // same objects after each one. Equal addresses with no disposal mean that the subtree was
    // moved and not made again.
    ProbeState* state = key->currentState();
    ASSERT_NE(state, nullptr);
    BuildContext* before = key->currentContext();
    // Moves later (the old spot is updated first) and back earlier in build order.
    for (bool left : {false, true}) {
        h.show(tree(left));
        EXPECT_EQ(key->currentState(), state);
        EXPECT_EQ(key->currentContext(), before);
        EXPECT_TRUE(state->mounted());
        EXPECT_EQ(journal.disposes["g"], 0);
        EXPECT_EQ(journal.builds["g"], 1) << "the moved state is not rebuilt";
        EXPECT_EQ(namesUnder(h.container), left ? "[a g] [b]" : "[a] [b g]") << "its render box moved too";
    }
    // With the keyed widget gone from the tree the state is disposed once, and the key must no
    // longer lead to it.
    h.show(std::make_shared<testing::Named>("gone"));
    EXPECT_EQ(journal.disposes["g"], 1);
    EXPECT_EQ(key->currentState(), nullptr);
}

// Each label goes to one of three parents and appears once in a round, so no global key is used
// twice. Many elements change parents in the same frame, some to a parent updated earlier and some
// to one updated later, and each state must come through.
TEST(GlobalKeys, RandomMovesBetweenThreeParentsKeepEveryState) {
    std::mt19937 random(7);
    Journal journal;
    const std::string labels = "pqrstu";
    std::map<char, std::shared_ptr<GlobalKey<ProbeState>>> keys;
    std::map<char, WidgetPtr> widgets;
    for (char c : labels) {
        keys[c] = makeGlobalKey<ProbeState>(std::string(1, c));
        widgets[c] = std::make_shared<Probe>(std::string(1, c), journal, keys[c]);
    }
    ElementHarness h;
    std::map<char, ProbeState*> states;
    for (int round = 0; round < 2000; ++round) {
        std::vector<std::string> parents(3);
        for (char c : labels) parents[random() % 3].push_back(c);
        for (auto& p : parents) std::shuffle(p.begin(), p.end(), random);
        WidgetList columns;
        for (const auto& p : parents) {
            WidgetList children;
            for (char c : p) children.push_back(widgets[c]);
            // A stateless scope per parent, so moves cross element parents, not just slots.
            columns.push_back(
                std::make_shared<Build>([children](BuildContext&) { return std::make_shared<TestColumn>(children); }));
        }
        h.show(std::make_shared<TestColumn>(columns));
        // Spells out the layout the round asked for: parents "ps", "" and "qrtu" give "[p s] [] [q
        // r t u]", the form namesUnder returns.
        std::string expected;
        for (const auto& p : parents) {
            if (!expected.empty()) expected += " ";
            expected += "[";
            for (size_t i = 0; i < p.size(); ++i) expected += (i ? " " : "") + std::string(1, p[i]);
            expected += "]";
        }
        ASSERT_EQ(namesUnder(h.container), expected) << "round " << round;
        for (char c : labels) {
            ProbeState* state = keys[c]->currentState();
            ASSERT_NE(state, nullptr);
            // The first round has no earlier states to compare with and only fills the map.
            if (round > 0) {
                ASSERT_EQ(state, states[c]) << c << " in round " << round;
            }
            states[c] = state;
        }
    }
    // All six labels were shown in each round, so none of their states had a reason to go.
    for (char c : labels) EXPECT_EQ(journal.disposes[std::string(1, c)], 0);
}

TEST(GlobalKeys, AKeyedChildLeavesARemovedWrapperForANewOne) {
    Journal journal;
    auto key = makeGlobalKey<ProbeState>();
    WidgetPtr keyed = std::make_shared<Probe>("g", journal, key);
    auto wrapped = [&](int kind) -> WidgetPtr {
        // Wrappers of different types, so the old one is removed with the keyed child inside.
        WidgetPtr inner = kind == 0 ? WidgetPtr(std::make_shared<TestColumn>(WidgetList{keyed}))
                                    : WidgetPtr(std::make_shared<Build>([keyed](BuildContext&) { return keyed; }));
        return std::make_shared<TestColumn>(WidgetList{std::make_shared<testing::Named>("a"), inner});
    };
    ElementHarness h;
    h.show(wrapped(0));
    ProbeState* state = key->currentState();
    // The tree starts with kind 0, so each step swaps the wrapper's type and the old wrapper
    // cannot be updated in place. The keyed child must be taken out of it and not disposed along
    // with it.
    for (int kind : {1, 0, 1}) {
        h.show(wrapped(kind));
        EXPECT_EQ(key->currentState(), state);
        EXPECT_EQ(journal.disposes["g"], 0);
    }
    // The last wrapper is the builder, which adds no flex, so g appears without brackets.
    EXPECT_EQ(namesUnder(h.container), "a g");
}

// Shows the pair three times, so the clash is met while updating as well as when first built.
// Which of the two the key leads to is left open; the test asks only that both boxes show and that
// the key leads nowhere once they are gone.
TEST(GlobalKeys, AKeyUsedTwiceIsLoggedAndBothChildrenStillShow) {
    Journal journal;
    auto key = makeGlobalKey<ProbeState>("twice");
    ElementHarness h;
    for (int round = 0; round < 3; ++round) {
        h.show(std::make_shared<TestColumn>(
            WidgetList{std::make_shared<Probe>("x", journal, key), std::make_shared<Probe>("y", journal, key)}));
        EXPECT_EQ(h.columnNames(), (std::vector<std::string>{"x", "y"}));
    }
    h.show(std::make_shared<testing::Named>("none"));
    EXPECT_EQ(key->currentState(), nullptr);
}

// Widgets built from named arguments -------------------------------------------------------

struct TallyArgs {
    KeyPtr key;
    std::string label;
};
// Declared ahead because the two classes need each other: Tally names its state type as a template
// argument, and TallyState derives from State<Tally>.
class TallyState;
class Tally final : public StatefulWidgetOf<Tally, TallyArgs, TallyState> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
};
class TallyState final : public State<Tally> {
public:
    WidgetPtr build(BuildContext&) override { return std::make_shared<testing::Named>(widget().args.label); }
};

// Has no key field on purpose: a widget made from such arguments must have a null key, as the last
// check of the test below confirms.
struct CaptionArgs {
    std::string text;
};
class Caption final : public StatelessWidgetOf<Caption, CaptionArgs> {
public:
    using StatelessWidgetOf::StatelessWidgetOf;
    WidgetPtr build(BuildContext&) const override { return std::make_shared<testing::Named>(args.text); }
};

TEST(NamedArgumentWidgets, TakeTheKeyOfTheirArgumentsAndCreateTheirOwnState) {
    // The cast to Tally holds because the other widgets in these trees are not stateful. The
    // nested check confirms that the state made for each one is a TallyState.
    auto tallies = [](ElementHarness& h) {
        std::map<std::string, State<>*> states;
        std::function<void(Element&)> visit = [&](Element& e) {
            if (auto* s = dynamic_cast<StatefulElement*>(&e)) {
                EXPECT_NE(dynamic_cast<TallyState*>(s->state()), nullptr);
                states[static_cast<const Tally&>(s->widget()).args.label] = s->state();
            }
            e.visitChildren(visit);
        };
        visit(h.root);
        return states;
    };
    auto tally = [](const std::string& label) { return Tally::make({.key = makeKey(label), .label = label}); };
    ElementHarness h;
    h.show(std::make_shared<TestColumn>(WidgetList{tally("a"), tally("b"), Caption::make({.text = "c"})}));
    auto before = tallies(h);
    h.show(std::make_shared<TestColumn>(WidgetList{tally("b"), tally("a"), Caption::make({.text = "c"})}));
    EXPECT_EQ(h.columnNames(), (std::vector<std::string>{"b", "a", "c"}));
    // The maps go from label to state address, so they are equal only if a and b each kept their
    // own state when they swapped places.
    EXPECT_EQ(tallies(h), before) << "each keyed state moves with its key";
    EXPECT_EQ(Caption::make({.text = "c"})->key(), nullptr) << "arguments without a key give none";
}

// setState ------------------------------------------------------------------------------------

TEST(SetState, RebuildsOnlyThatSubtree) {
    Journal journal;
    auto key = makeGlobalKey<ProbeState>();
    ElementHarness h;
    h.show(std::make_shared<TestColumn>(
        WidgetList{std::make_shared<Probe>("x", journal, key), std::make_shared<Probe>("y", journal)}));
    int scheduled = 0;
    // Set after the first show, so that building the tree for the first time does not count as a
    // request.
    h.owner.setOnBuildScheduled([&] { ++scheduled; });
    // Two calls, one with a change function and one without, before any rebuild. They must share
    // one request and one build, so x goes from 1 build to 2 and y stays at 1.
    key->currentState()->setState([] {});
    key->currentState()->setState();
    EXPECT_EQ(scheduled, 1) << "one request per batch of dirty elements";
    h.rebuildDirty();
    EXPECT_EQ(journal.builds["x"], 2);
    EXPECT_EQ(journal.builds["y"], 1);
}

// A build that dirties shallower elements one by one, as links of chains that each ask the link
// above them to build again: every link builds once, shallowest listed first, and keeping the
// list in order costs a few comparisons a listing, not a sort of the whole list for each.
struct ChainTable {
    int chains = 0;
    int levels = 0;
    bool bubbling = false;
    // Indexed by chain and then by level, with level 0 at the top. The states enter themselves
    // here and the table does not own them, so the entries are good only while the tree lives.
    std::vector<std::vector<State<>*>> links;
    std::vector<std::pair<int, int>> built; // (chain, level) in build order, while bubbling
};

class ChainLink final : public StatefulWidget {
public:
    ChainLink(int chain, int level, ChainTable& table) : chain(chain), level(level), table(&table) {}
    std::unique_ptr<State<>> createState() const override;
    int chain;
    int level;
    ChainTable* table;
};

class ChainLinkState final : public State<ChainLink> {
public:
    // Creates the rest of the chain step by step: each link makes the widget below it, and the
    // last level holds a named box instead. It relies on the table already having a slot for this
    // chain and level.
    void initState() override {
        const ChainLink& link = widget();
        link.table->links[std::size_t(link.chain)][std::size_t(link.level)] = this;
        // Kept, so a link that builds again hands its child the same widget and the child stays.
        child_ = link.level + 1 < link.table->levels
                     ? std::static_pointer_cast<const Widget>(
                           std::make_shared<ChainLink>(link.chain, link.level + 1, *link.table))
                     : std::make_shared<testing::Named>("end");
    }
    WidgetPtr build(BuildContext&) override {
        const ChainLink& link = widget();
        ChainTable& table = *link.table;
        // Off during the first build, so mounting the chains neither fills the log nor dirties
        // anything.
        if (table.bubbling) {
            table.built.emplace_back(link.chain, link.level);
            // Marks the parent dirty while this link is still building. The parent is shallower
            // than the bottom links still waiting, so it must be put in front of them.
            if (link.level > 0) table.links[std::size_t(link.chain)][std::size_t(link.level - 1)]->setState();
        }
        return child_;
    }

private:
    WidgetPtr child_;
};

std::unique_ptr<State<>> ChainLink::createState() const { return std::make_unique<ChainLinkState>(); }

// Mounts 1000 chains of 8 links and dirties only the bottom link of each. From there each build
// dirties the link above, so 8000 links are listed in all, up to 7000 of them during the rebuild
// itself.
TEST(BuildOwner, ElementsDirtiedWhileBuildingTakeTheirPlaceInFewSteps) {
    ChainTable table;
    table.chains = 1000;
    table.levels = 8;
    // Must come before the tree is shown, because the links write themselves into these slots as
    // they start.
    table.links.assign(std::size_t(table.chains), std::vector<State<>*>(std::size_t(table.levels)));
    WidgetList chains;
    for (int chain = 0; chain < table.chains; ++chain) chains.push_back(std::make_shared<ChainLink>(chain, 0, table));
    ElementHarness h;
    h.show(std::make_shared<TestColumn>(std::move(chains)));

    table.bubbling = true;
    for (auto& links : table.links) links.back()->setState();
    // Read after the bottom links are marked, so the limit below covers the steps of the rebuild
    // and not those first 1000 listings.
    const std::size_t before = h.owner.orderingSteps();
    const int rebuildsBefore = h.owner.rebuildCount();
    h.rebuildDirty();

    const std::size_t listings = std::size_t(table.chains * table.levels);
    EXPECT_EQ(std::size_t(h.owner.rebuildCount() - rebuildsBefore), listings);
    ASSERT_EQ(table.built.size(), listings);
    // The shallowest listed goes first: each chain climbs to its top before the next one starts.
    std::size_t at = 0;
    // The expected log runs (0, 7), (0, 6) down to (0, 0), then (1, 7) and so on.
    for (int chain = 0; chain < table.chains; ++chain)
        for (int level = table.levels - 1; level >= 0; --level, ++at)
            ASSERT_EQ(table.built[at], std::make_pair(chain, level)) << "build " << at;
    // Allows 32 steps a listing, or 256000 in all. Sorting up to 1000 waiting elements again for
    // each of the 8000 listings would go far beyond that.
    EXPECT_LE(h.owner.orderingSteps() - before, 32 * listings);
    EXPECT_FALSE(h.owner.hasDirtyElements());
}

TEST(BuildContextLookups, FindTheNearestAncestorStateWidgetAndRenderObject) {
    // Adds a state and nothing else to the tree, as its build returns the child it was given.
    class Holder final : public StatefulWidget {
    public:
        explicit Holder(WidgetPtr child) : child(std::move(child)) {}
        std::unique_ptr<State<>> createState() const override {
            class S final : public State<Holder> {
                WidgetPtr build(BuildContext&) override { return widget().child; }
            };
            return std::make_unique<S>();
        }
        WidgetPtr child;
    };
    State<>* foundState = nullptr;
    const Holder* foundWidget = nullptr;
    RenderFlex* foundFlex = nullptr;
    const TestColumn* missing = nullptr;
    // The lookups run inside a build, from the context of the innermost widget, and store their
    // results for the checks after the show.
    auto probe = std::make_shared<Build>([&](BuildContext& context) -> WidgetPtr {
        foundState = context.findAncestorStateOfType<State<>>();
        foundWidget = context.findAncestorWidgetOfExactType<Holder>();
        foundFlex = context.findAncestorRenderObjectOfType<RenderFlex>();
        missing = context.findAncestorWidgetOfExactType<TestColumn>();
        return std::make_shared<testing::Named>("leaf");
    });
    ElementHarness h;
    auto holder = std::make_shared<Holder>(std::make_shared<TestColumn>(WidgetList{probe}));
    // Two holders are nested, so a search that went on to the outermost match would return the
    // wrong one. Comparing the state's widget with the inner holder settles which was found.
    h.show(std::make_shared<Holder>(holder));
    ASSERT_NE(foundState, nullptr);
    EXPECT_EQ(&foundState->widget(), holder.get()) << "the nearest of two";
    EXPECT_EQ(foundWidget, holder.get());
    EXPECT_NE(foundFlex, nullptr);
    EXPECT_NE(missing, nullptr);
}

TEST(Build, AFailingBuildShowsAnErrorWidgetAndTheTreeGoesOn) {
    ElementHarness h;
    h.show(std::make_shared<TestColumn>(
        WidgetList{std::make_shared<Build>([](BuildContext&) -> WidgetPtr { throw std::runtime_error("broken"); }),
                   std::make_shared<testing::Named>("ok")}));
    // What stands in for the throwing child adds no name to the list, so only its sibling appears.
    // The exception itself must not reach the test.
    EXPECT_EQ(h.columnNames(), std::vector<std::string>{"ok"});
}

// Teardown ------------------------------------------------------------------------------------

/// What the states of a tree saw as it went: "deactivate <label>" and "dispose <label>", in order.
struct TeardownLog {
    std::vector<std::string> events;
    // Filled in by the states themselves, since what they check can be seen only at the moment of
    // disposal.
    std::vector<std::string> faults; // what a state found wrong as it was disposed
};

/// A stateful element over an optional child that writes its teardown into a log.
class TeardownProbe final : public StatefulWidget {
public:
    TeardownProbe(std::string label, TeardownLog& log, WidgetPtr child, KeyPtr key)
        : StatefulWidget(std::move(key)), label(std::move(label)), log(&log), child(std::move(child)) {}
    std::unique_ptr<State<>> createState() const override;
    std::string label;
    TeardownLog* log;
    WidgetPtr child;
};

class TeardownProbeState final : public State<TeardownProbe> {
public:
    void deactivate() override { widget().log->events.push_back("deactivate " + widget().label); }
    // Reads the widget and the context, so both must still be reachable here. By this time the
    // element must have let go of its global key and must no longer count as mounted; otherwise
    // the label goes into the faults.
    void dispose() override {
        const TeardownProbe& w = widget();
        w.log->events.push_back("dispose " + w.label);
        const Key* key = w.key().get();
        // Null both for a probe without a key and for one whose key is not global, and then the
        // key check is skipped.
        const GlobalKeyBase* global = key ? key->asGlobalKey() : nullptr;
        if (global && global->currentElement()) w.log->faults.push_back(w.label + " still holds its global key");
        if (context().mounted()) w.log->faults.push_back(w.label + " is in the tree while disposed");
    }
    WidgetPtr build(BuildContext&) override {
        return widget().child ? widget().child : std::make_shared<testing::Named>(widget().label);
    }
};

std::unique_ptr<State<>> TeardownProbe::createState() const { return std::make_unique<TeardownProbeState>(); }

/// A random tree of probes (some global-keyed), columns, two scope types and readers of them.
WidgetPtr randomTeardownTree(std::mt19937& random, TeardownLog& log, int depth, int& next) {
    // The number is taken before the children are made, so labels are unique within a tree and a
    // parent's is lower than those below it.
    const std::string label = std::to_string(next++);
    auto below = [&] { return randomTeardownTree(random, log, depth + 1, next); };
    // From depth 5 on the choice is fixed to a leaf, which ends the recursion.
    switch (depth >= 5 ? 0 : random() % 6) {
    case 0:
        return std::make_shared<TeardownProbe>(label, log, nullptr, random() % 3 == 0 ? makeGlobalKey(label) : nullptr);
    case 1: {
        WidgetList children;
        for (int n = 1 + static_cast<int>(random() % 3); n > 0; --n) children.push_back(below());
        return std::make_shared<TestColumn>(std::move(children));
    }
    case 2: return std::make_shared<TaggedLevel<0>>(static_cast<int>(random() % 4), below());
    case 3: return std::make_shared<TaggedLevel<1>>(static_cast<int>(random() % 4), below());
    case 4: {
        // Drawn here and not inside the builder, so the tree's shape and labels are settled when
        // the function returns and a later build uses up no random numbers.
        WidgetPtr child = below();
        return std::make_shared<Build>([child](BuildContext& context) {
            // The results are dropped because a reader may have neither scope above it; only the
            // dependency matters, as something teardown has to undo.
            context.dependOnInheritedWidgetOfExactType<TaggedLevel<0>>();
            context.dependOnInheritedWidgetOfExactType<TaggedLevel<1>>();
            return child;
        });
    }
    default: return std::make_shared<TeardownProbe>(label, log, below(), random() % 2 ? makeGlobalKey(label) : nullptr);
    }
}

// Leaves out the deactivations, because the two ways of removing a tree interleave them
// differently while the order of disposal must agree.
std::vector<std::string> disposals(const TeardownLog& log) {
    std::vector<std::string> found;
    for (const std::string& event : log.events) {
        if (event.starts_with("dispose ")) found.push_back(event);
    }
    return found;
}

// Tearing a tree down deactivates and unmounts each element in one walk; removing it in a frame
// deactivates all of it first and unmounts it at the frame's end. The states are disposed in the
// same order either way, each after its own deactivation and after letting go of its key.
TEST(Teardown, DisposesAsRemovingTheTreeInAFrameDoes) {
    for (unsigned seed = 1; seed <= 40; ++seed) {
        std::mt19937 random(seed);
        TeardownLog removedLog, tornDownLog;
        int next = 0;
        WidgetPtr removed = randomTeardownTree(random, removedLog, 0, next);
        // The same seed with the counter back at 0 draws the same tree and labels again. It is
        // built anew because each tree needs its own log and its own global keys.
        random.seed(seed);
        next = 0;
        WidgetPtr tornDown = randomTeardownTree(random, tornDownLog, 0, next);
        {
            // The harness ends with this block, so the logs are compared after both harnesses are
            // gone and would also show a state being torn down a second time.
            ElementHarness h;
            h.show(removed);
            h.show(nullptr);
            EXPECT_EQ(h.container.child(), nullptr);
        }
        {
            ElementHarness h;
            h.show(tornDown);
            // Takes the tree down directly, with no empty tree shown first as in the block above.
            h.root.teardown();
            EXPECT_EQ(h.container.child(), nullptr) << "seed " << seed;
        }
        ASSERT_FALSE(disposals(removedLog).empty()) << "seed " << seed;
        EXPECT_EQ(disposals(tornDownLog), disposals(removedLog)) << "seed " << seed;
        EXPECT_EQ(tornDownLog.faults, std::vector<std::string>{}) << "seed " << seed;
        EXPECT_EQ(removedLog.faults, std::vector<std::string>{}) << "seed " << seed;
        // Each state is deactivated once, before it is disposed.
        for (const std::string& disposal : disposals(tornDownLog)) {
            // Eight is the length of "dispose " with its space, so "dispose 12" becomes
            // "deactivate 12".
            const std::string deactivation = "deactivate " + disposal.substr(8);
            auto& events = tornDownLog.events;
            auto at = std::find(events.begin(), events.end(), deactivation);
            ASSERT_NE(at, events.end()) << disposal;
            // Compares positions in the log. Labels are unique in a tree, so the first match for
            // each event is the one that belongs to this state.
            EXPECT_LT(at - events.begin(), std::find(events.begin(), events.end(), disposal) - events.begin());
            EXPECT_EQ(std::count(events.begin(), events.end(), deactivation), 1) << disposal;
        }
    }
}

// A tree torn down while removed elements still wait for the end of the frame: those go first, as
// they would at the frame's end, and then the tree.
TEST(Teardown, ElementsWaitingForTheFrameEndGoFirst) {
    TeardownLog log;
    auto probe = [&](const std::string& label) {
        return std::make_shared<TeardownProbe>(label, log, nullptr, makeKey(label));
    };
    ElementHarness h;
    // The keys let b be recognised in the next column although it moves from second place to
    // first, so a is the one removed.
    h.show(std::make_shared<TestColumn>(WidgetList{probe("a"), probe("b")}));
    // Removes "a" without finishing the frame.
    h.root.setChildWidget(std::make_shared<TestColumn>(WidgetList{probe("b")}));
    h.root.teardown();
    // The first event comes from removing a and the other three from the teardown. Both probes are
    // inactive before either is disposed, and a, which was already waiting, is disposed ahead of
    // b.
    EXPECT_EQ(log.events, (std::vector<std::string>{"deactivate a", "deactivate b", "dispose a", "dispose b"}));
    EXPECT_EQ(log.faults, std::vector<std::string>{});
}

} // namespace
} // namespace toolkit
