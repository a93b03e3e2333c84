/*
 * Supplies the default look of each button kind and assembles the button widgets from it. A build
 * reads the theme, fetches the kind's cached defaults, packs them with the caller's and the
 * ButtonTheme's styles into a ButtonSpec, and hands that to `buttonWell`, with the tooltip wrapped
 * around the result. Defaults are state-dependent properties computed from the colour scheme, so
 * one cached style serves a button in all its states. Icon buttons used as toggles lay a second,
 * partial style over those defaults before the spec is made.
 */
#include "toolkit/controls/buttons.h"

#include "toolkit/controls/button_parts.h"
#include "toolkit/widgets/text.h"
#include "toolkit/widgets/theme.h"

namespace toolkit {

namespace {

// Fills a gap only: a property that is already set stays whole, and its states are not mixed with
// those of the fallback.
template <typename T>
void mergeInto(WidgetStateProperty<T>& into, const WidgetStateProperty<T>& fallback) {
    if (!into) into = fallback;
}

template <typename T>
void mergeInto(std::optional<T>& into, const std::optional<T>& fallback) {
    if (!into) into = fallback;
}

Color disabledContent(const ColorScheme& c) { return c.onSurface.withOpacity(kDisabledContentOpacity); }
Color disabledContainer(const ColorScheme& c) { return c.onSurface.withOpacity(kDisabledContainerOpacity); }

// Content colour `on`, or the disabled one.
WidgetStateProperty<Color> contentOf(const ColorScheme& c, Color on) {
    const Color off = disabledContent(c);
    // The colours are captured by value, since the property is kept in the cache and can outlive
    // the scheme passed in.
    return WidgetStateProperty<Color>::resolveWith(
        [on, off](WidgetStates s) { return s.has(WidgetState::disabled) ? off : on; });
}

// Container colour `fill`, or the disabled one.
WidgetStateProperty<Color> containerOf(const ColorScheme& c, Color fill) {
    const Color off = disabledContainer(c);
    return WidgetStateProperty<Color>::resolveWith(
        [fill, off](WidgetStates s) { return s.has(WidgetState::disabled) ? off : fill; });
}

// Elevation `rest`, `hover` while hovered, none when disabled.
WidgetStateProperty<double> liftOf(double rest, double hover) {
    return WidgetStateProperty<double>::resolveWith([rest, hover](WidgetStates s) {
        // The order decides when states overlap. With `liftOf(1, 3)` a hovered button is at 3,
        // pressing it while hovered brings it back to 1, and a disabled one is at 0 even under the
        // pointer.
        if (s.has(WidgetState::disabled)) return 0.0;
        if (s.has(WidgetState::pressed)) return rest;
        return s.has(WidgetState::hovered) ? hover : rest;
    });
}

// The base for every kind, icon buttons included. It leaves foreground and overlay colours unset,
// so `buildDefaults` has to provide them for each kind.
ButtonStyle labelledDefaults(const ThemeData& theme) {
    ButtonStyle s;
    s.textStyle = theme.textTheme.labelLarge;
    s.padding = EdgeInsets::symmetric(0, 24);
    s.minimumSize = Size{64, 40};
    s.shape = RoundedShape::stadium();
    s.side = BorderSide::none();
    s.backgroundColor = Color(0);
    s.shadowColor = theme.colorScheme.shadow;
    s.elevation = 0.0;
    s.iconSize = 18;
    s.iconSpacing = 8;
    return s;
}

ButtonStyle iconDefaults(const ThemeData& theme) {
    ButtonStyle s = labelledDefaults(theme);
    s.padding = EdgeInsets::all(8);
    // A 24 icon with 8 of padding on both sides comes to exactly this 40.
    s.minimumSize = Size{40, 40};
    s.shape = RoundedShape::circle();
    s.iconSize = 24;
    return s;
}

ButtonStyle buildDefaults(ButtonKind kind, const ThemeData& theme) {
    const ColorScheme& c = theme.colorScheme;
    // This relies on the order of the enumerators: each kind from `icon` onwards gets the icon
    // metrics, so a labelled kind added after it would get them too.
    ButtonStyle s = kind >= ButtonKind::icon ? iconDefaults(theme) : labelledDefaults(theme);
    // A transparent fill stays transparent when disabled; passing it through `containerOf` would
    // give disabled text and outlined buttons a visible container. The state layer is derived from
    // the content colour.
    auto colours = [&](Color fill, Color on) {
        s.backgroundColor = fill.isTransparent() ? WidgetStateProperty<Color>(fill) : containerOf(c, fill);
        s.foregroundColor = contentOf(c, on);
        s.overlayColor = stateLayerOf(on);
    };
    switch (kind) {
    case ButtonKind::elevated:
        colours(c.surfaceContainerLow, c.primary);
        s.elevation = liftOf(1, 3);
        break;
    case ButtonKind::filled:
        colours(c.primary, c.onPrimary);
        s.elevation = liftOf(0, 1);
        break;
    case ButtonKind::tonal:
        colours(c.secondaryContainer, c.onSecondaryContainer);
        s.elevation = liftOf(0, 1);
        break;
    case ButtonKind::outlined: {
        colours(Color(0), c.primary);
        // Copying single colours into locals keeps the lambda small: capturing `c` by value would
        // copy the whole scheme.
        const Color outline = c.outline, focused = c.primary, off = disabledContainer(c);
        // Disabled is tested first, so a button that is both disabled and focused keeps the faint
        // outline.
        s.side = WidgetStateProperty<BorderSide>::resolveWith([=](WidgetStates st) {
            if (st.has(WidgetState::disabled)) return BorderSide{.color = off};
            return BorderSide{.color = st.has(WidgetState::focused) ? focused : outline};
        });
        break;
    }
    case ButtonKind::text:
        colours(Color(0), c.primary);
        s.padding = EdgeInsets::symmetric(0, 12);
        break;
    case ButtonKind::icon: {
        // A toggle shows its selection in the primary colour.
        const Color on = c.onSurfaceVariant, selected = c.primary, off = disabledContent(c);
        // `colours` is not used for this kind because its content depends on selection as well.
        // The background stays the transparent one from `labelledDefaults`.
        s.foregroundColor = WidgetStateProperty<Color>::resolveWith([=](WidgetStates st) {
            if (st.has(WidgetState::disabled)) return off;
            return st.has(WidgetState::selected) ? selected : on;
        });
        // The layer picks its colour by the same selection test as the content, so the two match.
        s.overlayColor = WidgetStateProperty<Color>::resolveWith(
            [=](WidgetStates st) { return stateLayerColor(st.has(WidgetState::selected) ? selected : on, st); });
        break;
    }
    case ButtonKind::filledIcon: colours(c.primary, c.onPrimary); break;
    case ButtonKind::tonalIcon: colours(c.secondaryContainer, c.onSecondaryContainer); break;
    case ButtonKind::outlinedIcon: {
        colours(Color(0), c.onSurfaceVariant);
        const Color outline = c.outline, off = disabledContainer(c);
        s.side = WidgetStateProperty<BorderSide>::resolveWith(
            [=](WidgetStates st) { return BorderSide{.color = st.has(WidgetState::disabled) ? off : outline}; });
        break;
    }
    }
    return s;
}

// An unselected toggle icon button is drawn quieter than a plain one; a selected outlined one fills.
ButtonStyle toggleDefaults(ButtonKind kind, const ThemeData& theme) {
    // The result is partial on purpose: it sets only what a toggle changes, and
    // `IconButton::build` merges the kind's ordinary defaults underneath for sizes, shape and the
    // rest.
    const ColorScheme& c = theme.colorScheme;
    ButtonStyle s;
    // Disabled wins over selected, so a disabled toggle shows the third colour in either position.
    auto pick = [](Color selected, Color unselected, Color disabled) {
        return WidgetStateProperty<Color>::resolveWith([=](WidgetStates st) {
            if (st.has(WidgetState::disabled)) return disabled;
            return st.has(WidgetState::selected) ? selected : unselected;
        });
    };
    const Color offFill = disabledContainer(c), offContent = disabledContent(c);
    switch (kind) {
    case ButtonKind::filledIcon:
        s.backgroundColor = pick(c.primary, c.surfaceContainerHighest, offFill);
        s.foregroundColor = pick(c.onPrimary, c.primary, offContent);
        break;
    case ButtonKind::tonalIcon:
        s.backgroundColor = pick(c.secondaryContainer, c.surfaceContainerHighest, offFill);
        s.foregroundColor = pick(c.onSecondaryContainer, c.onSurfaceVariant, offContent);
        break;
    case ButtonKind::outlinedIcon: {
        s.backgroundColor = pick(c.inverseSurface, Color(0), Color(0));
        s.foregroundColor = pick(c.onInverseSurface, c.onSurfaceVariant, offContent);
        const Color outline = c.outline;
        s.side = WidgetStateProperty<BorderSide>::resolveWith([=](WidgetStates st) {
            if (st.has(WidgetState::selected)) return BorderSide::none();
            return BorderSide{.color = st.has(WidgetState::disabled) ? offFill : outline};
        });
        break;
    }
    // The plain icon kind gets an empty style, as its ordinary defaults already react to
    // selection.
    default: return s;
    }
    // The layer colour comes from the content colour with the disabled state cleared, so it is
    // based on the selected or unselected colour, never the faded one. `stateLayerColor` still
    // receives the real states. The property is copied into the lambda because `s` is local.
    const auto fg = s.foregroundColor;
    s.overlayColor = WidgetStateProperty<Color>::resolveWith(
        [fg](WidgetStates st) { return stateLayerColor(fg.resolve(st.with(WidgetState::disabled, false)), st); });
    return s;
}

} // namespace

// This style wins and `fallback` fills the unset properties; neither operand is changed. Every
// field needs its own line here: one left out would silently lose its fallback value, for instance
// when toggle defaults are laid over the ordinary ones.
ButtonStyle ButtonStyle::merge(const ButtonStyle& fallback) const {
    ButtonStyle s = *this;
    mergeInto(s.textStyle, fallback.textStyle);
    mergeInto(s.backgroundColor, fallback.backgroundColor);
    mergeInto(s.foregroundColor, fallback.foregroundColor);
    mergeInto(s.overlayColor, fallback.overlayColor);
    mergeInto(s.shadowColor, fallback.shadowColor);
    mergeInto(s.iconColor, fallback.iconColor);
    mergeInto(s.elevation, fallback.elevation);
    mergeInto(s.padding, fallback.padding);
    mergeInto(s.minimumSize, fallback.minimumSize);
    mergeInto(s.side, fallback.side);
    mergeInto(s.shape, fallback.shape);
    mergeInto(s.mouseCursor, fallback.mouseCursor);
    mergeInto(s.iconSize, fallback.iconSize);
    mergeInto(s.alignment, fallback.alignment);
    mergeInto(s.tapTargetSize, fallback.tapTargetSize);
    mergeInto(s.enableFeedback, fallback.enableFeedback);
    mergeInto(s.iconSpacing, fallback.iconSpacing);
    return s;
}

const ButtonStyle& ButtonThemeData::styleFor(ButtonKind kind) const {
    // Sharing the switch this way holds only while the other overload merely picks a member and
    // writes nothing.
    return const_cast<ButtonThemeData*>(this)->styleFor(kind);
}

ButtonStyle& ButtonThemeData::styleFor(ButtonKind kind) {
    switch (kind) {
    case ButtonKind::elevated: return elevated;
    case ButtonKind::filled: return filled;
    case ButtonKind::tonal: return tonal;
    case ButtonKind::outlined: return outlined;
    case ButtonKind::text: return text;
    case ButtonKind::icon: return icon;
    case ButtonKind::filledIcon: return filledIcon;
    case ButtonKind::tonalIcon: return tonalIcon;
    case ButtonKind::outlinedIcon: return outlinedIcon;
    }
    // Reached only for a value that matches no enumerator; the function must still return a
    // reference to something.
    return elevated;
}

ButtonTheme::~ButtonTheme() = default;

// Computes a fresh style on each call, bypassing the cache that the buttons use.
ButtonStyle ButtonTheme::defaults(ButtonKind kind, const ThemeData& theme) { return buildDefaults(kind, theme); }

WidgetPtr buildButton(BuildContext& context, ButtonKind kind, const ButtonArgs& args) {
    const ThemeData& theme = Theme::of(context);
    // The spec holds its own copies of the caller's and the themed style, because the well's
    // builder reads them after this function has returned. A label is always present: without a
    // child, a one-line text is made from `args.label`.
    auto spec = std::make_shared<ButtonSpec>(ButtonSpec{
        .own = args.style,
        .themed = ButtonTheme::of(context).styleFor(kind),
        .defaults = cachedDefaults(kind, theme),
        .icon = args.icon,
        .label = args.child ? args.child : Text::make({.text = args.label, .maxLines = 1}),
    });
    WidgetPtr button = buttonWell(std::move(spec), {
                                                       .onTap = args.onPressed,
                                                       .onLongPress = args.onLongPress,
                                                       .onHover = args.onHover,
                                                       .onFocusChange = args.onFocusChange,
                                                       .focusNode = args.focusNode,
                                                       .autofocus = args.autofocus,
                                                   });
    return withTooltip(std::move(button), args.tooltip);
}

ElevatedButton::~ElevatedButton() = default;
FilledButton::~FilledButton() = default;
OutlinedButton::~OutlinedButton() = default;
TextButton::~TextButton() = default;
IconButton::~IconButton() = default;

WidgetPtr IconButton::build(BuildContext& context) const {
    const ThemeData& theme = Theme::of(context);
    // Indexed by the numeric value of `args.variant`, so the order here must follow that enum, and
    // a new variant needs an entry.
    static constexpr ButtonKind kinds[] = {ButtonKind::icon, ButtonKind::filledIcon, ButtonKind::tonalIcon,
                                           ButtonKind::outlinedIcon};
    const ButtonKind kind = kinds[static_cast<int>(args.variant)];
    std::shared_ptr<const ButtonStyle> defaults = cachedDefaults(kind, theme);
    // This tests whether `isSelected` is given, not whether it is true: an unset one leaves a
    // plain button, while false makes an unselected toggle. The merge builds a new style on each
    // build and leaves the shared cached one untouched.
    if (args.isSelected) defaults = std::make_shared<const ButtonStyle>(toggleDefaults(kind, theme).merge(*defaults));
    const bool selected = args.isSelected.value_or(false);
    // No label is set, which makes `buttonWell` centre the icon alone with its full padding. A
    // selected toggle without a `selectedIcon` keeps showing `icon`.
    auto spec = std::make_shared<ButtonSpec>(ButtonSpec{
        .own = args.style,
        .themed = ButtonTheme::of(context).styleFor(kind),
        .defaults = std::move(defaults),
        .icon = selected && args.selectedIcon ? args.selectedIcon : args.icon,
    });
    // Only the selected state is passed in; `buttonWell` works out the disabled one from the
    // callbacks.
    WidgetPtr button = buttonWell(std::move(spec), {
                                                       .onTap = args.onPressed,
                                                       .onLongPress = args.onLongPress,
                                                       .onHover = args.onHover,
                                                       .focusNode = args.focusNode,
                                                       .autofocus = args.autofocus,
                                                       .states = WidgetStates{}.with(WidgetState::selected, selected),
                                                   });
    return withTooltip(std::move(button), args.tooltip);
}

std::shared_ptr<const ButtonStyle> cachedDefaults(ButtonKind kind, const ThemeData& theme) {
    // Most buttons of a window share one theme: keep the last defaults of each kind.
    struct Entry {
        // The theme is stored as a copy and compared by value, so an equal theme held in another
        // object still hits, and the entry never depends on the caller's object staying alive.
        ThemeData theme;
        std::shared_ptr<const ButtonStyle> style;
    };
    // The size assumes `outlinedIcon` is the last enumerator; a kind added after it would index
    // past the end. There is one slot per kind, so two themes used in turn replace each other's
    // entry and rebuild it every time.
    static Entry cache[static_cast<int>(ButtonKind::outlinedIcon) + 1];
    Entry& e = cache[static_cast<int>(kind)];
    // The null check covers a slot's first use, when its stored theme is just a default one.
    // Replacing an entry drops only the cache's share: specs that hold the old style keep it.
    if (!e.style || !(e.theme == theme)) e = {theme, std::make_shared<const ButtonStyle>(buildDefaults(kind, theme))};
    return e.style;
}

} // namespace toolkit
