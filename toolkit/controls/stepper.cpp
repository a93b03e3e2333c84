/*
 * Draws a row or column of numbered steps with the content and buttons of the current one, and
 * passes taps back through the callbacks in the widget's args. The state keeps no step of its own:
 * each build reads currentStep from the args, bounds it with clampSelection, looks up the theme
 * once and hands both to the vertical or horizontal layout. Both layouts draw each step through
 * header(), which gets its icon from stepIcon(), and place body() for the current step alone. A
 * tap therefore changes nothing on screen until the owner rebuilds the stepper with a new
 * currentStep.
 */
#include "toolkit/controls/stepper.h"

#include "toolkit/painting/box_decoration.h"
#include "toolkit/painting/canvas.h"
#include "toolkit/painting/path.h"
#include "toolkit/rendering/proxy_effects.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/container.h"
#include "toolkit/widgets/effects.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"

#include <string>

namespace toolkit {

// Fields left out of this list, such as iconSize, keep the defaults of StepperThemeData. C++
// requires designated initialisers to follow the declaration order, so a new entry must go in at
// its field's place.
StepperThemeData StepperThemeData::fromTheme(const ThemeData& theme) {
    const ColorScheme& s = theme.colorScheme;
    TextStyle button = theme.textTheme.labelLarge;
    return {
        .activeColor = s.primary,
        .onActiveColor = s.onPrimary,
        .inactiveColor = s.onSurface.withOpacity(0.38),
        .onInactiveColor = s.surface,
        .errorColor = s.error,
        .titleColor = s.onSurface,
        .subtitleColor = s.onSurfaceVariant,
        .disabledColor = s.onSurface.withOpacity(0.38),
        .lineColor = s.outlineVariant,
        .focusColor = s.primary,
        .titleStyle = theme.textTheme.titleSmall,
        .subtitleStyle = theme.textTheme.bodySmall,
        .buttonStyle = button,
    };
}

StepperTheme::~StepperTheme() = default;

namespace {

enum class Glyph { none, pen, tick, warning };

/// The drawn part of a step icon: a pen, a tick or a warning sign, in `color`.
class StepGlyphPainter final : public CustomPainter {
public:
    // `background` is painted only by the warning glyph, as the fill of its triangle.
    StepGlyphPainter(Glyph glyph, Color color, Color background)
        : glyph_(glyph), color_(color), background_(background) {}
    ~StepGlyphPainter() override;

    void paint(Canvas& canvas, Size size) const override {
        // Coordinates are laid out on a grid 24 units wide and scaled by the width alone, so the
        // glyph keeps its proportions only in a square box. At a width of 48, u is 2 and the
        // stroke is 4 thick.
        const double u = size.width / 24;
        Paint line(color_);
        line.style = PaintingStyle::stroke;
        line.strokeWidth = 2 * u;
        line.cap = StrokeCap::round;
        line.join = StrokeJoin::round;
        Path path;
        switch (glyph_) {
        case Glyph::none: return;
        case Glyph::tick:
            path.moveTo(7 * u, 12.5 * u);
            path.lineTo(10.5 * u, 16 * u);
            path.lineTo(17 * u, 8.5 * u);
            canvas.drawPath(path, line);
            return;
        case Glyph::pen:
            path.moveTo(8 * u, 16 * u);
            path.lineTo(15.5 * u, 8.5 * u);
            canvas.drawPath(path, line);
            canvas.drawLine({7 * u, 17.5 * u}, {8.5 * u, 17.5 * u}, line);
            return;
        case Glyph::warning: {
            path.moveTo(12 * u, 1.5 * u);
            path.lineTo(23 * u, 21.5 * u);
            path.lineTo(1 * u, 21.5 * u);
            path.close();
            // The triangle goes down first, since the bar and dot of the exclamation mark are
            // drawn on top of it in color_.
            canvas.drawPath(path, Paint(background_));
            canvas.drawLine({12 * u, 8.5 * u}, {12 * u, 14 * u}, line);
            canvas.drawCircle({12 * u, 17.8 * u}, 1.2 * u, Paint(color_));
            return;
        }
        }
    }

