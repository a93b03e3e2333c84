#pragma once

// Boxes: render objects laid out under BoxConstraints with a Size. Intrinsic sizes, dry layout
// and baselines are cached per argument and cleared by markNeedsLayout. Single-child bases
// (RenderProxyBox: child at the own origin, same size; RenderShiftedBox: child at an offset)
// and a multi-child container (RenderBoxContainer, children in paint order with
// ContainerBoxParentData) carry the common child plumbing.

#include "toolkit/foundation/geometry.h"
#include "toolkit/rendering/box_constraints.h"
#include "toolkit/rendering/render_object.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace toolkit {

struct Alignment;

enum class TextBaseline { alphabetic, ideographic };

/// Where a `child`-sized box sits inside a `container`-sized one under `alignment`.
Offset alignedOffset(const Alignment& alignment, Size container, Size child);

struct BoxParentData : ParentData {
    Offset offset{0, 0}; ///< where the parent paints the child (logical pixels)
    BoxParentData* asBox() override { return this; }
};

class RenderBox;
class RenderBoxContainer;
class RenderBoxWithChild;

struct ContainerBoxParentData : BoxParentData {
    RenderBox* previousSibling = nullptr;
    RenderBox* nextSibling = nullptr;
};

class RenderBox : public RenderObject {
public:
    RenderBox();
    ~RenderBox() override;

    RenderBox* asRenderBox() override { return this; }
    /// This box as one with a single child, or with a child list (null otherwise).
    virtual RenderBoxWithChild* asBoxWithChild() { return nullptr; }
    virtual RenderBoxContainer* asBoxContainer() { return nullptr; }

    Size size() const { return size_; }
    bool hasSize() const { return hasSize_; }
    const BoxConstraints& boxConstraints() const { return constraints_; }
    const Constraints* constraints() const override { return hasConstraints_ ? &constraints_ : nullptr; }
    Rect paintBounds() const override { return Rect::fromLTWH(0, 0, size_.width, size_.height); }
    /// Lays out with box constraints (a convenience over RenderObject::layout).
    void layout(const BoxConstraints& constraints, ParentUsesSize parentUsesSize = ParentUsesSize::no) {
        RenderObject::layout(constraints, parentUsesSize);
    }

    // Intrinsic sizes (cached per argument until the next markNeedsLayout).
    double getMinIntrinsicWidth(double height);
    double getMaxIntrinsicWidth(double height);
    double getMinIntrinsicHeight(double width);
    double getMaxIntrinsicHeight(double width);

    /// The size this box would take under `constraints`, without laying out (cached).
    Size getDryLayout(const BoxConstraints& constraints);

    /// Distance from the top to the baseline; the box's height when it has none and
    /// `onlyReal` is false.
    std::optional<double> getDistanceToBaseline(TextBaseline baseline, bool onlyReal = false);
    /// The cached result of computeDistanceToActualBaseline (none when there is no baseline).
    std::optional<double> getDistanceToActualBaseline(TextBaseline baseline);

    /// Adds this box (and its hit children first) when `position` is inside it.
    virtual bool hitTest(HitTestResult& result, Offset position);

    void setupParentData(RenderObject& child) override;
    void applyPaintTransform(RenderObject& child, Matrix4& transform) const override;
    /// Converts a point in this box's coordinates to `ancestor`'s (the root when null).
    Offset localToGlobal(Offset point, const RenderObject* ancestor = nullptr) const;
    Offset globalToLocal(Offset point, const RenderObject* ancestor = nullptr) const;

    std::string debugName() const override { return "RenderBox"; }
    /// "size=WxH" and, under a box parent, "offset=(x, y)".
    void debugDescribe(std::vector<std::string>& properties) const override;

    /// Parent data helper: the offset this box's parent paints it at ((0,0) without parent data).
    Offset parentOffset() const;

    /// Box children of `parent` (as visitChildren gives them).
    static std::vector<RenderBox*> boxChildren(RenderObject& parent);

protected:
    virtual double computeMinIntrinsicWidth(double height) { return 0; }
    virtual double computeMaxIntrinsicWidth(double height) { return 0; }
    virtual double computeMinIntrinsicHeight(double width) { return 0; }
    virtual double computeMaxIntrinsicHeight(double width) { return 0; }
    virtual Size computeDryLayout(const BoxConstraints& constraints) { return constraints.smallest(); }
    virtual std::optional<double> computeDistanceToActualBaseline(TextBaseline baseline) { return std::nullopt; }
    virtual bool hitTestChildren(HitTestResult& result, Offset position) { return false; }
    virtual bool hitTestSelf(Offset position) { return false; }

    bool updateConstraints(const Constraints& constraints) override;
    bool dropLayoutCache() override;
    void performResize() override { setSize(computeDryLayout(constraints_)); }
    void performLayout() override {}
    /// Negative and NaN extents (from bad input) become 0.
    void setSize(Size size) {
        size_ = Size{size.width > 0 ? size.width : 0, size.height > 0 ? size.height : 0};
        hasSize_ = true;
    }

    // Baseline helpers for containers: the first child's baseline, and the highest one.
    std::optional<double> defaultComputeDistanceToFirstActualBaseline(TextBaseline baseline);
    std::optional<double> defaultComputeDistanceToHighestActualBaseline(TextBaseline baseline);
    /// Paints every box child at its parent-data offset, in child order.
    void defaultPaint(PaintingContext& context, Offset offset);
    /// Hit-tests box children from the last (topmost) to the first.
    bool defaultHitTestChildren(HitTestResult& result, Offset position);

private:
    struct Cache;
    Cache& cache();

    BoxConstraints constraints_;
    Size size_{0, 0};
    bool hasSize_ = false;
    bool hasConstraints_ = false;
    std::unique_ptr<Cache> cache_;
};

