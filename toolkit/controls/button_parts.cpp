/*
 * Turns a button's three style layers into concrete values and builds the widgets that show them.
 * `buttonWell` settles what the ink well needs up front, such as cursor, tap size and shadow room,
 * from the resting states. It then leaves a builder that resolves the full style again for the
 * states the well passes in. Both paths look properties up through the same helpers, so own,
 * themed and default styles keep one precedence.
 */
#include "toolkit/controls/button_parts.h"

#include "toolkit/overlay/tooltip.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/effects.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"

#include <algorithm>

namespace toolkit {

namespace {

// The choice is made per property, not per state: once the own style sets a property, the themed
// and default ones are not consulted, whatever the states. The reference points into `spec` or its
// defaults, so it must not outlive them, and `defaults` must not be null.
template <typename T>
const WidgetStateProperty<T>& firstSet(WidgetStateProperty<T> ButtonStyle::*property, const ButtonSpec& spec) {
    if (spec.own.*property) return spec.own.*property;
    if (spec.themed.*property) return spec.themed.*property;
    return (*spec.defaults).*property;
}

template <typename T>
T valueOf(WidgetStateProperty<T> ButtonStyle::*property, const ButtonSpec& spec, WidgetStates states) {
    return firstSet(property, spec).resolveOr(states, T{});
}

template <typename T>
std::optional<T> optionOf(std::optional<T> ButtonStyle::*property, const ButtonSpec& spec) {
    if (spec.own.*property) return spec.own.*property;
    if (spec.themed.*property) return spec.themed.*property;
    return (*spec.defaults).*property;
}

constexpr Size kTapTarget{48, 48};
constexpr double kIconInset = 8;

} // namespace

ResolvedButtonStyle resolveButtonStyle(const ButtonSpec& spec, WidgetStates states) {
    ResolvedButtonStyle r;
    r.textStyle = valueOf(&ButtonStyle::textStyle, spec, states);
    r.background = valueOf(&ButtonStyle::backgroundColor, spec, states);
    r.foreground = valueOf(&ButtonStyle::foregroundColor, spec, states);
    // With no icon colour in any layer the icon follows the foreground, including its disabled and
    // selected colours.
    const auto& icon = firstSet(&ButtonStyle::iconColor, spec);
    r.iconColor = icon ? icon.resolve(states) : r.foreground;
    r.shadow = valueOf(&ButtonStyle::shadowColor, spec, states);
    r.elevation = std::max(0.0, valueOf(&ButtonStyle::elevation, spec, states));
    r.padding = valueOf(&ButtonStyle::padding, spec, states);
    r.minimumSize = valueOf(&ButtonStyle::minimumSize, spec, states);
    // The fallback is an explicit empty side because a BorderSide given only a colour is what the
    // outlined kinds draw.
    r.side = firstSet(&ButtonStyle::side, spec).resolveOr(states, BorderSide::none());
    r.shape = valueOf(&ButtonStyle::shape, spec, states);
    r.iconSize = optionOf(&ButtonStyle::iconSize, spec).value_or(18);
    r.iconSpacing = optionOf(&ButtonStyle::iconSpacing, spec).value_or(8);
    r.alignment = optionOf(&ButtonStyle::alignment, spec).value_or(Alignment::center());
    return r;
}

WidgetPtr withTooltip(WidgetPtr button, const std::string& message) {
    if (message.empty()) return button;
    return Tooltip::make({.message = message, .child = std::move(button)});
}

// Colour and size reach the icon through the default text style. The box fixes the height, while
// `widthFactor` 1 keeps the width to that of the icon.
WidgetPtr styledIcon(const WidgetPtr& icon, Color color, double size) {
    return DefaultTextStyle::make({
        .style = TextStyle{.color = color, .fontSize = size, .height = 1},
        .maxLines = 1,
        .child = SizedBox::make({.height = size, .child = Center::make({.widthFactor = 1, .child = icon})}),
    });
}

WidgetPtr buttonWell(std::shared_ptr<const ButtonSpec> spec, InkWellArgs interaction) {
    // A button without a tap or long-press callback counts as disabled, even if the owner's states
    // don't say so.
    const bool enabled =
        (interaction.onTap || interaction.onLongPress) && !interaction.states.has(WidgetState::disabled);
    const WidgetStates rest = interaction.states.with(WidgetState::disabled, !enabled);
    interaction.overlayColor = firstSet(&ButtonStyle::overlayColor, *spec);
    interaction.shape = valueOf(&ButtonStyle::shape, *spec, rest);
    // With no cursor in any layer, the one already in `interaction` stays.
    if (const auto& cursor = firstSet(&ButtonStyle::mouseCursor, *spec)) interaction.mouseCursor = cursor.resolve(rest);
    interaction.minimumTapSize = optionOf(&ButtonStyle::tapTargetSize, *spec).value_or(kTapTarget);
    interaction.enableFeedback = optionOf(&ButtonStyle::enableFeedback, *spec).value_or(true);
    // Room is kept for the higher of the resting and hovered shadows, as the outset is set once
    // while elevation changes with the states. An elevated button resting at 1 and hovering at 3
    // reserves the reach of 3.
    const double lifted = std::max(valueOf(&ButtonStyle::elevation, *spec, rest),
                                   valueOf(&ButtonStyle::elevation, *spec, rest.with(WidgetState::hovered)));
    interaction.paintOutset = shadowReach(lifted);
    // The capture takes over `spec`, so every use of it in the outer function has to come before
    // this line. The builder then keeps the spec alive for as long as it exists itself.
    interaction.builder = [spec = std::move(spec)](BuildContext&, const InkStates& states) -> WidgetPtr {
        const ResolvedButtonStyle r = resolveButtonStyle(*spec, states.states);
        WidgetPtr content;
        WidgetPtr icon = spec->icon ? styledIcon(spec->icon, r.iconColor, r.iconSize) : nullptr;
        if (spec->label) {
            TextStyle text = r.textStyle;
            text.color = r.foreground;
            WidgetPtr label =
                DefaultTextStyle::make({.style = text, .softWrap = false, .maxLines = 1, .child = spec->label});
            content = icon ? Row::make({.mainAxisSize = MainAxisSize::min,
                                        .children = {icon, SizedBox::make({.width = r.iconSpacing}), label}})
                           : label;
        } else {
            content = icon;
        }
        // An icon before the label takes some of the padding on its side.
        EdgeInsets padding = r.padding;
        // A left padding of 24 becomes 16 and one of 12 becomes 4; less than 8 stops at 0.
        // Icon-only buttons keep theirs even.
        if (icon && spec->label) padding.left = std::max(0.0, padding.left - kIconInset);
        // The minimum size lies outside the padding and therefore includes it. The factors of 1
        // shrink the content box to its child, and `alignment` matters once the minimum leaves
        // spare room.
        return DecoratedBox::make({
            .decoration = surfaceDecoration(r.shape, r.background, r.side, r.elevation, r.shadow),
            .child = ConstrainedBox::make({
                .constraints = BoxConstraints(r.minimumSize.width, kInfinity, r.minimumSize.height, kInfinity),
                .child = Padding::make({
                    .padding = padding,
                    .child =
                        Align::make({.alignment = r.alignment, .widthFactor = 1, .heightFactor = 1, .child = content}),
                }),
            }),
        });
    };
    return InkWell::make(std::move(interaction));
}

} // namespace toolkit
