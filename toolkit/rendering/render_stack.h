#pragma once

// Stack: children painted over each other. Non-positioned children are laid out under the
// stack's fit and placed by `alignment`; positioned children (any of left/top/right/bottom/
// width/height set) are placed against the stack's edges. RenderIndexedStack shows one child.

#include "toolkit/foundation/alignment.h"
#include "toolkit/foundation/text_direction.h"
#include "toolkit/rendering/painting_context.h"
#include "toolkit/rendering/render_box.h"

namespace toolkit {

enum class StackFit { loose, expand, passthrough };

struct StackParentData : ContainerBoxParentData {
    std::optional<double> top, right, bottom, left, width, height; ///< logical pixels
    bool isPositioned() const { return top || right || bottom || left || width || height; }
};

class RenderStack : public RenderBoxContainer {
public:
    std::optional<double> paintReach() const override { return reachOfOwnClass<RenderStack>(0); }
    bool clipsChildren() const override { return hasVisualOverflow_ && clipBehavior_ != Clip::none; }
    explicit RenderStack(Alignment alignment = Alignment::topLeft(), TextDirection textDirection = TextDirection::ltr,
                         StackFit fit = StackFit::loose, Clip clipBehavior = Clip::hardEdge);

    /// Its children at their places, clipped to its box when they overflow it.
    bool paintFollowsLayout() const override { return true; }

    Alignment alignment() const { return alignment_; }
    void setAlignment(Alignment value);
    TextDirection textDirection() const { return textDirection_; }
    void setTextDirection(TextDirection value);
    StackFit fit() const { return fit_; }
    void setFit(StackFit value);
    Clip clipBehavior() const { return clipBehavior_; }
    void setClipBehavior(Clip value);

    void setupParentData(RenderObject& child) override;
    void paint(PaintingContext& context, Offset offset) override;
    std::string debugName() const override { return "RenderStack"; }

    static StackParentData& stackData(const RenderBox& child) {
        return *static_cast<StackParentData*>(child.parentData());
    }
    /// Lays out a positioned child inside `size` and sets its offset; returns true when it
    /// sticks out of the stack.
    static bool layoutPositionedChild(RenderBox& child, Size size, Alignment alignment);

protected:
    void performLayout() override;
    Size computeDryLayout(const BoxConstraints& constraints) override;
    double computeMinIntrinsicWidth(double height) override;
    double computeMaxIntrinsicWidth(double height) override;
    double computeMinIntrinsicHeight(double width) override;
    double computeMaxIntrinsicHeight(double width) override;
    std::optional<double> computeDistanceToActualBaseline(TextBaseline baseline) override;
    /// Paints the children (all of them here; one for an indexed stack).
    virtual void paintStack(PaintingContext& context, Offset offset);
    Size computeSize(const BoxConstraints& constraints, bool dry);
    Alignment resolvedAlignment() const;

private:
    double largestNonPositioned(base::FunctionRef<double(RenderBox&)> extent) const;

    Alignment alignment_;
    TextDirection textDirection_;
    StackFit fit_;
    Clip clipBehavior_;
    bool hasVisualOverflow_ = false;
};

/// A stack that shows (paints and hit-tests) only the child at `index`; all are laid out.
class RenderIndexedStack final : public RenderStack {
public:
    std::optional<double> paintReach() const override { return 0; }
    explicit RenderIndexedStack(std::optional<int> index = 0, Alignment alignment = Alignment::topLeft(),
                                TextDirection textDirection = TextDirection::ltr, StackFit fit = StackFit::loose,
                                Clip clipBehavior = Clip::hardEdge);
    std::optional<int> index() const { return index_; }
    void setIndex(std::optional<int> index);
    std::string debugName() const override { return "RenderIndexedStack"; }

protected:
    void paintStack(PaintingContext& context, Offset offset) override;
    bool hitTestChildren(HitTestResult& result, Offset position) override;

private:
    RenderBox* shownChild() const;
    std::optional<int> index_;
};

} // namespace toolkit
