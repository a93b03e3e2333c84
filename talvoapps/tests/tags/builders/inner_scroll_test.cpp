// Scroll areas inside a scrolling page: an area with a height scrolls by itself and hands the
// rest of a drag at its end to the page; one without scrolls with the page and is reported once
// per run and label; outside any page an area scrolls by itself.

#include "talvoapps/src/tags/builders/inner_scroll.h"

#include "talvoapps/src/controls/language/ryx_warnings.h"
#include "talvoapps/src/tags/builders/sliver_content.h"

#include "toolkit/host/headless_host.h"
#include "toolkit/scrolling/custom_scroll_view.h"
#include "toolkit/scrolling/scroll_controller.h"
#include "toolkit/scrolling/scroll_position.h"
#include "toolkit/scrolling/scrollable.h"
#include "toolkit/scrolling/single_child_scroll_view.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"

#include <gtest/gtest.h>

namespace talvoapps {
namespace {

using namespace toolkit;

// Ten boxes of 100 logical pixels as slivers.
WidgetList tallSlivers() {
    WidgetList boxes;
    for (int i = 0; i < 10; ++i) boxes.push_back(SizedBox::make({.height = 100, .child = Text::make({.text = "row"})}));
    return {SliverToBoxAdapter::make({.child = Column::make({.children = std::move(boxes)})})};
}

ScrollPosition* innerPosition(HeadlessHost& host) {
    for (const FoundWidget& found : find::byType<Scrollable>(host)) {
        auto* state = dynamic_cast<ScrollableState*>(static_cast<StatefulElement*>(found.element)->state());
        if (state && state->position() && state->position()->viewportDimension() < 300.5)
            return state->position().get();
    }
    return nullptr;
}

class InnerScrollTest : public ::testing::Test {
protected:
    void SetUp() override { RyxWarnings::setEnabled(true); }
    HeadlessHost host_{{300, 600}, 1};
    std::shared_ptr<ScrollController> page_ = std::make_shared<ScrollController>();
};

TEST_F(InnerScrollTest, AnAreaWithAHeightScrollsAndHandsTheRestToThePage) {
    host_.pumpWidget(SingleChildScrollView::make({
        .controller = page_,
        .child =
            Column::make({.children = {SizedBox::make({.height = 300, .child = SliverContent::make(tallSlivers())}),
                                       SizedBox::make({.height = 1200})}}),
    }));
    ScrollPosition* inner = innerPosition(host_);
    ASSERT_NE(inner, nullptr) << host_.dumpWidgetTree();
    EXPECT_DOUBLE_EQ(inner->maxScrollExtent(), 700);

    host_.dragFrom(Offset{150, 250}, Offset{0, -200});
    host_.pump();
    const double first = inner->pixels(); // the drag less what the gesture's slop kept
    EXPECT_GT(first, 150);
    EXPECT_DOUBLE_EQ(page_->offset(), 0);

    // A drag 400 longer takes the inner area to its end; what it refuses moves the page by at
    // least as much (and the fling left at the release goes on into the page).
    host_.dragFrom(Offset{150, 250}, Offset{0, -600}, 12);
    ASSERT_TRUE(host_.pumpAndSettle().ok());
    EXPECT_DOUBLE_EQ(inner->pixels(), 700);
    EXPECT_GE(page_->offset(), first + (first + 400) - 700 - 2);
    EXPECT_TRUE(RyxWarnings::list().empty());
}

TEST_F(InnerScrollTest, AreasWithoutAHeightScrollWithThePageAndWarnOncePerLabel) {
    host_.pumpWidget(SingleChildScrollView::make({
        .controller = page_,
        .child = Column::make({.children = {SliverContent::make(tallSlivers()), SliverContent::make(tallSlivers()),
                                            RyxInnerScroll::make({.label = "An autoscroll-target=\"self\" box",
                                                                  .builder =
                                                                      [](BuildContext&, bool itself) {
                                                                          EXPECT_FALSE(itself);
                                                                          return SizedBox::make({.height = 10});
                                                                      }})}}),
    }));
    std::vector<std::string> messages;
    for (const RyxWarning& warning : RyxWarnings::list()) {
        EXPECT_EQ(warning.kind, "scroll");
        messages.push_back(warning.message);
    }
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0], "A list of <sticky> sections inside the page's scroll has no height of its own, so it can't "
                           "scroll by itself: it scrolls with the page. Give it a height (h-400, max-h-…) to make it "
                           "a scroller of its own.");
    // The page scrolls both lists: 2000 of content in a 600 view.
    host_.dragFrom(Offset{150, 300}, Offset{0, -300});
    host_.pump();
    EXPECT_GT(page_->offset(), 200);
}

TEST_F(InnerScrollTest, OutsideAPageTheAreaScrollsByItself) {
    host_.pumpWidget(
        Column::make({.children = {SizedBox::make({.height = 300, .child = SliverContent::make(tallSlivers())})}}));
    ScrollPosition* inner = innerPosition(host_);
    ASSERT_NE(inner, nullptr);
    host_.dragFrom(Offset{150, 150}, Offset{0, -120});
    host_.pump();
    EXPECT_GT(inner->pixels(), 80);
    EXPECT_TRUE(RyxWarnings::list().empty());
}

} // namespace
} // namespace talvoapps
