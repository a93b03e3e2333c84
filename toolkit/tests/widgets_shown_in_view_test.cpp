/*
 * Checks how a box learns whether it can be seen, and how much of a rectangle can be seen, inside
 * a 200 by 300 view. The first two tests run tables of cases in which a function wraps the box in
 * gaps, transforms, clips or an offstage branch; one reads the reports ShownInView makes, the
 * other asks shownPartOf directly. The last test scrolls the box out and back in and checks that
 * the widgets depending on the report are rebuilt within the same frame.
 */
#include "toolkit/foundation/matrix4.h"
#include "toolkit/host/headless_host.h"
#include "toolkit/scrolling/scrolling.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/builders.h"
#include "toolkit/widgets/clip.h"
#include "toolkit/widgets/effects.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/visibility.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace toolkit {
namespace {

/// A 100×50 box that reports whether it is in view, under `around`, at the top left of a
/// 200×300 view.
struct Watched {
    HeadlessHost host{{200, 300}};
    // The reports in the order they came; empty means the box was never told anything.
    std::vector<bool> changes;

    // The callback captures this object, so a Watched must stay where it is while its host holds
    // the tree. Align loosens the constraints, which lets the box keep its 100 by 50 instead of
    // being stretched to the view.
    void show(const std::function<WidgetPtr(WidgetPtr)>& around) {
        WidgetPtr box = ShownInView::make({
            .onChanged = [this](bool shown) { changes.push_back(shown); },
            .child = SizedBox::make({.width = 100, .height = 50}),
        });
        host.pumpWidget(Align::make({.alignment = Alignment::topLeft(), .child = around(box)}));
    }
    /// Whether the box counts as shown: it starts so, and follows the changes.
    bool shown() const { return changes.empty() || changes.back(); }
};

TEST(ShownInView, FollowsTheViewClipsOffstageAndTransforms) {
    struct Case {
        std::string name;
        std::function<WidgetPtr(WidgetPtr)> around;
        bool shown;
    };
    // Puts the top of the box at y = gap. With 275 it spans 275 to 325 and 25 pixels show; with
    // 300 it shares only an edge with the view, which does not count as shown. The gap is captured
    // by value because the returned function outlives the call.
    auto below = [](double gap) {
        return [gap](WidgetPtr box) { return Column::make({.children = {SizedBox::make({.height = gap}), box}}); };
    };
    const std::vector<Case> cases = {
        {"in the view", [](WidgetPtr box) { return box; }, true},
        {"past the bottom of an overflowing column", below(320), false},
        {"half over the bottom", below(275), true},
        {"just touching the bottom", below(300), false},
        {"on an offstage branch", [](WidgetPtr box) { return Offstage::make({.child = box}); }, false},
        {"moved out by a transform",
         [](WidgetPtr box) {
             // Layout still places the box at the top left; only the transform carries it to x =
             // 250, past the view's width of 200.
             return Transform::make({.transform = Matrix4::translationValues(250, 0, 0), .child = box});
         },
         false},
        {"outside a clip around it",
         [](WidgetPtr box) {
             // The box is painted from y = 30, which is inside the view but below the clip's 20
             // pixels. Only a check that takes the clip into account reports it hidden.
             return ClipRect::make(
                 {.child = SizedBox::make({
                      .width = 100,
                      .height = 20,
                      .child = Transform::make({.transform = Matrix4::translationValues(0, 30, 0), .child = box}),
                  })});
         },
         false},
    };
    for (const Case& c : cases) {
        // Each case starts with an empty list of changes and a tree of its own.
        Watched watched;
        watched.show(c.around);
        EXPECT_EQ(watched.shown(), c.shown) << c.name;
        // A box that is in view from the start may hear nothing, since shown is the assumed state;
        // a hidden one hears of it a single time.
        EXPECT_LE(watched.changes.size(), 1u) << c.name << ": told once";
    }
}

// The part of a tall rect hanging below a 100×50 box that lies in the 200×300 view, in the box's
// coordinates, through shifts, scales, clips and offstage branches.
TEST(ShownInView, ThePartShownOfARectReachingPastTheBox) {
    struct Case {
        std::string name;
        std::function<WidgetPtr(WidgetPtr)> around;
        Rect shown; ///< of the rect (0, 0)–(100, 1000) in the box's coordinates
    };
    auto below = [](double gap) {
        return [gap](WidgetPtr box) { return Column::make({.children = {SizedBox::make({.height = gap}), box}}); };
    };
    // Results are in the box's own coordinates. A gap of 120 leaves 300 - 120 = 180 of the rect,
    // and a scale of two leaves 300 / 2 = 150, because each unit of the box covers two of the
    // view. Under a rotation the rect comes back whole, all 1000 of it, instead of being cut to
    // the view.
    const std::vector<Case> cases = {
        {"at the top", [](WidgetPtr box) { return box; }, Rect::fromLTRB(0, 0, 100, 300)},
        {"lower down", below(120), Rect::fromLTRB(0, 0, 100, 180)},
        {"past the bottom", below(320), Rect::zero()},
        {"scaled by two",
         [](WidgetPtr box) { return Transform::make({.transform = Matrix4::diagonal3Values(2, 2), .child = box}); },
         Rect::fromLTRB(0, 0, 100, 150)},
        {"under a clip of 20",
         [](WidgetPtr box) {
             // The view alone would let 300 through; the clip, sized by its 20 high child, is the
             // tighter limit.
             return ClipRect::make({.child = SizedBox::make({.width = 100, .height = 20, .child = box})});
         },
         Rect::fromLTRB(0, 0, 100, 20)},
        {"offstage", [](WidgetPtr box) { return Offstage::make({.child = box}); }, Rect::zero()},
        {"turned: all of it",
         [](WidgetPtr box) { return Transform::make({.transform = Matrix4::rotationZ(0.1), .child = box}); },
         Rect::fromLTRB(0, 0, 100, 1000)},
    };
    for (const Case& c : cases) {
        // Adds the case's name to any failure reported in this pass of the loop.
        SCOPED_TRACE(c.name);
        HeadlessHost host{{200, 300}};
        const KeyPtr key = makeKey("box");
        host.pumpWidget(Align::make({.alignment = Alignment::topLeft(),
                                     .child = c.around(SizedBox::make({.key = key, .width = 100, .height = 50}))}));
        // The lookup must succeed for the offstage case too: the box is still in the tree there,
        // it just has no part shown.
        auto found = find::byKey(host, key);
        ASSERT_EQ(found.size(), 1u);
        RenderObject* node = found.front().element->findRenderObject();
        ASSERT_NE(node, nullptr);
        // The rect is 1000 high while the box is 50, so the answer must not be limited to the
        // box's own bounds.
        const Rect shown = shownPartOf(*node, Rect::fromLTRB(0, 0, 100, 1000));
        // An empty answer is checked only for being empty; where such a rectangle lies is left
        // open.
        if (c.shown.isEmpty()) {
            EXPECT_TRUE(shown.isEmpty());
            continue;
        }
        // Compared with a tolerance of a few rounding steps, since the edges may have passed
        // through matrix arithmetic.
        EXPECT_DOUBLE_EQ(shown.left, c.shown.left);
        EXPECT_DOUBLE_EQ(shown.top, c.shown.top);
        EXPECT_DOUBLE_EQ(shown.right, c.shown.right);
        EXPECT_DOUBLE_EQ(shown.bottom, c.shown.bottom);
    }
}

// A scroll moves no layout: the check after each frame's layout still sees it, and what the
// news changes is built, laid out and painted in the frame that scrolled.
TEST(ShownInView, WhatComesIntoViewIsBuiltInTheFrameThatShowsIt) {
    HeadlessHost host{{200, 300}};
    auto controller = ScrollController::make();
    // Starts as true to agree with the state ShownInView assumes. The first frame then brings no
    // change, and the builder has run just once after it.
    base::ValueNotifier<bool> inView{true};
    int builds = 0;
    WidgetPtr watched = ShownInView::make({
        .onChanged = [&](bool shown) { inView.setValue(shown); },
        .child = ValueListenableBuilder<bool>::make({
            .valueListenable = &inView,
            .builder =
                [&](BuildContext&, const bool& shown, const WidgetPtr&) {
                    // Counts the builder's runs: the first build, one on leaving the view and one
                    // on coming back make the 3 expected below.
                    ++builds;
                    return SizedBox::make(
                        {.key = makeKey(shown ? "in view" : "out of view"), .width = 100, .height = 50});
                },
        }),
    });
    // The box lies at 100 to 150 in a content 1150 high. An offset of 400 shows 400 to 700, well
    // past it, while offsets of 60 and 50 bring it back inside the view.
    host.pumpWidget(SingleChildScrollView::make({
        .controller = controller,
        .child =
            Column::make({.children = {SizedBox::make({.height = 100}), watched, SizedBox::make({.height = 1000})}}),
    }));
    EXPECT_EQ(builds, 1);
    controller->jumpTo(400);
    host.pump();
    EXPECT_EQ(find::byKey(host, makeKey("out of view")).size(), 1u);
    controller->jumpTo(60); // the top 10 pixels of it show
    host.pump();
    ASSERT_EQ(find::byKey(host, makeKey("in view")).size(), 1u);
    // News handled too late would leave either a frame scheduled or nodes still dirty, even if the
    // right widget was already in the tree.
    EXPECT_FALSE(host.binding().hasScheduledFrame()) << "built in that frame, not the next";
    EXPECT_FALSE(host.pipelineOwner().hasDirtyNodes()) << "and painted in it";
    EXPECT_EQ(builds, 3);
    // A frame that changes nothing in view tells nothing.
    controller->jumpTo(50);
    // The box is in view both before and after this scroll, so the notifier's value does not
    // change and the builder does not run.
    host.pump();
    EXPECT_EQ(builds, 3);
}

} // namespace
} // namespace toolkit
