#pragma once

// Flex layout: children in a row or column; inflexible children take their natural main size,
// flexible ones share what is left by their flex factors (tight fit fills the share, loose fit
// may be smaller). The steps of the layout are protected so that variants (a row that shrinks
// overflowing children, a column that ignores flex when unbounded) can rerun it with changed
// flex factors.

#include "toolkit/foundation/text_direction.h"
#include "toolkit/rendering/painting_context.h"
#include "toolkit/rendering/render_box.h"

namespace toolkit {

enum class Axis { horizontal, vertical };
enum class MainAxisAlignment { start, end, center, spaceBetween, spaceAround, spaceEvenly };
enum class MainAxisSize { min, max };
enum class CrossAxisAlignment { start, end, center, stretch, baseline };
enum class FlexFit { tight, loose };
enum class VerticalDirection { up, down };

struct FlexParentData : ContainerBoxParentData {
    std::optional<int> flex; ///< none or 0: inflexible
    FlexFit fit = FlexFit::tight;
};

class RenderFlex : public RenderBoxContainer {
public:
    std::optional<double> paintReach() const override { return reachOfOwnClass<RenderFlex>(0); }
    bool clipsChildren() const override { return hasOverflow() && clipBehavior_ != Clip::none; }
    explicit RenderFlex(Axis direction = Axis::horizontal,
                        MainAxisAlignment mainAxisAlignment = MainAxisAlignment::start,
                        MainAxisSize mainAxisSize = MainAxisSize::max,
                        CrossAxisAlignment crossAxisAlignment = CrossAxisAlignment::center,
                        TextDirection textDirection = TextDirection::ltr,
                        VerticalDirection verticalDirection = VerticalDirection::down,
                        std::optional<TextBaseline> textBaseline = std::nullopt, Clip clipBehavior = Clip::none);
    ~RenderFlex() override;

    Axis direction() const { return direction_; }
    void setDirection(Axis value);
    MainAxisAlignment mainAxisAlignment() const { return mainAxisAlignment_; }
    void setMainAxisAlignment(MainAxisAlignment value);
    MainAxisSize mainAxisSize() const { return mainAxisSize_; }
    void setMainAxisSize(MainAxisSize value);
    CrossAxisAlignment crossAxisAlignment() const { return crossAxisAlignment_; }
    void setCrossAxisAlignment(CrossAxisAlignment value);
    TextDirection textDirection() const { return textDirection_; }
    void setTextDirection(TextDirection value);
    VerticalDirection verticalDirection() const { return verticalDirection_; }
    void setVerticalDirection(VerticalDirection value);
    std::optional<TextBaseline> textBaseline() const { return textBaseline_; }
    void setTextBaseline(std::optional<TextBaseline> value);
    Clip clipBehavior() const { return clipBehavior_; }
    void setClipBehavior(Clip value);

    /// True when the children did not fit along the main axis at the last layout.
    bool hasOverflow() const { return overflow_ > 1e-10; }
    /// By how much (logical pixels) they overflowed.
    double overflow() const { return overflow_; }

    void setupParentData(RenderObject& child) override;
    void paint(PaintingContext& context, Offset offset) override;
    std::string debugName() const override { return "RenderFlex"; }
    void debugDescribe(std::vector<std::string>& properties) const override;

    static FlexParentData& flexData(const RenderBox& child) {
        return *static_cast<FlexParentData*>(child.parentData());
    }
    /// The flex factor of a child (none counts as 0).
    static int flexOf(const RenderBox& child);
    static FlexFit fitOf(const RenderBox& child) { return flexData(child).fit; }

protected:
    /// Lays a child out (or measures it) under constraints and returns its size.
    using ChildLayouter = base::FunctionRef<Size(RenderBox&, const BoxConstraints&)>;

    struct LayoutSizes {
        double mainSize = 0;      ///< the flex's own main extent before constraining
        double crossSize = 0;     ///< the tallest child across (baselines included)
        double allocatedSize = 0; ///< sum of the children's main extents
        double maxBaseline = 0;   ///< largest child baseline (baseline alignment only)
    };

    /// Measures (dry) or lays out (real) every child under its flex share.
    LayoutSizes computeSizes(const BoxConstraints& constraints, ChildLayouter layoutChild, bool useBaselines);
    /// Sets every child's offset for the given sizes and records the overflow.
    void positionChildren(const LayoutSizes& sizes);
    /// The ordinary flex layout: computeSizes with real layout, own size, positionChildren.
    void layoutAsFlex();
    /// The ordinary flex dry layout.
    Size dryLayoutAsFlex(const BoxConstraints& constraints);

    static Size layoutChild(RenderBox& child, const BoxConstraints& constraints);
    static Size dryLayoutChild(RenderBox& child, const BoxConstraints& constraints);

    double mainExtent(Size size) const { return direction_ == Axis::horizontal ? size.width : size.height; }
    double crossExtent(Size size) const { return direction_ == Axis::horizontal ? size.height : size.width; }

    void performLayout() override { layoutAsFlex(); }
    Size computeDryLayout(const BoxConstraints& constraints) override { return dryLayoutAsFlex(constraints); }
    double computeMinIntrinsicWidth(double height) override;
    double computeMaxIntrinsicWidth(double height) override;
    double computeMinIntrinsicHeight(double width) override;
    double computeMaxIntrinsicHeight(double width) override;
    std::optional<double> computeDistanceToActualBaseline(TextBaseline baseline) override;

private:
    /// flexOf for a child of this flex, whose data setupParentData made a FlexParentData.
    static int childFlex(const RenderBox& child) {
        const std::optional<int>& flex = flexData(child).flex;
        return flex ? std::max(0, *flex) : 0;
    }
    enum class IntrinsicKind { minWidth, maxWidth, minHeight, maxHeight };
    double intrinsicSize(Axis sizingDirection, double extent, IntrinsicKind kind);
    bool flipMainAxis() const;
    bool flipCrossAxis() const;

    Axis direction_;
    MainAxisAlignment mainAxisAlignment_;
    MainAxisSize mainAxisSize_;
    CrossAxisAlignment crossAxisAlignment_;
    TextDirection textDirection_;
    VerticalDirection verticalDirection_;
    std::optional<TextBaseline> textBaseline_;
    Clip clipBehavior_;
    double overflow_ = 0;
};

} // namespace toolkit
