// The frame pipeline: relayout boundaries, repaint boundaries and their cached surfaces, hit
// testing through transforms, and the owner's dirty lists.

#include "rendering_test_boxes.h"
#include "toolkit/foundation/alignment.h"
#include "toolkit/foundation/matrix4.h"
#include "toolkit/painting/box_decoration.h"
#include "toolkit/painting/canvas.h"
#include "toolkit/painting/decoration_image.h"
#include "toolkit/painting/image.h"
#include "toolkit/rendering/hit_test.h"
#include "toolkit/rendering/pipeline_owner.h"
#include "toolkit/rendering/proxy_box.h"
#include "toolkit/rendering/proxy_effects.h"
#include "toolkit/rendering/render_flex.h"
#include "toolkit/rendering/render_paragraph.h"
#include "toolkit/rendering/render_view.h"
#include "toolkit/rendering/shifted_box.h"
#include "toolkit/widgets/effects.h"

#include <gtest/gtest.h>

#include <functional>

namespace toolkit {
namespace {

using testing::box;
using testing::TestBox;

// Fills its whole size with one opaque colour and adds one to a counter the test owns, so the
// counter must outlive the painter. A call to paint() counts whatever asked for it: a frame, a
// boundary filling its own image, or a snapshot.
class PipelineCountingPainter final : public CustomPainter {
public:
    explicit PipelineCountingPainter(int* paints) : paints_(paints) {}
    void paint(Canvas& canvas, Size size) const override {
        ++*paints_;
        Paint paint;
        paint.color = Color(0xFF336699);
        canvas.drawRect(Rect::fromLTWH(0, 0, size.width, size.height), paint);
    }
    // Answering false keeps the painter from asking for a repaint itself, so the counts in these
    // tests move with the marks and layout changes the tests make.
    bool shouldRepaint(const CustomPainter&) const override { return false; }

private:
    int* paints_;
};

// Ties a render tree to a pipeline owner the way a window would, with pump() standing for one
// frame. The owner is declared before the view, so it is destroyed after it and the view's nodes
// do not outlive the owner they point to.
struct Frame {
    PipelineOwner owner;
    std::unique_ptr<RenderView> view;
    int visualUpdates = 0;