    // stepIcon() makes a new painter on every build, so fields are compared rather than addresses;
    // otherwise an unchanged icon would count as changed each time. A painter of another type
    // fails the cast and asks for a repaint.
    bool shouldRepaint(const CustomPainter& old) const override {
        const auto* o = dynamic_cast<const StepGlyphPainter*>(&old);
        return !o || o->glyph_ != glyph_ || o->color_ != color_ || o->background_ != background_;
    }

private:
    Glyph glyph_;
    Color color_;
    Color background_;
};

StepGlyphPainter::~StepGlyphPainter() = default;

// Picks the icon by state first and by position second. An error returns early with the warning
// triangle, which stands without the circle behind it, even on the current step. The other states
// share a filled circle holding a tick, a pen or the step's number.
WidgetPtr stepIcon(const Step& step, int index, bool current, const StepperThemeData& look) {
    const double size = look.iconSize;
    if (step.state == StepState::error) {
        return CustomPaint::make({
            .painter = std::make_shared<StepGlyphPainter>(Glyph::warning, look.onActiveColor, look.errorColor),
            .size = {size, size},
        });
    }
    // A complete step keeps the active colours after the stepper has moved on. An editing step
    // gets them only while it is current or has isActive set.
    const bool active = current || step.isActive || step.state == StepState::complete;
    // Disabled is tested first, so a disabled step takes the disabled fill even when it is
    // current.
    const Color fill =
        step.state == StepState::disabled ? look.disabledColor : (active ? look.activeColor : look.inactiveColor);
    const Color ink = active ? look.onActiveColor : look.onInactiveColor;
    WidgetPtr mark;
    if (step.state == StepState::complete || step.state == StepState::editing) {
        const Glyph glyph = step.state == StepState::complete ? Glyph::tick : Glyph::pen;
        mark =
            CustomPaint::make({.painter = std::make_shared<StepGlyphPainter>(glyph, ink, fill), .size = {size, size}});
    } else {
        TextStyle number = look.subtitleStyle;
        number.color = ink;
        // `index` counts from 0 and the label from 1: the step at index 0 shows "1".
        mark = Text::make({.text = std::to_string(index + 1), .style = number, .maxLines = 1});
    }
    return Container::make({
        .alignment = Alignment::center(),
        .decoration = BoxDecoration{.color = fill, .shape = BoxShape::circle},
        .width = size,
        .height = size,
        .child = mark,
    });
}

/// A text button of the controls row; without `onPressed` it is drawn disabled and takes nothing.
WidgetPtr controlButton(const std::string& label, std::function<void()> onPressed, bool filled,
                        const StepperThemeData& look) {
    // Must be read before onPressed is moved into onTap below, because a moved-from std::function
    // may be empty or not.
    const bool enabled = bool(onPressed);
    return InkWell::make({
        .onTap = std::move(onPressed),
        .states = disabledUnless(enabled),
        .builder = navigationFeedback([label, filled, look](BuildContext&, const NavigationTargetStates& s) {
            // The builder runs after this function has returned, so label and look are captured by
            // copy; the references passed in may be gone by then.
            Color background = Color(0);
            Color ink = s.enabled ? look.activeColor : look.disabledColor;
            if (filled) {
                background = s.enabled ? look.activeColor : look.disabledColor.withOpacity(0.12);
                ink = s.enabled ? look.onActiveColor : look.disabledColor;
            }
            TextStyle style = look.buttonStyle;
            style.color = ink;
            // The state layer is tinted with the text's ink and blended over the background, so
            // feedback follows the button's own colours. The corner radius of 20 is half the
            // height of 40, which makes the ends round, and the focus ring repeats it to follow
            // the same outline.
            return Container::make({
                .padding = EdgeInsets::symmetric(0, 16),
                .decoration = BoxDecoration{.color = Color::alphaBlend(s.stateLayer(ink), background),
                                            .borderRadius = BorderRadius::circular(20)},
                .foregroundDecoration = s.focusVisible ? std::optional(focusRing(look.focusColor, 20)) : std::nullopt,
                .height = 40,
                .child = Center::make({.widthFactor = 1, .child = Text::make({.text = label, .style = style})}),
            });
        }),
        .builderPaintsFeedback = true,
    });
}

// Builds the stepper from the widget's args on every pass; the one thing it remembers between
// builds is warned_.
class StepperState final : public State<Stepper> {
public:
    WidgetPtr build(BuildContext& context) override {
        const auto& a = widget().args;
        const int n = int(a.steps.size());
        // Leaves before any index is worked out, as an empty list has no valid current step and
        // body() would read past its end.
        if (n == 0) return SizedBox::shrink();
        const StepperThemeData look = StepperTheme::of(context);
        // This result indexes `steps` with no further check, so all the code below relies on it
        // lying between 0 and n - 1.
        const int current = clampSelection(a.currentStep, n, "Stepper", warned_);
        return a.type == StepperType::vertical ? vertical(context, current, look) : horizontal(context, current, look);
    }

private:
    // Builds one tappable step label. It is enabled only if the step isn't disabled and the owner
    // has set onStepTapped; the step at `current` is also marked selected. `i` must be a valid
    // index into steps.
    WidgetPtr header(int i, int current, const StepperThemeData& look, bool withText) {
        const Step& step = widget().args.steps[size_t(i)];
        const bool enabled = step.state != StepState::disabled && bool(widget().args.onStepTapped);
        const StepperThemeData l = look;
        Step s = step;
        return InkWell::make({
            .onTap =
                [this, i] {
                    // Looks the callback up at the time of the tap, so a tap reaches the one in
                    // the widget's present args rather than one copied during an earlier build.
                    if (widget().args.onStepTapped) widget().args.onStepTapped(i);
                },
            .states = disabledUnless(enabled).with(WidgetState::selected, i == current),
            .builder =
                navigationFeedback([s, i, current, l, withText](BuildContext&, const NavigationTargetStates& states) {
                    // Works on the copies s and l, since the builder can run again after header()
                    // has returned.
                    WidgetList row{stepIcon(s, i, i == current, l)};
                    if (withText) {
                        TextStyle title = l.titleStyle;
                        title.color = s.state == StepState::disabled ? l.disabledColor
                                      : s.state == StepState::error  ? l.errorColor
                                                                     : l.titleColor;
                        WidgetList text{Text::make({.text = s.title, .style = title, .maxLines = 1})};
                        if (s.subtitle) {
                            TextStyle sub = l.subtitleStyle;
                            sub.color = s.state == StepState::error ? l.errorColor : l.subtitleColor;
                            text.push_back(Text::make({.text = *s.subtitle, .style = sub, .maxLines = 1}));
                        }
                        row.push_back(SizedBox::make({.width = 12}));
                        row.push_back(Column::make({
                            .mainAxisSize = MainAxisSize::min,
                            .crossAxisAlignment = CrossAxisAlignment::start,
                            .children = text,
                        }));
                    }
                    return Container::make({
                        .padding = EdgeInsets::symmetric(8, 8),
                        .decoration = BoxDecoration{.color = states.stateLayer(l.titleColor),
                                                    .borderRadius = BorderRadius::circular(8)},
                        .foregroundDecoration =
                            states.focusVisible ? std::optional(focusRing(l.focusColor, 8)) : std::nullopt,
                        .child = Row::make({.mainAxisSize = MainAxisSize::min, .children = row}),
                    });
                }),
            .builderPaintsFeedback = true,
        });
    }

