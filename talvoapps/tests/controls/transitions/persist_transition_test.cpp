#include "talvoapps/src/controls/transitions/persist_transition.h"

#include "talvoapps/src/assembly/apps_processor.h"
#include "talvoapps/src/assembly/hypermedia_run.h"
#include "talvoapps/src/controls/element/hypermedia_controls.h"
#include "talvoapps/src/controls/element/talvo_widget_registry.h"
#include "talvoapps/src/controls/network/navigation_manager.h"
#include "talvoapps/src/controls/transitions/persist_hero.h"
#include "talvoapps/tests/controls/language/warnings_support.h"
#include "talvoapps/tests/tools/ryx_render_core.h"

#include "toolkit/controls/hero.h"
#include "toolkit/host/headless_host.h"
#include "toolkit/overlay/navigator.h"
#include "toolkit/rendering/render_box.h"
#include "toolkit/tests/placed_area.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/effects.h"
#include "toolkit/widgets/sized_box.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

namespace talvoapps {
namespace {

using namespace std::chrono_literals;

class PersistTransitionTest : public ::testing::Test {
protected:
    void SetUp() override { RyxWarnings::setEnabled(true); }
    void TearDown() override { host_.pumpWidget(toolkit::SizedBox::shrink()); }

    void show(std::string_view markup) {
        host_.pumpWidget(AppsProcessor::htmlProcessor(markup));
        settleRyxScreen(host_);
    }
    /// Replaces the inside of the element of an id with markup, as a fetched swap does.
    void swapInto(std::string_view id, std::string_view markup) {
        TalvoWidgetState* state = TalvoWidgetRegistry::byId(id);
        ASSERT_NE(state, nullptr) << id;
        HypermediaRun::swapWith(*state, AppsProcessor::htmlProcessor(markup), "inner");
    }
    /// Where red is drawn in the frame, in logical pixels; none when nowhere.
    std::optional<toolkit::Rect> redBounds() {
        const toolkit::Image frame = host_.renderToImage();
        int left = frame.width(), top = frame.height(), right = -1, bottom = -1;
        for (int y = 0; y < frame.height(); ++y) {
            for (int x = 0; x < frame.width(); ++x) {
                const toolkit::Color c = frame.colorAt(x, y);
                if (c.alpha() < 200 || c.red() < 200 || c.green() > 80 || c.blue() > 80) continue;
                left = std::min(left, x);
                top = std::min(top, y);
                right = std::max(right, x);
                bottom = std::max(bottom, y);
            }
        }
        if (right < 0) return std::nullopt;
        return toolkit::Rect{double(left), double(top), double(right + 1), double(bottom + 1)};
    }