/// A box with at most one box child.
class RenderBoxWithChild : public RenderBox {
public:
    RenderBoxWithChild* asBoxWithChild() override { return this; }
    RenderBox* child() const { return child_.get(); }
    /// Replaces the child; returns the old one (detached).
    std::unique_ptr<RenderBox> setChild(std::unique_ptr<RenderBox> child);
    std::unique_ptr<RenderBox> takeChild() { return setChild(nullptr); }

    void visitChildren(base::FunctionRef<void(RenderObject&)> visitor) override;

private:
    std::unique_ptr<RenderBox> child_;
};

/// Takes its child's size and paints and hit-tests it at its own origin.
class RenderProxyBox : public RenderBoxWithChild {
public:
    std::optional<double> paintReach() const override { return reachOfOwnClass<RenderProxyBox>(0); }
    explicit RenderProxyBox(std::unique_ptr<RenderBox> child = nullptr);
    void paint(PaintingContext& context, Offset offset) override;
    std::string debugName() const override { return "RenderProxyBox"; }

protected:
    double computeMinIntrinsicWidth(double height) override;
    double computeMaxIntrinsicWidth(double height) override;
    double computeMinIntrinsicHeight(double width) override;
    double computeMaxIntrinsicHeight(double width) override;
    Size computeDryLayout(const BoxConstraints& constraints) override;
    std::optional<double> computeDistanceToActualBaseline(TextBaseline baseline) override;
    void performLayout() override;
    bool hitTestChildren(HitTestResult& result, Offset position) override;
};

/// How a box with a hit-test behaviour takes part in hit testing.
enum class HitTestBehavior {
    deferToChild, ///< hit only when a child is hit
    opaque,       ///< hit inside its bounds; hides what is behind it
    translucent,  ///< hit inside its bounds; what is behind it is tested too
};

/// The base of pointer listeners, mouse regions and gesture detectors: a proxy box that can be
/// hit by itself. Subclasses find their entries in HitTestResult::path() by target.
class RenderProxyBoxWithHitTestBehavior : public RenderProxyBox {
public:
    explicit RenderProxyBoxWithHitTestBehavior(HitTestBehavior behavior = HitTestBehavior::deferToChild,
                                               std::unique_ptr<RenderBox> child = nullptr);
    HitTestBehavior behavior() const { return behavior_; }
    void setBehavior(HitTestBehavior behavior) { behavior_ = behavior; }
    bool hitTest(HitTestResult& result, Offset position) override;

protected:
    bool hitTestSelf(Offset position) override { return behavior_ == HitTestBehavior::opaque; }

private:
    HitTestBehavior behavior_;
};

/// Places its child at the parent-data offset; subclasses set it in performLayout.
class RenderShiftedBox : public RenderBoxWithChild {
public:
    explicit RenderShiftedBox(std::unique_ptr<RenderBox> child = nullptr);
    void paint(PaintingContext& context, Offset offset) override;

protected:
    double computeMinIntrinsicWidth(double height) override;
    double computeMaxIntrinsicWidth(double height) override;
    double computeMinIntrinsicHeight(double width) override;
    double computeMaxIntrinsicHeight(double width) override;
    std::optional<double> computeDistanceToActualBaseline(TextBaseline baseline) override;
    bool hitTestChildren(HitTestResult& result, Offset position) override;
    void setChildOffset(Offset offset);
};

/// A box with a list of box children in paint order, each with ContainerBoxParentData (or a
/// subclass chosen by setupParentData).
class RenderBoxContainer : public RenderBox {
public:
    ~RenderBoxContainer() override;
    RenderBoxContainer* asBoxContainer() override { return this; }

    int childCount() const { return static_cast<int>(children_.size()); }
    RenderBox* childAt(int index) const { return children_[static_cast<size_t>(index)].get(); }
    RenderBox* firstChild() const { return children_.empty() ? nullptr : children_.front().get(); }
    RenderBox* lastChild() const { return children_.empty() ? nullptr : children_.back().get(); }
    static RenderBox* childAfter(const RenderBox& child);
    static RenderBox* childBefore(const RenderBox& child);
    int indexOf(const RenderBox& child) const;

    /// Inserts after `after` (at the front when null). Returns the inserted child.
    RenderBox* insert(std::unique_ptr<RenderBox> child, const RenderBox* after = nullptr);
    RenderBox* add(std::unique_ptr<RenderBox> child);
    void addAll(std::vector<std::unique_ptr<RenderBox>> children);
    /// Makes room for `count` children in all, so that adding them one by one allocates once.
    void reserveChildren(int count) { children_.reserve(static_cast<size_t>(std::max(count, 0))); }
    std::unique_ptr<RenderBox> remove(RenderBox& child);
    void removeAll();
    /// Moves an existing child to just after `after` (front when null).
    void move(RenderBox& child, const RenderBox* after = nullptr);

    void visitChildren(base::FunctionRef<void(RenderObject&)> visitor) override;
    void setupParentData(RenderObject& child) override;

    void paint(PaintingContext& context, Offset offset) override { defaultPaint(context, offset); }

protected:
    bool hitTestChildren(HitTestResult& result, Offset position) override {
        return defaultHitTestChildren(result, position);
    }
    static ContainerBoxParentData& containerData(const RenderBox& child) {
        return *static_cast<ContainerBoxParentData*>(child.parentData());
    }
    const std::vector<std::unique_ptr<RenderBox>>& children() const { return children_; }

private:
    /// Links the child at `index` with its neighbours (and them with it).
    void link(size_t index);
    /// After a child left `index`, links the children on either side of the gap.
    void closeGap(size_t index);

    std::vector<std::unique_ptr<RenderBox>> children_;
};

} // namespace toolkit