    // Builds the buttons under the current step's content. An owner's controlsBuilder replaces the
    // whole default row, including its top padding. In the default row an unset onStepContinue or
    // onStepCancel reaches controlButton() as an empty function, which disables that button.
    WidgetPtr controls(BuildContext& context, int current, const StepperThemeData& look) {
        const auto& a = widget().args;
        if (a.controlsBuilder) {
            // Both indices are the same because controls are built for the current step alone.
            return a.controlsBuilder(context, {.currentStep = current,
                                               .stepIndex = current,
                                               .onStepContinue = a.onStepContinue,
                                               .onStepCancel = a.onStepCancel});
        }
        return Padding::make({
            .padding = EdgeInsets::only(0, 16, 0, 0),
            .child = Row::make({
                .mainAxisSize = MainAxisSize::min,
                .children = {controlButton(a.continueLabel, a.onStepContinue, true, look), SizedBox::make({.width = 8}),
                             controlButton(a.cancelLabel, a.onStepCancel, false, look)},
            }),
        });
    }

    // Puts the step's content above its controls; a step without content still gets the controls.
    WidgetPtr body(BuildContext& context, int current, const StepperThemeData& look) {
        const Step& step = widget().args.steps[size_t(current)];
        return Column::make({
            .mainAxisSize = MainAxisSize::min,
            .crossAxisAlignment = CrossAxisAlignment::start,
            .children = {step.content ? step.content : SizedBox::shrink(), controls(context, current, look)},
        });
    }