    toolkit::HeadlessHost host_{{393, 852}, 1};
};

constexpr const char* kSmallRed = R"(<box id="p" persist style="w-20 h-20 bg-red-500"></box>)";

TEST_F(PersistTransitionTest, ARecreatedElementGlidesFromWhereItStoodToItsOwnPlace) {
    show(std::string(R"(<column><box id="area">)") + kSmallRed + "</box></column>");
    const std::optional<toolkit::Rect> before = redBounds();
    ASSERT_TRUE(before);
    EXPECT_EQ(before->width(), 20);

    // 100 pixels lower and twice the size.
    swapInto("area", R"(<box style="h-100"></box><box id="p" persist style="w-40 h-40 bg-red-500"></box>)");
    host_.pump();      // builds the new element, unseen while it is measured
    host_.pumpFrame(); // the glide's first frame: at the old centre, at half scale
    const std::optional<toolkit::Rect> first = redBounds();
    ASSERT_TRUE(first);
    EXPECT_NEAR(first->center().dx, before->center().dx, 1);
    EXPECT_NEAR(first->center().dy, before->center().dy, 1);
    EXPECT_NEAR(first->width(), 20, 1);

    host_.pump(150ms);
    const std::optional<toolkit::Rect> middle = redBounds();
    ASSERT_TRUE(middle);
    EXPECT_GT(middle->center().dy, before->center().dy + 20);
    EXPECT_LT(middle->center().dy, before->center().dy + 110);

    host_.pump(200ms);
    const std::optional<toolkit::Rect> landed = redBounds();
    ASSERT_TRUE(landed);
    EXPECT_EQ(landed->width(), 40);
    EXPECT_EQ(landed->top, before->top + 100);
}

// The same glide in a page drawn away from the window's corner and at half size, as a device in
// the preview draws it: it starts where the element was drawn and moves in the page's own points.
class PlacedPersistTransitionTest : public PersistTransitionTest,
                                    public ::testing::WithParamInterface<toolkit::testing::Placing> {};

TEST_P(PlacedPersistTransitionTest, TheGlideStartsWhereTheElementWasDrawn) {
    const toolkit::testing::Placing& p = GetParam();
    host_.pumpWidget(toolkit::testing::placedArea(
        p, {300, 400},
        AppsProcessor::htmlProcessor(std::string(R"(<column><box id="area">)") + kSmallRed + "</box></column>")));
    settleRyxScreen(host_);
    const std::optional<toolkit::Rect> before = redBounds();
    ASSERT_TRUE(before);
    EXPECT_NEAR(before->width(), 20 * p.scale, 1) << p.name;

    swapInto("area", R"(<box style="h-100"></box><box id="p" persist style="w-40 h-40 bg-red-500"></box>)");
    host_.pump();
    host_.pumpFrame();
    const std::optional<toolkit::Rect> first = redBounds();
    ASSERT_TRUE(first);
    EXPECT_NEAR(first->center().dx, before->center().dx, 1) << p.name;
    EXPECT_NEAR(first->center().dy, before->center().dy, 1) << p.name;
    EXPECT_NEAR(first->width(), 20 * p.scale, 1) << p.name;

    host_.pump(350ms);
    const std::optional<toolkit::Rect> landed = redBounds();
    ASSERT_TRUE(landed);
    EXPECT_NEAR(landed->width(), 40 * p.scale, 1) << p.name;
    EXPECT_NEAR(landed->top, before->top + 100 * p.scale, 1) << p.name;
}

INSTANTIATE_TEST_SUITE_P(Placings, PlacedPersistTransitionTest, ::testing::ValuesIn(toolkit::testing::kPlacings),
                         toolkit::testing::placingName);

TEST_F(PersistTransitionTest, ElementsThatBarelyMovedOrStayedShowAtOnce) {
    show(std::string(R"(<column><box id="area">)") + kSmallRed + R"(</box><box id="other"></box></column>)");
    const toolkit::Rect before = *redBounds();
    // Moved one pixel and 1 % larger: no glide.
    swapInto("area", R"(<box style="h-1"></box><box id="p" persist style="w-20 h-20 bg-red-500"></box>)");
    host_.pump();
    host_.pumpFrame();
    EXPECT_EQ(redBounds()->top, before.top + 1);
    // A swap elsewhere leaves the element's state in place: nothing glides.
    swapInto("other", "<text>elsewhere</text>");
    host_.pump();
    host_.pumpFrame();
    EXPECT_EQ(redBounds()->top, before.top + 1);
}

TEST_F(PersistTransitionTest, RecordsLastThroughOneFrame) {
    show(std::string("<column>") + kSmallRed + "</column>");
    PersistTransitionRegistry::captureAll();
    ASSERT_TRUE(PersistTransitionRegistry::consume("p"));
    PersistTransitionRegistry::captureAll();
    host_.pump(16ms);
    EXPECT_FALSE(PersistTransitionRegistry::consume("p"));
}

TEST_F(PersistTransitionTest, TheVisualSizeIsTheFirstMuchSmallerBoxInside) {
    auto centred = [](double side, toolkit::WidgetPtr child) {
        return toolkit::SizedBox::make(
            {.width = side, .height = side, .child = toolkit::Align::make({.child = std::move(child)})});
    };
    host_.pumpWidget(toolkit::Align::make(
        {.child = centred(100, centred(95, toolkit::SizedBox::make({.width = 50, .height = 50})))}));
    const std::vector<toolkit::RenderBox*> boxes = host_.findRenderObjects([](const toolkit::RenderBox& box) {
        return box.size() == toolkit::Size{100, 100};
    });
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(PersistTransitionRegistry::findVisualSize(*boxes.front()), (toolkit::Size{50, 50}));
}

TEST_F(PersistTransitionTest, OneElementAPageHoldsAnIdAndOnlyTheOuterOneFlies) {
    show(R"(<column>
      <box id="p" persist style="w-20 h-20"></box>
      <box id="p" persist style="w-20 h-20"></box>
      <box id="outer" persist><box id="inner" persist style="w-10 h-10"></box></box>
    </column>)");
    const std::vector<std::string> warnings = warningTexts();
    EXPECT_EQ(std::count(warnings.begin(), warnings.end(),
                         "id: <box id=\"p\" persist>: another element on this page has this id; only the first flies "
                         "between pages. One persist id per page."),
              1);
    EXPECT_EQ(std::count(warnings.begin(), warnings.end(),
                         "id: <box id=\"inner\" persist> sits inside another persist element: only the outer one "
                         "flies between pages."),
              1);
    EXPECT_EQ(toolkit::find::byType<toolkit::Hero>(host_).size(), 2u); // the first "p" and "outer"
}

TEST_F(PersistTransitionTest, APersistElementFliesToItsPartnerOnThePushedPageAndBack) {
    auto heroes = std::make_shared<toolkit::HeroController>();
    host_.pumpWidget(toolkit::Navigator::make({
        .key = NavigationManager::navigatorKey(),
        .observers = {heroes},
        .home = AppsProcessor::htmlProcessor(std::string("<column>") + kSmallRed + "</column>"),
    }));
    settleRyxScreen(host_);
    const toolkit::Rect home = *redBounds();

    NavigationManager::navigateToWidget(
        AppsProcessor::htmlProcessor(
            R"(<column><box style="h-200"></box><box id="p" persist style="w-60 h-60 bg-red-500"></box></column>)"),
        std::string("Next"), std::string("fade"), std::string("300"));
    host_.pump(16ms);
    host_.pump(134ms);
    const std::optional<toolkit::Rect> flying = heroes->flightRect("p");
    ASSERT_TRUE(flying);
    EXPECT_GT(flying->width(), 20);
    EXPECT_LT(flying->width(), 60);
    EXPECT_GT(flying->top, home.top);
    host_.pump(300ms);
    EXPECT_FALSE(heroes->flightRect("p"));
    const toolkit::Rect landed = *redBounds();
    EXPECT_EQ(landed.width(), 60);

    NavigationManager::goBack();
    host_.pump(16ms);
    host_.pump(134ms);
    ASSERT_TRUE(heroes->flightRect("p"));
    host_.pump(300ms);
    EXPECT_FALSE(heroes->flightRect("p"));
    EXPECT_EQ(*redBounds(), home);
}

} // namespace
} // namespace talvoapps
