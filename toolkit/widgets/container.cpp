/*
 * Wraps the child from the inside out, each step taking the widget so far as its child: alignment,
 * padding, clip, decorations, size, margin, transform. The order sets the meaning: padding lies
 * within the decoration, while margin lies outside both the decoration and the given size. Steps
 * whose arguments are unset add no widget.
 */
#include "toolkit/widgets/container.h"

#include "toolkit/widgets/align.h"
#include "toolkit/widgets/clip.h"
#include "toolkit/widgets/effects.h"
#include "toolkit/widgets/sized_box.h"

namespace toolkit {

WidgetPtr Container::build(BuildContext&) const {
    const Args& a = args;
    std::optional<BoxDecoration> decoration = a.decoration;
    // A given decoration wins, and `color` is then ignored.
    if (!decoration && a.color) {
        decoration = BoxDecoration{};
        decoration->color = a.color;
    }
    std::optional<BoxConstraints> constraints = a.constraints;
    if (a.width || a.height) {
        BoxConstraints sized = BoxConstraints::tightFor(a.width, a.height);
        constraints = constraints ? sized.enforce(*constraints) : sized;
    }

    WidgetPtr current = a.child;
    // Without a child, a container is as big as it may be unless its constraints are tight.
    if (!current && (!constraints || !constraints->isTight())) {
        // This case comes before alignment, which would have no child to place.
        current = LimitedBox::make(
            {.maxWidth = 0, .maxHeight = 0, .child = ConstrainedBox::make({.constraints = BoxConstraints::expand()})});
    } else if (a.alignment) {
        current = Align::make({.alignment = *a.alignment, .child = current});
    }
    EdgeInsets inner = a.padding.value_or(EdgeInsets::zero());
    if (decoration && decoration->border) {
        EdgeInsets b = decoration->border->dimensions();
        // The border takes room from the content: padding of 8 with a border 2 wide insets the
        // child by 10 on each side.
        inner = EdgeInsets{inner.left + b.left, inner.top + b.top, inner.right + b.right, inner.bottom + b.bottom};
    }
    if (inner.horizontal() > 0 || inner.vertical() > 0) current = Padding::make({.padding = inner, .child = current});
    // The clip needs a decoration to take its shape from, and a circle takes precedence over a
    // border radius. It sits inside DecoratedBox, so it cuts the child and not the decoration.
    if (a.clipBehavior != Clip::none && decoration) {
        if (decoration->shape == BoxShape::circle) {
            current = ClipOval::make({.clipBehavior = a.clipBehavior, .child = current});
        } else if (decoration->borderRadius) {
            current = ClipRRect::make(
                {.borderRadius = *decoration->borderRadius, .clipBehavior = a.clipBehavior, .child = current});
        } else {
            current = ClipRect::make({.clipBehavior = a.clipBehavior, .child = current});
        }
    }
    if (decoration) current = DecoratedBox::make({.decoration = *decoration, .child = current});
    if (a.foregroundDecoration) {
        current = DecoratedBox::make(
            {.decoration = *a.foregroundDecoration, .position = DecorationPosition::foreground, .child = current});
    }
    if (constraints) current = ConstrainedBox::make({.constraints = *constraints, .child = current});
    if (a.margin) current = Padding::make({.padding = *a.margin, .child = current});
    if (a.transform) {
        current = Transform::make({.transform = *a.transform, .alignment = a.transformAlignment, .child = current});
    }
    // Never null: a missing child was replaced by the filler above or, under tight constraints,
    // wrapped in a ConstrainedBox.
    return current;
}

} // namespace toolkit
