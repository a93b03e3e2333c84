#pragma once

// Single-child boxes that place their child at an offset: padding, alignment (align/center
// with width and height factors), baseline placement, fractional sizing, and boxes that let
// their child take other constraints than their own (overflow and unconstrained boxes).

#include "toolkit/foundation/alignment.h"
#include "toolkit/foundation/edge_insets.h"
#include "toolkit/rendering/painting_context.h"
#include "toolkit/rendering/render_box.h"

namespace toolkit {

class RenderPadding final : public RenderShiftedBox {
public:
    std::optional<double> paintReach() const override { return 0; }
    explicit RenderPadding(EdgeInsets padding, std::unique_ptr<RenderBox> child = nullptr);
    const EdgeInsets& padding() const { return padding_; }
    void setPadding(EdgeInsets padding);
    std::string debugName() const override { return "RenderPadding"; }

protected:
    void performLayout() override;
    Size computeDryLayout(const BoxConstraints& constraints) override;
    double computeMinIntrinsicWidth(double height) override;
    double computeMaxIntrinsicWidth(double height) override;
    double computeMinIntrinsicHeight(double width) override;
    double computeMaxIntrinsicHeight(double width) override;

private:
    EdgeInsets padding_;
};

/// A shifted box that aligns its child by `alignment` inside its own size.
class RenderAligningShiftedBox : public RenderShiftedBox {
public:
    explicit RenderAligningShiftedBox(Alignment alignment, std::unique_ptr<RenderBox> child = nullptr);
    Alignment alignment() const { return alignment_; }
    void setAlignment(Alignment alignment);

protected:
    void alignChild();

private:
    Alignment alignment_;
};

/// Align/Center: as big as allowed (or its child times a factor on an axis with a factor or
/// an unbounded maximum), the child loose inside and aligned.
class RenderPositionedBox final : public RenderAligningShiftedBox {
public:
    std::optional<double> paintReach() const override { return 0; }
    explicit RenderPositionedBox(Alignment alignment = Alignment::center(),
                                 std::optional<double> widthFactor = std::nullopt,
                                 std::optional<double> heightFactor = std::nullopt,
                                 std::unique_ptr<RenderBox> child = nullptr);
    void setWidthFactor(std::optional<double> factor);
    void setHeightFactor(std::optional<double> factor);
    std::optional<double> widthFactor() const { return widthFactor_; }
    std::optional<double> heightFactor() const { return heightFactor_; }
    std::string debugName() const override { return "RenderPositionedBox"; }

protected:
    void performLayout() override;
    Size computeDryLayout(const BoxConstraints& constraints) override;
    double computeMinIntrinsicWidth(double height) override;
    double computeMaxIntrinsicWidth(double height) override;
    double computeMinIntrinsicHeight(double width) override;
    double computeMaxIntrinsicHeight(double width) override;

private:
    Size sizeFor(const BoxConstraints& constraints, std::optional<Size> childSize) const;
    std::optional<double> widthFactor_;
    std::optional<double> heightFactor_;
};

/// Sizes its child to a fraction of the incoming maximum on each axis with a factor, then
/// aligns it.
class RenderFractionallySizedBox final : public RenderAligningShiftedBox {
public:
    explicit RenderFractionallySizedBox(std::optional<double> widthFactor = std::nullopt,
                                        std::optional<double> heightFactor = std::nullopt,
                                        Alignment alignment = Alignment::center(),
                                        std::unique_ptr<RenderBox> child = nullptr);
    void setWidthFactor(std::optional<double> factor);
    void setHeightFactor(std::optional<double> factor);
    std::string debugName() const override { return "RenderFractionallySizedBox"; }

protected:
    void performLayout() override;
    Size computeDryLayout(const BoxConstraints& constraints) override;
    double computeMinIntrinsicWidth(double height) override;
    double computeMaxIntrinsicWidth(double height) override;
    double computeMinIntrinsicHeight(double width) override;
    double computeMaxIntrinsicHeight(double width) override;

private:
    BoxConstraints childConstraints(const BoxConstraints& constraints) const;
    std::optional<double> widthFactor_;
    std::optional<double> heightFactor_;
};

/// Gives its child the incoming constraints with some limits replaced, takes the biggest size
/// it is allowed (the child's size on an unbounded axis) and aligns the child, which may
/// overflow.
class RenderConstrainedOverflowBox final : public RenderAligningShiftedBox {
public:
    explicit RenderConstrainedOverflowBox(Alignment alignment = Alignment::center(),
                                          std::optional<double> minWidth = std::nullopt,
                                          std::optional<double> maxWidth = std::nullopt,
                                          std::optional<double> minHeight = std::nullopt,
                                          std::optional<double> maxHeight = std::nullopt,
                                          std::unique_ptr<RenderBox> child = nullptr);
    void setLimits(std::optional<double> minWidth, std::optional<double> maxWidth, std::optional<double> minHeight,
                   std::optional<double> maxHeight);
    std::string debugName() const override { return "RenderConstrainedOverflowBox"; }

protected:
    void performLayout() override;
    Size computeDryLayout(const BoxConstraints& constraints) override;

private:
    BoxConstraints childConstraints(const BoxConstraints& constraints) const;
    Size sizeFor(const BoxConstraints& constraints, Size childSize) const;
    std::optional<double> minWidth_, maxWidth_, minHeight_, maxHeight_;
};

/// Lays its child out unconstrained (or keeping only `constrainedAxis`), is as big as the child
/// within its own constraints, and aligns the child, clipping what overflows unless told not to.
class RenderUnconstrainedBox final : public RenderAligningShiftedBox {
public:
    enum class ConstrainedAxis { none, horizontal, vertical };
    explicit RenderUnconstrainedBox(Alignment alignment = Alignment::center(),
                                    ConstrainedAxis constrainedAxis = ConstrainedAxis::none,
                                    Clip clipBehavior = Clip::none, std::unique_ptr<RenderBox> child = nullptr);
    void setConstrainedAxis(ConstrainedAxis axis);
    void setClipBehavior(Clip clip);
    bool hasOverflow() const { return overflow_; }
    void paint(PaintingContext& context, Offset offset) override;
    std::string debugName() const override { return "RenderUnconstrainedBox"; }

protected:
    void performLayout() override;
    Size computeDryLayout(const BoxConstraints& constraints) override;

private:
    BoxConstraints childConstraints(const BoxConstraints& constraints) const;
    ConstrainedAxis constrainedAxis_;
    Clip clipBehavior_;
    bool overflow_ = false;
};

/// Places the child so that its baseline is `baseline` pixels below the own top.
class RenderBaseline final : public RenderShiftedBox {
public:
    RenderBaseline(double baseline, TextBaseline baselineType, std::unique_ptr<RenderBox> child = nullptr);
    void setBaseline(double baseline);
    void setBaselineType(TextBaseline type);
    std::string debugName() const override { return "RenderBaseline"; }

protected:
    void performLayout() override;

private:
    double baseline_;
    TextBaseline baselineType_;
};

} // namespace toolkit
