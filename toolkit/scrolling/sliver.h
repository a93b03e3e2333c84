#pragma once

// Slivers: the sections of a scroll view, laid out along its axis from the share of the scroll offset
// that reaches them. A sliver gets SliverConstraints (how far it is scrolled, how much paint
// room remains, what earlier pinned slivers cover) and answers SliverGeometry (its scroll
// extent, how much it paints and where, how much room it takes from the slivers after it).
// Here: the viewport that lays slivers out, a box adapter, a plain list, a pinned or scrolling
// persistent header, and a main-axis group whose pinned headers stay within the group.

#include "toolkit/rendering/painting_context.h"
#include "toolkit/rendering/render_box.h"
#include "toolkit/scrolling/scroll_position.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace toolkit {

class SliverConstraints final : public Constraints {
public:
    Axis axis = Axis::vertical;
    double scrollOffset = 0;          ///< how far this sliver's start is scrolled past the top
    double precedingScrollExtent = 0; ///< scroll extent of the slivers before it
    double overlap = 0;               ///< what earlier slivers still paint over its start
    double remainingPaintExtent = 0;  ///< room left in the viewport from its layout position
    double crossAxisExtent = 0;
    double viewportMainAxisExtent = 0;

    bool isTight() const override { return false; }
    bool isNormalized() const override { return scrollOffset >= 0 && remainingPaintExtent >= 0; }
    bool operator==(const SliverConstraints& o) const {
        return axis == o.axis && scrollOffset == o.scrollOffset && precedingScrollExtent == o.precedingScrollExtent &&
               overlap == o.overlap && remainingPaintExtent == o.remainingPaintExtent &&
               crossAxisExtent == o.crossAxisExtent && viewportMainAxisExtent == o.viewportMainAxisExtent;
    }
    /// Box constraints for a child box: tight across, unbounded along the axis.
    BoxConstraints asBoxConstraints(double minExtent = 0, double maxExtent = kInfinity) const;
};

struct SliverGeometry {
    double scrollExtent = 0;   ///< how much scrolling it takes to pass this sliver
    double paintExtent = 0;    ///< how much it paints from its paint origin
    double paintOrigin = 0;    ///< where it paints, relative to its layout position
    double layoutExtent = 0;   ///< room it takes from the next sliver's layout position
    double maxPaintExtent = 0; ///< most it could paint
};

struct SliverParentData : ParentData {
    double paintOffset = 0; ///< main-axis position in the parent (logical pixels)
};

class RenderSliver : public RenderObject {
public:
    ~RenderSliver() override;
    const SliverConstraints& sliverConstraints() const { return constraints_; }
    const Constraints* constraints() const override { return hasConstraints_ ? &constraints_ : nullptr; }
    const SliverGeometry& geometry() const { return geometry_; }
    Rect paintBounds() const override;
    void setupParentData(RenderObject& child) override;
    /// Hit-tests at a point measured along and across the axis from this sliver's paint start.
    virtual bool hitTest(HitTestResult& result, double mainAxisPosition, double crossAxisPosition);
    std::string debugName() const override { return "RenderSliver"; }
    void debugDescribe(std::vector<std::string>& properties) const override;

protected:
    bool updateConstraints(const Constraints& constraints) override;
    void setGeometry(SliverGeometry geometry) { geometry_ = geometry; }
    virtual bool hitTestChildren(HitTestResult& result, double mainAxisPosition, double crossAxisPosition) {
        return false;
    }
    /// The offset, in this sliver's coordinates, of a point at main/cross from its start.
    Offset toOffset(double main, double cross) const;

private:
    SliverConstraints constraints_;
    SliverGeometry geometry_;
    bool hasConstraints_ = false;
};

/// A sliver around one box child.
class RenderSliverWithBox : public RenderSliver {
public:
    ~RenderSliverWithBox() override;
    RenderBox* child() const { return child_.get(); }
    std::unique_ptr<RenderBox> setChild(std::unique_ptr<RenderBox> child);
    void visitChildren(base::FunctionRef<void(RenderObject&)> visitor) override;
    void paint(PaintingContext& context, Offset offset) override;
    void applyPaintTransform(RenderObject& child, Matrix4& transform) const override;

protected:
    bool hitTestChildren(HitTestResult& result, double mainAxisPosition, double crossAxisPosition) override;
    /// Where the child box starts along the axis, from this sliver's paint start.
    double childMainAxisPosition_ = 0;

private:
    std::unique_ptr<RenderBox> child_;
};

/// A box as a sliver: it scrolls by its own extent and paints what is still in view.
class RenderSliverToBoxAdapter final : public RenderSliverWithBox {
public:
    std::string debugName() const override { return "RenderSliverToBoxAdapter"; }

protected:
    void performLayout() override;
};

