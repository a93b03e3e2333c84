/*
 * Draws an on/off switch and turns taps and drags into calls to the owner. SwitchState runs one
 * controller from 0 (off) to 1 (on); each build reads its value in look(), blends colours and
 * thumb size from it and hands the result to SwitchLook, which paints. The on/off value itself is
 * never stored here: toggle() and settle() only report a wish through onChanged, and
 * didUpdateWidget() brings the thumb to whatever value the owner then gives.
 */
#include "toolkit/controls/switch.h"

#include "toolkit/controls/toggle_state.h"
#include "toolkit/painting/canvas.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/effects.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/gesture_detector.h"
#include "toolkit/widgets/sized_box.h"

#include <algorithm>
#include <chrono>

namespace toolkit {

SwitchThemeData SwitchThemeData::fromTheme(const ThemeData& theme) {
    const ColorScheme& c = theme.colorScheme;
    // Only the colours are set; the sizes keep the defaults of the struct, such as the 52 by 32
    // track.
    return SwitchThemeData{
        .selectedTrackColor = c.primary,
        .unselectedTrackColor = c.surfaceContainerHighest,
        .trackOutlineColor = c.outline,
        .selectedThumbColor = c.onPrimary,
        .unselectedThumbColor = c.outline,
        .selectedStateLayerColor = c.primary,
        .unselectedStateLayerColor = c.onSurface,
        .disabledColor = c.onSurface,
        .disabledSelectedThumbColor = c.surface,
        .focusRingColor = c.primary,
    };
}

namespace {

constexpr Duration kToggleDuration = std::chrono::milliseconds(200);

struct SwitchLook {
    // In the painter's own coordinates, inset from the edges so that the state layer around the
    // thumb has room.
    Rect track;
    double position = 0; // 0 off … 1 on
    double thumbDiameter = 16;
    double stateLayerRadius = 20;
    double outlineWidth = 2;
    Color trackColor;
    Color outlineColor; // transparent when on
    Color thumbColor;
    Color stateLayer;
    Color focusRing;
    ControlStates states;

    Offset thumbCenter() const {
        // The thumb's centre stays half a track height from either end. With a 52 by 32 track at
        // left 4, r is 16 and the run is 20, so position 0 gives x = 20 and position 1 gives x =
        // 40.
        const double r = track.height() / 2;
        return {track.left + r + position * (track.width() - 2 * r), track.center().dy};
    }

    void paint(Canvas& canvas, Size) const {
        const RRect shape = RRect::fromRectAndRadius(track, Radius::circular(track.height() / 2));
        canvas.drawRRect(shape, Paint(trackColor));
        if (!outlineColor.isTransparent()) {
            Paint outline(outlineColor);
            outline.style = PaintingStyle::stroke;
            outline.strokeWidth = outlineWidth;
            // A stroke is centred on its path, so the shape shrinks by half the stroke's width to
            // keep the outline inside the track.
            canvas.drawRRect(shape.deflate(outlineWidth / 2), outline);
        }
        const Offset center = thumbCenter();
        const RRect halo =
            RRect::fromRectAndRadius(Rect::fromCircle(center, stateLayerRadius), Radius::circular(stateLayerRadius));
        // The state layer goes over the track but under the thumb, so it shows as a halo around
        // the thumb.
        paintStateLayer(canvas, halo, stateLayer, states);
        canvas.drawCircle(center, thumbDiameter / 2, Paint(thumbColor));
        if (states.focused) paintFocusRing(canvas, shape.inflate(2), focusRing);
    }
    friend bool operator==(const SwitchLook&, const SwitchLook&) = default;
};

class SwitchState final : public ToggleState<Switch> {
public:
    void initState() override {
        // Starts at the owner's value, so a switch first built as on does not slide there.
        animation_ = rebuildingController(*this, *this, kToggleDuration, widget().args.value ? 1 : 0);
    }

    // The thumb goes to the owner's value when it changes, and when it was left elsewhere (a
    // drag the owner did not take up).
    void didUpdateWidget(const Widget& oldWidget) override {
        const double target = widget().args.value ? 1 : 0;
        const bool changed = static_cast<const Switch&>(oldWidget).args.value != widget().args.value;
        // The isAnimating check leaves a slide already under way alone when a rebuild brings the
        // same value.
        if (changed || (!animation_->isAnimating() && animation_->value() != target))
            animation_->animateTo(target, std::nullopt, Curves::easeOut);
    }

private:
    const char* focusLabel() const override { return "switch"; }

    void toggle() override {
        // The thumb is not moved here: it slides once the owner rebuilds the switch with the new
        // value.
        if (widget().isEnabled()) widget().args.onChanged(!widget().args.value);
    }

