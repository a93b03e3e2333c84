/*
 * Exercises listener registration and notification rounds, mostly where the two overlap: listeners
 * that add, remove, notify again, throw or destroy the notifier while a round is running.
 * Listeners record their calls in a local vector, which is then compared with the expected order.
 * The rules checked are that a round calls listeners in the order they were added, skips those
 * removed before their turn and leaves those added during it for the next round. Later tests build
 * on this with handles that remove themselves, notifiers that hold a value, and a listenable
 * merged from several sources.
 */
#include "base/notifier.h"

#include "base/log.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

TEST(ChangeNotifierTest, RemovalAndAdditionDuringNotification) {
    base::ChangeNotifier notifier;
    std::vector<std::string> calls;
    // Declared ahead of the listeners, which capture them by reference and read the ids only once
    // a round runs.
    base::ListenerId self = 0, victim = 0;
    self = notifier.addListener([&] {
        calls.push_back("self");
        notifier.removeListener(self);
    });
    notifier.addListener([&] {
        calls.push_back("remover");
        notifier.removeListener(victim);
        // The addition waits for the next round. The second round adds another such listener,
        // which is not called either, so "added" appears once in its result.
        notifier.addListener([&] { calls.push_back("added"); });
    });
    victim = notifier.addListener([&] { calls.push_back("victim"); });
    notifier.addListener([&] { calls.push_back("last"); });

    notifier.notifyListeners();
    EXPECT_EQ(calls, (std::vector<std::string>{"self", "remover", "last"}));
    calls.clear();
    notifier.notifyListeners();
    EXPECT_EQ(calls, (std::vector<std::string>{"remover", "last", "added"}));
}

TEST(ChangeNotifierTest, RemovalKeepsTheOrderOfTheOthersWhereverTheyAreKept) {
    // The first listeners are kept inside the notifier and the later ones outside it: a removal
    // on either side, between rounds or during one, leaves the others in the order they came.
    struct Row {
        // Each row says how many listeners to add, the index of the one to remove, and whether
        // that happens inside a round.
        int listeners;
        int removed;
        bool duringRound;
    };
    for (const Row& row : std::vector<Row>{{1, 0, false},
                                           {2, 0, false},
                                           {2, 1, true},
                                           {3, 1, false},
                                           {3, 2, true},
                                           {5, 0, true},
                                           {5, 2, false},
                                           {5, 4, true}}) {
        base::ChangeNotifier notifier;
        std::vector<int> calls;
        std::vector<base::ListenerId> ids;
        for (int i = 0; i < row.listeners; ++i)
            ids.push_back(notifier.addListener([&calls, i] { calls.push_back(i); }));
        if (row.duringRound) {
            // Added last, so the listeners under test have all been called by the time it removes
            // one. It is then taken off itself, leaving the same state as a removal between
            // rounds.
            base::ListenerId remover = notifier.addListener([&] { notifier.removeListener(ids[row.removed]); });
            notifier.notifyListeners();
            notifier.removeListener(remover);
        } else {
            notifier.removeListener(ids[row.removed]);
        }
        // Only the row with a single listener ends up with none.
        EXPECT_EQ(notifier.hasListeners(), row.listeners > 1);
        calls.clear();
        notifier.notifyListeners();
        // Added between the two rounds to show that a newcomer still goes to the end after a
        // removal. For {3, 1, false} the calls are 0, 2, then 0, 2, -1.
        notifier.addListener([&calls] { calls.push_back(-1); });
        notifier.notifyListeners();
        std::vector<int> expected;
        for (int round = 0; round < 2; ++round) {
            for (int i = 0; i < row.listeners; ++i)
                if (i != row.removed) expected.push_back(i);
            if (round == 1) expected.push_back(-1);
        }
        EXPECT_EQ(calls, expected) << row.listeners << " listeners, removing " << row.removed;
    }
}