    explicit Frame(std::unique_ptr<RenderBox> child, Size size = Size{200, 100}, double ratio = 1) {
        // Set before the root is attached, so a request made during attachment is counted too. The
        // callback holds this Frame's address, so a Frame has to stay where it was built.
        owner.setOnNeedVisualUpdate([this] { ++visualUpdates; });
        view = std::make_unique<RenderView>(size, ratio, std::move(child));
        owner.setRootNode(view.get());
    }
    // Detaches the tree while the view is still alive; the members are destroyed after this body
    // has run.
    ~Frame() { owner.setRootNode(nullptr); }
    // Layout comes first because painting reads the sizes and offsets it settles. Tests that need
    // the wrong order call the owner's flushPaint() themselves.
    void pump() {
        owner.flushLayout();
        owner.flushPaint();
    }
};

// Every node of a tree under `root`, with the depth and owner a parent hands down checked.
void expectAttachedWithDepths(RenderObject& node, const PipelineOwner* owner) {
    // Checks the descendants but not the starting node, whose own owner the caller has to check.
    // Passing a null owner turns the same walk into a check that a tree was fully detached.
    node.visitChildren([&](RenderObject& child) {
        EXPECT_EQ(child.parent(), &node) << child.debugName();
        // Strictly deeper is enough: the check allows gaps, so a depth need not be exactly one
        // more than the parent's.
        EXPECT_GT(child.depth(), node.depth()) << child.debugName();
        EXPECT_EQ(child.owner(), owner) << child.debugName();
        expectAttachedWithDepths(child, owner);
    });
}

// Takes one tree through the ways a node can gain or lose a parent: built before attachment, added
// node by node, added as a finished subtree, moved, and detached. After each of these the whole
// tree is walked again, since a missed descendant would keep a stale owner or depth.
TEST(TreeAdoption, NodesAddedInAnyOrderAreAttachedAndDeeperThanTheirParents) {
    // Built from the leaves up before the tree meets its owner.
    auto nested = std::make_unique<RenderPadding>(
        EdgeInsets::all(2), std::make_unique<RenderConstrainedBox>(BoxConstraints::tightFor(10), box(5, 5)));
    auto column = std::make_unique<RenderFlex>(Axis::vertical);
    RenderFlex* columnRaw = column.get();
    column->add(std::move(nested));
    Frame frame(std::move(column));
    frame.pump();
    expectAttachedWithDepths(*frame.view, &frame.owner);

    // Added top-down into the attached tree, one node at a time, as elements mount.
    auto* proxy = static_cast<RenderConstrainedBox*>(
        columnRaw->add(std::make_unique<RenderConstrainedBox>(BoxConstraints::tightFor(20))));
    // The padding is already attached when its own child arrives on the next line, so owner and
    // depth are handed down one node at a time here, unlike in the subtrees added below.
    proxy->setChild(std::make_unique<RenderPadding>(EdgeInsets::all(1)));
    static_cast<RenderPadding*>(proxy->child())->setChild(box(3, 3));
    // A subtree with grandchildren, made apart and then added, in front and at the end.
    columnRaw->insert(std::make_unique<RenderPadding>(EdgeInsets::all(1),
                                                      std::make_unique<RenderPadding>(EdgeInsets::all(1), box(2, 2))));
    columnRaw->add(std::make_unique<RenderPadding>(EdgeInsets::all(1), box(4, 4)));
    frame.pump();
    expectAttachedWithDepths(*frame.view, &frame.owner);
    // From the front these are the padding just inserted, the nested padding from the start, the
    // proxy, and the padding added last.
    EXPECT_EQ(columnRaw->childCount(), 4);
    for (int i = 0; i < columnRaw->childCount(); ++i) {
        RenderBox* child = columnRaw->childAt(i);
        // The sibling links must agree with the order by index, with null before child 0 and after
        // child 3.
        EXPECT_EQ(RenderBoxContainer::childBefore(*child), i > 0 ? columnRaw->childAt(i - 1) : nullptr);
        EXPECT_EQ(RenderBoxContainer::childAfter(*child), i + 1 < 4 ? columnRaw->childAt(i + 1) : nullptr);
    }

    // A subtree moved under a deeper parent takes its grandchildren down with it.
    std::unique_ptr<RenderBox> moved = columnRaw->remove(*columnRaw->childAt(0));
    // Removal hands the subtree back to the caller and clears its owner at once, without waiting
    // for a frame.
    EXPECT_EQ(moved->owner(), nullptr);
    // The subtree hung directly under the column and now lies below the proxy and its padding, two
    // levels further down. Depths left as they were would put it no deeper than its new parent,
    // which the walk below would report.
    static_cast<RenderPadding*>(proxy->child())->setChild(std::move(moved));
    frame.pump();
    expectAttachedWithDepths(*frame.view, &frame.owner);

    // The view is still held by the Frame, so the detached tree can be walked. The Frame's
    // destructor makes this call a second time, so detaching an owner that has no root has to
    // work.
    frame.owner.setRootNode(nullptr);
    EXPECT_EQ(frame.view->owner(), nullptr);
    expectAttachedWithDepths(*frame.view, nullptr);
}

// Paints while a layout is still outstanding, then runs a normal frame. A boundary dropped from
// the paint list by that early flush, and not put back by its layout, would stay marked and show
// its old picture.
TEST(RepaintBoundary, OneLeftDirtyByAPaintBeforeItsLayoutIsPaintedAfterIt) {
    // The boundary is laid out as a relayout boundary of its own (tight under the view) or by
    // its parent (loose under an align): either way its layout puts it back on the paint list.
    for (bool byParent : {false, true}) {
        SCOPED_TRACE(byParent ? "laid out by its parent" : "a relayout boundary");
        int paints = 0;
        auto painter = std::make_unique<RenderCustomPaint>(std::make_shared<PipelineCountingPainter>(&paints), nullptr,
                                                           Size{40, 40});
        RenderCustomPaint* painterRaw = painter.get();
        auto boundary = std::make_unique<RenderRepaintBoundary>(std::move(painter));
        RenderRepaintBoundary* boundaryRaw = boundary.get();
        std::unique_ptr<RenderBox> top = std::move(boundary);
        if (byParent)
            top =
                std::make_unique<RenderPositionedBox>(Alignment::topLeft(), std::nullopt, std::nullopt, std::move(top));
        Frame frame(std::move(top));
        frame.pump();
        frame.pump(); // found unchanged: painted into an image of its own
        const int before = paints;

        // The new size asks for a layout and the mark below for a paint, so both are pending when
        // flushPaint() runs alone.
        painterRaw->setPreferredSize(Size{30, 30});
        painterRaw->markNeedsPaint();
        frame.owner.flushPaint(); // before the layout: the boundary waits for it
        // Which of the two carries the layout mark depends on the case, as the mark stops at the
        // nearest relayout boundary; one of them must still have it after the early paint.
        EXPECT_TRUE(boundaryRaw->needsLayout() || painterRaw->needsLayout());
        frame.pump();
        EXPECT_FALSE(boundaryRaw->needsPaint());
        EXPECT_FALSE(frame.owner.hasDirtyNodes());
        EXPECT_GT(paints, before);
        // Under the view the boundary is held to the frame's width of 200; under the align it
        // shrinks to its child's new width of 30.
        EXPECT_DOUBLE_EQ(boundaryRaw->size().width, byParent ? 30 : 200);
    }
}

// Puts a child under tight constraints beside one whose size the column reads, and counts layouts
// to see how far a mark on either one travels.
TEST(RelayoutBoundary, LimitsRelayoutToTheSubtree) {
    auto column = std::make_unique<RenderFlex>(Axis::vertical, MainAxisAlignment::start, MainAxisSize::min,
                                               CrossAxisAlignment::start);
    auto inner = std::make_unique<TestBox>(30, 20);
    TestBox* tightChild = inner.get();
    column->add(std::make_unique<RenderConstrainedBox>(BoxConstraints::tight(Size{50, 50}), std::move(inner)));
    TestBox* looseChild = static_cast<TestBox*>(column->add(box(40, 10)));
    RenderFlex* columnRaw = column.get();
    Frame frame(
        std::make_unique<RenderPositionedBox>(Alignment::topLeft(), std::nullopt, std::nullopt, std::move(column)));
    frame.pump();
    ASSERT_EQ(tightChild->layouts, 1);
    ASSERT_EQ(looseChild->layouts, 1);
    EXPECT_TRUE(tightChild->isRelayoutBoundary());
    EXPECT_FALSE(looseChild->isRelayoutBoundary());

    // A child under tight constraints relayouts alone.
    tightChild->markNeedsLayout();
    // The size of the tight child is fixed at 50 by 50 whatever it does inside, so nothing above
    // it can change and the mark stops there.
    EXPECT_FALSE(columnRaw->needsLayout());
    frame.pump();
    EXPECT_EQ(tightChild->layouts, 2);
    EXPECT_EQ(looseChild->layouts, 1);

    // A child whose size the column uses takes the column along, but not its clean sibling.
    looseChild->markNeedsLayout();
    EXPECT_TRUE(columnRaw->needsLayout());
    frame.pump();
    EXPECT_EQ(looseChild->layouts, 2);
    // The column lays out both children again, but the tight one is clean and gets the same
    // constraints as before, so its own layout is skipped and its count stays at 2.
    EXPECT_EQ(tightChild->layouts, 2);
    EXPECT_GT(frame.visualUpdates, 0);
}

// The child ends up under tight constraints, which would normally stop a layout mark at the child.
// Its parent chose that width by asking the child's intrinsic width, though, so the mark has to
// climb past the boundary.
TEST(RelayoutBoundary, ParentThatReadIntrinsicsRelayoutsToo) {
    auto inner = std::make_unique<TestBox>(30);
    TestBox* child = inner.get();
    auto intrinsic = std::make_unique<RenderIntrinsicWidth>(std::nullopt, std::nullopt, std::move(inner));
    RenderIntrinsicWidth* intrinsicRaw = intrinsic.get();
    Frame frame(std::make_unique<RenderPositionedBox>(
        Alignment::topLeft(), std::nullopt, std::nullopt,
        std::make_unique<RenderConstrainedBox>(BoxConstraints(0, 200, 50, 50), std::move(intrinsic))));
    frame.pump();
    ASSERT_TRUE(child->isRelayoutBoundary()); // tight: width from its intrinsics, height fixed
    EXPECT_DOUBLE_EQ(intrinsicRaw->size().width, 30);

    child->setAdditionalConstraints(BoxConstraints::tightFor(60));
    // Were the mark to stop at the child, the parent would go on handing it the old width of 30
    // and the 60 asked for here would not show.
    EXPECT_TRUE(intrinsicRaw->needsLayout());
    frame.pump();
    EXPECT_DOUBLE_EQ(intrinsicRaw->size().width, 60);
    EXPECT_DOUBLE_EQ(child->size().width, 60);
}

TEST(RelayoutBoundary, RemovedDirtyChildLeavesNoDanglingEntry) {
    auto column = std::make_unique<RenderFlex>(Axis::vertical);
    auto* holder = static_cast<RenderConstrainedBox*>(
        column->add(std::make_unique<RenderConstrainedBox>(BoxConstraints::tight(Size{50, 50}), box(10, 10))));
    RenderFlex* columnRaw = column.get();
    Frame frame(std::move(column));
    frame.pump();
    // The holder passes its tight 50 by 50 down, which makes the child a relayout boundary: the
    // child itself, not an ancestor, goes on the owner's list of dirty nodes.
    holder->child()->markNeedsLayout();
    columnRaw->remove(*holder); // destroyed here while listed as dirty
    // The layout flush works through the dirty list, so an entry left behind for the destroyed
    // child would be followed to freed memory here.
    frame.pump();
    EXPECT_EQ(columnRaw->childCount(), 0);
}

// Follows two sibling boundaries over several frames at ratio 2, using the paint counts to tell a
// boundary painted again from one copied out of its image. The steps build on each other: the
// expected counts hold for this order of frames.
TEST(RepaintBoundary, IsCachedOnceFoundUnchangedAndRepaintsOnlyWhatWasMarked) {
    int paintsA = 0;
    int paintsB = 0;
    auto row = std::make_unique<RenderFlex>();
    auto paintA =
        std::make_unique<RenderCustomPaint>(std::make_shared<PipelineCountingPainter>(&paintsA), nullptr, Size{40, 40});
    RenderCustomPaint* paintARaw = paintA.get();
    auto* boundaryA =
        static_cast<RenderRepaintBoundary*>(row->add(std::make_unique<RenderRepaintBoundary>(std::move(paintA))));
    auto paintB =
        std::make_unique<RenderCustomPaint>(std::make_shared<PipelineCountingPainter>(&paintsB), nullptr, Size{30, 30});
    RenderCustomPaint* paintBRaw = paintB.get();
    auto* boundaryB =
        static_cast<RenderRepaintBoundary*>(row->add(std::make_unique<RenderRepaintBoundary>(std::move(paintB))));
    Frame frame(std::make_unique<RenderPositionedBox>(Alignment::topLeft(), std::nullopt, std::nullopt, std::move(row)),
                Size{200, 100}, 2);

    // The first frame paints both boundaries straight into the frame: only the view has a surface.
    frame.pump();
    ASSERT_NE(frame.view->frameImage(), nullptr);
    EXPECT_EQ(frame.view->frameImage()->width(), 400); // device pixels
    EXPECT_EQ(boundaryA->cachedImage(), nullptr);
    EXPECT_EQ(paintsA, 1);
    EXPECT_EQ(paintsB, 1);
    // This one surface is the view's own; an image for a boundary would add to the count.
    EXPECT_EQ(frame.owner.surfaceAllocations(), 1);

    // Marking inside A climbs to A (and the view that composites it), never to B. A changed and
    // is painted straight again; B, found unchanged, is painted once more into an image of its own.
    paintARaw->markNeedsPaint();
    EXPECT_TRUE(boundaryA->needsPaint());
    EXPECT_FALSE(boundaryB->needsPaint());
    frame.pump();
    EXPECT_EQ(paintsA, 2);
    EXPECT_EQ(paintsB, 2);
    ASSERT_NE(boundaryB->cachedImage(), nullptr);
    // The image is in device pixels, 30 logical pixels at ratio 2 making 60. With it the owner has
    // allocated two surfaces, the view's and this one.
    EXPECT_EQ(boundaryB->cachedImage()->width(), 60);
    EXPECT_EQ(frame.owner.surfaceAllocations(), 2);

    // From then on B comes from its image.
    paintARaw->markNeedsPaint();
    frame.pump();
    EXPECT_EQ(paintsA, 3);
    EXPECT_EQ(paintsB, 2);
    // Device column 100 is logical 50, past A, which ends at 40, and inside B, which runs from 40
    // to 70. B's painter did not run in this frame, so the colour comes from its image.
    EXPECT_EQ(frame.view->frameImage()->pixel(100, 10), 0xFF336699u) << "B composited at its place";

    // A frame with nothing dirty paints nothing.
    const int repaints = frame.owner.boundaryRepaints();
    frame.pump();
    EXPECT_EQ(frame.owner.boundaryRepaints(), repaints);

    // A snapshot paints afresh without touching the cache.
    Image snapshot = boundaryA->toImage(2);
    EXPECT_EQ(snapshot.width(), 80);
    EXPECT_EQ(snapshot.pixel(40, 40), 0xFF336699u);
    EXPECT_EQ(paintsA, 4);

    // A changed boundary drops its image until it is found unchanged again.
    paintBRaw->setPreferredSize(Size{35, 30});
    frame.pump();
    EXPECT_EQ(boundaryB->cachedImage(), nullptr);
    EXPECT_EQ(paintsB, 3);
}

TEST(RepaintBoundary, PaintedStraightOrFromItsImageItLandsOnTheSamePixels) {
    int paints = 0;
    // A fractional offset at ratio 3: both ways snap the boundary to whole device pixels.
    auto padding = std::make_unique<RenderPadding>(
        EdgeInsets{10.2, 20.5, 0, 0}, std::make_unique<RenderRepaintBoundary>(std::make_unique<RenderCustomPaint>(
                                          std::make_shared<PipelineCountingPainter>(&paints), nullptr, Size{5.3, 5})));
    RenderPadding* paddingRaw = padding.get();
    Frame frame(
        std::make_unique<RenderPositionedBox>(Alignment::topLeft(), std::nullopt, std::nullopt, std::move(padding)),
        Size{40, 40}, 3);
    frame.pump();
    ASSERT_NE(frame.view->frameImage(), nullptr);
    // Copied because the next frame repaints the view's surface, and the comparison needs the
    // pixels of the first.
    Image straight = frame.view->frameImage()->clone();
    EXPECT_EQ(straight.pixel(33, 64), 0xFF336699u);
    // The left edge falls at 10.2 × 3 = 30.6 device pixels and snaps to 31. Unsnapped, the fill
    // would cover part of column 30 and leave a faint colour there instead of 0.
    EXPECT_EQ(straight.pixel(30, 64), 0u);

    // Marks the padding and not the boundary, so the frame is painted again while the boundary is
    // found unchanged and gets its image.
    paddingRaw->markNeedsPaint();
    frame.pump();
    EXPECT_EQ(paints, 2) << "painted into its own image on the second frame";
    ImageDifference difference = compareImages(straight, *frame.view->frameImage(), 0);
    EXPECT_EQ(difference.differingPixels, 0);
}

// Uses text because its soft glyph edges show any resampling, which a plain rectangle could hide.
// The first frame is the reference, and the later ones must match it exactly.
TEST(RepaintBoundary, UnderAScaleItPaintsTheSamePixelsOnEveryFrame) {
    // Text in a boundary at a fraction of a pixel, shown at 0.64 of its size (a bar fitted into a
    // narrow column): an image of it kept at full size would be shrunk when copied, blurring it.
    for (const double ratio : {1.0, 2.0}) {
        SCOPED_TRACE(ratio);
        TextStyle style;
        style.fontSize = 15;
        style.fontFamily = "Liberation Sans";
        style.color = Color(0xFF202124);
        auto inner = std::make_unique<RenderPadding>(
            EdgeInsets{5.27, 3.27, 0, 0},
            std::make_unique<RenderRepaintBoundary>(std::make_unique<RenderParagraph>(TextSpan("Run on", style))));
        auto outer = std::make_unique<RenderPadding>(
            EdgeInsets{10.4, 7.3, 0, 0},
            std::make_unique<RenderTransform>(Matrix4::diagonal3Values(0.6367, 0.6367), std::nullopt, std::nullopt,
                                              true, std::move(inner)));
        RenderPadding* outerRaw = outer.get();
        Frame frame(
            std::make_unique<RenderPositionedBox>(Alignment::topLeft(), std::nullopt, std::nullopt, std::move(outer)),
            Size{80, 30}, ratio);
        frame.pump();
        ASSERT_NE(frame.view->frameImage(), nullptr);
        const Image straight = frame.view->frameImage()->clone();
        // The frames after repaint around the unchanged boundary.
        for (int again = 0; again < 2; ++again) {
            // Two rounds are needed: in the first an unchanged boundary could be given an image,
            // and in the second that image could be reused. A fault in either would show as
            // differing pixels.
            outerRaw->markNeedsPaint();
            frame.pump();
            const ImageDifference difference = compareImages(straight, *frame.view->frameImage(), 0);
            EXPECT_EQ(difference.differingPixels, 0) << "largest difference " << difference.maxDelta;
        }
    }
}

TEST(RepaintBoundary, OneOutsideTheClipIsPaintedWhenItComesIntoView) {
    int paints = 0;
    auto boundary = std::make_unique<RenderRepaintBoundary>(
        std::make_unique<RenderCustomPaint>(std::make_shared<PipelineCountingPainter>(&paints), nullptr, Size{10, 10}));
    RenderRepaintBoundary* boundaryRaw = boundary.get();
    auto padding = std::make_unique<RenderPadding>(EdgeInsets{0, 50, 0, 0}, std::move(boundary));
    RenderPadding* paddingRaw = padding.get();
    Frame frame(
        std::make_unique<RenderPositionedBox>(Alignment::topLeft(), std::nullopt, std::nullopt, std::move(padding)),
        Size{40, 40}, 1);
    frame.pump();
    EXPECT_EQ(paints, 0) << "below the frame";
    // A boundary left out of the frame keeps its paint mark, as nothing of it has been painted
    // yet. Clearing the mark would make it look up to date when it later moves into view.
    EXPECT_TRUE(boundaryRaw->needsPaint());

    // A frame that repaints for another reason leaves it alone while it stays out of view.
    paddingRaw->markNeedsPaint();
    frame.pump();
    EXPECT_EQ(paints, 0);

    // Moves the box from 50–60 to 20–30 in a frame 40 high. Its own content does not change, so
    // its first paint has to come from the mark it kept.
    paddingRaw->setPadding(EdgeInsets{0, 20, 0, 0});
    frame.pump();
    EXPECT_EQ(paints, 1);
    EXPECT_EQ(frame.view->frameImage()->pixel(5, 25), 0xFF336699u);
}

// A box of a fixed size that fills itself and counts its paints; it paints nothing past its box.
class CountedFill final : public RenderBox {
public:
    CountedFill(Size size, int* paints) : size_(size), paints_(paints) {}
    // States as a number what paint() below keeps to. If paint() is ever made to draw outside the
    // box, this and paintBounds() have to change with it, or the box could be left out while part
    // of it should show.
    std::optional<double> paintReach() const override { return 0; }
    Rect paintBounds() const override { return Rect::fromLTWH(0, 0, size().width, size().height); }
    void paint(PaintingContext& context, Offset offset) override {
        // Counts calls rather than visible pixels, so a row painted outside the clip would still
        // raise the count even though nothing of it showed.
        ++*paints_;
        context.canvas().drawRect(Rect::fromLTWH(offset.dx, offset.dy, size().width, size().height),
                                  Paint(Color(0xFF336699)));
    }
    std::string debugName() const override { return "CountedFill"; }

protected:
    void performLayout() override { setSize(boxConstraints().constrain(size_)); }

private:
    Size size_;
    int* paints_;
};

// A column far taller than the frame paints only the rows in view; what lies outside but reaches
// in (a shadow, a child moved by a transform) is still painted; a row left out that changes marks
// the frame again.
TEST(PaintCulling, ChildrenWhollyOutsideTheClipAreLeftOut) {
    int paints = 0;
    auto column = std::make_unique<RenderFlex>(Axis::vertical, MainAxisAlignment::start, MainAxisSize::min,
                                               CrossAxisAlignment::start);
    std::vector<RenderBox*> rows;
    for (int i = 0; i < 50; ++i)
        rows.push_back(column->insert(std::make_unique<CountedFill>(Size{20, 10}, &paints), column->lastChild()));
    // Below the rows, at 500: a box whose shadow reaches up to 20–30, and one moved up to 30–40.
    BoxDecoration shadowed{.color = Color(0xFF00FF00),
                           .boxShadow = {BoxShadow{.color = Color(0xFFFF0000), .offset = {0, -480}}}};
    // The fill inside the shadowed box shares the rows' counter. It lies at 500–510, out of view,
    // so it must add nothing although the decoration around it is painted.
    column->insert(std::make_unique<RenderDecoratedBox>(shadowed, DecorationPosition::background,
                                                        std::make_unique<CountedFill>(Size{20, 10}, &paints)),
                   column->lastChild());
    int movedPaints = 0;
    auto moved = std::make_unique<RenderTransform>(Matrix4::translationValues(20, -480, 0));
    moved->setChild(std::make_unique<CountedFill>(Size{10, 10}, &movedPaints));
    column->insert(std::move(moved), column->lastChild());
    Frame frame(
        std::make_unique<RenderPositionedBox>(Alignment::topLeft(), std::nullopt, std::nullopt, std::move(column)),
        Size{40, 40}, 1);
    frame.pump();
    // Rows are 10 high and the frame 40, so rows 0 to 3 are in view. A fifth paint would mean that
    // another row, or the fill inside the shadowed box, was not left out.
    EXPECT_EQ(paints, 4) << "the four rows in view";
    EXPECT_EQ(movedPaints, 1) << "moved into view by its transform";
    const Image& image = *frame.view->frameImage();
    EXPECT_EQ(image.pixel(5, 5), 0xFF336699u);
    // Row 2 fills this spot as well, but the shadowed box is a later child and paints over it, so
    // red shows that its decoration was not culled.
    EXPECT_EQ(image.pixel(5, 25), 0xFFFF0000u) << "the shadow";
    // Column 25 lies right of the rows, which are 20 wide, so nothing but the moved box can colour
    // it.
    EXPECT_EQ(image.pixel(25, 35), 0xFF336699u) << "the moved box";
    EXPECT_EQ(image.pixel(35, 5), 0u);

    paints = 0;
    // Row 30 lies at 300–310 and has not been painted in this frame. Its mark must climb to the
    // view all the same, since a change in an unseen row may be one that brings it into view.
    rows[30]->markNeedsPaint();
    EXPECT_TRUE(frame.view->needsPaint()) << "the change reached the frame";
    frame.pump();
    EXPECT_EQ(paints, 4) << "still out of view";
}

// Paints what the test asks for on each frame.
class ScriptedPainter final : public CustomPainter {
public:
    // Holds a pointer to the function rather than a copy, so a test can swap what is painted
    // without replacing the painter. The function has to outlive it, and the test must mark the
    // box after a swap because shouldRepaint() answers false.
    explicit ScriptedPainter(std::function<void(Canvas&, Size)>* script) : script_(script) {}
    void paint(Canvas& canvas, Size size) const override { (*script_)(canvas, size); }
    bool shouldRepaint(const CustomPainter&) const override { return false; }

private:
    std::function<void(Canvas&, Size)>* script_;
};

TEST(RepaintBoundary, ItsSurfaceShowsNoPixelsFromBefore) {
    // The view's surface (360×300 device pixels) comes from the buffer pool: a buffer of that
    // size released with red pixels in it is what the first frame gets.
    {
        // The size matches the view's surface, 120 × 3 by 100 × 3. The inner scope ends the
        // image's life before the frame asks for a surface, which is what lets the frame get this
        // very buffer.
        Image old = Image::create(360, 300);
        Canvas canvas(old);
        canvas.drawColor(Color(0xFFFF0000));
    }
    const Paint blue{Color(0xFF0000FF)};
    auto full = [&](Canvas& c, Size size) { c.drawRect(Rect::fromLTWH(0, 0, size.width, size.height), blue); };
    auto small = [&](Canvas& c, Size) { c.drawRect(Rect::fromLTWH(10, 10, 5, 5), blue); };
    auto nothing = [](Canvas&, Size) {};
    struct Step {
        const char* name;
        std::function<void(Canvas&, Size)> paint;
    };
    // Each frame repaints the same surface over what the frame before left.
    const Step steps[] = {{"a small rect on a reused buffer", small},
                          {"an opaque cover", full},
                          {"a small rect after the cover", small},
                          {"nothing", nothing},
                          {"the cover again", full}};
    std::function<void(Canvas&, Size)> script = steps[0].paint;
    auto painter =
        std::make_unique<RenderCustomPaint>(std::make_shared<ScriptedPainter>(&script), nullptr, Size{120, 100});
    RenderCustomPaint* painterRaw = painter.get();
    Frame frame(std::move(painter), Size{120, 100}, 3);
    for (const Step& step : steps) {
        script = step.paint;
        painterRaw->markNeedsPaint();
        frame.pump();
        ASSERT_NE(frame.view->frameImage(), nullptr);
        // The reference is drawn by the same step at the same scale on an image of its own, so any
        // pixel left over from the step before counts as a difference.
        Image expected = Image::create(360, 300);
        {
            Canvas canvas(expected);
            canvas.scale(3, 3);
            step.paint(canvas, Size{120, 100});
        }
        EXPECT_EQ(compareImages(expected, *frame.view->frameImage()).differingPixels, 0) << step.name;
    }
    // One allocation over all five frames shows that the surface really was reused. With a new
    // surface per frame the comparisons above would pass without testing anything.
    EXPECT_EQ(frame.owner.surfaceAllocations(), 1);
}

// The two sample points lie in opposite quarters of a 20 by 20 frame, so an effect that clips or
// moves the fill by half its size changes one and not the other.
struct EffectCase {
    const char* name;
    std::function<std::unique_ptr<RenderBox>(std::unique_ptr<RenderBox>)> wrap;
    uint32_t inside;  // pixel at (5, 5)
    uint32_t outside; // pixel at (15, 15)
};

class PaintEffects : public ::testing::TestWithParam<EffectCase> {};

TEST_P(PaintEffects, ChangeThePixelsAsLayers) {
    const EffectCase& c = GetParam();
    int paints = 0;
    auto fill =
        std::make_unique<RenderCustomPaint>(std::make_shared<PipelineCountingPainter>(&paints), nullptr, Size{20, 20});
    Frame frame(c.wrap(std::move(fill)), Size{20, 20}, 1);
    frame.pump();
    const Image* image = frame.view->frameImage();
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->pixel(5, 5), c.inside);
    EXPECT_EQ(image->pixel(15, 15), c.outside);
}

// Cuts the 20 by 20 fill to its upper left 10 by 10, which keeps (5, 5) and drops (15, 15).
class HalfClipper final : public CustomClipper<Rect> {
public:
    Rect getClip(Size size) const override { return Rect::fromLTWH(0, 0, size.width / 2, size.height / 2); }
};

// Has to stay equal to the colour PipelineCountingPainter paints with, which is written out
// separately there.
const uint32_t kFill = 0xFF336699;

INSTANTIATE_TEST_SUITE_P(
    Cases, PaintEffects,
    ::testing::Values(
        EffectCase{"Plain", [](auto child) { return child; }, kFill, kFill},
        EffectCase{"OpacityZeroPaintsNothing",
                   [](auto child) { return std::make_unique<RenderOpacity>(0.0, std::move(child)); }, 0, 0},
        EffectCase{"ClipRectWithClipper",
                   [](auto child) {
                       return std::make_unique<RenderClipRect>(std::make_shared<HalfClipper>(), Clip::hardEdge,
                                                               std::move(child));
                   },
                   kFill, 0},
        EffectCase{"TransformMovesThePaint",
                   [](auto child) {
                       // The moved fill covers 10 to 30 both ways, so (5, 5) is left empty and
                       // (15, 15) is covered.
                       return std::make_unique<RenderTransform>(Matrix4::translationValues(10, 10), std::nullopt,
                                                                std::nullopt, true, std::move(child));
                   },
                   0, kFill},
        EffectCase{"DecorationInFrontOfTheChild",
                   [](auto child) {
                       BoxDecoration decoration;
                       decoration.color = Color(0xFFFF0000);
                       // The opaque red is painted after the child and hides it at both points;
                       // the case below paints the same red first, and the child hides it.
                       return std::make_unique<RenderDecoratedBox>(decoration, DecorationPosition::foreground,
                                                                   std::move(child));
                   },
                   0xFFFF0000, 0xFFFF0000},
        EffectCase{"DecorationBehindTheChild",
                   [](auto child) {
                       BoxDecoration decoration;
                       decoration.color = Color(0xFFFF0000);
                       return std::make_unique<RenderDecoratedBox>(decoration, DecorationPosition::background,
                                                                   std::move(child));
                   },
                   kFill, kFill},
        EffectCase{"RepaintBoundaryComposites",
                   [](auto child) { return std::make_unique<RenderRepaintBoundary>(std::move(child)); }, kFill, kFill}),
    [](const ::testing::TestParamInfo<EffectCase>& info) { return std::string(info.param.name); });

TEST(PaintEffects, HalfOpacityHalvesAlphaWithOrWithoutACachedChild) {
    for (bool boundary : {false, true}) {
        SCOPED_TRACE(boundary);
        int paints = 0;
        std::unique_ptr<RenderBox> fill = std::make_unique<RenderCustomPaint>(
            std::make_shared<PipelineCountingPainter>(&paints), nullptr, Size{20, 20});
        if (boundary) fill = std::make_unique<RenderRepaintBoundary>(std::move(fill));
        Frame frame(std::make_unique<RenderOpacity>(0.5, std::move(fill)), Size{20, 20}, 1);
        frame.pump();
        // The top byte of a pixel is its alpha. Half of 255 is 127.5, and the tolerance of 2
        // leaves room for rounding on either path, straight or through the boundary.
        uint32_t alpha = frame.view->frameImage()->pixel(5, 5) >> 24;
        EXPECT_NEAR(static_cast<double>(alpha), 128, 2);
    }
}

TEST(PaintEffects, BlurSoftensEdgesOnly) {
    int paints = 0;
    auto fill =
        std::make_unique<RenderCustomPaint>(std::make_shared<PipelineCountingPainter>(&paints), nullptr, Size{10, 10});
    Frame frame(std::make_unique<RenderPositionedBox>(Alignment::center(), std::nullopt, std::nullopt,
                                                      std::make_unique<RenderImageFiltered>(2.0, std::move(fill))),
                Size{40, 40}, 1);
    frame.pump();
    const Image* image = frame.view->frameImage();
    // The 10 by 10 box is centred in a frame of 40 and so covers 15 to 25. These samples go
    // outward along its middle row: 20 at the centre, 15 just inside the left edge, 13 two pixels
    // outside.
    uint32_t centre = image->pixel(20, 20) >> 24;
    uint32_t edge = image->pixel(15, 20) >> 24; // the box's left edge
    uint32_t halo = image->pixel(13, 20) >> 24; // outside the box
    EXPECT_GT(centre, 200u);
    EXPECT_LT(edge, centre);
    EXPECT_GT(halo, 0u);
    EXPECT_EQ(image->pixel(1, 1), 0u);
}

TEST(HitTest, ThroughATransformDeepestFirst) {
    auto target = std::make_unique<RenderProxyBoxWithHitTestBehavior>(HitTestBehavior::opaque, box(20, 20));
    RenderBox* targetRaw = target.get();
    // The scale applies first and the move second, so a global position is 50 + 2 × local. The
    // global (60, 60) is the local (5, 5), and (95, 95) is (22.5, 22.5), past the 20 by 20 target.
    Matrix4 m = Matrix4::translationValues(50, 50).multiplied(Matrix4::diagonal3Values(2, 2, 1));
    auto transform = std::make_unique<RenderTransform>(m, std::nullopt, std::nullopt, true, std::move(target));
    Frame frame(
        std::make_unique<RenderPositionedBox>(Alignment::topLeft(), std::nullopt, std::nullopt, std::move(transform)));
    frame.pump();

    struct Case {
        Offset global;
        bool hit;
        Offset local;
    };
    for (const Case& c : {Case{{60, 60}, true, {5, 5}}, Case{{89, 51}, true, {19.5, 0.5}}, Case{{95, 95}, false, {}},
                          Case{{45, 60}, false, {}}}) {
        SCOPED_TRACE(c.global.dx);
        HitTestResult result;
        frame.view->hitTest(result, c.global);
        // The view puts itself on the path even when nothing under it is hit, so a miss shows as a
        // different front entry, not as an empty path.
        ASSERT_FALSE(result.empty());
        EXPECT_EQ(result.path().back().target, frame.view.get());
        bool hitTarget = result.path().front().target == targetRaw;
        EXPECT_EQ(hitTarget, c.hit);
        if (!hitTarget) continue;
        EXPECT_DOUBLE_EQ(result.path().front().localPosition.dx, c.local.dx);
        EXPECT_DOUBLE_EQ(result.path().front().localPosition.dy, c.local.dy);
        // The entry carries the transform from global to local positions, so a later position can
        // be mapped without another hit test. It must agree with the local position stored beside
        // it, and localToGlobal() must lead back.
        Offset mapped = result.path().front().transform.transformPoint(c.global);
        EXPECT_DOUBLE_EQ(mapped.dx, c.local.dx);
        EXPECT_DOUBLE_EQ(mapped.dy, c.local.dy);
        EXPECT_DOUBLE_EQ(targetRaw->localToGlobal(c.local).dx, c.global.dx);
    }
}

TEST(DecoratedBox, AnEqualDecorationKeepsItsPaintAndAnotherRepaints) {
    const BoxDecoration look{.color = Color(0xFF336699), .borderRadius = BorderRadius::circular(4)};
    auto box = std::make_unique<RenderDecoratedBox>(
        look, DecorationPosition::background,
        std::make_unique<RenderConstrainedBox>(BoxConstraints::tight(Size{40, 20})));
    RenderDecoratedBox* boxRaw = box.get();
    Frame frame(
        std::make_unique<RenderPositionedBox>(Alignment::topLeft(), std::nullopt, std::nullopt, std::move(box)));
    frame.pump();
    ASSERT_FALSE(frame.view->needsPaint());

    // Passes an equal value to see that the setter compares before it marks: a rebuild hands over
    // decorations that are often unchanged, and marking for them would repaint the frame for
    // nothing.
    boxRaw->setDecoration(look);
    EXPECT_FALSE(frame.view->needsPaint()) << "the same look, rebuilt";

    boxRaw->setDecoration(BoxDecoration{.color = Color(0xFF112233), .borderRadius = BorderRadius::circular(4)});
    EXPECT_TRUE(frame.view->needsPaint());
    frame.pump();
    // Sampled in the middle of the 40 by 20 box, away from the rounded corners, where the fill is
    // solid.
    EXPECT_EQ(frame.view->frameImage()->pixel(20, 10), 0xFF112233u);

    // An image's surface can change in place, so a decoration with one always repaints.
    BoxDecoration pictured{.image =
                               std::make_shared<const DecorationImage>(DecorationImage{.image = Image::create(2, 2)})};
    boxRaw->setDecoration(pictured);
    // This frame clears the mark left by the switch to the picture, so the mark checked below can
    // come from nothing but setting the same decoration again.
    frame.pump();
    boxRaw->setDecoration(pictured);
    EXPECT_TRUE(frame.view->needsPaint());
}

} // namespace
} // namespace toolkit