    WidgetPtr look(BuildContext& context, const ControlStates& states, bool enabled) override {
        const auto& a = widget().args;
        const SwitchThemeData theme = SwitchTheme::of(context);
        // Two sources are in play: t follows the thumb, even in the middle of a drag, while `on`
        // is the owner's value. Blended colours and the size use t; the icon, the state layer and
        // the disabled colours use `on`.
        const bool on = a.value;
        const double t = animation_->value();
        const bool hasIcon = (on ? a.thumbIcon : a.unselectedThumbIcon) != nullptr;
        // The thumb grows from its off size to its on size as it travels; an icon or a press
        // makes it full-sized at once.
        double diameter =
            theme.unselectedThumbDiameter + (theme.selectedThumbDiameter - theme.unselectedThumbDiameter) * t;
        if (hasIcon) diameter = theme.selectedThumbDiameter;
        // Comes last, so a press wins over an icon: with the default sizes 28 rather than 24.
        if (states.pressed) diameter = theme.pressedThumbDiameter;

        const Color selectedTrack = a.activeColor.value_or(theme.selectedTrackColor);
        Color track = Color::lerp(theme.unselectedTrackColor, selectedTrack, t);
        // Fades out as the thumb travels; at t = 1 it is fully transparent and paint() skips the
        // stroke.
        Color outline = theme.trackOutlineColor.withOpacity(theme.trackOutlineColor.opacity() * (1 - t));
        Color thumb = Color::lerp(theme.unselectedThumbColor, theme.selectedThumbColor, t);
        // Replaces the blended colours outright.
        if (!enabled) {
            track = on ? theme.disabledColor.withOpacity(StateLayerOpacity::disabledContainer)
                       : theme.unselectedTrackColor.withOpacity(StateLayerOpacity::disabledContainer);
            outline = on ? Colors::transparent : theme.disabledColor.withOpacity(StateLayerOpacity::disabledContainer);
            thumb = on ? theme.disabledSelectedThumbColor
                       : theme.disabledColor.withOpacity(StateLayerOpacity::disabledContent);
        }
        // How far the state layer reaches beyond the track: 20 - 32 / 2 = 4 by default, which
        // makes the painted box 60 by 40.
        const double inset = theme.stateLayerRadius - theme.trackSize.height / 2;
        const Size size{theme.trackSize.width + 2 * inset, theme.trackSize.height + 2 * inset};
        SwitchLook look{
            .track = Rect::fromLTWH(inset, inset, theme.trackSize.width, theme.trackSize.height),
            .position = t,
            .thumbDiameter = diameter,
            .stateLayerRadius = theme.stateLayerRadius,
            .outlineWidth = theme.trackOutlineWidth,
            .trackColor = track,
            .outlineColor = outline,
            .thumbColor = thumb,
            .stateLayer = on ? theme.selectedStateLayerColor : theme.unselectedStateLayerColor,
            .focusRing = theme.focusRingColor,
            .states = states,
        };
        // Taken from the look itself, so the icon sits exactly where the thumb is painted.
        const Offset center = look.thumbCenter();
        WidgetPtr painted = CustomPaint::make({.painter = LookPainter<SwitchLook>::make(look), .size = size});
        WidgetPtr icon = on ? a.thumbIcon : a.unselectedThumbIcon;
        if (icon) painted = withIcon(painted, icon, size, center, theme.selectedThumbDiameter);
        // When not interactive, the row around the switch takes the input, so no drag detector is
        // added.
        if (!enabled || !a.interactive) return painted;
        // The thumb follows a drag along the track; let go past the middle, the switch changes.
        const double travel = std::max(1.0, theme.trackSize.width - theme.trackSize.height);
        return GestureDetector::make({
            .onHorizontalDragStart = [this](const DragStartDetails&) { animation_->stop(); },
            .onHorizontalDragUpdate =
                [this, travel](const DragUpdateDetails& d) {
                    // Pixels become a share of the thumb's run, the same run thumbCenter() uses:
                    // by default 10 pixels of 20 move the value by 0.5. The lower bound of 1 on
                    // travel avoids dividing by zero when the track is as wide as it is high.
                    animation_->setValue(animation_->value() + d.primaryDelta.value_or(d.delta.dx) / travel);
                },
            .onHorizontalDragEnd = [this](const DragEndDetails&) { settle(); },
            .onHorizontalDragCancel = [this] { settle(); },
            .child = painted,
        });
    }

    void settle() {
        // Exactly halfway counts as on. The thumb finishes its move in either case, but onChanged
        // is called only if the side differs from the owner's value.
        const bool on = animation_->value() >= 0.5;
        animation_->animateTo(on ? 1 : 0, std::nullopt, Curves::easeOut);
        if (on != widget().args.value && widget().isEnabled()) widget().args.onChanged(on);
    }

    // Lays the icon over the painting in a square of `side` around the thumb's centre: for centre
    // (40, 20) and side 24, left is 28 and top is 8.
    static WidgetPtr withIcon(WidgetPtr painted, WidgetPtr icon, Size size, Offset center, double side) {
        return SizedBox::make({
            .width = size.width,
            .height = size.height,
            .child = Stack::make({
                .clipBehavior = Clip::none,
                .children = {painted, Positioned::make({.left = center.dx - side / 2,
                                                        .top = center.dy - side / 2,
                                                        .width = side,
                                                        .height = side,
                                                        .child = Center::make({.child = icon})})},
            }),
        });
    }
};

} // namespace

std::unique_ptr<State<>> Switch::createState() const { return std::make_unique<SwitchState>(); }

} // namespace toolkit
