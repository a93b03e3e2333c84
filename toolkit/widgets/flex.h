#pragma once

// Linear and layered layouts: Flex/Row/Column with Flexible/Expanded/Spacer children,
// Stack/IndexedStack with Positioned children, and Wrap.

#include "toolkit/rendering/render_flex.h"
#include "toolkit/rendering/render_stack.h"
#include "toolkit/rendering/render_wrap.h"
#include "toolkit/widgets/directionality.h"
#include "toolkit/widgets/single_child_widget.h"
#include "toolkit/widgets/widget_of.h"

#include <optional>

namespace toolkit {

struct FlexArgs {
    KeyPtr key;
    Axis direction = Axis::horizontal;
    MainAxisAlignment mainAxisAlignment = MainAxisAlignment::start;
    MainAxisSize mainAxisSize = MainAxisSize::max;
    CrossAxisAlignment crossAxisAlignment = CrossAxisAlignment::center;
    std::optional<TextDirection> textDirection; ///< the ambient Directionality when absent
    VerticalDirection verticalDirection = VerticalDirection::down;
    std::optional<TextBaseline> textBaseline;
    Clip clipBehavior = Clip::none;
    WidgetList children;
};

/// Row and Column arguments: a Flex without the direction.
struct RowArgs {
    KeyPtr key;
    MainAxisAlignment mainAxisAlignment = MainAxisAlignment::start;
    MainAxisSize mainAxisSize = MainAxisSize::max;
    CrossAxisAlignment crossAxisAlignment = CrossAxisAlignment::center;
    std::optional<TextDirection> textDirection;
    VerticalDirection verticalDirection = VerticalDirection::down;
    std::optional<TextBaseline> textBaseline;
    Clip clipBehavior = Clip::none;
    WidgetList children;
};
using ColumnArgs = RowArgs;

class Flex final : public MultiChildWidget<Flex, FlexArgs> {
public:
    using MultiChildWidget::MultiChildWidget;
    std::unique_ptr<RenderObject> createRenderObject(BuildContext& context) const override;
    void updateRenderObject(BuildContext& context, RenderObject& renderObject) const override;
};

class Row final : public MultiChildWidget<Row, RowArgs> {
public:
    using MultiChildWidget::MultiChildWidget;
    std::unique_ptr<RenderObject> createRenderObject(BuildContext& context) const override;
    void updateRenderObject(BuildContext& context, RenderObject& renderObject) const override;
};

class Column final : public MultiChildWidget<Column, ColumnArgs> {
public:
    using MultiChildWidget::MultiChildWidget;
    std::unique_ptr<RenderObject> createRenderObject(BuildContext& context) const override;
    void updateRenderObject(BuildContext& context, RenderObject& renderObject) const override;
};

/// A flex render object (a RenderFlex, or a kind of one) set up from a flex widget's arguments,
/// and its update from new ones: shared by Flex, Row, Column and flex layouts built elsewhere.
template <typename Object = RenderFlex, typename Args>
std::unique_ptr<RenderObject> createFlexRenderObject(BuildContext& context, Axis direction, const Args& a) {
    return std::make_unique<Object>(direction, a.mainAxisAlignment, a.mainAxisSize, a.crossAxisAlignment,
                                    Directionality::resolve(context, a.textDirection), a.verticalDirection,
                                    a.textBaseline, a.clipBehavior);
}

template <typename Args>
void updateFlexRenderObject(BuildContext& context, RenderObject& ro, Axis direction, const Args& a) {
    auto& flex = static_cast<RenderFlex&>(ro);
    flex.setDirection(direction);
    flex.setMainAxisAlignment(a.mainAxisAlignment);
    flex.setMainAxisSize(a.mainAxisSize);
    flex.setCrossAxisAlignment(a.crossAxisAlignment);
    flex.setTextDirection(Directionality::resolve(context, a.textDirection));
    flex.setVerticalDirection(a.verticalDirection);
    flex.setTextBaseline(a.textBaseline);
    flex.setClipBehavior(a.clipBehavior);
}

struct FlexibleArgs {
    KeyPtr key;
    int flex = 1;
    FlexFit fit = FlexFit::loose;
    WidgetPtr child;
};
/// A flex child that takes a share of the free space (at most its share when loose).
class Flexible : public ParentDataWidgetOf<Flexible, FlexibleArgs> {
public:
    using ParentDataWidgetOf::ParentDataWidgetOf;
    void applyParentData(RenderObject& renderObject) const override;
};

struct ExpandedArgs {
    KeyPtr key;
    int flex = 1;
    WidgetPtr child;
};
/// A flex child that fills its share of the free space.
class Expanded final : public ParentDataWidgetOf<Expanded, ExpandedArgs> {
public:
    using ParentDataWidgetOf::ParentDataWidgetOf;
    void applyParentData(RenderObject& renderObject) const override;
};

struct SpacerArgs {
    KeyPtr key;
    int flex = 1;
};
/// Empty space that takes a share of a flex's free space.
class Spacer final : public StatelessWidgetOf<Spacer, SpacerArgs> {
public:
    using StatelessWidgetOf::StatelessWidgetOf;
    static WidgetPtr make(Args a = {}) { return std::make_shared<const Spacer>(std::move(a)); }
    WidgetPtr build(BuildContext& context) const override;
};

struct StackArgs {
    KeyPtr key;
    Alignment alignment = Alignment::topLeft();
    std::optional<TextDirection> textDirection;
    StackFit fit = StackFit::loose;
    Clip clipBehavior = Clip::hardEdge;
    WidgetList children;
};
class Stack final : public MultiChildWidget<Stack, StackArgs> {
public:
    using MultiChildWidget::MultiChildWidget;
    std::unique_ptr<RenderObject> createRenderObject(BuildContext& context) const override;
    void updateRenderObject(BuildContext& context, RenderObject& renderObject) const override;
};

struct IndexedStackArgs {
    KeyPtr key;
    std::optional<int> index = 0;
    Alignment alignment = Alignment::topLeft();
    std::optional<TextDirection> textDirection;
    StackFit fit = StackFit::loose;
    Clip clipBehavior = Clip::hardEdge;
    WidgetList children;
};
/// Lays out every child and shows only the one at `index`.
class IndexedStack final : public MultiChildWidget<IndexedStack, IndexedStackArgs> {
public:
    using MultiChildWidget::MultiChildWidget;
    std::unique_ptr<RenderObject> createRenderObject(BuildContext& context) const override;
    void updateRenderObject(BuildContext& context, RenderObject& renderObject) const override;
};

struct PositionedArgs {
    KeyPtr key;
    std::optional<double> left, top, right, bottom, width, height; ///< logical pixels
    WidgetPtr child;
};
/// Places a stack child against the stack's edges.
class Positioned final : public ParentDataWidgetOf<Positioned, PositionedArgs> {
public:
    using ParentDataWidgetOf::ParentDataWidgetOf;
    /// Pinned to all four edges (inset by the given amounts).
    static WidgetPtr fill(WidgetPtr child, double left = 0, double top = 0, double right = 0, double bottom = 0);
    void applyParentData(RenderObject& renderObject) const override;
};

struct WrapArgs {
    KeyPtr key;
    Axis direction = Axis::horizontal;
    WrapAlignment alignment = WrapAlignment::start;
    double spacing = 0;
    WrapAlignment runAlignment = WrapAlignment::start;
    double runSpacing = 0;
    WrapCrossAlignment crossAxisAlignment = WrapCrossAlignment::start;
    std::optional<TextDirection> textDirection;
    VerticalDirection verticalDirection = VerticalDirection::down;
    Clip clipBehavior = Clip::none;
    WidgetList children;
};
class Wrap final : public MultiChildWidget<Wrap, WrapArgs> {
public:
    using MultiChildWidget::MultiChildWidget;
    std::unique_ptr<RenderObject> createRenderObject(BuildContext& context) const override;
    void updateRenderObject(BuildContext& context, RenderObject& renderObject) const override;
};

} // namespace toolkit
