#pragma once

// Single-child boxes that place their child at an offset: padding, alignment (align/center
// with width and height factors), baseline placement and fractional sizing.

#include "toolkit/foundation/alignment.h"
#include "toolkit/foundation/edge_insets.h"
#include "toolkit/rendering/render_box.h"

namespace toolkit {

class RenderPadding final : public RenderShiftedBox {
public:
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

/// Places the child so that its baseline is `baseline` pixels below the own top.
class RenderBaseline final : public RenderShiftedBox {
public:
    RenderBaseline(double baseline, TextBaseline baselineType,
                   std::unique_ptr<RenderBox> child = nullptr);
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
