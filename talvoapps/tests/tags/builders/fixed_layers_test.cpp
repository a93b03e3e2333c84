// Fixed layers: the placement read from styles and attributes, the registry's slots and its
// announcements after the frame, and fixed elements of a screen on a headless phone: where they
// sit, which taps they take and which reach the page beside them.

#include "talvoapps/src/tags/builders/fixed_layers.h"

#include "talvoapps/src/assembly/apps_build_fixed.h"
#include "talvoapps/tests/assembly/markup_screen_test_support.h"

#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/gesture_detector.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"
#include "toolkit/widgets/theme.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace talvoapps {
namespace {

using namespace toolkit;

struct ExtractRow {
    const char* style;
    FixedSpec spec;
    const char* rest;
    double alignX;
    double alignY;
};

TEST(FixedSpecTest, ExtractReadsTheOffsetsAndKeepsTheOtherTokens) {
    const ExtractRow rows[] = {
        {"fixed bottom-20 right-20 p-12", {.bottom = 20, .right = 20}, "p-12", 1, 1},
        {"fixed", {}, "", 0, 0},
        {"fixed top-0", {.top = 0}, "", 0, -1},
        {"fixed bottom--40", {.bottom = -40}, "", 0, 1},
        // A later token of the same side wins; a side token that is no number stays a token.
        {"  fixed   top-4 top-8\tleft-x right-1e999 ", {.top = 8}, "left-x right-1e999", 0, -1},
        {"fixed left-3.5 right-2 top-1 bottom-1", {.top = 1, .bottom = 1, .left = 3.5, .right = 2}, "", 0, 0},
        {"fixed top-99999999", {.top = 100000}, "", 0, -1},
    };
    for (const ExtractRow& row : rows) {
        FixedSpec::Extracted got = FixedSpec::extract(row.style);
        ASSERT_TRUE(got.spec) << row.style;
        EXPECT_EQ(*got.spec, row.spec) << row.style << " gave " << got.spec->toString();
        EXPECT_EQ(got.style, row.rest) << row.style;
        EXPECT_EQ(got.spec->alignment(), Alignment(row.alignX, row.alignY)) << row.style;
    }
    // Digits beyond a double's range are no number: the token stays in the style.
    const std::string huge = "bottom-" + std::string(400, '9');
    EXPECT_EQ(FixedSpec::extract("fixed " + huge).style, huge);
    EXPECT_FALSE(FixedSpec::extract("fixed " + huge).spec->bottom);
    EXPECT_FALSE(FixedSpec::extract("p-4 top-10").spec);
    EXPECT_EQ(FixedSpec::extract("p-4 top-10").style, "p-4 top-10");
}

TEST(FixedSpecTest, MapsAttributesBleedsAndTextForm) {
    FixedSpec spec{.bottom = 20, .right = 20};
    EXPECT_EQ(spec.toString(), "FixedSpec(top: null, bottom: 20.0, left: null, right: 20.0)");
    EXPECT_EQ(FixedSpec::fromMap(spec.toMap()), spec);
    EXPECT_FALSE(FixedSpec::fromMap(base::Value("fixed")));

    // Numbers that are not finite count as missing; only a true flag is true.
    base::Value odd = base::Value::map({{"top", std::numeric_limits<double>::quiet_NaN()},
                                        {"left", std::numeric_limits<double>::infinity()},
                                        {"right", 4},
                                        {"bleedTop", "true"},
                                        {"bleedBottom", true}});
    EXPECT_EQ(FixedSpec::fromMap(odd), (FixedSpec{.right = 4, .bleedBottom = true}));

    TagAttributes attributes;
    attributes.set("top", "oops");
    attributes.set("left", "12");
    attributes.set("bottom", "nan");
    attributes.set("right", "1e999");
    EXPECT_EQ(FixedSpec::withAttributes(FixedSpec{.top = 3}, attributes), (FixedSpec{.top = 3, .left = 12}));
    EXPECT_EQ(FixedSpec::withBleed({}, "p-2 bleed-top"), (FixedSpec{.bleedTop = true}));
    EXPECT_EQ(FixedSpec::withBleed({}, "bleed-topper"), FixedSpec{});
    EXPECT_EQ(FixedSpec::withBleed({.bleedBottom = true}, std::nullopt), (FixedSpec{.bleedBottom = true}));
}

TEST(FixedLayerRegistryTest, OneIdSharesASlotAndTheFirstRemovedTakesIt) {
    auto registry = std::make_shared<FixedLayerRegistry>();
    int notified = 0;
    registry->addListener([&] { ++notified; });
    registry->registerLayer("fixed:a", SizedBox::square(1), {.top = 1});
    registry->registerLayer("fixed#1", SizedBox::square(2), {});
    registry->registerLayer("fixed:a", SizedBox::square(3), {.top = 2});
    ASSERT_EQ(registry->keyedEntries().size(), 2u);
    EXPECT_EQ(registry->keyedEntries()[0].first, "fixed:a"); // kept its place
    EXPECT_EQ(registry->keyedEntries()[0].second.spec, (FixedSpec{.top = 2}));
    EXPECT_EQ(notified, 3);

    FixedBleeds bleeds = registry->bleedOf("fixed:a");
    bleeds.top->setValue(1);
    registry->unregisterLayer("fixed:a");
    registry->unregisterLayer("fixed:a"); // the second element of that id finds no slot left
    EXPECT_EQ(notified, 4);
    EXPECT_EQ(registry->keyedEntries().size(), 1u);
    EXPECT_EQ(registry->bleedOf("fixed:a").top->value(), 0); // its counters went with it
    registry->dispose();
    registry->registerLayer("late", SizedBox::shrink(), {});
    EXPECT_EQ(notified, 4);
}

class FixedLayersScreen : public MarkupScreenTest {
protected:
    /// The document as the program shows an app: its first screen on a page stack in the theme.
    void showApp(std::string_view markup) {
        WidgetPtr page = base::runTask(AppsProcessor::processContent(std::string(markup)));
        host_.pumpWidget(SizedBox::shrink());
        host_.pumpWidget(Theme::make(
            {.data = AppsProcessor::ryxTheme(Brightness::light), .child = Navigator::make({.home = page})}));
        settleRyxScreen(host_);
    }
    Rect rectOf(const std::string& text) {
        for (const FoundWidget& found : find::text(host_, text))
            if (found.box && found.box->hasSize()) return found.rect;
        return {};
    }
};

// A bottom-right button, a centred overlay and a top layer of a screen with a bottom bar: each
// sits inside the body, taps on a layer reach it and taps beside it reach the page.
TEST_F(FixedLayersScreen, LayersSitInTheBodyAndTakeOnlyTheirOwnTaps) {
    showApp(R"(<app><screen var-fab="0" var-page="0">
      <main>
        <text @text="Fab $fab">-</text>
        <box @click="$page++" style="h-800 w-full bg-gray-100"><text @text="Page $page">-</text></box>
        <box @click="$fab++" style="fixed bottom-20 right-20 w-56 h-56 bg-indigo-500"><text>Fab</text></box>
        <box style="fixed"><text>Centred</text></box>
        <box style="fixed top-0"><text>Top</text></box>
      </main>
      <bottom-navigation-bar><bottom-nav-item icon="home" label="Home"/></bottom-navigation-bar>
    </screen></app>)");
    const Rect fab = rectOf("Fab");
    ASSERT_FALSE(fab.isEmpty()) << host_.dumpRenderTree();
    const Rect home = rectOf("Home");
    ASSERT_FALSE(home.isEmpty());
    // Bottom-right: 20 in from the right edge and 20 above the 60-tall bar.
    EXPECT_DOUBLE_EQ(fab.right, 393 - 20);
    EXPECT_DOUBLE_EQ(fab.bottom, 852 - 60 - 20);
    EXPECT_LT(fab.bottom, home.top);

    const Rect centred = rectOf("Centred");
    EXPECT_NEAR(centred.center().dx, 393 / 2.0, 1);
    const Rect top = rectOf("Top");
    EXPECT_NEAR(top.center().dx, 393 / 2.0, 1);
    EXPECT_LT(top.top, 60);

    tap("Fab");
    EXPECT_TRUE(shows("Fab 1")) << host_.dumpRenderTree();
    EXPECT_TRUE(shows("Page 0"));
    // Beside the button, left of it: the page's box takes the tap.
    host_.tapAt(Offset{fab.left - 40, fab.center().dy});
    settleRyxScreen(host_);
    EXPECT_TRUE(shows("Page 1"));
    EXPECT_TRUE(shows("Fab 1"));
}

// "bleed-top" puts a layer at its own offset under the top strip; without it the layer sits the
// top inset lower.
TEST_F(FixedLayersScreen, ABleedingLayerIgnoresTheTopInset) {
    auto placedTop = [](bool bleed) {
        auto registry = std::make_shared<FixedLayerRegistry>();
        registry->registerLayer("k", Text::make({.text = "L"}), {.top = 5, .bleedTop = bleed});
        HeadlessHost host({300, 600});
        host.pumpWidget(Stack::make({.children = {Positioned::fill(FixedLayers::make(
                                         {.registry = registry, .topInset = 40, .bottomInset = 30}))}}));
        auto found = find::text(host, "L");
        return found.empty() ? -1.0 : found.front().rect.top;
    };
    EXPECT_DOUBLE_EQ(placedTop(true), 5);
    EXPECT_DOUBLE_EQ(placedTop(false), 45);
}

// Without a host the element stays in the flow; an empty registry takes no taps.
TEST_F(FixedLayersScreen, WithoutAHostTheElementIsDrawnInPlace) {
    show(R"(<column><text>Before</text><box style="fixed bottom-0"><text>Kept</text></box></column>)");
    const Rect before = rectOf("Before");
    const Rect kept = rectOf("Kept");
    ASSERT_FALSE(kept.isEmpty());
    EXPECT_GE(kept.top, before.bottom - 0.5);
    EXPECT_LT(kept.top, 100);

    auto registry = std::make_shared<FixedLayerRegistry>();
    int taps = 0;
    HeadlessHost host({200, 200});
    host.pumpWidget(Stack::make(
        {.children = {
             GestureDetector::make(
                 {.onTap = [&] { ++taps; }, .behavior = HitTestBehavior::opaque, .child = SizedBox::expand()}),
             Positioned::fill(FixedLayers::make({.registry = registry})),
         }}));
    host.tapAt(Offset{100, 100});
    EXPECT_EQ(taps, 1);
}

// Registrations made while a frame is built are announced once, after the frame.
TEST_F(FixedLayersScreen, RegistrationsDuringAFrameAreAnnouncedAfterIt) {
    auto registry = std::make_shared<FixedLayerRegistry>();
    std::vector<int> frames;
    registry->addListener([&] { frames.push_back(host_.frameCount()); });
    host_.pumpWidget(FixedHost::make(
        registry, Column::make({.children = {
                                    FixedPortal::make({.child = Text::make({.text = "A"}), .placement = {.top = 1}}),
                                    FixedPortal::make({.child = Text::make({.text = "B"}), .placement = {.top = 2}}),
                                }})));
    EXPECT_EQ(frames.size(), 1u);
    EXPECT_EQ(registry->keyedEntries().size(), 2u);
}

} // namespace
} // namespace talvoapps