TEST(ChangeNotifierTest, ANestedRoundCallsWhatIsThereWhenItStarts) {
    base::ChangeNotifier notifier;
    std::vector<std::string> calls;
    base::ListenerId second = 0, third = 0;
    int depth = 0;
    notifier.addListener([&] {
        calls.push_back("first");
        // The outer call sees 0 and goes on to start the inner round; the inner call sees 1 and
        // returns, which stops the recursion and leaves depth at 2.
        if (depth++ > 0) return;
        notifier.addListener([&] { calls.push_back("added"); });
        notifier.notifyListeners();
        // Runs after the inner round has called "third" but before the outer round reaches it, so
        // the outer round must skip it.
        notifier.removeListener(third);
    });
    second = notifier.addListener([&] {
        calls.push_back("second");
        // True in the inner round, where the listener removes itself after recording its call; the
        // outer round then no longer finds it.
        if (depth == 2) notifier.removeListener(second);
    });
    third = notifier.addListener([&] { calls.push_back("third"); });

    notifier.notifyListeners();
    // The inner round sees the listener added before it began; the outer one skips the two that
    // went during it.
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "first", "second", "third", "added"}));
    calls.clear();
    // Any value above 0 makes the first listener return at once, so this is a plain round over the
    // two that remain.
    depth = 1;
    notifier.notifyListeners();
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "added"}));
}

TEST(ChangeNotifierTest, RandomAddsAndRemovalsCallWhatAPlainListCalls) {
    // Adds, removals of known, unknown and removed ids, and removals from inside a round, against
    // a plain list of the listeners in the order they came.
    std::mt19937 random(7);
    for (int run = 0; run < 20; ++run) {
        base::ChangeNotifier notifier;
        // Holds the live listeners as id and name, in the order of their addition; a round has to
        // call exactly these names.
        std::vector<std::pair<base::ListenerId, int>> model;
        // Keeps removed ids too, so that removals also hit listeners that are already gone.
        std::vector<base::ListenerId> everAdded;
        std::vector<int> calls;
        // Zero means that no removal is pending.
        base::ListenerId removeInRound = 0;
        auto add = [&](int name) {
            const base::ListenerId id = notifier.addListener([&, name] {
                calls.push_back(name);
                // The exchange clears the request before the removal, so only the first listener
                // called in the round acts on it.
                if (removeInRound) notifier.removeListener(std::exchange(removeInRound, 0));
            });
            model.emplace_back(id, name);
            everAdded.push_back(id);
        };
        for (int step = 0; step < 400; ++step) {
            // 0 to 3 add a listener, 4 to 7 remove one, and 8 and 9 run a round. Until something
            // has been added, each choice adds.
            const int choice = static_cast<int>(random() % 10);
            if (choice < 4 || everAdded.empty()) {
                add(step);
            } else if (choice < 8) {
                const base::ListenerId id = everAdded[random() % everAdded.size()];
                // Choice 7 stands for an id that was not handed out: a run adds at most 400
                // listeners, and the model is left alone to show that nothing was removed.
                notifier.removeListener(choice == 7 ? id + 100000 : id);
                if (choice != 7) std::erase_if(model, [id](const auto& entry) { return entry.first == id; });
            } else {
                // A listener called in the round takes another off; the one taken off is not
                // called later in the round when it has not been yet.
                std::vector<int> expected;
                // Needs two listeners, so that the first one called removes another and not
                // itself. With names 5, 8 and 9 in the model, 5 removes 9 and the round calls 5
                // and 8.
                if (choice == 9 && model.size() > 1) {
                    removeInRound = model.back().first;
                    for (std::size_t i = 0; i + 1 < model.size(); ++i) expected.push_back(model[i].second);
                    model.pop_back();
                } else {
                    for (const auto& entry : model) expected.push_back(entry.second);
                }
                calls.clear();
                notifier.notifyListeners();
                removeInRound = 0;
                ASSERT_EQ(calls, expected) << "run " << run << ", step " << step;
            }
            ASSERT_EQ(notifier.hasListeners(), !model.empty());
        }
    }
}

