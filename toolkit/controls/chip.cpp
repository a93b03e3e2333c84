/*
 * Turns a chip's arguments into a widget tree in two stages. build first decides, from the variant
 * and the handlers present, whether the chip reacts and whether it looks enabled, and hands an
 * InkWell the tap and key callbacks. The InkWell's builder then runs with the current interaction
 * states, resolves colours from ChipTheme and the chip's overrides, lays out mark, label and
 * delete mark in a row, and paints the state layer over it. The chip stores no selection: it
 * reports the wanted value and shows whatever `selected` its owner passes next.
 */
#include "toolkit/controls/chip.h"

#include "toolkit/painting/canvas.h"
#include "toolkit/painting/path.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/container.h"
#include "toolkit/widgets/effects.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/gesture_detector.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"

namespace toolkit {

// Sizes are left out here, so they keep the defaults of their members (height 32, icon 18 and so
// on). disabledColor is stored at full strength; build applies the opacity, which differs between
// content and container.
ChipThemeData ChipThemeData::fromTheme(const ThemeData& theme) {
    const ColorScheme& c = theme.colorScheme;
    return ChipThemeData{
        .backgroundColor = c.surfaceContainerLow,
        .selectedColor = c.secondaryContainer,
        .borderColor = c.outline,
        .labelColor = c.onSurfaceVariant,
        .selectedLabelColor = c.onSecondaryContainer,
        .iconColor = c.primary,
        .stateLayerColor = c.onSurfaceVariant,
        .selectedStateLayerColor = c.onSecondaryContainer,
        .disabledColor = c.onSurface,
        .focusRingColor = c.primary,
        .labelStyle = theme.textTheme.labelLarge,
    };
}

namespace {

/// A check mark or a cross, drawn in a square.
struct MarkLook {
    bool cross = false;
    Color color;

