/*
 * Builds the frame of a text field: fill and border, a label that moves between the text row and
 * the top of the field, hint, affixes, icons, and a line below for help, error and counter. The
 * state keeps only the label's progress, 0 resting and 1 floated; each build derives the rest from
 * the widget's arguments and the theme. labelFloats decides where the label belongs,
 * didUpdateWidget starts the move when that answer changes, and build reads the progress to choose
 * between a resting, a moving and a floated layout. borderFor picks one border by state, which
 * build turns into the frame's decoration.
 */
#include "toolkit/controls/input_decorator.h"

#include "toolkit/animation/animation_controller.h"
#include "toolkit/animation/curves.h"
#include "toolkit/controls/control_interaction.h"
#include "toolkit/controls/ink_well.h"
#include "toolkit/painting/box_decoration.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/builders.h"
#include "toolkit/widgets/effects.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"
#include "toolkit/widgets/theme.h"
#include "toolkit/widgets/visibility.h"

namespace toolkit {

namespace {

/// An edge left at the struct's default colour takes its colour from the theme.
bool hasDefaultColor(const InputBorder& border) { return border.color == InputBorder{}.color; }

// Takes the style by value, so the caller's base or small style stays as it was and can be
// recoloured again for the next part.
TextStyle colored(TextStyle style, Color color) {
    style.color = color;
    return style;
}

WidgetPtr affixText(const std::string& text, const TextStyle& style) {
    return Text::make({.text = text, .style = style, .maxLines = 1});
}

} // namespace

InputDecorator::~InputDecorator() = default;
InputDecoratorState::~InputDecoratorState() = default;

// The first build shows the label already in its place: a field created with text starts at 1 and
// does not animate there.
void InputDecoratorState::initState() { resting_ = InputDecorator::labelFloats(widget().args) ? 1 : 0; }

// Compares the label's place under the old and new arguments, so an update that leaves it alone,
// such as a hover or one more typed character, starts nothing.
void InputDecoratorState::didUpdateWidget(const Widget& oldWidget) {
    const bool floats = InputDecorator::labelFloats(widget().args);
    if (floats == InputDecorator::labelFloats(static_cast<const InputDecorator&>(oldWidget).args)) return;
    // Most fields never move their label: the controller is made at the first move.
    if (!float_) float_ = rebuildingController(*this, *this, InputDecorator::kLabelDuration, resting_);
    // The controller was created at resting_, the label's place before this first change, so the
    // move starts where the label stood.
    float_->animateTo(floats ? 1 : 0, std::nullopt, Curves::fastOutSlowIn);
}

// The controller is null if the label never moved.
void InputDecoratorState::dispose() {
    if (float_) float_->dispose();
}

// resting_ is not updated after initState; it holds until the first change, and from then on the
// controller's value replaces it.
double InputDecoratorState::labelProgress() const { return float_ ? float_->value() : resting_; }

// Sets colours only; the radius, paddings, minimum heights and the filled flag keep the struct's
// defaults.
InputDecorationThemeData InputDecorationThemeData::fromTheme(const ThemeData& theme) {
    const ColorScheme& scheme = theme.colorScheme;
    InputDecorationThemeData d;
    d.fillColor = scheme.surfaceContainerHighest;
    d.outlineColor = scheme.outline;
    d.hoverOutlineColor = scheme.onSurface;
    d.focusColor = scheme.primary;
    d.errorColor = scheme.error;
    d.labelColor = scheme.onSurfaceVariant;
    d.textColor = scheme.onSurface;
    d.disabledColor = scheme.onSurface.withOpacity(kDisabledContentOpacity);
    return d;
}

// Without label text the answer is false even for the always behaviour, so build may read
// labelText wherever this returned true. In automatic mode an empty unfocused field gives false;
// focus or content gives true.
bool InputDecorator::labelFloats(const InputDecoratorArgs& a) {
    const InputDecoration& d = a.decoration;
    if (!d.labelText) return false;
    switch (d.floatingLabelBehavior) {
    case FloatingLabelBehavior::always: return true;
    case FloatingLabelBehavior::never: return false;
    case FloatingLabelBehavior::automatic: break;
    }
    return a.isFocused || !a.isEmpty;
}

// The states are tried in a fixed order: disabled, error, focused, then enabled with or without
// hover. A disabled field with an error text therefore gets the disabled border. A border given
// for the state reached is returned untouched, without the theme's radius or colour.
InputBorder InputDecorator::borderFor(const InputDecoratorArgs& a, const InputDecorationThemeData& t) {
    const InputDecoration& d = a.decoration;
    InputBorder b = d.border;
    // A radius equal to the struct's default counts as unset and takes the theme's, for outlines
    // only.
    if (b.borderRadius == InputBorder{}.borderRadius && b.kind == InputBorderKind::outline)
        b.borderRadius = t.borderRadius;
    const bool themed = hasDefaultColor(b);
    if (!a.enabled) {
        if (d.disabledBorder) return *d.disabledBorder;
        b.color = t.disabledColor.withOpacity(kDisabledContainerOpacity);
        b.width = 1;
        return b;
    }
    if (d.errorText) {
        if (d.errorBorder) return *d.errorBorder;
        // The state's colour and width replace even those set on the decoration's own border; an
        // error keeps its colour under focus and shows the focus by going from width 1 to 2.
        b.color = t.errorColor;
        b.width = a.isFocused ? 2 : 1;
        return b;
    }
    if (a.isFocused) {
        if (d.focusedBorder) return *d.focusedBorder;
        b.color = t.focusColor;
        b.width = 2;
        return b;
    }
    if (d.enabledBorder) return *d.enabledBorder;
    // A border with its own colour keeps it here, and so does not react to hover.
    if (themed) b.color = a.isHovering ? t.hoverOutlineColor : t.outlineColor;
    return b;
}

WidgetPtr InputDecoratorState::build(BuildContext& context) {
    const InputDecoratorArgs& args = widget().args;
    const InputDecoration& d = args.decoration;
    const ThemeData& theme = Theme::of(context);
    const InputDecorationThemeData t = InputDecorationTheme::of(context);
    const bool enabled = args.enabled;
    // An error counts only while enabled, matching the order in borderFor, so a disabled field
    // shows its helper text instead of the error.
    const bool error = d.errorText.has_value() && enabled;
    // While the label moves, the frame is laid out as for a floated label and the label is drawn
    // over it, between its resting and its floated place.
    const double progress = labelProgress();
    const bool moving = d.labelText && progress > 0 && progress < 1;
    // On the way back down labelFloats is already false; the move itself keeps the floated layout
    // until progress reaches 0, so the height does not jump midway.
    const bool floats = moving || InputDecorator::labelFloats(args);

    const TextStyle base = args.baseStyle.value_or(theme.textTheme.bodyLarge);
    const Color muted = enabled ? t.labelColor : t.disabledColor;
    Color labelColor = muted;
    // Error overrides focus, and a disabled field keeps the muted colour, since both checks
    // require it to be enabled.
    if (enabled && args.isFocused) labelColor = t.focusColor;
    if (error) labelColor = t.errorColor;
    const TextStyle small = theme.textTheme.bodySmall;

    // The text row: prefix, the field over its resting label or hint, suffix.
    const bool showAffixes = floats || !d.labelText;
    WidgetList row;
    // Affixes stay out while a label rests in the row, where they would stand beside it as if it
    // were the field's text.
    if (showAffixes && d.prefix) row.push_back(d.prefix);
    if (showAffixes && d.prefixText) row.push_back(affixText(*d.prefixText, colored(base, muted)));
    WidgetList layers;
    std::optional<std::string> placeholder;
    TextStyle placeholderStyle = colored(base, muted);
    // A resting label takes the placeholder's place, so the hint is not shown with it. With the
    // never behaviour the label disappears once the field has text.
    if (d.labelText && !floats) {
        if (args.isEmpty) placeholder = *d.labelText;
        if (d.labelStyle) placeholderStyle = placeholderStyle.merge(*d.labelStyle);
    } else if (d.hintText && args.isEmpty && !moving) {
        // The hint waits until the label has finished moving, so the two do not overlap in the
        // row.
        placeholder = *d.hintText;
        if (d.hintStyle) placeholderStyle = placeholderStyle.merge(*d.hintStyle);
    }
    if (placeholder) {
        // Added before the field, it lies beneath it in the stack, and it lets pointers through.
        layers.push_back(IgnorePointer::make(
            {.child = Text::make({.text = *placeholder, .style = placeholderStyle, .maxLines = 1})}));
    }
    if (args.child) layers.push_back(args.child);
    row.push_back(Expanded::make({.child = Stack::make({.alignment = Alignment::centerLeft(), .children = layers})}));
    if (showAffixes && d.suffixText) row.push_back(affixText(*d.suffixText, colored(base, muted)));
    if (showAffixes && d.suffix) row.push_back(d.suffix);

    WidgetList content;
    if (floats) {
        TextStyle style = colored(small, labelColor);
        if (d.floatingLabelStyle) style = style.merge(*d.floatingLabelStyle);
        WidgetPtr label = Text::make({.text = *d.labelText, .style = style, .maxLines = 1});
        // The hidden label keeps its size and so reserves the floated label's line, while the
        // visible copy is drawn over the column below.
        if (moving) label = Visibility::make({.visible = false, .maintainSize = true, .child = label});
        content.push_back(label);
    }
    content.push_back(Row::make({.crossAxisAlignment = CrossAxisAlignment::center, .children = std::move(row)}));
    WidgetPtr middle = Column::make({.mainAxisSize = MainAxisSize::min,
                                     .crossAxisAlignment = CrossAxisAlignment::stretch,
                                     .children = std::move(content)});
    if (moving) {
        // The label at the text's size, scaled down and carried from the middle of the field to its top.
        TextStyle style = colored(base, Color::lerp(muted, labelColor, progress));
        if (d.labelStyle) style = style.merge(*d.labelStyle);
        // Scaling about the same alignment the label is placed by keeps its left edge still. At
        // progress 0.5 it sits halfway between middle and top, at a scale halfway between 1 and
        // kFloatingLabelScale.
        const Alignment at = Alignment::lerp(Alignment::centerLeft(), Alignment::topLeft(), progress);
        const double scale = 1 - (1 - InputDecorator::kFloatingLabelScale) * progress;
        WidgetPtr label = Transform::make({
            .transform = Matrix4::diagonal3Values(scale, scale),
            .alignment = at,
            .child = Text::make({.text = *d.labelText, .style = style, .maxLines = 1}),
        });
        // Filling the stack, the moving copy takes its size from the column and adds nothing to
        // the layout.
        middle = Stack::make({.children = {middle, Positioned::fill(IgnorePointer::make(
                                                       {.child = Align::make({.alignment = at, .child = label})}))}});
    }

    WidgetList line;
    // Icons turn to the error colour but, unlike the label, do not follow focus. The colour
    // reaches them through the default text style.
    const Color iconColor = error ? t.errorColor : muted;
    auto icon = [&](const WidgetPtr& w, EdgeInsets pad) {
        return Padding::make(
            {.padding = pad, .child = DefaultTextStyle::make({.style = {.color = iconColor}, .child = w})});
    };
    if (d.prefixIcon) line.push_back(icon(d.prefixIcon, EdgeInsets::only(0, 0, 12, 0)));
    line.push_back(Expanded::make({.child = middle}));
    if (d.suffixIcon) line.push_back(icon(d.suffixIcon, EdgeInsets::only(12, 0, 0, 0)));

    const InputBorder border = InputDecorator::borderFor(args, t);
    BoxDecoration frame;
    if (d.filled || t.filled) {
        Color fill = d.fillColor.value_or(t.fillColor);
        // The disabled fill replaces even an explicit fillColor. Hover tints the chosen fill with
        // 8 % of the text colour, and focus suppresses the tint.
        if (!enabled) fill = t.disabledColor.withOpacity(0.04);
        else if (args.isHovering && !args.isFocused)
            fill = Color::alphaBlend(t.textColor.withOpacity(StateLayerOpacity::hover), fill);
        frame.color = fill;
    }
    // Set for every border kind, so a fill without a border still takes the radius.
    frame.borderRadius = border.borderRadius;
    const BorderSide side{border.color, border.width};
    switch (border.kind) {
    case InputBorderKind::outline: frame.border = Border::fromBorderSide(side); break;
    case InputBorderKind::underline: frame.border = Border{.bottom = side}; break;
    case InputBorderKind::none: break;
    }
    const EdgeInsets padding = d.contentPadding.value_or(d.isDense ? t.denseContentPadding : t.contentPadding);
    const double minHeight = d.isDense ? t.denseMinHeight : t.minHeight;

    // Below the frame: the error or help line and the counter.
    WidgetList below;
    std::optional<std::string> note = error ? d.errorText : d.helperText;
    TextStyle noteStyle = colored(small, error ? t.errorColor : muted);
    if (error && d.errorStyle) noteStyle = noteStyle.merge(*d.errorStyle);
    if (!error && d.helperStyle) noteStyle = noteStyle.merge(*d.helperStyle);
    // The expanded slot is added even without a note: the empty box pushes the counter to the
    // right end.
    below.push_back(
        Expanded::make({.child = note ? Text::make({.text = *note, .style = noteStyle}) : SizedBox::shrink()}));
    if (d.counterText)
        below.push_back(Text::make({.text = *d.counterText, .style = colored(small, muted), .maxLines = 1}));
    // Stays null with neither note nor counter, and assemble then returns the frame alone.
    WidgetPtr noteRow;
    if (note || d.counterText) {
        noteRow = Padding::make(
            {.padding = EdgeInsets::only(padding.left, 4, padding.right, 0), .child = Row::make({.children = below})});
    }

    // Filling, the frame keeps its side padding only and takes the height left by the note
    // line: the row holds the text in its middle, however short the frame is.
    auto assemble = [frame, padding, minHeight, line = std::move(line), noteRow](bool fill) -> WidgetPtr {
        // The captures are copies because the layout builder calls this after build has returned,
        // and may call it again.
        WidgetPtr box = ConstrainedBox::make({
            .constraints = BoxConstraints(0, kInfinity, minHeight, kInfinity),
            .child = DecoratedBox::make({
                .decoration = frame,
                .child = Padding::make({
                    .padding = fill ? EdgeInsets::only(padding.left, 0, padding.right, 0) : padding,
                    .child = Row::make({.crossAxisAlignment = CrossAxisAlignment::center, .children = line}),
                }),
            }),
        });
        if (!noteRow) return box;
        // Expanded needs a bounded height, so fill may be true only under the check made at the
        // end of build.
        return Column::make({
            .mainAxisSize = MainAxisSize::min,
            .crossAxisAlignment = CrossAxisAlignment::stretch,
            .children = {fill ? Expanded::make({.child = box}) : box, noteRow},
        });
    };
    if (args.textAlignVertical != TextAlignVertical::center) return assemble(false);
    // Centred text needs a height of the parent's to centre in: a tight one.
    return LayoutBuilder::make({.builder = [assemble](BuildContext&, const BoxConstraints& constraints) {
        // Heights of 56 to 56 fill; 0 to 400 or an unbounded height do not, and the field keeps
        // its natural height with full padding.
        return assemble(constraints.hasBoundedHeight() && constraints.minHeight >= constraints.maxHeight);
    }});
}

} // namespace toolkit
