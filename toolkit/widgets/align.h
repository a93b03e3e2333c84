#pragma once

// Widgets that place their child inside their box: padding, alignment and centring, and baselines.
//
// Each widget is built from its named arguments (see single_child_widget.h).

#include "toolkit/foundation/alignment.h"
#include "toolkit/foundation/edge_insets.h"
#include "toolkit/rendering/render_box.h"
#include "toolkit/widgets/single_child_widget.h"

#include <optional>

namespace toolkit {

struct PaddingArgs {
    KeyPtr key;
    EdgeInsets padding;
    WidgetPtr child;
};
class Padding final : public SingleChildWidget<Padding, PaddingArgs> {
public:
    using SingleChildWidget::SingleChildWidget;
    TOOLKIT_RENDER_WIDGET_HOOKS;
};

struct AlignArgs {
    KeyPtr key;
    Alignment alignment = Alignment::center();
    std::optional<double> widthFactor;
    std::optional<double> heightFactor;
    WidgetPtr child;
};
class Align : public SingleChildWidget<Align, AlignArgs> {
public:
    using SingleChildWidget::SingleChildWidget;
    TOOLKIT_RENDER_WIDGET_HOOKS;
};

struct CenterArgs {
    KeyPtr key;
    std::optional<double> widthFactor;
    std::optional<double> heightFactor;
    WidgetPtr child;
};
/// Align at the centre.
class Center final : public SingleChildWidget<Center, CenterArgs> {
public:
    using SingleChildWidget::SingleChildWidget;
    TOOLKIT_RENDER_WIDGET_HOOKS;
};

struct BaselineArgs {
    KeyPtr key;
    double baseline = 0; ///< logical pixels below the top
    TextBaseline baselineType = TextBaseline::alphabetic;
    WidgetPtr child;
};
class Baseline final : public SingleChildWidget<Baseline, BaselineArgs> {
public:
    using SingleChildWidget::SingleChildWidget;
    TOOLKIT_RENDER_WIDGET_HOOKS;
};

} // namespace toolkit
