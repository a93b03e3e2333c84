/*
 * Declares widgets as immutable descriptions, each pairing an argument struct with a class. A
 * caller fills the struct and passes it to make, whose constructor gives the key and child to the
 * framework base and then moves the struct into args. For render widgets, the create hook later
 * reads args to produce a render box and the update hook applies args to an existing one.
 * ColoredBox, KeyedSubtree and Visibility instead return other widgets from build. Since args is
 * const, a changed setting means a new widget.
 */
#pragma once

// The single-child layout and effect widgets over the render boxes: padding, alignment, sizing
// and constraints, intrinsic sizing, aspect ratio, fitting, offstage and pointer filters,
// repaint boundaries, baselines, opacity, transforms, colour filters, decorations, clips,
// custom painters, and the keyed-subtree and visibility helpers.
//
// Each widget is built from its named arguments: `Padding::make({.padding = …, .child = …})`
// (or `std::make_shared<Padding>(PaddingArgs{…})`); `args` holds them afterwards.

#include "toolkit/foundation/alignment.h"
#include "toolkit/foundation/border_radius.h"
#include "toolkit/foundation/edge_insets.h"
#include "toolkit/foundation/matrix4.h"
#include "toolkit/painting/box_decoration.h"
#include "toolkit/painting/paint.h"
#include "toolkit/painting/path.h"
#include "toolkit/rendering/box_constraints.h"
#include "toolkit/rendering/painting_context.h"
#include "toolkit/rendering/proxy_effects.h"
#include "toolkit/rendering/render_box.h"
#include "toolkit/rendering/shifted_box.h"
#include "toolkit/widgets/framework.h"

#include <optional>

namespace toolkit {

/// Shared shape of the single-child render-object widgets: `Args` with `key` and `child`.
template <typename Self, typename A>
class SingleChildWidget : public SingleChildRenderObjectWidget {
public:
    using Args = A;
    // Base classes are initialised before members, so key and child are read from a before the
    // move into args empties it.
    explicit SingleChildWidget(Args a) : SingleChildRenderObjectWidget(a.key, a.child), args(std::move(a)) {}
    // Builds the concrete class named by Self, which must therefore have a public constructor
    // taking Args; the using line in each widget provides it. The result is shared and const.
    static WidgetPtr make(Args a) { return std::make_shared<const Self>(std::move(a)); }
    // Key and child are held here as well as being passed to the base; const keeps these copies
    // from being reassigned after construction.
    const Args args;
};

/// Shared shape of the multi-child render-object widgets: `Args` with `key` and `children`.
template <typename Self, typename A>
class MultiChildWidget : public MultiChildRenderObjectWidget {
public:
    using Args = A;
    // Passes on the whole list of children, again before the move, so args.children still holds
    // the list afterwards.
    explicit MultiChildWidget(Args a) : MultiChildRenderObjectWidget(a.key, a.children), args(std::move(a)) {}
    // The body is compiled only when make is used, by which time Self is complete; that is what
    // lets a class name itself in its own base.
    static WidgetPtr make(Args a) { return std::make_shared<const Self>(std::move(a)); }
    const Args args;
};

/// Shared shape of the parent-data widgets: `Args` with `key` and `child`.
template <typename Self, typename A>
class ParentDataWidgetOf : public ParentDataWidget {
public:
    using Args = A;
    // Follows the same order as the two templates above: the base reads from a first, and the move
    // is its last use.
    explicit ParentDataWidgetOf(Args a) : ParentDataWidget(a.key, a.child), args(std::move(a)) {}
    static WidgetPtr make(Args a) { return std::make_shared<const Self>(std::move(a)); }
    const Args args;
};

// Declares both render hooks for a widget, which must then define both. The last line has no
// semicolon, so each use supplies its own. The macro is undefined after the last render widget to
// keep it out of files that include this one.
#define TOOLKIT_RENDER_WIDGET_HOOKS                                                         \
    std::unique_ptr<RenderObject> createRenderObject(BuildContext& context) const override; \
    void updateRenderObject(BuildContext& context, RenderObject& renderObject) const override

// Field order is part of the interface, since designated initializers must follow it. Each
// argument struct here starts with key and ends with child, so new settings belong between them.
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
    // Optional, so that a factor left out reaches the render box as an empty value and stays
    // distinct from a factor of 0.
    std::optional<double> widthFactor;
    std::optional<double> heightFactor;
    WidgetPtr child;
};
// Not final, unlike the other widgets here. The inherited make still builds a plain Align because
// Self is fixed to Align, so a derived class needs its own way to construct itself.
class Align : public SingleChildWidget<Align, AlignArgs> {
public:
    using SingleChildWidget::SingleChildWidget;
    TOOLKIT_RENDER_WIDGET_HOOKS;
};