    // Coordinates are fractions of the width, which serves for both axes because mark() always
    // asks for a square. At 18 the check runs from (3.24, 9.36) through (7.2, 13.32) to (14.76,
    // 5.4). The stroke stays 2 wide at every size.
    void paint(Canvas& canvas, Size size) const {
        Paint stroke(color);
        stroke.style = PaintingStyle::stroke;
        stroke.strokeWidth = 2;
        stroke.cap = StrokeCap::round;
        stroke.join = StrokeJoin::round;
        const double s = size.width;
        if (cross) {
            canvas.drawLine({0.3 * s, 0.3 * s}, {0.7 * s, 0.7 * s}, stroke);
            canvas.drawLine({0.7 * s, 0.3 * s}, {0.3 * s, 0.7 * s}, stroke);
            return;
        }
        Path path;
        path.moveTo(0.18 * s, 0.52 * s);
        path.lineTo(0.4 * s, 0.74 * s);
        path.lineTo(0.82 * s, 0.3 * s);
        canvas.drawPath(path, stroke);
    }
    // LookPainter compares looks with this to decide on repainting. Being defaulted, it takes in a
    // new field by itself.
    friend bool operator==(const MarkLook&, const MarkLook&) = default;
};

WidgetPtr mark(bool cross, Color color, double size) {
    return CustomPaint::make(
        {.painter = LookPainter<MarkLook>::make({.cross = cross, .color = color}), .size = Size::square(size)});
}

// The variants whose tap can go to onSelected and whose `selected` flag counts. Plain and action
// chips ignore the flag even when it is set.
bool selectable(ChipVariant variant) {
    return variant == ChipVariant::filter || variant == ChipVariant::choice || variant == ChipVariant::input;
}

} // namespace

// Must test the same conditions as `activate` in build, or a chip would take taps that do nothing.
// A filter chip without onSelected still counts as interactive if it has onPressed. An input chip
// with onDeleted alone does not, though it can be focused and looks enabled.
bool Chip::isInteractive() const {
    if (!args.enabled) return false;
    if (selectable(args.variant) && args.onSelected) return true;
    return args.onPressed != nullptr;
}

WidgetPtr Chip::build(BuildContext&) const {
    // The closures below are kept by the widgets built here and run after this call returns, so
    // they capture this copy by value instead of pointing into the chip.
    const Args a = args;
    const bool interactive = isInteractive();
    // A plain chip shows itself as enabled without a handler; the others look disabled.
    const bool enabled = a.enabled && (interactive || a.variant == ChipVariant::plain || a.onDeleted);
    // onSelected wins over onPressed when both are set on a selectable chip. It gets the opposite
    // of the current flag, so tapping a selected choice chip calls onSelected(false); the owner
    // decides whether to follow.
    auto activate = [a] {
        if (selectable(a.variant) && a.onSelected) a.onSelected(!a.selected);
        else if (a.onPressed) a.onPressed();
    };
    // A chip that is not interactive gets an empty onTap. Focus is wider than tapping: an enabled
    // chip with only onDeleted must still take the focus, or Backspace and Delete could not reach
    // it.
    return InkWell::make({
        .onTap = interactive ? std::function<void()>(activate) : std::function<void()>{},
        .onKeyEvent =
            [a, enabled](FocusNode&, const KeyEvent& event) {
                const bool erase = event.logicalKey == LogicalKeyboardKey::backspace ||
                                   event.logicalKey == LogicalKeyboardKey::delete_;
                // Keys the chip has no use for are reported as ignored, so that other handlers can
                // still have them.
                if (!erase || !a.onDeleted || !enabled || a.variant != ChipVariant::input)
                    return KeyEventResult::ignored;
                // Deletes on the press only, but claims the release as well, so one keystroke
                // removes one chip and its second half goes no further.
                if (event.isDown()) a.onDeleted();
                return KeyEventResult::handled;
            },
        .focusNode = a.focusNode,
        .autofocus = a.autofocus,
        .canRequestFocus = interactive || (a.onDeleted && a.enabled),
        .enabledWithoutTap = true,
        .states = disabledUnless(enabled),
        .builder = paintingOwnFeedback([a, enabled](BuildContext& context, const ControlStates& states) -> WidgetPtr {
            const ChipThemeData theme = ChipTheme::of(context);
            const bool selected = a.selected && selectable(a.variant);
            const Color disabledContent = theme.disabledColor.withOpacity(StateLayerOpacity::disabledContent);
            Color label = a.labelColor.value_or(selected ? theme.selectedLabelColor : theme.labelColor);
            // An explicit colour comes first. Without one, a selected chip is filled from the
            // theme even when outlined, while an unselected outlined chip has no fill.
            Color fill = selected
                             ? a.selectedColor.value_or(theme.selectedColor)
                             : a.backgroundColor.value_or(a.outlined ? Colors::transparent : theme.backgroundColor);
            Color border = a.borderColor.value_or(theme.borderColor);
            // A selected outlined chip keeps its border's room, so that it does not change size.
            if (a.outlined && selected) border = Colors::transparent;
            // Disabling overrides the chip's own colours too. Transparent parts stay transparent,
            // so a disabled outlined chip keeps a faint border without gaining a fill, and a
            // selected one keeps a faint fill without gaining a border.
            if (!enabled) {
                label = disabledContent;
                if (!border.isTransparent())
                    border = theme.disabledColor.withOpacity(StateLayerOpacity::disabledContainer);
                if (!fill.isTransparent()) fill = theme.disabledColor.withOpacity(StateLayerOpacity::disabledContainer);
            }
            WidgetList row;
            const bool check = a.variant == ChipVariant::filter && selected && a.showCheckmark;
            // An avatar takes the place of the check mark; both never show together. With default
            // sizes and a label 40 wide, a filter chip measures 16 + 40 + 16 = 72 before its
            // border, and 8 + 18 + 8 + 40 + 16 = 90 once the check shows.
            const bool leading = a.avatar || check;
            if (a.avatar)
                row.push_back(SizedBox::make(
                    {.width = theme.iconSize, .height = theme.iconSize, .child = Center::make({.child = a.avatar})}));
            else if (check) row.push_back(mark(false, enabled ? label : disabledContent, theme.iconSize));
            if (leading) row.push_back(SizedBox::make({.width = theme.spacing}));
            TextStyle style = theme.labelStyle;
            style.color = label;
            // The resolved label colour goes into the Text only; a labelWidget is inserted as
            // given.
            row.push_back(a.labelWidget ? a.labelWidget : Text::make({.text = a.label, .style = style, .maxLines = 1}));
            const bool deletable = a.variant == ChipVariant::input && a.onDeleted;
            if (deletable) {
                row.push_back(SizedBox::make({.width = theme.spacing}));
                WidgetPtr cross = mark(true, label, theme.iconSize);
                // The mark calls onDeleted through its own detector, apart from the chip's tap.
                // Opaque hit testing makes the whole icon square respond, not just the thin
                // strokes. A disabled chip shows the bare mark.
                if (enabled) {
                    cross = MouseRegion::make({
                        .cursor = MouseCursor::click,
                        .child = GestureDetector::make(
                            {.onTap = a.onDeleted, .behavior = HitTestBehavior::opaque, .child = cross}),
                    });
                }
                row.push_back(cross);
            }
            const BorderRadius radius = BorderRadius::circular(theme.cornerRadius);
            // The state layer is a foreground painter because the container's fill would hide it
            // if it were drawn beneath. Its colour follows the selection so that it matches the
            // label on either fill.
            return CustomPaint::make({
                .foregroundPainter = LookPainter<StateLayerLook>::make({
                    .cornerRadius = theme.cornerRadius,
                    .stateLayer = selected ? theme.selectedStateLayerColor : theme.stateLayerColor,
                    .focusRing = theme.focusRingColor,
                    .states = states,
                }),
                .child = Container::make({
                    .padding = EdgeInsets::only(leading ? theme.iconPadding : theme.horizontalPadding, 0,
                                                deletable ? theme.iconPadding : theme.horizontalPadding, 0),
                    .decoration =
                        BoxDecoration{
                            .color = fill,
                            .border = a.outlined ? std::optional<Border>(Border::all(border, theme.borderWidth))
                                                 : std::nullopt,
                            .borderRadius = radius,
                        },
                    .height = theme.height,
                    .child = Row::make({.mainAxisSize = MainAxisSize::min,
                                        .crossAxisAlignment = CrossAxisAlignment::center,
                                        .children = std::move(row)}),
                }),
            });
        }),
        .builderPaintsFeedback = true,
    });
}

} // namespace toolkit
