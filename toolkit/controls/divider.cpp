/*
 * Builds horizontal and vertical dividers through one shared function, which settles the measures
 * and colour and then nests a coloured box, inset by the indents, centred in a band of fixed
 * extent.
 */
#include "toolkit/controls/divider.h"

#include "toolkit/rendering/box_constraints.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/effects.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/theme.h"

#include <algorithm>

namespace toolkit {

namespace {

enum class Along { horizontal, vertical };

// Each value is taken from the arguments, then the DividerTheme, then the default. Negative
// measures become 0.
WidgetPtr line(BuildContext& context, const DividerArgs& a, Along along) {
    const DividerThemeData& t = DividerTheme::of(context);
    const double space = std::max(0.0, a.space.value_or(t.space.value_or(16)));
    // The line is never thicker than its band: a thickness of 20 in a space of 16 gives 16. The
    // space must already be at least 0 here, since std::clamp needs its lower bound not to exceed
    // the upper.
    const double thickness = std::clamp(a.thickness.value_or(t.thickness.value_or(1)), 0.0, space);
    const double indent = std::max(0.0, a.indent.value_or(t.indent.value_or(0)));
    const double endIndent = std::max(0.0, a.endIndent.value_or(t.endIndent.value_or(0)));
    const Color color = a.color.value_or(t.color.value_or(Theme::of(context).colorScheme.outlineVariant));
    WidgetPtr stroke = ColoredBox::make({.color = color});
    if (along == Along::horizontal) {
        // The infinite width makes the line take what the indents leave. They are left and right
        // insets, whatever the text direction.
        return SizedBox::make({
            .height = space,
            .child = Center::make(
                {.child = Padding::make({
                     .padding = EdgeInsets{indent, 0, endIndent, 0},
                     .child = SizedBox::make({.width = kInfinity, .height = thickness, .child = std::move(stroke)}),
                 })}),
        });
    }
    return SizedBox::make({
        .width = space,
        .child = Center::make(
            {.child = Padding::make({
                 .padding = EdgeInsets{0, indent, 0, endIndent},
                 .child = SizedBox::make({.width = thickness, .height = kInfinity, .child = std::move(stroke)}),
             })}),
    });
}

} // namespace

DividerTheme::~DividerTheme() = default;

Divider::~Divider() = default;
VerticalDivider::~VerticalDivider() = default;

WidgetPtr Divider::build(BuildContext& context) const { return line(context, args, Along::horizontal); }
WidgetPtr VerticalDivider::build(BuildContext& context) const { return line(context, args, Along::vertical); }

} // namespace toolkit