    // Stacks each header with a block below it: the body for the current step, a gap for the
    // others. With three steps and current at 1, the order is header 0, a gap of 8, header 1, the
    // body with 16 beneath it, header 2 and a gap of 0.
    WidgetPtr vertical(BuildContext& context, int current, const StepperThemeData& look) {
        const int n = int(widget().args.steps.size());
        WidgetList column;
        // The centre of the icon, counted from the left edge: the header's padding of 8 plus half
        // the icon. For an icon of 24 this is 20. It must change together with the padding in
        // header(), or the line would no longer meet the icons in the middle.
        const double lineInset = 8 + look.iconSize / 2;
        for (int i = 0; i < n; ++i) {
            column.push_back(header(i, current, look, true));
            const bool last = i == n - 1;
            WidgetPtr below =
                i == current ? body(context, current, look) : SizedBox::make({.height = last ? 0.0 : 8.0});
            // The line joining this step to the next runs beside its content.
            column.push_back(Container::make({
                .padding = EdgeInsets::only(lineInset + 12 + 8, 0, 8, i == current ? 16 : 0),
                .decoration = last ? std::nullopt
                                   : std::optional(BoxDecoration{
                                         .border = Border{.left = BorderSide{look.lineColor, 1}},
                                     }),
                .margin = EdgeInsets::only(lineInset, 0, 0, 0),
                .child = below,
            }));
        }
        return Column::make({
            .mainAxisSize = MainAxisSize::min,
            .crossAxisAlignment = CrossAxisAlignment::stretch,
            .children = std::move(column),
        });
    }

    // Lays the headers in one row with the current step's body beneath. Lines go only between
    // neighbours, so three steps give three headers and two lines, and the lines share the width
    // the headers leave over.
    WidgetPtr horizontal(BuildContext& context, int current, const StepperThemeData& look) {
        const int n = int(widget().args.steps.size());
        WidgetList row;
        for (int i = 0; i < n; ++i) {
            row.push_back(header(i, current, look, true));
            if (i + 1 < n) {
                row.push_back(Expanded::make({
                    .child = Container::make({
                        .color = look.lineColor,
                        .height = 1,
                        .margin = EdgeInsets::symmetric(0, 8),
                    }),
                }));
            }
        }
        return Column::make({
            .mainAxisSize = MainAxisSize::min,
            .crossAxisAlignment = CrossAxisAlignment::start,
            .children = {Row::make({.children = std::move(row)}),
                         Padding::make({.padding = EdgeInsets::all(16), .child = body(context, current, look)})},
        });
    }

    // Handed to clampSelection on each build; kept in the state so that its value lasts across
    // rebuilds.
    bool warned_ = false;
};

} // namespace

Stepper::~Stepper() = default;

// Each call gives a fresh state, so warned_ starts out false for each one and is not shared
// between steppers.
std::unique_ptr<State<>> Stepper::createState() const { return std::make_unique<StepperState>(); }

} // namespace toolkit
