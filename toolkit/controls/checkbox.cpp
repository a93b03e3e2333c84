/*
 * Draws a check box and passes its taps to the owner, without keeping the value in its state. A
 * toggle sends the value from `next` to onChanged; the mark changes only once the owner rebuilds
 * the widget with a new value, which restarts the animation. Each build then gathers colours,
 * geometry and progress into a CheckboxLook, which paints from those fields alone.
 */
#include "toolkit/controls/checkbox.h"

#include "toolkit/controls/toggle_state.h"
#include "toolkit/painting/canvas.h"
#include "toolkit/painting/path.h"
#include "toolkit/widgets/effects.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>

namespace toolkit {

// Sets only the colours; sizes keep the initialisers of the struct, such as a box of 18 and a
// state layer radius of 20.
CheckboxThemeData CheckboxThemeData::fromTheme(const ThemeData& theme) {
    const ColorScheme& c = theme.colorScheme;
    return CheckboxThemeData{
        .selectedFillColor = c.primary,
        .checkColor = c.onPrimary,
        .borderColor = c.onSurfaceVariant,
        .errorColor = c.error,
        .onErrorColor = c.onError,
        .selectedStateLayerColor = c.primary,
        .unselectedStateLayerColor = c.onSurface,
        .disabledColor = c.onSurface,
        .disabledCheckColor = c.surface,
        .focusRingColor = c.primary,
    };
}

std::optional<bool> Checkbox::next(std::optional<bool> value, bool tristate) {
    // An empty value gives `!tristate`: false with tristate, true without.
    if (!value) return !tristate; // mixed: unchecked in the tristate cycle, else checked
    if (*value) return tristate ? std::nullopt : std::optional<bool>(false);
    return true;
}

namespace {

constexpr Duration kMarkDuration = std::chrono::milliseconds(150);

struct CheckboxLook {
    Rect box;
    std::optional<bool> value;
    double progress = 1; // how much of the mark is drawn
    double cornerRadius = 2;
    double borderWidth = 2;
    double stateLayerRadius = 20;
    Color fill;   // checked and mixed
    Color border; // unchecked
    Color mark;
    Color stateLayer;
    Color focusRing;
    ControlStates states;

    void paint(Canvas& canvas, Size size) const {
        // The box stands in the middle of the size it is given: a check box set in a smaller box
        // than its state layer's (beside a label) draws inside it, not below and right of it.
        const Rect box = this->box.shift(Offset{size.width / 2, size.height / 2} - this->box.center());
        // With the default sizes the box arrives at 11 to 29, centred on 20. Given a size of 18 ×
        // 18 it moves by -11 to 0 to 18, while the halo keeps its radius of 20 and reaches past
        // that size.
        const Offset center = box.center();
        const RRect halo =
            RRect::fromRectAndRadius(Rect::fromCircle(center, stateLayerRadius), Radius::circular(stateLayerRadius));
        paintStateLayer(canvas, halo, stateLayer, states);
        const RRect shape = RRect::fromRectAndRadius(box, Radius::circular(cornerRadius));
        // An empty optional does not equal false, so a mixed box takes the filled branch.
        if (value == false) {
            Paint outline(border);
            outline.style = PaintingStyle::stroke;
            outline.strokeWidth = borderWidth;
            // A stroke is centred on its path, so moving the path in by half the width keeps the
            // outline's outer edge on the box's edge.
            canvas.drawRRect(shape.deflate(borderWidth / 2), outline);
        } else {
            canvas.drawRRect(shape, Paint(fill));
            Paint stroke(mark);
            stroke.style = PaintingStyle::stroke;
            stroke.strokeWidth = 2;
            stroke.cap = StrokeCap::round;
            stroke.join = StrokeJoin::round;
            const double s = box.width();
            // Maps fractions of the box to canvas positions, so the mark scales with the box: 0.25
            // in a box of 18 is 4.5 from its left edge.
            auto at = [&](double x, double y) { return Offset{box.left + x * s, box.top + y * s}; };
            if (value) {
                drawPartial(canvas, {at(0.25, 0.52), at(0.42, 0.69), at(0.76, 0.33)}, stroke);
            } else {
                // The dash grows from the middle both ways, reaching 0.22 to 0.78 of the width at
                // full progress.
                const double half = 0.28 * progress;
                canvas.drawLine(at(0.5 - half, 0.5), at(0.5 + half, 0.5), stroke);
            }
        }
        if (states.focused) paintFocusRing(canvas, halo.deflate(2), focusRing);
    }

