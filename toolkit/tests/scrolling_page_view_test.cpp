/*
 * Drives page views on a headless host with fingers, controller calls and resizes, then checks
 * which page they rest on, the scroll offset and the changes reported. Most tests go through one
 * fixture, whose page-change callback appends to a list that the test compares in order. Input
 * only starts a movement, so the tests pump frames until everything settles before they read the
 * resting page. Offsets follow from page number times page width.
 */
#include "scrolling_test_support.h"
#include "toolkit/scrolling/scrolling.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/widgets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace toolkit {
namespace {

using testing::Finger;
using namespace std::chrono_literals;

// Equal numbers give equal keys, so a lookup can build a fresh key instead of keeping the one
// given to the page.
KeyPtr pageKey(int i) { return std::make_shared<ValueKey<int>>(i); }

struct PageFixture {
    // The callback captures `this`, so the fixture must stay at one address while the view is in
    // use.
    explicit PageFixture(PageControllerArgs args = {}, Size size = {300, 200}) : host(size) {
        controller = PageController::make(args);
        WidgetList pages;
        for (int i = 0; i < 5; ++i) pages.push_back(SizedBox::make({.key = pageKey(i)}));
        host.setRoot(PageView::make({
            .controller = controller,
            .onPageChanged = [this](int page) { changes.push_back(page); },
            .children = pages,
        }));
        // This first frame builds and lays out the pages, so tests can read offsets and rectangles
        // straight after construction.
        host.pumpFrame();
    }
    Rect pageRect(int i) {
        auto found = find::byKey(host, pageKey(i));
        // A page that is not built gives an empty rectangle, so a comparison fails plainly instead
        // of indexing an empty result.
        return found.empty() ? Rect{} : found[0].rect;
    }