/// A header between `minExtent` and `maxExtent` that shrinks as it scrolls; a pinned one stays
/// at the top (below earlier pinned headers) at its smallest, others scroll away.
class RenderSliverPersistentHeader final : public RenderSliverWithBox {
public:
    RenderSliverPersistentHeader(double minExtent, double maxExtent, bool pinned);
    void configure(double minExtent, double maxExtent, bool pinned);
    bool pinned() const { return pinned_; }
    std::string debugName() const override { return "RenderSliverPersistentHeader"; }

protected:
    void performLayout() override;

private:
    double minExtent_, maxExtent_;
    bool pinned_;
};

/// A sliver holding slivers (the viewport's children, a list's items as box adapters, a group).
class RenderSliverContainer {
public:
    virtual ~RenderSliverContainer();
    /// Children in layout order.
    const std::vector<std::unique_ptr<RenderObject>>& slivers() const { return slivers_; }
    /// Appends a child (reorder places it).
    void insertSliver(std::unique_ptr<RenderObject> child);
    std::unique_ptr<RenderObject> removeSliver(RenderObject& child);
    /// Puts the children in the order given (children not named keep their place at the end).
    void reorder(const std::vector<RenderObject*>& order);

protected:
    struct Run {
        double scrollExtent = 0;   // total
        double layoutExtent = 0;   // room taken from the viewport
        double maxPaintOffset = 0; // furthest painted main-axis position
    };
    /// Lays the children out one after the other from `constraints`' scroll offset.
    /// `leading` is where the first child starts (an overscrolled viewport's gap).
    Run layoutRun(const SliverConstraints& constraints, double leading = 0);
    void paintRun(PaintingContext& context, Offset offset, Axis axis);
    bool hitTestRun(HitTestResult& result, double main, double cross, Axis axis);
    static Offset axisOffset(Axis axis, double main, double cross = 0) {
        return axis == Axis::vertical ? Offset{cross, main} : Offset{main, cross};
    }
    /// The owning render object's child plumbing.
    virtual void adoptSliver(RenderObject& child) = 0;
    virtual void dropSliver(RenderObject& child) = 0;
    virtual void markContainerNeedsLayout() = 0;
    void dropAll();
    static SliverParentData& data(RenderObject& child) { return *static_cast<SliverParentData*>(child.parentData()); }

    std::vector<std::unique_ptr<RenderObject>> slivers_;
};

/// Slivers laid out one after another; each pinned header stays only while its group shows.
class RenderSliverMainAxisGroup final : public RenderSliver, public RenderSliverContainer {
public:
    ~RenderSliverMainAxisGroup() override;
    void visitChildren(base::FunctionRef<void(RenderObject&)> visitor) override;
    void paint(PaintingContext& context, Offset offset) override;
    void applyPaintTransform(RenderObject& child, Matrix4& transform) const override;
    std::string debugName() const override { return "RenderSliverMainAxisGroup"; }

protected:
    void performLayout() override;
    bool hitTestChildren(HitTestResult& result, double mainAxisPosition, double crossAxisPosition) override;
    void adoptSliver(RenderObject& child) override { adoptChild(child); }
    void dropSliver(RenderObject& child) override { dropChild(child); }
    void markContainerNeedsLayout() override { markNeedsLayout(); }
};

/// The box that shows slivers at a scroll position (the body of CustomScrollView).
class RenderSliverViewport final : public RenderBox, public RenderSliverContainer {
public:
    RenderSliverViewport(ScrollPositionPtr position, Axis axis);
    ~RenderSliverViewport() override;
    void setPosition(ScrollPositionPtr position);
    Axis axis() const { return axis_; }
    void setAxis(Axis axis);
    /// Takes the slivers' total extent along the axis (up to the constraints) instead of all
    /// the room it is given.
    void setShrinkWrap(bool shrinkWrap);
    void attach(PipelineOwner& owner) override;
    void detach() override;
    void visitChildren(base::FunctionRef<void(RenderObject&)> visitor) override;
    void setupParentData(RenderObject& child) override;
    void paint(PaintingContext& context, Offset offset) override;
    void applyPaintTransform(RenderObject& child, Matrix4& transform) const override;
    std::string debugName() const override { return "RenderSliverViewport"; }
    /// The scroll position the slivers were last laid out at (positions read from the render
    /// tree are at it until the next layout), none before the first layout.
    std::optional<double> laidOutPixels() const { return laidOutPixels_; }
    const ScrollPositionPtr& position() const { return position_.position(); }

protected:
    bool sizedByParent() const override { return !shrinkWrap_; }
    /// As big as allowed; an unbounded side (a misplaced viewport) collapses to its minimum.
    Size computeDryLayout(const BoxConstraints& constraints) override;
    void performLayout() override;
    bool hitTestChildren(HitTestResult& result, Offset position) override;
    bool hitTestSelf(Offset) override { return true; }
    void adoptSliver(RenderObject& child) override { adoptChild(child); }
    void dropSliver(RenderObject& child) override { dropChild(child); }
    void markContainerNeedsLayout() override { markNeedsLayout(); }

private:
    ViewportPositionListener position_;
    Axis axis_;
    bool shrinkWrap_ = false;
    std::optional<double> laidOutPixels_;
};

} // namespace toolkit