// Has no alignment field, because Center passes a fixed centre when it creates the box.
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

struct SizedBoxArgs {
    KeyPtr key;
    // Each axis is set on its own: a width of 80 with no height fixes the width only. Empty
    // differs from 0, which asks for no extent at all.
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
    // A dimension of 24 asks for 24 by 24. It takes no key; a caller that needs one can use make
    // with equal width and height.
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
    // Infinity means no limit, so a caller can bound one axis and leave the other open.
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
    // With none, neither axis is constrained and the child takes its natural size in both
    // directions.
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
    std::optional<double> minWidth, maxWidth, minHeight, maxHeight;  ///< replace the incoming limits
    WidgetPtr child;
};
/// Gives its child other limits than its own, which the child may overflow.
class OverflowBox final : public SingleChildWidget<OverflowBox, OverflowBoxArgs> {
public:
    using SingleChildWidget::SingleChildWidget;
    TOOLKIT_RENDER_WIDGET_HOOKS;
};

struct IntrinsicWidthArgs {
    KeyPtr key;
    // Both steps are optional and independent of each other; IntrinsicHeight has no counterpart to
    // them.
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
    // Declared by hand because the macro would also declare an update hook, and this widget has no
    // setting to update.
    std::unique_ptr<RenderObject> createRenderObject(BuildContext& context) const override;
};

