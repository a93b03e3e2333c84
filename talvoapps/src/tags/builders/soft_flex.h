#pragma once

// The two flex controls of the layout tags that bend the ordinary flex layout:
//
// - `SoftRow` (layout object `RenderSoftRow`): when its children together are wider than the
//   row, it lays them out again with each child's share in proportion to its natural width, so
//   they shrink instead of overflowing.
// - `SoftFlexColumn`: under an unbounded main axis (a column in a vertical scroll view) its
//   flexible children are laid out at their natural size instead of taking a share of nothing.
//
// Both keep their children's flex factors and fits unchanged across a layout. UI thread only.

#include "toolkit/rendering/render_flex.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/single_child_widget.h"

namespace talvoapps {

/// A flex row whose overflowing children shrink in proportion to their natural widths.
class RenderSoftRow final : public toolkit::RenderFlex {
public:
    using RenderFlex::RenderFlex;
    ~RenderSoftRow() override;

    std::string debugName() const override { return "RenderSoftRow"; }

    /// Children may overflow the maximum width by this much (logical pixels) before they shrink.
    static constexpr double kTolerance = 0.5;

protected:
    void performLayout() override;
};

/// A flex control laid out by `RenderSoftRow`; the settings are the flex control's.
class SoftRow final : public toolkit::MultiChildWidget<SoftRow, toolkit::FlexArgs> {
public:
    using MultiChildWidget::MultiChildWidget;
    ~SoftRow() override;
    std::unique_ptr<toolkit::RenderObject> createRenderObject(toolkit::BuildContext& context) const override;
    void updateRenderObject(toolkit::BuildContext& context, toolkit::RenderObject& renderObject) const override;
    std::string debugName() const override { return "SoftRow"; }
};

/// A flex control that ignores its children's flex factors while its main axis is unbounded.
class SoftFlexColumn final : public toolkit::MultiChildWidget<SoftFlexColumn, toolkit::FlexArgs> {
public:
    using MultiChildWidget::MultiChildWidget;
    ~SoftFlexColumn() override;
    std::unique_ptr<toolkit::RenderObject> createRenderObject(toolkit::BuildContext& context) const override;
    void updateRenderObject(toolkit::BuildContext& context, toolkit::RenderObject& renderObject) const override;
    std::string debugName() const override { return "SoftFlexColumn"; }
};

} // namespace talvoapps
