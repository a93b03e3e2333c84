/*
 * Works out a card's colours, elevation, shape and margin, then nests the widgets that draw them.
 * The switch sets the variant's defaults first, and the args and the CardTheme override them
 * afterwards. From the inside out, the result is the clipped child, the outline, the filled
 * surface with its shadow, the ink well and the margin.
 */
#include "toolkit/controls/card.h"

#include "toolkit/widgets/align.h"
#include "toolkit/widgets/clip.h"
#include "toolkit/widgets/effects.h"
#include "toolkit/widgets/theme.h"

namespace toolkit {

CardTheme::~CardTheme() = default;

Card::~Card() = default;

WidgetPtr Card::build(BuildContext& context) const {
    const ColorScheme& c = Theme::of(context).colorScheme;
    const CardThemeData& t = CardTheme::of(context);
    Color fill = c.surfaceContainerLow;
    double elevation = 1;
    BorderSide side = BorderSide::none();
    switch (args.variant) {
    case CardVariant::elevated: break;
    case CardVariant::filled:
        fill = c.surfaceContainerHighest;
        elevation = 0;
        break;
    case CardVariant::outlined:
        fill = c.surface;
        elevation = 0;
        // Only the outlined variant reads `side`; one set in the args or the theme has no effect
        // on the other two.
        side = args.side.value_or(t.side.value_or(BorderSide{.color = c.outlineVariant}));
        break;
    }
    fill = args.color.value_or(t.color.value_or(fill));
    elevation = args.elevation.value_or(t.elevation.value_or(elevation));
    const Color shadow = args.shadowColor.value_or(t.shadowColor.value_or(c.shadow));
    const RoundedShape shape = args.shape.value_or(t.shape.value_or(RoundedShape::rounded(12)));
    const EdgeInsets margin = args.margin.value_or(t.margin.value_or(EdgeInsets::all(4)));

    WidgetPtr content = args.child;
    // Other kinds of shape, and rectangles with a zero radius, leave the content unclipped even
    // when `clip` is true.
    if (args.clip && content && shape.kind == RoundedShape::Kind::rectangle && !shape.radius.isZero())
        content = ClipRRect::make({.borderRadius = shape.radius, .child = std::move(content)});
    // The outline is drawn over the content, so clipped content never hides it.
    content = DecoratedBox::make({
        .decoration = surfaceDecoration(shape, fill, BorderSide::none(), elevation, shadow),
        .child = side.visible() ? DecoratedBox::make({
                                      .decoration = surfaceDecoration(shape, Color(0), side, 0, Color(0)),
                                      .position = DecorationPosition::foreground,
                                      .child = std::move(content),
                                  })
                                : std::move(content),
    });
    const Color on = c.onSurface;
    // Without a callback the card takes no focus and defers the cursor. `paintOutset` follows the
    // resolved elevation, so a raised override is counted too.
    WidgetPtr card = InkWell::make({
        .onTap = args.onTap,
        .onLongPress = args.onLongPress,
        .focusNode = args.focusNode,
        .canRequestFocus = static_cast<bool>(args.onTap || args.onLongPress),
        .overlayColor = stateLayerOf(on),
        .shape = shape,
        .mouseCursor = args.onTap || args.onLongPress ? MouseCursor::click : MouseCursor::defer,
        .paintOutset = shadowReach(elevation),
        .child = std::move(content),
    });
    // The margin wraps the ink well, so it lies outside the area that the ink well covers.
    return Padding::make({.padding = margin, .child = std::move(card)});
}

} // namespace toolkit
