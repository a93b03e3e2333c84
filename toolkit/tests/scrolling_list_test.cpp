#include "scrolling_test_support.h"
#include "toolkit/scrolling/scrolling.h"
#include "toolkit/widgets/gesture_detector.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/widgets.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace toolkit {
namespace {

using namespace std::chrono_literals;

/// What the items of a list went through.
struct Journal {
    std::vector<int> built; // item builder calls, by index
    std::set<int> live;     // indexes with a mounted item state
    int disposed = 0;
    std::vector<int> tapped;
    std::map<std::string, int> taps; // taps counted by each item's own state
};

/// A stateful item of a fixed height; its state counts its own taps.
class Item final : public StatefulWidget {
public:
    Item(int index, std::string label, Journal& journal, double height = 50, KeyPtr key = nullptr)
        : StatefulWidget(std::move(key)), index(index), label(std::move(label)), journal(&journal), height(height) {}
    std::unique_ptr<State<>> createState() const override;
    int index;
    std::string label;
    Journal* journal;
    double height;
};

class ItemState final : public State<Item> {
public:
    void initState() override { widget().journal->live.insert(widget().index); }
    void dispose() override {
        widget().journal->live.erase(widget().index);
        ++widget().journal->disposed;
    }
    WidgetPtr build(BuildContext&) override {
        return GestureDetector::make({.onTap =
                                          [this] {
                                              ++taps_;
                                              widget().journal->tapped.push_back(widget().index);
                                              widget().journal->taps[widget().label] = taps_;
                                          },
                                      .behavior = HitTestBehavior::opaque,
                                      .child = SizedBox::make({.height = widget().height})});
    }

private:
    int taps_ = 0;
};

std::unique_ptr<State<>> Item::createState() const { return std::make_unique<ItemState>(); }

std::set<int> range(int first, int last) {
    std::set<int> out;
    for (int i = first; i <= last; ++i) out.insert(i);
    return out;
}

RenderLazyList& lazyList(HeadlessHost& host) {
    auto found = host.findRenderObjects([](const RenderBox& b) { return dynamic_cast<const RenderLazyList*>(&b); });
    EXPECT_EQ(found.size(), 1u);
    return static_cast<RenderLazyList&>(*found.at(0));
}

class LazyListTest : public ::testing::TestWithParam<std::optional<double>> {};

TEST_P(LazyListTest, BuildsOnlyTheItemsInViewAndTheCacheExtent) {
    Journal journal;
    HeadlessHost host({200, 400});
    auto controller = ScrollController::make();
    host.setRoot(ListView::builder({
        .controller = controller,
        .itemExtent = GetParam(),
        .cacheExtent = 250,
        .itemCount = 10000,
        .itemBuilder = [&](BuildContext&, int i) -> WidgetPtr {
            journal.built.push_back(i);
            return std::make_shared<Item>(i, std::to_string(i), journal);
        },
    }));
    host.pumpFrame();
    // 400 of viewport and 250 of cache below it: items 0..12 of 50 each.
    EXPECT_EQ(journal.live, range(0, 12));
    EXPECT_EQ(journal.built.size(), 13u) << "each visible item is built once";
    EXPECT_DOUBLE_EQ(controller->position().maxScrollExtent(), 10000 * 50 - 400);

    // Scrolling a little builds only the items that come into range.
    journal.built.clear();
    controller->jumpTo(100);
    host.pumpFrame();
    EXPECT_EQ(journal.live, range(0, 14));
    EXPECT_EQ(journal.built, (std::vector<int>{13, 14}));

    // Jumping to the middle builds the items there, and disposes those left behind.
    journal.built.clear();
    controller->jumpTo(250000);
    host.pumpFrame();
    EXPECT_EQ(journal.live, range(4995, 5012));
    EXPECT_EQ(std::set<int>(journal.built.begin(), journal.built.end()), range(4995, 5012));
    EXPECT_EQ(journal.built.size(), 18u);
    EXPECT_EQ(journal.disposed, 15);
    EXPECT_EQ(lazyList(host).builtIndexes().size(), 18u);

    // Hit tests find the item under the pointer at the new offset.
    host.tapAt({100, 25});
    host.tapAt({100, 399});
    EXPECT_EQ(journal.tapped, (std::vector<int>{5000, 5007}));
}

INSTANTIATE_TEST_SUITE_P(ItemExtent, LazyListTest, ::testing::Values(std::optional<double>(50), std::nullopt),
                         [](const auto& info) { return info.param ? "fixed" : "measured"; });

TEST(LazyList, MeasuredItemsOfDifferentHeightsStackWithoutGaps) {
    Journal journal;
    HeadlessHost host({200, 300});
    auto controller = ScrollController::make();
    auto height = [](int i) { return 20.0 + (i % 5) * 10; }; // 20, 30, 40, 50, 60, …
    host.setRoot(ListView::builder({
        .controller = controller,
        .cacheExtent = 0,
        .itemCount = 200,
        .itemBuilder = [&](BuildContext&, int i) -> WidgetPtr {
            return std::make_shared<Item>(i, std::to_string(i), journal, height(i));
        },
    }));
    // Near moves walk from the items already laid out, so offsets are exact; a far jump
    // starts from an estimate, so only the stacking is exact until the list returns to the top.
    struct Step {
        double target;
        bool exact;
    };
    for (Step step : {Step{0, true}, Step{200, true}, Step{450, true}, Step{300, true}, Step{5000, false},
                      Step{4700, false}, Step{0, true}}) {
        SCOPED_TRACE(step.target);
        controller->jumpTo(step.target);
        host.pumpFrame();
        RenderLazyList& list = lazyList(host);
        std::vector<int> built = list.builtIndexes();
        ASSERT_FALSE(built.empty());
        EXPECT_EQ(built.back() - built.front() + 1, static_cast<int>(built.size())) << "no holes";
        double expectedTop = 0;
        for (int i = 0; i < built.front(); ++i) expectedTop += height(i);
        double previousBottom = list.childAt(built.front())->parentOffset().dy;
        for (int index : built) {
            RenderBox* box = list.childAt(index);
            EXPECT_NEAR(box->parentOffset().dy, previousBottom, 1e-9) << "item " << index << " follows the last";
            if (step.exact) {
                EXPECT_NEAR(box->parentOffset().dy, expectedTop - controller->offset(), 1e-9) << index;
            }
            EXPECT_DOUBLE_EQ(box->size().height, height(index));
            previousBottom += box->size().height;
            expectedTop += height(index);
        }
        // The built items cover the viewport and no more than one item beyond each edge.
        EXPECT_LE(list.childAt(built.front())->parentOffset().dy, 0);
        EXPECT_GT(list.childAt(built.front())->parentOffset().dy + list.childAt(built.front())->size().height, 0);
        RenderBox* last = list.childAt(built.back());
        EXPECT_GE(last->parentOffset().dy + last->size().height, 300);
        EXPECT_LT(last->parentOffset().dy, 300);
    }
}

TEST(LazyList, KeyedItemsKeepTheirStateWhenTheListIsRebuilt) {
    Journal journal;
    HeadlessHost host({200, 400});
    auto list = [&](std::vector<std::string> labels) {
        WidgetList children;
        int i = 0;
        for (const auto& l : labels) {
            children.push_back(std::make_shared<Item>(i++, l, journal, 50, std::make_shared<ValueKey<std::string>>(l)));
        }
        return ListView::make({.children = children});
    };
    host.setRoot(list({"a", "b", "c"}));
    host.pumpFrame();
    host.tapAt({100, 75}); // b
    host.setRoot(list({"x", "a", "b", "c"}));
    host.pumpFrame();
    host.tapAt({100, 125}); // b, now third
    EXPECT_EQ(journal.taps["b"], 2) << "b's state moved with it";
    EXPECT_EQ(journal.disposed, 0);
    host.setRoot(list({"c", "x"}));
    host.pumpFrame();
    EXPECT_EQ(journal.disposed, 2) << "a and b are gone";
    host.tapAt({100, 25});
    EXPECT_EQ(journal.taps["c"], 1);
}

TEST(LazyList, AKeptAliveItemKeepsItsStateOutOfRangeUntilItLetsGo) {
    Journal journal;
    HeadlessHost host({200, 400});
    auto controller = ScrollController::make();
    auto list = [&](bool keep) {
        return ListView::builder({.controller = controller,
                                  .itemExtent = 50,
                                  .cacheExtent = 0,
                                  .itemCount = 100,
                                  .itemBuilder = [&, keep](BuildContext&, int i) -> WidgetPtr {
                                      WidgetPtr item = std::make_shared<Item>(i, std::to_string(i), journal);
                                      return i == 2 ? KeepAlive::make({.keepAlive = keep, .child = item}) : item;
                                  }});
    };
    host.setRoot(list(true));
    host.pumpFrame();
    host.tapAt({100, 125});
    controller->jumpTo(2000);
    host.pumpFrame();
    EXPECT_EQ(journal.live, [] {
        auto s = range(40, 47);
        s.insert(2);
        return s;
    }());
    EXPECT_EQ(journal.disposed, 7);
    host.tapAt({100, 125}); // item 42, not the kept one
    controller->jumpTo(0);
    host.pumpFrame();
    host.tapAt({100, 125});
    EXPECT_EQ(journal.tapped, (std::vector<int>{2, 42, 2}));
    EXPECT_EQ(journal.taps["2"], 2) << "the same state came back";

    host.setRoot(list(false));
    host.pumpFrame();
    controller->jumpTo(2000);
    host.pumpFrame();
    EXPECT_EQ(journal.live, range(40, 47)) << "let go, it is disposed like the others";
}

TEST(LazyList, ShrinkingContentUnderTheOffsetSettlesAtTheNewEnd) {
    Journal journal;
    HeadlessHost host({200, 400});
    auto controller = ScrollController::make();
    auto list = [&](int count) {
        return ListView::builder({.controller = controller,
                                  .itemExtent = 50,
                                  .itemCount = count,
                                  .itemBuilder = [&](BuildContext&, int i) -> WidgetPtr {
                                      return std::make_shared<Item>(i, std::to_string(i), journal);
                                  }});
    };
    host.setRoot(list(100));
    host.pumpFrame();
    controller->jumpTo(4600);
    host.pumpFrame();
    host.setRoot(list(10));
    host.pumpFrame();
    ASSERT_TRUE(host.pumpAndSettle().ok());
    EXPECT_DOUBLE_EQ(controller->offset(), 100);
    EXPECT_EQ(journal.live, range(0, 9));
}

TEST(LazyList, SeparatorsGoBetweenItemsOnly) {
    Journal journal;
    HeadlessHost host({200, 400});
    host.setRoot(ListView::separated({
        .padding = EdgeInsets::only(5, 10, 5, 0),
        .itemCount = 3,
        .itemBuilder = [&](BuildContext&, int i) -> WidgetPtr {
            return std::make_shared<Item>(i, std::to_string(i), journal, 40);
        },
        .separatorBuilder = [](BuildContext&, int) { return SizedBox::make({.height = 2}); },
    }));
    host.pumpFrame();
    RenderLazyList& list = lazyList(host);
    ASSERT_EQ(list.builtIndexes(), (std::vector<int>{0, 1, 2, 3, 4}));
    std::vector<double> tops, widths;
    for (int i = 0; i < 5; ++i) {
        tops.push_back(list.childAt(i)->parentOffset().dy);
        widths.push_back(list.childAt(i)->size().width);
    }
    EXPECT_EQ(tops, (std::vector<double>{10, 50, 52, 92, 94}));
    EXPECT_EQ(widths, std::vector<double>(5, 190)) << "items fill the cross axis inside the padding";
    EXPECT_EQ(list.childAt(0)->parentOffset().dx, 5);
}

TEST(LazyList, GridCountLaysCellsInRowsAndBuildsRowsLazily) {
    Journal journal;
    HeadlessHost host({300, 250});
    host.setRoot(GridView::count({
        .crossAxisCount = 3,
        .crossAxisSpacing = 0,
        .cacheExtent = 0,
        .itemCount = 100,
        .itemBuilder = [&](BuildContext&, int i) -> WidgetPtr {
            journal.built.push_back(i);
            return std::make_shared<Item>(i, std::to_string(i), journal, 10);
        },
    }));
    host.pumpFrame();
    // Cells of 100×100; rows 0..2 cover 250.
    EXPECT_EQ(journal.live, range(0, 8));
    host.tapAt({150, 150});
    host.tapAt({250, 20});
    EXPECT_EQ(journal.tapped, (std::vector<int>{4, 2}));
}

} // namespace
} // namespace toolkit
