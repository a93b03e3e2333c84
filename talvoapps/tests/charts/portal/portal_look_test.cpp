// The portal's look from its style and rim attributes, its spring, and the frames of its opening
// and closing: the window growing to the screen while the look fades, the page's scale.

#include "talvoapps/src/charts/portal/portal_look.h"
#include "talvoapps/src/styles/color_filter_tokens.h"

#include "toolkit/animation/animation_controller.h"
#include "toolkit/animation/curves.h"
#include "toolkit/host/headless_host.h"
#include "toolkit/widgets/effects.h"
#include "toolkit/widgets/sized_box.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace talvoapps {
namespace {

using toolkit::Rect;

TEST(PortalLookTest, TheStyleGivesRoundingBlurAndVeil) {
    struct Case {
        std::string style;
        double radius, blur, dim;
    };
    for (const Case& c : std::vector<Case>{{"h-220 rounded-3xl blur-10 dim-20", 35, 10, 0.2},
                                           {"rounded-full", 400, 0, 0},
                                           {"dim-150", 0, 0, 1},
                                           {"blur-x dim-", 0, 0, 0},
                                           {"md:blur-4", 0, 0, 0},
                                           {"blur-3 blur-7 rounded rounded-xl", 25, 7, 0}}) {
        const PortalLook look = PortalLook::fromStyle(c.style);
        EXPECT_DOUBLE_EQ(look.radius, c.radius) << c.style;
        EXPECT_DOUBLE_EQ(look.blur, c.blur) << c.style;
        EXPECT_DOUBLE_EQ(look.dim, c.dim) << c.style;
        EXPECT_EQ(look.rim, 0) << c.style;
        EXPECT_FALSE(look.filters) << c.style;
    }
    EXPECT_TRUE(PortalLook::fromStyle("grayscale brightness-80").filters);
}

TEST(PortalLookTest, TheRimAttributesAreClampedAndDefaulted) {
    const PortalLook none = PortalLook::withRim({}, {});
    EXPECT_EQ(none.rim, 10);
    EXPECT_DOUBLE_EQ(none.rimZoom, 1.35);
    EXPECT_EQ(none.rimColor, PortalLook::kRimColor);
    EXPECT_EQ(none.rimInnerColor, PortalLook::kRimInnerColor);
    EXPECT_FALSE(none.rimBlur);
    EXPECT_FALSE(none.rimDim);

    const PortalLook set = PortalLook::withRim(PortalLook::fromStyle("blur-4"), {{"rim", "200"},
                                                                                 {"rim-zoom", "0.5"},
                                                                                 {"rim-dim", "30"},
                                                                                 {"rim-blur", "500"},
                                                                                 {"rim-color", "no-such-colour"},
                                                                                 {"rim-inner-color", "red"}});
    EXPECT_EQ(set.rim, 80);
    EXPECT_EQ(set.rimZoom, 1);
    EXPECT_DOUBLE_EQ(*set.rimDim, 0.3);
    EXPECT_EQ(*set.rimBlur, 100);
    EXPECT_EQ(set.rimColor, PortalLook::kRimColor);
    EXPECT_NE(set.rimInnerColor, PortalLook::kRimInnerColor);
    EXPECT_EQ(set.blur, 4) << "the style's fields are kept";
    EXPECT_FALSE(PortalLook::withRim({}, {{"rim-dim", "NaN"}, {"rim", "Infinity"}}).rimDim);
    EXPECT_EQ(PortalLook::withRim({}, {{"rim", "1e999"}}).rim, 10);
}

TEST(PortalSpringTest, ItOvershootsAndSettles) {
    EXPECT_NEAR(PortalSpring(1.7).transformInternal(0), 0, 1e-12);
    EXPECT_DOUBLE_EQ(PortalSpring(1.7).transformInternal(1), 1);
    EXPECT_NEAR(PortalSpring(1.7).transformInternal(0.58), 1.10, 0.01);
    for (double t : {0.2, 0.5, 0.8}) EXPECT_DOUBLE_EQ(PortalSpring(0).transformInternal(t), 1 + std::pow(t - 1, 3));
    EXPECT_NEAR(PortalSpring(1.7).curve().transform(0.58), 1.10, 0.01);
}

/// The raw value at which the opening curve reaches `v`.
double openingRawAt(double v) {
    const toolkit::Cubic curve{0.16, 1.0, 0.3, 1.0};
    double lo = 0, hi = 1;
    for (int i = 0; i < 60; ++i) (curve.transform((lo + hi) / 2) < v ? lo : hi) = (lo + hi) / 2;
    return (lo + hi) / 2;
}

PortalTransitionArgs closedBox(PortalLook look) {
    return {.naturalRect = Rect::fromLTWH(40, 300, 200, 120),
            .startRect = Rect::fromLTWH(40, 300, 200, 120),
            .look = std::move(look),
            .openMs = 1000};
}

TEST(PortalTransitionTest, TheWindowGrowsToTheScreenAsTheLookFades) {
    PortalLook look =
        PortalLook::withRim(PortalLook::fromStyle("rounded-3xl blur-10 dim-20 grayscale brightness-80"), {});
    const PortalTransitionArgs args = closedBox(look);
    const toolkit::Size screen{400, 800};

    const PortalFrame closed = PortalTransition::frame(args, 0, false, screen);
    EXPECT_EQ(*closed.look.rect, args.naturalRect);
    EXPECT_EQ(closed.look.radius, 35);
    EXPECT_EQ(closed.look.rim, 10);
    EXPECT_EQ(closed.look.rimColor, PortalLook::kRimColor);

    const PortalFrame half = PortalTransition::frame(args, openingRawAt(0.5), false, screen);
    EXPECT_NEAR(half.look.rect->left, 20, 1e-6);
    EXPECT_NEAR(half.look.rect->bottom, 610, 1e-6);
    EXPECT_NEAR(half.look.blur, 5, 1e-6);
    EXPECT_NEAR(*half.look.rimBlur, 5, 1e-6) << "the window's blur, without a rim blur of its own";
    EXPECT_NEAR(*half.look.rimDim, 0.1, 1e-6);
    for (int i = 0; i < 20; ++i) {
        const double identity = toolkit::ColorMatrix{}.m[i];
        EXPECT_NEAR(half.look.filters->at(i), (look.filters->at(i) + identity) / 2, 1e-6) << i;
    }

    const PortalFrame open = PortalTransition::frame(args, 1, false, screen);
    EXPECT_EQ(*open.look.rect, Rect::fromLTWH(0, 0, 400, 800));
    EXPECT_EQ(open.look.radius, 0);
    EXPECT_EQ(open.look.blur, 0);
    EXPECT_EQ(open.look.rim, 0);
    EXPECT_EQ(open.look.rimColor.alpha(), 0);
    EXPECT_EQ(open.look.filters, toolkit::ColorMatrix{}.m);
}

TEST(PortalTransitionTest, ThePageScaleFollowsTheDipTheCoverScaleAndTheZoom) {
    PortalTransitionArgs plain = closedBox({});
    for (double r = 0; r <= 1; r += 0.125)
        for (bool closing : {false, true})
            EXPECT_EQ(PortalTransition::frame(plain, r, closing, {400, 800}).pageScale, 1) << r;

    PortalTransitionArgs zoom = closedBox({});
    zoom.zoomAmount = 1.15;
    EXPECT_NEAR(PortalTransition::frame(zoom, openingRawAt(0.5), false, {400, 800}).pageScale, 1.15, 1e-6);
    EXPECT_DOUBLE_EQ(PortalTransition::frame(zoom, 0, false, {400, 800}).pageScale, 1);
    EXPECT_NEAR(PortalTransition::frame(zoom, 1, false, {400, 800}).pageScale, 1, 1e-9);

    // A press dip of 0.9 springs out over the first 600 of 1000 ms, and back in while closing.
    PortalTransitionArgs dip = closedBox({});
    dip.pressedRatio = 0.9;
    dip.startRect = Rect::fromLTWH(50, 306, 180, 108);
    EXPECT_DOUBLE_EQ(PortalTransition::frame(dip, 0, true, {400, 800}).pageScale, 0.9);
    EXPECT_EQ(PortalTransition::frame(dip, 0, true, {400, 800}).scaleCentre, dip.startRect.center());
    EXPECT_NEAR(PortalTransition::frame(dip, 0.6, true, {400, 800}).pageScale, 1, 1e-9);

    PortalTransitionArgs covered = closedBox({});
    covered.coverScale = 0.5;
    EXPECT_DOUBLE_EQ(PortalTransition::frame(covered, 0, false, {400, 800}).pageScale, 0.5);
}

TEST(PortalTransitionTest, EachFrameUpdatesOneGlassWindowOverTheSamePage) {
    toolkit::HeadlessHost host{{400, 800}};
    auto controller = std::make_shared<toolkit::AnimationController>(std::chrono::milliseconds(1000));
    PortalTransitionArgs args = closedBox(PortalLook::fromStyle("rounded-xl"));
    args.animation = controller;
    args.child = toolkit::ColoredBox::make({.color = toolkit::Color(0xff3366aa)});
    host.pumpWidget(PortalTransition::make(args));
    auto window = [&] {
        return host.findRenderObjects(
            [](const toolkit::RenderBox& b) { return dynamic_cast<const RenderGlassWindow*>(&b) != nullptr; });
    };
    ASSERT_EQ(window().size(), 1U);
    toolkit::RenderBox* first = window().front();
    EXPECT_EQ(host.renderToImage().colorAt(10, 10), toolkit::Color(0)) << "outside the closed box";
    controller->forward();
    host.pump(std::chrono::milliseconds(1100));
    ASSERT_EQ(window().size(), 1U);
    EXPECT_EQ(window().front(), first);
    EXPECT_EQ(host.renderToImage().colorAt(10, 10), toolkit::Color(0xff3366aa)) << "open over the whole screen";
}

} // namespace
} // namespace talvoapps