// A ratio of 1.5 stands for 150 wide by 100 high, and the default of 1 for a square.
struct AspectRatioArgs {
    KeyPtr key;
    double aspectRatio = 1;  ///< width ÷ height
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

struct FractionallySizedBoxArgs {
    KeyPtr key;
    Alignment alignment = Alignment::center();
    // The two factors are independent, and either may be left empty without affecting the other.
    std::optional<double> widthFactor;
    std::optional<double> heightFactor;
    WidgetPtr child;
};
class FractionallySizedBox final : public SingleChildWidget<FractionallySizedBox, FractionallySizedBoxArgs> {
public:
    using SingleChildWidget::SingleChildWidget;
    TOOLKIT_RENDER_WIDGET_HOOKS;
};

struct OffstageArgs {
    KeyPtr key;
    // True by default, so wrapping a child without naming this flag puts it offstage. Visibility
    // sets it explicitly both ways.
    bool offstage = true;
    WidgetPtr child;
};
class Offstage final : public SingleChildWidget<Offstage, OffstageArgs> {
public:
    using SingleChildWidget::SingleChildWidget;
    TOOLKIT_RENDER_WIDGET_HOOKS;
};

struct IgnorePointerArgs {
    KeyPtr key;
    // On by default, so a widget that should sometimes let its child be hit must pass the flag, as
    // Visibility does.
    bool ignoring = true;
    WidgetPtr child;
};
class IgnorePointer final : public SingleChildWidget<IgnorePointer, IgnorePointerArgs> {
public:
    using SingleChildWidget::SingleChildWidget;
    TOOLKIT_RENDER_WIDGET_HOOKS;
};

struct AbsorbPointerArgs {
    KeyPtr key;
    // On by default as well; pass false to keep the wrapper in the tree without its effect.
    bool absorbing = true;
    WidgetPtr child;
};
class AbsorbPointer final : public SingleChildWidget<AbsorbPointer, AbsorbPointerArgs> {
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
    // Only the create hook is needed, since the arguments hold nothing beyond key and child.
    std::unique_ptr<RenderObject> createRenderObject(BuildContext& context) const override;
};

struct BaselineArgs {
    KeyPtr key;
    double baseline = 0;  ///< logical pixels below the top
    TextBaseline baselineType = TextBaseline::alphabetic;
    WidgetPtr child;
};
class Baseline final : public SingleChildWidget<Baseline, BaselineArgs> {
public:
    using SingleChildWidget::SingleChildWidget;
    TOOLKIT_RENDER_WIDGET_HOOKS;
};

// Visibility uses just the two ends of the range, 0.0 for hidden and 1.0 for shown, to keep the
// space of a hidden child.
struct OpacityArgs {
    KeyPtr key;
    double opacity = 1;  ///< 0..1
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
    // The pivot as a position relative to the box. The rotate and scale factories set it to the
    // centre and translate leaves it empty; a Transform made directly has none unless given.
    std::optional<Alignment> alignment;
    bool transformHitTests = true;
    WidgetPtr child;
};
class Transform final : public SingleChildWidget<Transform, TransformArgs> {
public:
    using SingleChildWidget::SingleChildWidget;
    /// Rotation by `radians` about the centre.
    static WidgetPtr rotate(double radians, WidgetPtr child);
    // Uniform scaling about the centre: a factor of 1 changes nothing and 0.5 halves width and
    // height.
    static WidgetPtr scale(double factor, WidgetPtr child);
    // Shifts by offset.dx and offset.dy, with no pivot involved.
    static WidgetPtr translate(Offset offset, WidgetPtr child);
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
    // ColoredBox relies on this default to put its colour behind the child, so changing it would
    // change that widget too.
    DecorationPosition position = DecorationPosition::background;
    WidgetPtr child;
};
class DecoratedBox final : public SingleChildWidget<DecoratedBox, DecoratedBoxArgs> {
public:
    using SingleChildWidget::SingleChildWidget;
    TOOLKIT_RENDER_WIDGET_HOOKS;
};

struct ClipRectArgs {
    KeyPtr key;
    // Null unless given. Ownership is shared, so several widgets can use one clipper, and const
    // prevents changes through this pointer.
    std::shared_ptr<const CustomClipper<Rect>> clipper;
    // The other three clip widgets default to antiAlias, so replacing one of them with ClipRect
    // also changes the edge treatment unless this is set.
    Clip clipBehavior = Clip::hardEdge;
    WidgetPtr child;
};
class ClipRect final : public SingleChildWidget<ClipRect, ClipRectArgs> {
public:
    using SingleChildWidget::SingleChildWidget;
    TOOLKIT_RENDER_WIDGET_HOOKS;
};

struct ClipRRectArgs {
    KeyPtr key;
    BorderRadius borderRadius;
    std::shared_ptr<const CustomClipper<RRect>> clipper;
    Clip clipBehavior = Clip::antiAlias;
    WidgetPtr child;
};
class ClipRRect final : public SingleChildWidget<ClipRRect, ClipRRectArgs> {
public:
    using SingleChildWidget::SingleChildWidget;
    TOOLKIT_RENDER_WIDGET_HOOKS;
};

struct ClipOvalArgs {
    KeyPtr key;
    // Typed on Rect, like ClipRect's clipper, so it cannot supply an arbitrary outline; ClipPath
    // takes a clipper for Path.
    std::shared_ptr<const CustomClipper<Rect>> clipper;
    Clip clipBehavior = Clip::antiAlias;
    WidgetPtr child;
};
class ClipOval final : public SingleChildWidget<ClipOval, ClipOvalArgs> {
public:
    using SingleChildWidget::SingleChildWidget;
    TOOLKIT_RENDER_WIDGET_HOOKS;
};

struct ClipPathArgs {
    KeyPtr key;
    std::shared_ptr<const CustomClipper<Path>> clipper;
    Clip clipBehavior = Clip::antiAlias;
    WidgetPtr child;
};
class ClipPath final : public SingleChildWidget<ClipPath, ClipPathArgs> {
public:
    using SingleChildWidget::SingleChildWidget;
    TOOLKIT_RENDER_WIDGET_HOOKS;
};

struct CustomPaintArgs {
    KeyPtr key;
    // Both painters default to null and are independent, so a caller may set either one, both or
    // neither.
    std::shared_ptr<const CustomPainter> painter;
    std::shared_ptr<const CustomPainter> foregroundPainter;
    Size size{0, 0};  ///< the preferred size without a child
    WidgetPtr child;
};
class CustomPaint final : public SingleChildWidget<CustomPaint, CustomPaintArgs> {
public:
    using SingleChildWidget::SingleChildWidget;
    TOOLKIT_RENDER_WIDGET_HOOKS;
};

#undef TOOLKIT_RENDER_WIDGET_HOOKS

struct ColoredBoxArgs {
    KeyPtr key;
    Color color{0};
    WidgetPtr child;
};
/// Fills its box with one colour behind its child.
class ColoredBox final : public StatelessWidget {
public:
    using Args = ColoredBoxArgs;
    // Only the key goes to the base. The child stays in args and enters the tree through build.
    explicit ColoredBox(Args a) : StatelessWidget(a.key), args(std::move(a)) {}
    static WidgetPtr make(Args a) { return std::make_shared<const ColoredBox>(std::move(a)); }
    WidgetPtr build(BuildContext& context) const override;
    const Args args;
};

/// Gives a subtree a key without changing it (keyed children of a list that built them).
class KeyedSubtree final : public StatelessWidget {
public:
    // Takes key and child directly instead of an argument struct, and moves both, so callers that
    // still need them must pass copies.
    KeyedSubtree(KeyPtr key, WidgetPtr child) : StatelessWidget(std::move(key)), child_(std::move(child)) {}
    static WidgetPtr make(KeyPtr key, WidgetPtr child) {
        return std::make_shared<const KeyedSubtree>(std::move(key), std::move(child));
    }
    /// Each child wrapped with a value key of its index, unless it has a key already.
    static WidgetList ensureUniqueKeysForList(const WidgetList& children);
    // Returns the stored child itself, so this widget adds a key but no render box of its own.
    WidgetPtr build(BuildContext& context) const override { return child_; }

private:
    // May be null if the caller passes null; ensureUniqueKeysForList does not wrap null entries.
    WidgetPtr child_;
};

struct VisibilityArgs {
    KeyPtr key;
    bool visible = true;
    // Used only when neither maintain flag is set, because both of those keep the real child in
    // the tree.
    WidgetPtr replacement;  ///< shown when hidden (an empty box when null)
    // Has no effect when maintainSize is also set, since build tests that flag first.
    bool maintainState = false;  ///< keep the hidden child mounted (offstage)
    bool maintainSize = false;   ///< keep its space (invisible, not hit)
    WidgetPtr child;
};
/// Shows its child, or when hidden the replacement, or keeps the child alive offstage.
class Visibility final : public StatelessWidget {
public:
    using Args = VisibilityArgs;
    explicit Visibility(Args a) : StatelessWidget(a.key), args(std::move(a)) {}
    static WidgetPtr make(Args a) { return std::make_shared<const Visibility>(std::move(a)); }
    // With no flags set, toggling visible swaps the child for another widget; with either maintain
    // flag, the child stays under the same wrappers.
    WidgetPtr build(BuildContext& context) const override;
    const Args args;
};

} // namespace toolkit
