/*
 * Builds a floating action button by layering three button styles: the widget's own settings, the
 * ButtonTheme's style and defaults computed from the size and theme. build() fills the first layer
 * only with what the caller set and leaves the rest to the other two. All three go into one
 * ButtonSpec, which buttonWell turns into the pressable button before the tooltip is wrapped
 * around it. One table holds the measures for each size, and the defaults draw on it.
 */
#include "toolkit/controls/floating_action_button.h"

#include "toolkit/controls/button_parts.h"
#include "toolkit/widgets/text.h"
#include "toolkit/widgets/theme.h"

namespace toolkit {

namespace {

struct FabMetrics {
    double side; // width and height; the extended button's height
    double icon;
    double radius; // corner radius
};

FabMetrics metricsOf(FloatingActionButtonSize size) {
    switch (size) {
    case FloatingActionButtonSize::small: return {40, 24, 12};
    case FloatingActionButtonSize::regular: return {56, 24, 16};
    case FloatingActionButtonSize::large: return {96, 36, 28};
    case FloatingActionButtonSize::extended: return {56, 24, 16};
    }
    // Reached only when `size` holds a value outside the enumerators; the regular measures then
    // apply.
    return {56, 24, 16};
}

ButtonStyle fabDefaults(FloatingActionButtonSize size, const ThemeData& theme) {
    const ColorScheme& c = theme.colorScheme;
    const FabMetrics m = metricsOf(size);
    const bool extended = size == FloatingActionButtonSize::extended;
    ButtonStyle s;
    s.textStyle = theme.textTheme.labelLarge;
    const Color fill = c.primaryContainer, on = c.onPrimaryContainer;
    const Color offFill = c.onSurface.withOpacity(kDisabledContainerOpacity);
    const Color offContent = c.onSurface.withOpacity(kDisabledContentOpacity);
    // The resolvers capture the colours by value, because they run after these locals are gone.
    s.backgroundColor = WidgetStateProperty<Color>::resolveWith(
        [=](WidgetStates st) { return st.has(WidgetState::disabled) ? offFill : fill; });
    s.foregroundColor = WidgetStateProperty<Color>::resolveWith(
        [=](WidgetStates st) { return st.has(WidgetState::disabled) ? offContent : on; });
    s.overlayColor = stateLayerOf(on);
    s.shadowColor = c.shadow;
    // The order of the tests decides: disabled beats pressed, and pressed beats hovered, so a
    // button hovered at 8 drops back to 6 while it is held down.
    s.elevation = WidgetStateProperty<double>::resolveWith([](WidgetStates st) {
        if (st.has(WidgetState::disabled)) return 0.0;
        if (st.has(WidgetState::pressed)) return 6.0;
        return st.has(WidgetState::hovered) ? 8.0 : 6.0;
    });
    s.padding = extended ? EdgeInsets::symmetric(0, 20) : EdgeInsets{};
    // Only the extended button has a minimum width (80) apart from its height (56). The others use
    // one number both ways, such as 40 by 40 for small.
    s.minimumSize = extended ? Size{80, m.side} : Size{m.side, m.side};
    s.shape = RoundedShape::rounded(m.radius);
    s.side = BorderSide::none();
    s.iconSize = m.icon;
    s.iconSpacing = 12;
    s.tapTargetSize = Size{48, 48};
    return s;
}

} // namespace

FloatingActionButton::~FloatingActionButton() = default;

WidgetPtr FloatingActionButton::build(BuildContext& context) const {
    const ThemeData& theme = Theme::of(context);
    const bool extended = args.size == FloatingActionButtonSize::extended;
    // The named fields win over `style`, which wins over the theme's style.
    ButtonStyle own = args.style;
    if (args.backgroundColor) own.backgroundColor = *args.backgroundColor;
    // The state layer is made from the content colour, so a new foreground replaces the overlay
    // too, even one given in `style`. Otherwise hover and press would still tint with the former
    // colour.
    if (args.foregroundColor) {
        own.foregroundColor = *args.foregroundColor;
        own.overlayColor = stateLayerOf(*args.foregroundColor);
    }
    // With only `elevation` set, hover takes the same value: 2 gives 2 in both states and no lift.
    // With only `hoverElevation` set, the resting value is 6. With neither, the elevation in
    // `style` stays as it is.
    if (args.elevation || args.hoverElevation) {
        const double rest = args.elevation.value_or(6);
        const double hover = args.hoverElevation.value_or(args.elevation ? rest : 8);
        own.elevation = WidgetStateProperty<double>::resolveWith([rest, hover](WidgetStates st) {
            if (st.has(WidgetState::disabled)) return 0.0;
            return st.has(WidgetState::hovered) && !st.has(WidgetState::pressed) ? hover : rest;
        });
    }
    if (args.shape) own.shape = *args.shape;
    if (args.iconSize) own.iconSize = args.iconSize;
    WidgetPtr label;
    // The label stays null for the three fixed sizes, even when the caller gave a text.
    if (extended) label = args.labelChild ? args.labelChild : Text::make({.text = args.label, .maxLines = 1});
    auto spec = std::make_shared<ButtonSpec>(ButtonSpec{
        .own = std::move(own),
        .themed = ButtonTheme::of(context).floatingActionButton,
        .defaults = std::make_shared<const ButtonStyle>(fabDefaults(args.size, theme)),
        .icon = args.icon,
        .label = std::move(label),
    });
    WidgetPtr button = buttonWell(std::move(spec), {
                                                       .onTap = args.onPressed,
                                                       .onLongPress = args.onLongPress,
                                                       .focusNode = args.focusNode,
                                                       .autofocus = args.autofocus,
                                                   });
    return withTooltip(std::move(button), args.tooltip);
}

} // namespace toolkit
