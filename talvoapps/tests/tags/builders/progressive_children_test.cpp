#include "talvoapps/src/tags/builders/progressive_children.h"

#include "toolkit/host/headless_host.h"
#include "toolkit/scrolling/single_child_scroll_view.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"

#include <gtest/gtest.h>

#include <limits>

namespace talvoapps {
namespace {

using namespace toolkit;

std::vector<TagDataPtr> records(int count, const std::string& suffix = "") {
    std::vector<TagDataPtr> list;
    for (int i = 0; i < count; ++i) list.push_back(TagData::plainText("row " + std::to_string(i) + suffix));
    return list;
}

/// Inputs that build alike when their numbers are equal.
class NumberedInputs final : public ProgressiveInputs {
public:
    explicit NumberedInputs(int number) : number_(number) {}
    bool buildsAs(const ProgressiveInputs& earlier) const override {
        const auto* other = dynamic_cast<const NumberedInputs*>(&earlier);
        return other && other->number_ == number_;
    }

private:
    int number_;
};

WidgetPtr progressive(std::vector<TagDataPtr> list, int* builds = nullptr, int inputs = 0) {
    int count = static_cast<int>(list.size());
    return ProgressiveChildren::make({
        .records = list,
        .count = count,
        .buildChild =
            [list, builds](int i) {
                if (builds) ++*builds;
                return Text::plain(*list[static_cast<std::size_t>(i)]->text);
            },
        .builder =
            [](std::vector<WidgetPtr> children) {
                return Column::make({.mainAxisSize = MainAxisSize::min, .children = std::move(children)});
            },
        .inputs = inputs ? std::make_shared<NumberedInputs>(inputs) : nullptr,
    });
}

std::size_t shownRows(HeadlessHost& host) { return find::textContaining(host, "row ").size(); }

TEST(ProgressiveChildren, BuildsTenAtOnceAndTheRestOverTheNextFrames) {
    HeadlessHost host({393, 852});
    int builds = 0;
    // A batch never passes 400, so a thousand children cannot all be built by the first frame.
    host.pumpWidget(progressive(records(1000), &builds));
    EXPECT_EQ(shownRows(host), 10u);
    EXPECT_TRUE(ProgressiveChildren::hasPending());
    // The slots of children not built yet are there, empty.
    EXPECT_EQ(find::byType<Column>(host).size(), 1u);
    ASSERT_TRUE(host.pumpAndSettle().ok());
    EXPECT_EQ(shownRows(host), 1000u);
    EXPECT_EQ(builds, 1000); // built children are kept, never built twice
    EXPECT_FALSE(ProgressiveChildren::hasPending());
}

TEST(ProgressiveChildren, TenThousandChildrenAreBuiltAtMostFourHundredAFrame) {
    HeadlessHost host({393, 852});
    int builds = 0;
    host.pumpWidget(progressive(records(10000), &builds));
    int frames = 0;
    int last = builds;
    while (ProgressiveChildren::hasPending() && frames < 2000) {
        host.pumpFrame();
        EXPECT_LE(builds - last, ProgressiveChildren::kMaxBatch);
        last = builds;
        ++frames;
    }
    EXPECT_FALSE(ProgressiveChildren::hasPending());
    EXPECT_EQ(builds, 10000);
    EXPECT_GE(frames, (10000 - 10) / ProgressiveChildren::kMaxBatch);
}

TEST(ProgressiveChildren, ShortListIsBuiltAtOnce) {
    HeadlessHost host({393, 852});
    host.pumpWidget(progressive(records(10)));
    EXPECT_EQ(shownRows(host), 10u);
    EXPECT_FALSE(ProgressiveChildren::hasPending());
}

TEST(ProgressiveChildren, NewListRestartsAtTen) {
    HeadlessHost host({393, 852});
    auto list = records(60);
    host.pumpWidget(progressive(list));
    ASSERT_TRUE(host.pumpAndSettle().ok());
    // The same records again change nothing; other records start over.
    host.pumpWidget(progressive(list));
    EXPECT_EQ(shownRows(host), 60u);
    host.pumpWidget(progressive(records(60)));
    EXPECT_EQ(shownRows(host), 10u);
    ASSERT_TRUE(host.pumpAndSettle().ok());
    EXPECT_EQ(shownRows(host), 60u);
}

TEST(ProgressiveChildren, ANewListKeepsTheChildrenItSharesWhileTheInputsBuildAlike) {
    HeadlessHost host({393, 852});
    int builds = 0;
    auto list = records(60);
    host.pumpWidget(progressive(list, &builds, 1));
    ASSERT_TRUE(host.pumpAndSettle().ok());
    ASSERT_EQ(builds, 60);
    const Widget* kept = &find::text(host, "row 40").front().widget();

    // One record changed, and a copy of another that holds the same: only the changed one is built.
    auto edited = list;
    edited[30] = TagData::plainText("row 30, edited");
    edited[5] = list[5]->copy();
    host.pumpWidget(progressive(edited, &builds, 1));
    EXPECT_EQ(builds, 61);
    EXPECT_EQ(shownRows(host), 60u);
    EXPECT_EQ(find::text(host, "row 30, edited").size(), 1u);
    EXPECT_EQ(&find::text(host, "row 40").front().widget(), kept);
    EXPECT_FALSE(ProgressiveChildren::hasPending());

    // Each case starts over at ten: other inputs, none, another count, or every record changed.
    struct Case {
        const char* name;
        std::vector<TagDataPtr> list;
        int inputs;
    };
    // Copies that hold the same, so that the list is another one.
    std::vector<TagDataPtr> copied;
    for (const TagDataPtr& record : edited) copied.push_back(record->copy());
    auto appended = edited;
    appended.push_back(TagData::plainText("row 60"));
    const Case cases[] = {
        {"other inputs", copied, 2},
        {"no inputs", copied, 0},
        {"another count", appended, 1},
        {"every record changed", records(60, " again"), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host.pumpWidget(progressive(edited, &builds, 1));
        ASSERT_TRUE(host.pumpAndSettle().ok());
        builds = 0;
        host.pumpWidget(progressive(c.list, &builds, c.inputs));
        EXPECT_EQ(builds, 10);
        EXPECT_EQ(shownRows(host), 10u);
        ASSERT_TRUE(host.pumpAndSettle().ok());
        EXPECT_EQ(shownRows(host), c.list.size());
    }
}

TEST(ProgressiveChildren, FinishAllNowBuildsEveryPendingChild) {
    HeadlessHost host({393, 852});
    host.pumpWidget(progressive(records(200)));
    ASSERT_LT(shownRows(host), 200u);
    ProgressiveChildren::finishAllNow();
    EXPECT_FALSE(ProgressiveChildren::hasPending());
    host.pumpFrame();
    EXPECT_EQ(shownRows(host), 200u);
}

TEST(ProgressiveChildren, RemovedContainerLeavesThePendingSet) {
    HeadlessHost host({393, 852});
    host.pumpWidget(progressive(records(1000)));
    EXPECT_TRUE(ProgressiveChildren::hasPending());
    host.pumpWidget(SizedBox::shrink());
    EXPECT_FALSE(ProgressiveChildren::hasPending());
    host.pump(std::chrono::milliseconds(100));
}

// A child of infinite height in an open column puts the children after it at no finite place:
// the view-first schedule then learns nothing from their places and builds the rest a batch a
// frame, with no count made of a non-finite length (that was undefined, and seen by the fuzzer).
TEST(ProgressiveChildren, ViewFirstChildrenAtNoFinitePlaceAreBuiltOverFrames) {
    HeadlessHost host({393, 852});
    const std::vector<TagDataPtr> list = records(100);
    host.pumpWidget(SingleChildScrollView::make(
        {.child = ProgressiveChildren::make({
             .records = list,
             .count = 100,
             .buildChild = [list](int i) -> WidgetPtr {
                 if (i == 0) return SizedBox::make({.height = std::numeric_limits<double>::infinity()});
                 return Text::plain(*list[std::size_t(i)]->text);
             },
             .builder =
                 [](std::vector<WidgetPtr> children) {
                     return Column::make({.mainAxisSize = MainAxisSize::min, .children = std::move(children)});
                 },
             .schedule = ProgressiveSchedule::viewFirst,
         })}));
    ASSERT_TRUE(host.pumpAndSettle().ok());
    EXPECT_FALSE(ProgressiveChildren::hasPending());
    EXPECT_EQ(shownRows(host), 99u);
}

} // namespace
} // namespace talvoapps