    HeadlessHost host;
    std::shared_ptr<PageController> controller;
    std::vector<int> changes;
};

struct PageSwipeCase {
    const char* name;
    int startPage;
    double dx; // finger movement (negative: towards the next page)
    bool fling;
    int expectedPage;
    std::vector<int> expectedChanges;
};

// With pages 300 wide, a slow drag of 200 passes the middle and turns the page, while 100 falls
// back. A fling of only 60 turns it too, except outwards from the first or last page, where
// nothing is reported.
TEST(PageView, ADragSettlesOnTheNearestPageAndReportsTheChangeOnce) {
    const PageSwipeCase cases[] = {
        {"past half a page", 0, -200, false, 1, {1}},
        {"less than half a page", 0, -100, false, 0, {}},
        {"back past half a page", 2, 200, false, 1, {1}},
        {"a short fling", 0, -60, true, 1, {1}},
        {"a fling back from the first page", 0, 60, true, 0, {}},
        {"a fling past the last page", 4, -60, true, 4, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PageFixture f;
        f.controller->jumpToPage(c.startPage);
        f.host.pumpFrame();
        // The jump to a non-zero start page reports a change of its own, which must not count as
        // the drag's.
        f.changes.clear();
        Finger finger(f.host);
        finger.drag({150, 100}, {c.dx, 0}, c.fling);
        ASSERT_TRUE(f.host.pumpAndSettle().ok());
        EXPECT_DOUBLE_EQ(f.controller->page(), c.expectedPage);
        EXPECT_DOUBLE_EQ(f.controller->offset(), c.expectedPage * 300.0);
        EXPECT_EQ(f.changes, c.expectedChanges);
        EXPECT_EQ(f.pageRect(c.expectedPage), Rect::fromLTWH(0, 0, 300, 200));
    }
}

TEST(PageView, TheControllerJumpsAndAnimatesBetweenPages) {
    PageFixture f;
    EXPECT_EQ(f.controller->page(), 0);
    f.controller->jumpToPage(3);
    f.host.pumpFrame();
    EXPECT_DOUBLE_EQ(f.controller->offset(), 900);
    // A jump reports only its target: going from 0 to 3 does not list 1 and 2. The animation below
    // does pass through page 2 and reports it.
    EXPECT_EQ(f.changes, (std::vector<int>{3}));
    f.controller->animateToPage(1, 300ms, Curves::easeOut);
    f.host.pump(150ms);
    EXPECT_GT(f.controller->page(), 1);
    EXPECT_LT(f.controller->page(), 3);
    ASSERT_TRUE(f.host.pumpAndSettle().ok());
    EXPECT_DOUBLE_EQ(f.controller->page(), 1);
    EXPECT_EQ(f.changes, (std::vector<int>{3, 2, 1}));
    // Only the pages in view are built.
    EXPECT_TRUE(find::byKey(f.host, pageKey(3)).empty());
}

TEST(PageView, AResizeKeepsThePage) {
    PageFixture f;
    f.controller->jumpToPage(2);
    f.host.pumpFrame();
    f.host.setSize({500, 200});
    f.host.pumpFrame();
    EXPECT_DOUBLE_EQ(f.controller->page(), 2);
    // Page 2 now starts at 2 × 500. Keeping the old offset of 600 would show page 1.2.
    EXPECT_DOUBLE_EQ(f.controller->offset(), 1000);
    EXPECT_EQ(f.pageRect(2), Rect::fromLTWH(0, 0, 500, 200));
}

TEST(PageView, AViewportFractionCentresNarrowerPages) {
    PageFixture f({.initialPage = 2, .viewportFraction = 0.5});
    // Pages are 0.5 × 300 = 150 wide, so page 2 is at offset 300. Centring leaves (300 − 150) / 2
    // = 75 on its left, and page 1 begins 150 before that, at −75.
    EXPECT_DOUBLE_EQ(f.controller->offset(), 300);
    EXPECT_EQ(f.pageRect(2), Rect::fromLTWH(75, 0, 150, 200));
    EXPECT_EQ(f.pageRect(1), Rect::fromLTWH(-75, 0, 150, 200));
    Finger finger(f.host);
    finger.drag({150, 100}, {-100, 0}, false); // two thirds of a page
    ASSERT_TRUE(f.host.pumpAndSettle().ok());
    EXPECT_DOUBLE_EQ(f.controller->page(), 3);
    // Nothing was cleared here, so this also shows that opening on the initial page is not
    // reported as a change.
    EXPECT_EQ(f.changes, (std::vector<int>{3}));
}

TEST(PageView, AControllerThatKeepsThePageStartsTheNextViewThere) {
    auto controller = PageController::make();
    HeadlessHost host({300, 200});
    // Each call makes a new view around the same controller, which outlives them both.
    auto view = [&] {
        WidgetList pages(5, nullptr);
        for (auto& p : pages) p = SizedBox::make({});
        return PageView::make({.controller = controller, .children = pages});
    };
    host.setRoot(view());
    host.pumpFrame();
    controller->jumpToPage(4);
    host.setRoot(SizedBox::make({}));
    host.pumpFrame();
    // With the page view replaced, the controller still answers with its last page, and the next
    // view opens there at 4 × 300 = 1200.
    EXPECT_DOUBLE_EQ(controller->page(), 4);
    host.setRoot(view());
    host.pumpFrame();
    EXPECT_DOUBLE_EQ(controller->offset(), 1200);
}

TEST(PageView, AVerticalListInsideAPageScrollsWithoutChangingThePage) {
    HeadlessHost host({300, 200});
    std::vector<int> changes;
    std::vector<int> depths;
    auto list = ListView::builder(
        {.itemExtent = 50, .itemCount = 100, .itemBuilder = [](BuildContext&, int) { return SizedBox::make({}); }});
    host.setRoot(NotificationListener<ScrollUpdateNotification>::make({
        .onNotification =
            [&](const ScrollUpdateNotification& n) {
                depths.push_back(n.depth);
                return false;
            },
        .child = PageView::make(
            {.onPageChanged = [&](int page) { changes.push_back(page); }, .children = {list, SizedBox::make({})}}),
    }));
    host.pumpFrame();
    Finger finger(host);
    finger.drag({150, 150}, {0, -120}, false);
    ASSERT_TRUE(host.pumpAndSettle().ok());
    EXPECT_TRUE(changes.empty());
    // `all_of` is true for an empty range, so without this check a drag that sent no notifications
    // would pass.
    ASSERT_FALSE(depths.empty());
    EXPECT_TRUE(std::all_of(depths.begin(), depths.end(), [](int d) { return d == 1; }))
        << "seen through the page view";
    finger.drag({150, 100}, {-200, 0}, false);
    ASSERT_TRUE(host.pumpAndSettle().ok());
    EXPECT_EQ(changes, (std::vector<int>{1}));
    // The depths of both drags collect in one list, so the last entry belongs to the sideways
    // drag. It is 0 because the page view itself scrolled, with no other scroll view between it
    // and the listener.
    EXPECT_EQ(depths.back(), 0);
}

} // namespace
} // namespace toolkit
