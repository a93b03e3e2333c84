#pragma once

// Widgets that size their child: fixed sizes and constraints, limits, unconstrained and overflowing
// children, fractions of the parent, intrinsic sizes, aspect ratio, and fitting.
//
// Each widget is built from its named arguments (see single_child_widget.h).

#include "toolkit/foundation/alignment.h"
#include "toolkit/painting/box_fit.h"
#include "toolkit/rendering/box_constraints.h"
#include "toolkit/rendering/painting_context.h"
#include "toolkit/rendering/shifted_box.h"
#include "toolkit/widgets/single_child_widget.h"

#include <optional>

namespace toolkit {

struct SizedBoxArgs {
    KeyPtr key;
    std::optional<double> width;
    std::optional<double> height;
    WidgetPtr child;
};
/// Tight to `width` and/or `height` (within the incoming constraints).
class SizedBox final : public SingleChildWidget<SizedBox, SizedBoxArgs> {
public:
    using SingleChildWidget::SingleChildWidget;
    /// As big as the parent allows.
    static WidgetPtr expand(WidgetPtr child = nullptr, KeyPtr key = nullptr);
    /// As small as the parent allows.
    static WidgetPtr shrink(WidgetPtr child = nullptr, KeyPtr key = nullptr);
    static WidgetPtr square(double dimension, WidgetPtr child = nullptr);
    TOOLKIT_RENDER_WIDGET_HOOKS;
};

struct ConstrainedBoxArgs {
    KeyPtr key;
    BoxConstraints constraints;
    WidgetPtr child;
};
class ConstrainedBox final : public SingleChildWidget<ConstrainedBox, ConstrainedBoxArgs> {
public:
    using SingleChildWidget::SingleChildWidget;
    TOOLKIT_RENDER_WIDGET_HOOKS;
};

struct LimitedBoxArgs {
    KeyPtr key;
    double maxWidth = kInfinity;
    double maxHeight = kInfinity;
    WidgetPtr child;
};
class LimitedBox final : public SingleChildWidget<LimitedBox, LimitedBoxArgs> {
public:
    using SingleChildWidget::SingleChildWidget;
    TOOLKIT_RENDER_WIDGET_HOOKS;
};

struct UnconstrainedBoxArgs {
    KeyPtr key;
    Alignment alignment = Alignment::center();
    RenderUnconstrainedBox::ConstrainedAxis constrainedAxis = RenderUnconstrainedBox::ConstrainedAxis::none;
    Clip clipBehavior = Clip::none;
    WidgetPtr child;
};
/// Lets its child take its natural size (on the unconstrained axes) and aligns it.
class UnconstrainedBox final : public SingleChildWidget<UnconstrainedBox, UnconstrainedBoxArgs> {
public:
    using SingleChildWidget::SingleChildWidget;
    TOOLKIT_RENDER_WIDGET_HOOKS;
};

struct OverflowBoxArgs {
    KeyPtr key;
    Alignment alignment = Alignment::center();
    std::optional<double> minWidth, maxWidth, minHeight, maxHeight; ///< replace the incoming limits
    WidgetPtr child;
};
/// Gives its child other limits than its own, which the child may overflow.
class OverflowBox final : public SingleChildWidget<OverflowBox, OverflowBoxArgs> {
public:
    using SingleChildWidget::SingleChildWidget;
    TOOLKIT_RENDER_WIDGET_HOOKS;
};

struct FractionallySizedBoxArgs {
    KeyPtr key;
    Alignment alignment = Alignment::center();
    std::optional<double> widthFactor;
    std::optional<double> heightFactor;
    WidgetPtr child;
};
class FractionallySizedBox final : public SingleChildWidget<FractionallySizedBox, FractionallySizedBoxArgs> {
public:
    using SingleChildWidget::SingleChildWidget;
    TOOLKIT_RENDER_WIDGET_HOOKS;
};

struct IntrinsicWidthArgs {
    KeyPtr key;
    std::optional<double> stepWidth;
    std::optional<double> stepHeight;
    WidgetPtr child;
};
class IntrinsicWidth final : public SingleChildWidget<IntrinsicWidth, IntrinsicWidthArgs> {
public:
    using SingleChildWidget::SingleChildWidget;
    TOOLKIT_RENDER_WIDGET_HOOKS;
};

struct IntrinsicHeightArgs {
    KeyPtr key;
    WidgetPtr child;
};
class IntrinsicHeight final : public SingleChildWidget<IntrinsicHeight, IntrinsicHeightArgs> {
public:
    using SingleChildWidget::SingleChildWidget;
    std::unique_ptr<RenderObject> createRenderObject(BuildContext& context) const override;
};

struct AspectRatioArgs {
    KeyPtr key;
    double aspectRatio = 1; ///< width ÷ height
    WidgetPtr child;
};
class AspectRatio final : public SingleChildWidget<AspectRatio, AspectRatioArgs> {
public:
    using SingleChildWidget::SingleChildWidget;
    TOOLKIT_RENDER_WIDGET_HOOKS;
};

struct FittedBoxArgs {
    KeyPtr key;
    BoxFit fit = BoxFit::contain;
    Alignment alignment = Alignment::center();
    Clip clipBehavior = Clip::none;
    WidgetPtr child;
};
class FittedBox final : public SingleChildWidget<FittedBox, FittedBoxArgs> {
public:
    using SingleChildWidget::SingleChildWidget;
    TOOLKIT_RENDER_WIDGET_HOOKS;
};

} // namespace toolkit