// The exception is logged and the round goes on to the second listener. That one destroys the
// notifier, so notifyListeners has to stop without using the object it was called on.
TEST(ChangeNotifierTest, ThrowingListenerIsLoggedAndDestroyingTheNotifierStopsTheRound) {
    base::LogCapture capture;
    auto notifier = std::make_unique<base::ChangeNotifier>();
    int after = 0;
    notifier->addListener([] { throw std::runtime_error("listener failed"); });
    notifier->addListener([&] { notifier.reset(); });
    notifier->addListener([&] { ++after; });
    notifier->notifyListeners();
    EXPECT_EQ(after, 0);
    EXPECT_EQ(capture.lines(), (std::vector<std::string>{"[ChangeNotifier] listener failed"}));
}

TEST(ChangeNotifierTest, DisposeDropsListenersAndRefusesNewOnes) {
    base::LogCapture capture;
    base::ChangeNotifier notifier;
    int calls = 0;
    notifier.addListener([&] { ++calls; });
    EXPECT_TRUE(notifier.hasListeners());
    notifier.dispose();
    EXPECT_FALSE(notifier.hasListeners());
    // An id of 0 reports that the listener was refused.
    EXPECT_EQ(notifier.addListener([&] { ++calls; }), 0u);
    notifier.notifyListeners();
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(capture.contains("[ChangeNotifier] A listener was added to a disposed notifier."));
}

TEST(ListenerHandleTest, RemovesOnDestructionAndOutlivesItsSource) {
    auto notifier = std::make_unique<base::ChangeNotifier>();
    int calls = 0;
    {
        base::ListenerHandle handle(*notifier, [&] { ++calls; });
        // The move hands over the registration without adding a second one. The single round in
        // this block therefore counts one call, and the end of the block removes the listener
        // once.
        base::ListenerHandle moved = std::move(handle);
        EXPECT_FALSE(handle.isListening());
        notifier->notifyListeners();
    }
    notifier->notifyListeners();
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(notifier->hasListeners());

    base::ListenerHandle survivor(*notifier, [] {});
    notifier.reset();
    EXPECT_FALSE(survivor.isListening());
    survivor.reset(); // its source is gone: nothing to remove
}

TEST(ValueNotifierTest, NotifiesOnlyOnChange) {
    base::ValueNotifier<std::string> text("a");
    std::vector<std::string> seen;
    // The listener reads the value during the notification, so setValue must store before it
    // notifies. The handle is declared after its source and is destroyed first.
    base::ListenerHandle handle(text, [&] { seen.push_back(text.value()); });
    for (const char* write : {"a", "b", "b", "c", "a", "a"}) text.setValue(write);
    EXPECT_EQ(seen, (std::vector<std::string>{"b", "c", "a"}));

    // Seen through the value-listenable interface, as a builder would.
    base::ValueNotifier<int> number{0};
    // A const reference to the interface is enough to read the current value, while writing goes
    // through the notifier.
    const base::ValueListenable<int>& listenable = number;
    int calls = 0;
    number.addListener([&] { ++calls; });
    number.setValue(0);
    number.setValue(4);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(listenable.value(), 4);
}

TEST(MergedListenableTest, NotifiesForAnySourceAndRemovesFromAll) {
    base::ChangeNotifier a;
    base::ValueNotifier<int> b{0};
    auto c = std::make_unique<base::ChangeNotifier>();
    auto merged = base::Listenable::merge({&a, &b, c.get()});
    int calls = 0;
    // One id stands for the registrations on all three sources, and the removal below takes it off
    // those still alive.
    base::ListenerId id = merged->addListener([&] { ++calls; });
    a.notifyListeners();
    b.setValue(1);
    b.setValue(1);
    c->notifyListeners();
    // One call each from a, b and c; the second setValue(1) changes nothing and adds none.
    EXPECT_EQ(calls, 3);

    c.reset(); // a source destroyed first is no longer heard, and removal skips it
    merged->removeListener(id);
    EXPECT_FALSE(a.hasListeners());
    EXPECT_FALSE(b.hasListeners());
    a.notifyListeners();
    EXPECT_EQ(calls, 3);

    {
        auto scoped = base::Listenable::merge({&a, &b});
        scoped->addListener([&] { ++calls; });
        EXPECT_TRUE(a.hasListeners());
    }
    EXPECT_FALSE(a.hasListeners()); // destroying the merged listenable detaches it
}

} // namespace
