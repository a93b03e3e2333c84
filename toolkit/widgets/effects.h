#pragma once

// Widgets that change how their child is painted: opacity, transforms, quarter turns, colour
// filters, decorations, custom painters, coloured boxes and repaint boundaries.
//
// Each widget is built from its named arguments (see single_child_widget.h).

#include "toolkit/foundation/alignment.h"
#include "toolkit/foundation/color.h"
#include "toolkit/foundation/geometry.h"
#include "toolkit/foundation/matrix4.h"
#include "toolkit/painting/box_decoration.h"
#include "toolkit/painting/paint.h"
#include "toolkit/rendering/proxy_effects.h"
#include "toolkit/widgets/single_child_widget.h"

#include <optional>

namespace toolkit {

struct OpacityArgs {
    KeyPtr key;
    double opacity = 1; ///< 0..1
    WidgetPtr child;
};
class Opacity final : public SingleChildWidget<Opacity, OpacityArgs> {
public:
    using SingleChildWidget::SingleChildWidget;
    TOOLKIT_RENDER_WIDGET_HOOKS;
};

struct TransformArgs {
    KeyPtr key;
    Matrix4 transform = Matrix4::identity();
    std::optional<Offset> origin;
    std::optional<Alignment> alignment;
    bool transformHitTests = true;
    WidgetPtr child;
};
class Transform final : public SingleChildWidget<Transform, TransformArgs> {
public:
    using SingleChildWidget::SingleChildWidget;
    /// Rotation by `radians` about the centre.
    static WidgetPtr rotate(double radians, WidgetPtr child);
    static WidgetPtr scale(double factor, WidgetPtr child);
    static WidgetPtr translate(Offset offset, WidgetPtr child);
    TOOLKIT_RENDER_WIDGET_HOOKS;
};

struct RotatedBoxArgs {
    KeyPtr key;
    /// Clockwise quarter turns; 3 (or -1) turns the child counter-clockwise.
    int quarterTurns = 0;
    WidgetPtr child;
};
/// Turns its child by quarter turns and lays out round the turn (RenderRotatedBox).
class RotatedBox final : public SingleChildWidget<RotatedBox, RotatedBoxArgs> {
public:
    using SingleChildWidget::SingleChildWidget;
    TOOLKIT_RENDER_WIDGET_HOOKS;
};

struct ColorFilteredArgs {
    KeyPtr key;
    ColorMatrix colorFilter;
    WidgetPtr child;
};
class ColorFiltered final : public SingleChildWidget<ColorFiltered, ColorFilteredArgs> {
public:
    using SingleChildWidget::SingleChildWidget;
    TOOLKIT_RENDER_WIDGET_HOOKS;
};

struct DecoratedBoxArgs {
    KeyPtr key;
    BoxDecoration decoration;
    DecorationPosition position = DecorationPosition::background;
    WidgetPtr child;
};
class DecoratedBox final : public SingleChildWidget<DecoratedBox, DecoratedBoxArgs> {
public:
    using SingleChildWidget::SingleChildWidget;
    TOOLKIT_RENDER_WIDGET_HOOKS;
};

struct CustomPaintArgs {
    KeyPtr key;
    std::shared_ptr<const CustomPainter> painter;
    std::shared_ptr<const CustomPainter> foregroundPainter;
    Size size{0, 0}; ///< the preferred size without a child
    WidgetPtr child;
};
class CustomPaint final : public SingleChildWidget<CustomPaint, CustomPaintArgs> {
public:
    using SingleChildWidget::SingleChildWidget;
    TOOLKIT_RENDER_WIDGET_HOOKS;
};

struct RepaintBoundaryArgs {
    KeyPtr key;
    WidgetPtr child;
};
class RepaintBoundary final : public SingleChildWidget<RepaintBoundary, RepaintBoundaryArgs> {
public:
    using SingleChildWidget::SingleChildWidget;
    std::unique_ptr<RenderObject> createRenderObject(BuildContext& context) const override;
};

struct ColoredBoxArgs {
    KeyPtr key;
    Color color{0};
    WidgetPtr child;
};
/// Fills its box with one colour behind its child.
class ColoredBox final : public StatelessWidget {
public:
    using Args = ColoredBoxArgs;
    explicit ColoredBox(Args a) : StatelessWidget(a.key), args(std::move(a)) {}
    static WidgetPtr make(Args a) { return std::make_shared<const ColoredBox>(std::move(a)); }
    WidgetPtr build(BuildContext& context) const override;
    const Args args;
};

} // namespace toolkit
