/*
 * Connects layout widgets to their render objects in two ways. Widgets with several children
 * create a render object from their arguments and later push those arguments into the existing one
 * through setters, so an argument added to a constructor call also belongs in the matching update.
 * Parent-data widgets create nothing: they write into the parent data of the child's render object
 * and ask the parent for a new layout when a value changed.
 */
#include "toolkit/widgets/flex.h"

#include "toolkit/widgets/directionality.h"
#include "toolkit/widgets/sized_box.h"

namespace toolkit {
namespace {

// Shared by Flexible and Expanded. Parent data of another type, or none at all, makes the cast
// null, and the call then changes nothing.
void applyFlex(RenderObject& ro, int flex, FlexFit fit) {
    auto* data = dynamic_cast<FlexParentData*>(ro.parentData());
    if (!data) return;
    // Equal values return before the layout mark: going from flex 1 to 2 marks the parent, and
    // applying 2 again does nothing.
    if (data->flex == flex && data->fit == fit) return;
    data->flex = flex;
    data->fit = fit;
    // The parent is marked, not ro, because it is the parent that shares out the space. Without a
    // parent the values are still stored.
    if (ro.parent()) ro.parent()->markNeedsLayout();
}

} // namespace

std::unique_ptr<RenderObject> Flex::createRenderObject(BuildContext& context) const {
    return createFlexRenderObject(context, args.direction, args);
}
void Flex::updateRenderObject(BuildContext& context, RenderObject& ro) const {
    updateFlexRenderObject(context, ro, args.direction, args);
}

std::unique_ptr<RenderObject> Row::createRenderObject(BuildContext& context) const {
    return createFlexRenderObject(context, Axis::horizontal, args);
}
void Row::updateRenderObject(BuildContext& context, RenderObject& ro) const {
    updateFlexRenderObject(context, ro, Axis::horizontal, args);
}

std::unique_ptr<RenderObject> Column::createRenderObject(BuildContext& context) const {
    return createFlexRenderObject(context, Axis::vertical, args);
}
void Column::updateRenderObject(BuildContext& context, RenderObject& ro) const {
    updateFlexRenderObject(context, ro, Axis::vertical, args);
}

void Flexible::applyParentData(RenderObject& ro) const { applyFlex(ro, args.flex, args.fit); }

void Expanded::applyParentData(RenderObject& ro) const { applyFlex(ro, args.flex, FlexFit::tight); }

// The tight fit of Expanded stretches the shrunken box over its share; a loose fit would let it
// stay small.
WidgetPtr Spacer::build(BuildContext&) const {
    return Expanded::make({.flex = args.flex, .child = SizedBox::shrink()});
}

std::unique_ptr<RenderObject> Stack::createRenderObject(BuildContext& context) const {
    return std::make_unique<RenderStack>(args.alignment, Directionality::resolve(context, args.textDirection), args.fit,
                                         args.clipBehavior);
}
void Stack::updateRenderObject(BuildContext& context, RenderObject& ro) const {
    auto& stack = static_cast<RenderStack&>(ro);
    stack.setAlignment(args.alignment);
    // Resolved again on update, so a changed ambient Directionality is picked up when
    // args.textDirection is absent.
    stack.setTextDirection(Directionality::resolve(context, args.textDirection));
    stack.setFit(args.fit);
    stack.setClipBehavior(args.clipBehavior);
}

std::unique_ptr<RenderObject> IndexedStack::createRenderObject(BuildContext& context) const {
    return std::make_unique<RenderIndexedStack>(
        args.index, args.alignment, Directionality::resolve(context, args.textDirection), args.fit, args.clipBehavior);
}
void IndexedStack::updateRenderObject(BuildContext& context, RenderObject& ro) const {
    auto& stack = static_cast<RenderIndexedStack&>(ro);
    stack.setIndex(args.index);
    stack.setAlignment(args.alignment);
    stack.setTextDirection(Directionality::resolve(context, args.textDirection));
    stack.setFit(args.fit);
    stack.setClipBehavior(args.clipBehavior);
}

WidgetPtr Positioned::fill(WidgetPtr child, double left, double top, double right, double bottom) {
    return make({.left = left, .top = top, .right = right, .bottom = bottom, .child = std::move(child)});
}

void Positioned::applyParentData(RenderObject& ro) const {
    auto* data = dynamic_cast<StackParentData*>(ro.parentData());
    if (!data) return;
    // The fields are optionals, so absent and 0 compare as different: dropping a left of 0 counts
    // as a change and leads to a new layout.
    bool same = data->left == args.left && data->top == args.top && data->right == args.right &&
                data->bottom == args.bottom && data->width == args.width && data->height == args.height;
    if (same) return;
    data->left = args.left;
    data->top = args.top;
    data->right = args.right;
    data->bottom = args.bottom;
    data->width = args.width;
    data->height = args.height;
    if (ro.parent()) ro.parent()->markNeedsLayout();
}

std::unique_ptr<RenderObject> Wrap::createRenderObject(BuildContext& context) const {
    return std::make_unique<RenderWrap>(
        args.direction, args.alignment, args.spacing, args.runAlignment, args.runSpacing, args.crossAxisAlignment,
        Directionality::resolve(context, args.textDirection), args.verticalDirection, args.clipBehavior);
}
void Wrap::updateRenderObject(BuildContext& context, RenderObject& ro) const {
    // The cast is unchecked: ro has to be the RenderWrap that createRenderObject makes.
    auto& wrap = static_cast<RenderWrap&>(ro);
    wrap.setDirection(args.direction);
    wrap.setAlignment(args.alignment);
    wrap.setSpacing(args.spacing);
    wrap.setRunAlignment(args.runAlignment);
    wrap.setRunSpacing(args.runSpacing);
    wrap.setCrossAxisAlignment(args.crossAxisAlignment);
    wrap.setTextDirection(Directionality::resolve(context, args.textDirection));
    wrap.setVerticalDirection(args.verticalDirection);
    wrap.setClipBehavior(args.clipBehavior);
}

} // namespace toolkit