    // The first `progress` of the polyline's length.
    void drawPartial(Canvas& canvas, const std::array<Offset, 3>& p, const Paint& paint) const {
        double total = 0;
        for (std::size_t i = 1; i < p.size(); ++i) total += (p[i] - p[i - 1]).distance();
        // In a box of 18 the segments are about 4.33 and 8.91 long. At progress 0.5, 6.62 is left
        // to draw: the whole first segment, then 2.29 of the second, about 26% of it.
        double left = total * std::clamp(progress, 0.0, 1.0);
        Path path;
        path.moveTo(p[0].dx, p[0].dy);
        for (std::size_t i = 1; i < p.size() && left > 0; ++i) {
            const double length = (p[i] - p[i - 1]).distance();
            // Interpolation happens only when `length` exceeds `left`, which the loop keeps above
            // zero, so the division never has a zero divisor.
            const Offset end = length <= left ? p[i] : Offset::lerp(p[i - 1], p[i], left / length);
            path.lineTo(end.dx, end.dy);
            left -= length;
        }
        canvas.drawPath(path, paint);
    }
    friend bool operator==(const CheckboxLook&, const CheckboxLook&) = default;
};

class CheckboxState final : public ToggleState<Checkbox> {
public:
    void initState() override { animation_ = rebuildingController(*this, *this, kMarkDuration, 1); }

    void didUpdateWidget(const Widget& oldWidget) override {
        // Only a new value replays the mark; a change of colour alone does not. Unchecking
        // restarts the animation too, but the outline ignores progress, so the mark vanishes at
        // once.
        if (static_cast<const Checkbox&>(oldWidget).args.value != widget().args.value) animation_->forward(0.0);
    }

private:
    const char* focusLabel() const override { return "check box"; }

    void toggle() override {
        const auto& a = widget().args;
        // isEnabled also tests that onChanged is set, so an empty function is never called here.
        if (widget().isEnabled()) a.onChanged(Checkbox::next(a.value, a.tristate));
    }

    WidgetPtr look(BuildContext& context, const ControlStates& states, bool enabled) override {
        const auto& a = widget().args;
        const CheckboxThemeData theme = CheckboxTheme::of(context);
        Color fill = a.isError ? theme.errorColor : a.activeColor.value_or(theme.selectedFillColor);
        Color mark = a.isError ? theme.onErrorColor : a.checkColor.value_or(theme.checkColor);
        Color border = a.isError ? theme.errorColor : theme.borderColor;
        // Runs after the error and custom colours are chosen, so a disabled box loses them in its
        // fill, mark and border.
        if (!enabled) {
            fill = theme.disabledColor.withOpacity(StateLayerOpacity::disabledContent);
            mark = theme.disabledCheckColor;
            border = theme.disabledColor.withOpacity(StateLayerOpacity::disabledContent);
        }
        // With the defaults the square is 40 wide and the inset is (40 - 18) / 2 = 11.
        const double side = 2 * theme.stateLayerRadius;
        const double inset = (side - theme.boxSize) / 2;
        // Mixed counts as selected here, as it does when painting.
        const bool selected = a.value != false;
        return CustomPaint::make({
            .painter = LookPainter<CheckboxLook>::make({
                .box = Rect::fromLTWH(inset, inset, theme.boxSize, theme.boxSize),
                .value = a.value,
                .progress = animation_->value(),
                .cornerRadius = theme.cornerRadius,
                .borderWidth = theme.borderWidth,
                .stateLayerRadius = theme.stateLayerRadius,
                .fill = fill,
                .border = border,
                .mark = mark,
                .stateLayer = a.isError  ? theme.errorColor
                              : selected ? theme.selectedStateLayerColor
                                         : theme.unselectedStateLayerColor,
                .focusRing = theme.focusRingColor,
                .states = states,
            }),
            .size = Size::square(side),
        });
    }
};

} // namespace

std::unique_ptr<State<>> Checkbox::createState() const { return std::make_unique<CheckboxState>(); }

} // namespace toolkit
