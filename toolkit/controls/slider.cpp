/*
 * Maps numbers onto a track and pointer positions or keys back onto numbers, for a slider with one
 * thumb and one with two. The State classes check the arguments, turn them into a SliderSpec and
 * pass it to SliderCore, which lays out the track, draws the thumbs and handles input.
 * RenderSliderBody paints the result and, when only values moved, repaints just the strips they
 * touched. New values go to the owner through callbacks and come back as arguments of the next
 * build. The core itself remembers only the last spec and geometry and the drag in progress.
 */
#include "toolkit/controls/slider.h"

#include "base/log.h"
#include "toolkit/painting/canvas.h"
#include "toolkit/rendering/painting_context.h"
#include "toolkit/rendering/render_box.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/builders.h"
#include "toolkit/widgets/container.h"
#include "toolkit/widgets/effects.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/gesture_detector.h"
#include "toolkit/widgets/single_child_widget.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace toolkit {

// Fields not named here keep the struct's own defaults. The disabled colour is stored at full
// strength, because SliderCore applies one opacity to content and another to the track.
SliderThemeData SliderThemeData::fromTheme(const ThemeData& theme) {
    const ColorScheme& c = theme.colorScheme;
    TextStyle indicator = theme.textTheme.labelMedium;
    indicator.color = c.onPrimary;
    return SliderThemeData{
        .activeTrackColor = c.primary,
        .inactiveTrackColor = c.surfaceContainerHighest,
        .thumbColor = c.primary,
        .activeTickColor = c.onPrimary.withOpacity(StateLayerOpacity::disabledContent),
        .inactiveTickColor = c.onSurfaceVariant.withOpacity(StateLayerOpacity::disabledContent),
        .stateLayerColor = c.primary,
        .valueIndicatorColor = c.primary,
        .disabledColor = c.onSurface,
        .focusRingColor = c.primary,
        .valueIndicatorTextStyle = indicator,
    };
}

std::string sliderValueText(double value) {
    // Handled first because rounding and fixed formatting mean nothing for these values. NaN is
    // the one value unequal to itself.
    if (!std::isfinite(value)) return value != value ? "NaN" : value > 0 ? "Infinity" : "-Infinity";
    const double whole = std::round(value);
    char text[64];
    // Values within 0.0001 of a whole number print as that number, so 2.99999 gives "3". The zero
    // test drops the sign of a negative zero, so -0.00001 gives "0" and not "-0".
    if (std::abs(value - whole) < 1e-4) {
        std::snprintf(text, sizeof text, "%.0f", whole == 0 ? 0.0 : whole);
        return text;
    }
    // Trailing zeros go first, then a bare point: 2.5 is formatted as "2.500" and ends as "2.5".
    std::snprintf(text, sizeof text, "%.3f", value);
    std::string out = text;
    while (out.back() == '0') out.pop_back();
    if (out.back() == '.') out.pop_back();
    return out;
}

namespace {

/// The numbers a slider maps onto its track.
struct SliderScale {
    double min = 0;
    double max = 0;
    int divisions = 0; // 0: continuous

    /// min equal to max (or not a range at all): shown, but no input.
    bool collapsed() const { return !(max > min); }
    double fractionOf(double value) const {
        // A collapsed scale puts every value at the start of the track instead of dividing by
        // zero.
        return collapsed() ? 0 : std::clamp((value - min) / (max - min), 0.0, 1.0);
    }
    double valueAt(double fraction) const {
        if (collapsed()) return min;
        fraction = std::clamp(fraction, 0.0, 1.0);
        // Snaps to the nearest division: on 0..10 with 4 divisions, fraction 0.3 becomes
        // round(1.2) / 4 = 0.25, which is the value 2.5.
        if (divisions > 0) fraction = std::round(fraction * divisions) / divisions;
        return min + fraction * (max - min);
    }
    // The arrow-key step: a continuous slider moves by a twentieth of its range, so by 5 on
    // 0..100.
    double step() const { return (max - min) / (divisions > 0 ? divisions : 20); }
    // NaN becomes min, as std::clamp could not order it. The inner max keeps the upper bound from
    // falling below the lower one, which std::clamp requires.
    double clamp(double value) const { return value != value ? min : std::clamp(value, min, std::max(min, max)); }
};

/// The scale of `min`, `max` and `divisions`; a range that is no range is said once.
SliderScale scaleOf(double min, double max, std::optional<int> divisions, bool& warned) {
    // An absent, zero or negative division count means continuous.
    SliderScale scale{.min = min, .max = max, .divisions = divisions && *divisions > 0 ? *divisions : 0};
    // Reversed or non-finite bounds collapse to one point: 10..5 becomes 10..10, and a NaN minimum
    // becomes 0. Equal bounds such as 5..5 pass without a message, yet still count as collapsed.
    if (!std::isfinite(min) || !std::isfinite(max) || max < min) {
        if (!warned)
            base::log("Slider", base::format("the range {}..{} is not a range; the slider takes no input",
                                             sliderValueText(min), sliderValueText(max)));
        // The flag belongs to the calling state, so a bad range is logged once and not on every
        // rebuild.
        warned = true;
        scale.min = std::isfinite(min) ? min : 0;
        scale.max = scale.min;
    }
    return scale;
}

/// `value` within the scale; one outside it is said once.
double clampedValue(const SliderScale& scale, double value, bool& warned) {
    const double clamped = scale.clamp(value);
    // NaN is reported too, since it compares unequal to the minimum it was replaced by.
    if (clamped != value && !warned) {
        base::log("Slider",
                  base::format("value {} is outside {}..{}; shown as {}", sliderValueText(value),
                               sliderValueText(scale.min), sliderValueText(scale.max), sliderValueText(clamped)));
        warned = true;
    }
    return clamped;
}

// Everything the track's painting depends on. The defaulted comparison takes in new fields by
// itself, so a field added here sends setLook down its full path when it changes.
struct TrackLook {
    double left = 0;
    double right = 0;
    double centerY = 0;
    double height = 4;
    double from = 0; // the active part, as fractions of the track
    double to = 0;
    int divisions = 0;
    double tickRadius = 1;
    Color active;
    Color inactive;
    Color activeTick;
    Color inactiveTick;

    void paint(Canvas& canvas, Size) const {
        const double r = height / 2;
        const double width = right - left;
        // The track reaches half its height past left and right, so the centre of its round cap
        // lies exactly where a thumb stands at either end.
        const Rect whole = Rect::fromLTRB(left - r, centerY - r, right + r, centerY + r);
        canvas.drawRRect(RRect::fromRectAndRadius(whole, Radius::circular(r)), Paint(inactive));
        // The active part has the same caps, so an empty one, with from equal to to, still shows
        // as a dot as wide as the track is high.
        const Rect part = Rect::fromLTRB(left + from * width - r, centerY - r, left + to * width + r, centerY + r);
        canvas.drawRRect(RRect::fromRectAndRadius(part, Radius::circular(r)), Paint(active));
        // Ticks mark the divisions while they stay apart.
        if (divisions <= 0 || width / divisions < 4 * tickRadius + 2) return;
        for (int i = 0; i <= divisions; ++i) {
            const double f = double(i) / divisions;
            const bool inside = f >= from && f <= to;
            canvas.drawCircle({left + f * width, centerY}, tickRadius, Paint(inside ? activeTick : inactiveTick));
        }
    }
    /// Whether `other` differs from this look in the active part alone.
    bool differsInRangeOnly(const TrackLook& other) const {
        // Copies the other look, levels the two fields that may differ and compares the rest, so
        // no list of fields has to be kept in step with the struct.
        TrackLook same = other;
        same.from = from;
        same.to = to;
        return same == *this;
    }
    /// What a move of one end of the active part from fraction `a` to `b` paints anew: the
    /// track between them, with the rounded ends and the ticks that reach past each.
    Rect rangeMoveArea(double a, double b) const {
        const double width = right - left;
        // Reaches past the caps and ticks, with one more unit to spare for smoothed edges. With
        // height 4 and tick radius 1 that is 3: on a track from 20 to 220, a move from 0.25 to 0.5
        // repaints 67 to 123.
        const double reach = std::max(height / 2, tickRadius) + 1;
        return Rect::fromLTRB(left + std::min(a, b) * width - reach, centerY - reach,
                              left + std::max(a, b) * width + reach, centerY + reach);
    }
    friend bool operator==(const TrackLook&, const TrackLook&) = default;
};

/// A slider's track and thumbs in one box: the track painted under its children, one thumb each,
/// laid out as squares of `thumbExtent` centred on their places along the track. A move of the
/// values repaints the part of the track between the old and new places and the thumbs' squares
/// there and here, with no new layout: a slider that follows a playing position repaints a
/// thumb's width at each step, not its whole width.
class RenderSliderBody final : public RenderBoxContainer {
public:
    struct Look {
        TrackLook track;
        std::vector<double> thumbs; // the thumbs' centres along the track
        double thumbExtent = 0;
        Size size;
        friend bool operator==(const Look&, const Look&) = default;
    };

    explicit RenderSliderBody(Look look) : look_(std::move(look)) {}

    void setLook(Look look) {
        if (look == look_) return;
        // The short path needs a finished layout of the same size, the same thumbs with a child
        // for each, and a track that differs in its active part alone. While a layout is pending,
        // the thumbs will be placed by that layout instead.
        const bool moveOnly = hasSize() && !needsLayout() && look.size == look_.size &&
                              look.thumbExtent == look_.thumbExtent && look.thumbs.size() == look_.thumbs.size() &&
                              static_cast<int>(look.thumbs.size()) == childCount() &&
                              look.track.differsInRangeOnly(look_.track);
        if (!moveOnly) {
            look_ = std::move(look);
            markNeedsLayout();
            // Asked for separately because a new colour changes the picture without changing the
            // size.
            markNeedsPaint();
            return;
        }
        // The areas are collected while look_ still holds the old places; once it is replaced, the
        // strips and squares to be cleared could no longer be worked out.
        std::vector<Rect> areas;
        if (look.track.from != look_.track.from)
            areas.push_back(look.track.rangeMoveArea(look_.track.from, look.track.from));
        if (look.track.to != look_.track.to) areas.push_back(look.track.rangeMoveArea(look_.track.to, look.track.to));
        for (std::size_t i = 0; i < look.thumbs.size(); ++i) {
            if (look.thumbs[i] == look_.thumbs[i]) continue;
            // Both squares are needed: the old one to erase the thumb and its halo, the new one to
            // draw them. The two looks have equal extents here, so thumbBox serves for both.
            areas.push_back(thumbBox(look_.thumbs[i]));
            areas.push_back(thumbBox(look.thumbs[i]));
        }
        look_ = std::move(look);
        // Writes the children's offsets directly, which is what saves a layout. It must follow the
        // assignment, as it reads the new centres.
        placeThumbs();
        for (const Rect& area : areas) markNeedsPaintRect(area);
    }

    void paint(PaintingContext& context, Offset offset) override {
        Canvas& canvas = context.canvas();
        canvas.save();
        canvas.translate(offset.dx, offset.dy);
        // The track is drawn in the box's own coordinates, and the thumbs are painted over it
        // afterwards.
        look_.track.paint(canvas, size());
        canvas.restore();
        defaultPaint(context, offset);
    }
    // Nothing sticks out at the preferred size: thumb centres run from half a square after the
    // left edge to half a square before the right one.
    std::optional<double> paintReach() const override { return 0; }
    std::string debugName() const override { return "RenderSliderBody"; }

protected:
    void performLayout() override {
        const BoxConstraints thumb = BoxConstraints::tight(Size::square(look_.thumbExtent));
        // Each child is forced to the full thumb square, which leaves room for the halo and not
        // just the disc.
        for (int i = 0; i < childCount(); ++i) childAt(i)->layout(thumb);
        placeThumbs();
        setSize(boxConstraints().constrain(look_.size));
    }
    Size computeDryLayout(const BoxConstraints& constraints) override { return constraints.constrain(look_.size); }
    double computeMinIntrinsicWidth(double) override { return look_.size.width; }
    double computeMaxIntrinsicWidth(double) override { return look_.size.width; }
    double computeMinIntrinsicHeight(double) override { return look_.size.height; }
    double computeMaxIntrinsicHeight(double) override { return look_.size.height; }
    // The whole box takes a press, as the track painted over all of it does.
    bool hitTestSelf(Offset) override { return true; }

private:
    Rect thumbBox(double centre) const {
        return Rect::fromLTWH(centre - look_.thumbExtent / 2, 0, look_.thumbExtent, look_.thumbExtent);
    }
    void placeThumbs() {
        // Takes the smaller of the two counts, so a child without a centre keeps its old offset
        // and a centre without a child is passed over.
        const int n = std::min(childCount(), static_cast<int>(look_.thumbs.size()));
        for (int i = 0; i < n; ++i) containerData(*childAt(i)).offset = thumbBox(look_.thumbs[i]).topLeft();
    }

    Look look_;
};

struct SliderBodyArgs {
    KeyPtr key;
    RenderSliderBody::Look look;
    WidgetList children; // the thumbs, in the order of `look.thumbs`
};

class SliderBody final : public MultiChildWidget<SliderBody, SliderBodyArgs> {
public:
    using MultiChildWidget::MultiChildWidget;
    std::unique_ptr<RenderObject> createRenderObject(BuildContext&) const override {
        return std::make_unique<RenderSliderBody>(args.look);
    }
    void updateRenderObject(BuildContext&, RenderObject& renderObject) const override {
        // Passes each new look to setLook, which decides between a partial repaint and a new
        // layout. A render object made anew here would lose that saving.
        detail::as<RenderSliderBody>(renderObject).setLook(args.look);
    }
};

struct ThumbLook {
    double radius = 10;
    double overlayRadius = 20;
    Color thumb;
    Color stateLayer;
    Color focusRing;
    ControlStates states;

    void paint(Canvas& canvas, Size) const {
        // The box is a square of twice the overlay radius, so its middle is one radius in from
        // each side.
        const Offset center{overlayRadius, overlayRadius};
        const RRect halo =
            RRect::fromRectAndRadius(Rect::fromCircle(center, overlayRadius), Radius::circular(overlayRadius));
        // The layers go from back to front: halo, disc, then the focus ring. The ring is drawn 2
        // inside the halo's edge, which keeps it within the square that gets repainted.
        paintStateLayer(canvas, halo, stateLayer, states);
        canvas.drawCircle(center, radius, Paint(thumb));
        if (states.focused) paintFocusRing(canvas, halo.deflate(2), focusRing);
    }
    friend bool operator==(const ThumbLook&, const ThumbLook&) = default;
};

/// What one or two thumbs on a track are to show and report.
struct SliderSpec {
    std::vector<double> values; // clamped, in order
    SliderScale scale;
    // Apart from each other on purpose: a collapsed range is drawn in the enabled colours but
    // takes no input.
    bool enabled = true;     // drawn enabled
    bool interactive = true; // takes pointer and keys
    bool showValueIndicator = true;
    bool vertical = false; // the track runs upwards
    std::function<std::string(double)> label;
    std::optional<Color> activeColor;
    std::optional<Color> inactiveColor;
    std::optional<Color> thumbColor;
    std::vector<FocusNode*> focusNodes;
    bool autofocus = false;
    std::function<void(const std::vector<double>&)> onChangeStart;
    std::function<void(const std::vector<double>&)> onChanged;
    std::function<void(const std::vector<double>&)> onChangeEnd;
};

/// The track, thumbs, gestures and keys shared by both sliders. A thumb moves no further than
/// its neighbours.
class SliderCore {
public:
    // The core is not a State itself, so it borrows its owner's setState to show that a drag began
    // or ended.
    explicit SliderCore(std::function<void(const std::function<void()>&)> setState) : setState_(std::move(setState)) {}

    WidgetPtr build(BuildContext& context, SliderSpec spec) {
        // Stored before the layout builder runs. The builder and the input handlers read spec_
        // through this object, so a handler made by an earlier build still sees the latest values
        // and callbacks.
        spec_ = std::move(spec);
        const SliderThemeData theme = SliderTheme::of(context);
        return LayoutBuilder::make({.builder = [this, theme](BuildContext&, const BoxConstraints& constraints) {
            // A slider fills the bounded extent it is given and falls back to the preferred width
            // where its parent sets no limit, as inside a scroll view along the same axis.
            if (spec_.vertical)
                return layout(theme, constraints.hasBoundedHeight() ? constraints.maxHeight : theme.preferredWidth);
            return layout(theme, constraints.hasBoundedWidth() ? constraints.maxWidth : theme.preferredWidth);
        }});
    }

    bool dragging() const { return dragThumb_ >= 0; }

private:
    WidgetPtr layout(const SliderThemeData& theme, double width) {
        const double r = theme.overlayRadius;
        // Keeps the track's length from going below zero. The inset and length are stored for xOf
        // and valueAtX, so pointer positions are mapped with the geometry last laid out: width 200
        // and radius 20 give a track of 160 starting at 20.
        width = std::max(width, 2 * r);
        inset_ = r;
        trackWidth_ = width - 2 * r;
        const SliderSpec& s = spec_;
        const Color disabledContent = theme.disabledColor.withOpacity(StateLayerOpacity::disabledContent);
        const Color active = s.enabled ? s.activeColor.value_or(theme.activeTrackColor) : disabledContent;
        const Color inactive = s.enabled ? s.inactiveColor.value_or(theme.inactiveTrackColor)
                                         : theme.disabledColor.withOpacity(StateLayerOpacity::disabledContainer);
        // The thumb takes its own colour, then the slider's active colour, then the theme's.
        const Color thumb =
            s.enabled ? s.thumbColor.value_or(s.activeColor.value_or(theme.thumbColor)) : disabledContent;
        // One thumb fills the track from its start; two fill only the part between them.
        const bool one = s.values.size() == 1;
        RenderSliderBody::Look look{
            .track =
                {
                    .left = r,
                    .right = width - r,
                    .centerY = r,
                    .height = theme.trackHeight,
                    .from = one ? 0 : s.scale.fractionOf(s.values.front()),
                    .to = s.scale.fractionOf(s.values.back()),
                    .divisions = s.scale.divisions,
                    .tickRadius = theme.tickRadius,
                    .active = active,
                    .inactive = inactive,
                    .activeTick = theme.activeTickColor,
                    .inactiveTick = theme.inactiveTickColor,
                },
            .thumbExtent = 2 * r,
            .size = {width, 2 * r},
        };
        WidgetList thumbs;
        for (int i = 0; i < static_cast<int>(s.values.size()); ++i) {
            // Centres and children are added in the same pass, because RenderSliderBody pairs them
            // by index.
            look.thumbs.push_back(xOf(s.values[i]));
            // The well gives each thumb its keys, focus and feedback states. Presses are taken by
            // the detector around the whole slider, so that one on the bare track works too.
            thumbs.push_back(InkWell::make({
                .onKeyEvent = [this, i](FocusNode&, const KeyEvent& event) { return key(i, event); },
                .focusNode = i < static_cast<int>(s.focusNodes.size()) ? s.focusNodes[i] : nullptr,
                .autofocus = s.autofocus && i == 0,
                .enabledWithoutTap = true,
                .states = disabledUnless(s.interactive),
                .builder =
                    paintingOwnFeedback([theme, thumb, stateLayer = s.activeColor.value_or(theme.stateLayerColor)](
                                            BuildContext&, const ControlStates& states) {
                        return CustomPaint::make({
                            .painter = LookPainter<ThumbLook>::make({
                                .radius = theme.thumbRadius,
                                .overlayRadius = theme.overlayRadius,
                                .thumb = thumb,
                                .stateLayer = stateLayer,
                                .focusRing = theme.focusRingColor,
                                .states = states,
                            }),
                            .size = Size::square(2 * theme.overlayRadius),
                        });
                    }),
                .builderPaintsFeedback = true,
                .repaintBoundary = false, // the slider is one layer: track and thumbs together
            }));
        }
        // The value's label stands above the slider, outside its layer.
        WidgetList parts = {RepaintBoundary::make(
            {.child = SliderBody::make({.look = std::move(look), .children = std::move(thumbs)})})};
        // The label shows during a drag and reads the owner's value, so it moves only as the owner
        // accepts the changes. The index is tested because a rebuild could bring fewer values.
        if (dragThumb_ >= 0 && s.showValueIndicator && dragThumb_ < static_cast<int>(s.values.size()))
            parts.push_back(valueIndicator(theme, s.values[dragThumb_]));
        WidgetPtr body = SizedBox::make({
            .width = width,
            .height = 2 * r,
            .child = Stack::make({.fit = StackFit::expand, .clipBehavior = Clip::none, .children = std::move(parts)}),
        });
        // Upright, the track is laid out as a level one turned a quarter counter-clockwise: its
        // start at the bottom. The gestures stay outside the turn, so that a drag along the track
        // is a vertical drag, and a point's height above the bottom is its place on the track.
        if (s.vertical) {
            // A width forced on the slider does not make its track thicker: the track stands in
            // the middle of it.
            body = Align::make({.widthFactor = 1,
                                .heightFactor = 1,
                                .child = RotatedBox::make({.quarterTurns = 3, .child = std::move(body)})});
        }
        // Leaves out the gestures and the click cursor. The thumbs keep their key handlers, so
        // key() tests for interactivity itself.
        if (!s.interactive) return body;
        GestureDetectorArgs gestures;
        gestures.behavior = HitTestBehavior::opaque;
        gestures.child = body;
        if (s.vertical) {
            // Measures from the bottom: on a slider 300 long, a press at the lower edge has dy 300
            // and gives 0.
            auto along = [width](Offset local) { return width - local.dy; };
            gestures.onTapUp = [this, along](const TapUpDetails& d) { tap(along(d.localPosition)); };
            gestures.onVerticalDragStart = [this, along](const DragStartDetails& d) {
                dragStart(along(d.localPosition));
            };
            gestures.onVerticalDragUpdate = [this, along](const DragUpdateDetails& d) {
                dragUpdate(along(d.localPosition));
            };
            gestures.onVerticalDragEnd = [this](const DragEndDetails&) { dragEnd(); };
            // A cancelled drag ends like a finished one, so an owner that heard onChangeStart also
            // hears onChangeEnd.
            gestures.onVerticalDragCancel = [this] { dragEnd(); };
        } else {
            gestures.onTapUp = [this](const TapUpDetails& d) { tap(d.localPosition.dx); };
            gestures.onHorizontalDragStart = [this](const DragStartDetails& d) { dragStart(d.localPosition.dx); };
            gestures.onHorizontalDragUpdate = [this](const DragUpdateDetails& d) { dragUpdate(d.localPosition.dx); };
            gestures.onHorizontalDragEnd = [this](const DragEndDetails&) { dragEnd(); };
            gestures.onHorizontalDragCancel = [this] { dragEnd(); };
        }
        return MouseRegion::make({
            .cursor = MouseCursor::click,
            .opaque = false,
            .child = GestureDetector::make(std::move(gestures)),
        });
    }

    WidgetPtr valueIndicator(const SliderThemeData& theme, double value) const {
        const double x = xOf(value);
        const std::string text = spec_.label ? spec_.label(value) : sliderValueText(value);
        constexpr double kWidth = 120, kHeight = 28;
        // A fixed box of 120 by 28 is centred on the thumb and the capsule shrinks to its text
        // inside it, so the text need not be measured. It lies 2 above the slider, outside the
        // stack, which therefore must not clip.
        return Positioned::make({
            .left = x - kWidth / 2,
            .top = -kHeight - 2,
            .width = kWidth,
            .height = kHeight,
            .child = Center::make(
                {.child = Container::make({
                     .padding = EdgeInsets::symmetric(4, 10),
                     .decoration = BoxDecoration{.color = spec_.activeColor.value_or(theme.valueIndicatorColor),
                                                 .borderRadius = BorderRadius::circular(kHeight / 2)},
                     .child = Text::make({.text = text, .style = theme.valueIndicatorTextStyle, .maxLines = 1}),
                 })}),
        });
    }

    double xOf(double value) const { return inset_ + spec_.scale.fractionOf(value) * trackWidth_; }
    // The inverse of xOf, with snapping to divisions. The test covers a slider no wider than one
    // thumb square, whose track has no length.
    double valueAtX(double x) const { return spec_.scale.valueAt(trackWidth_ > 0 ? (x - inset_) / trackWidth_ : 0); }

    /// The values with thumb `i` moved to `value`, stopped by its neighbours.
    std::vector<double> moved(std::vector<double> values, int i, double value) const {
        // The scale's limits come first, then the neighbours, so the values stay in order: in {20,
        // 60}, moving thumb 0 to 80 gives {60, 60}.
        value = spec_.scale.clamp(value);
        if (i > 0) value = std::max(value, values[i - 1]);
        if (i + 1 < static_cast<int>(values.size())) value = std::min(value, values[i + 1]);
        values[i] = value;
        return values;
    }

    /// The thumb a press at `x` takes: the nearest; of thumbs at one place, the one that can move
    /// towards the press.
    int thumbFor(double x) const {
        const auto& v = spec_.values;
        int best = 0;
        for (int i = 1; i < static_cast<int>(v.size()); ++i) {
            const double d = std::abs(xOf(v[i]) - x), bestD = std::abs(xOf(v[best]) - x);
            // With both thumbs at one place, a press to the right takes the second and any other
            // press the first. Always taking the same one could leave the pair stuck, each blocked
            // by the other.
            if (d < bestD || (d == bestD && x > xOf(v[i]))) best = i;
        }
        return best;
    }

    void report(const std::function<void(const std::vector<double>&)>& fn, const std::vector<double>& v) const {
        if (fn) fn(v);
    }

    void tap(double x) {
        if (!spec_.interactive) return;
        const std::vector<double> start = spec_.values;
        const std::vector<double> next = moved(start, thumbFor(x), valueAtX(x));
        report(spec_.onChangeStart, start);
        // A tap on the current value reports a start and an end but no change between them. The
        // end carries the new values even if the owner has not taken them up yet.
        if (next != start) report(spec_.onChanged, next);
        report(spec_.onChangeEnd, next);
    }

    void dragStart(double x) {
        if (!spec_.interactive) return;
        const int thumb = thumbFor(x);
        // The drag works on its own copy, so its moves and its final report do not depend on how
        // soon, or whether, the owner rebuilds with the new values.
        dragValues_ = spec_.values;
        setState_([&] { dragThumb_ = thumb; });
        report(spec_.onChangeStart, dragValues_);
        // Moves the thumb to the pointer at once, after the start has been reported with the
        // values from before the drag.
        dragUpdate(x);
    }

    void dragUpdate(double x) {
        if (dragThumb_ < 0) return;
        std::vector<double> next = moved(dragValues_, dragThumb_, valueAtX(x));
        // With divisions, many pointer moves snap to the same value; the owner hears only real
        // changes.
        if (next == dragValues_) return;
        dragValues_ = std::move(next);
        report(spec_.onChanged, dragValues_);
    }

    void dragEnd() {
        // Makes a second end harmless: once the index is reset, neither an end nor a cancel
        // reports again.
        if (dragThumb_ < 0) return;
        // Resetting the index also takes the value label away in the rebuild this asks for.
        setState_([&] { dragThumb_ = -1; });
        report(spec_.onChangeEnd, dragValues_);
    }

    KeyEventResult key(int i, const KeyEvent& event) {
        // Releases are ignored, while the initial press and any repeats step the value. The index
        // test covers a handler that belongs to a thumb the current spec no longer has.
        if (event.isUp() || !spec_.interactive || i >= static_cast<int>(spec_.values.size()))
            return KeyEventResult::ignored;
        const auto& k = event.logicalKey;
        const SliderScale& scale = spec_.scale;
        const double now = spec_.values[i];
        int direction = 0;
        if (k == LogicalKeyboardKey::arrowRight || k == LogicalKeyboardKey::arrowUp) direction = 1;
        else if (k == LogicalKeyboardKey::arrowLeft || k == LogicalKeyboardKey::arrowDown) direction = -1;
        else if (k != LogicalKeyboardKey::home && k != LogicalKeyboardKey::end) return KeyEventResult::ignored;
        // Stands for Home and End; for arrows it is replaced below.
        double target = k == LogicalKeyboardKey::home ? scale.min : scale.max;
        if (direction != 0 && scale.divisions > 0) {
            // To the next division in that direction (from between two, the nearer of them).
            const double at = scale.fractionOf(now) * scale.divisions;
            // On 0..10 with 4 divisions, 3 lies at 1.2: right goes to index 2, the value 5, and
            // left to index 1, the value 2.5. The small margin absorbs rounding, since a thumb on
            // index 1 computed as 0.9999999999 would otherwise step to where it already is.
            const double index = direction > 0 ? std::floor(at + 1e-9) + 1 : std::ceil(at - 1e-9) - 1;
            target = scale.valueAt(index / scale.divisions);
        } else if (direction != 0) {
            // May overshoot the range; moved() brings it back to the limit or to the neighbouring
            // thumb.
            target = now + direction * scale.step();
        }
        const std::vector<double> start = spec_.values;
        const std::vector<double> next = moved(start, i, target);
        // A key that changes nothing reports nothing, unlike a tap, which always reports its start
        // and end.
        if (next != start) {
            report(spec_.onChangeStart, start);
            report(spec_.onChanged, next);
            report(spec_.onChangeEnd, next);
        }
        // Handled even at the limit, so an arrow held against the end of the track is not passed
        // on.
        return KeyEventResult::handled;
    }

    std::function<void(const std::function<void()>&)> setState_;
    SliderSpec spec_;
    double inset_ = 0;
    double trackWidth_ = 0;
    int dragThumb_ = -1;
    std::vector<double> dragValues_;
};

/// The parts of a slider's spec that both kinds of slider take alike from their arguments.
template <typename Args>
SliderSpec commonSpec(const Args& a, const SliderScale& scale) {
    // Without onChanged the slider is drawn disabled, as the owner could never learn of a new
    // value.
    const bool enabled = a.enabled && a.onChanged;
    return SliderSpec{
        .scale = scale,
        .enabled = enabled,
        .interactive = enabled && !scale.collapsed(),
        .showValueIndicator = a.showValueIndicator,
        .label = a.label,
        .activeColor = a.activeColor,
        .inactiveColor = a.inactiveColor,
        .thumbColor = a.thumbColor,
    };
}

class SliderState final : public State<Slider> {
public:
    WidgetPtr build(BuildContext& context) override {
        const auto& a = widget().args;
        const SliderScale scale = scaleOf(a.min, a.max, a.divisions, warnedRange_);
        // Adapts a callback for one number to the core's list form. The callback is copied in, and
        // the null test sits inside because the wrapper itself is never empty.
        auto one = [](const std::function<void(double)>& fn) {
            return [fn](const std::vector<double>& v) {
                if (fn) fn(v.front());
            };
        };
        SliderSpec spec = commonSpec(a, scale);
        spec.values = {clampedValue(scale, a.value, warnedValue_)};
        spec.focusNodes = {a.focusNode};
        spec.autofocus = a.autofocus;
        spec.vertical = a.vertical;
        spec.onChangeStart = one(a.onChangeStart);
        spec.onChanged = one(a.onChanged);
        spec.onChangeEnd = one(a.onChangeEnd);
        return core_.build(context, std::move(spec));
    }

private:
    // The core lives in the state, so a drag survives the rebuilds that its own changes cause.
    SliderCore core_{[this](const std::function<void()>& fn) { setState(fn); }};
    bool warnedRange_ = false;
    bool warnedValue_ = false;
};

class RangeSliderState final : public State<RangeSlider> {
public:
    WidgetPtr build(BuildContext& context) override {
        const auto& a = widget().args;
        const SliderScale scale = scaleOf(a.min, a.max, a.divisions, warnedRange_);
        double start = clampedValue(scale, a.values.start, warnedValue_);
        // Both ends share one flag, so only the first value found out of range is logged.
        double end = clampedValue(scale, a.values.end, warnedValue_);
        if (end < start) {
            if (!warnedOrder_) {
                base::log("Slider",
                          base::format("range {}..{} ends before it starts; shown as {}..{}", sliderValueText(start),
                                       sliderValueText(end), sliderValueText(end), sliderValueText(start)));
            }
            warnedOrder_ = true;
            // The core needs its values in rising order, because moved() treats the neighbours as
            // limits. The swap follows the clamping, so 80..20 on 0..100 is shown as 20..80.
            std::swap(start, end);
        }
        auto two = [](const std::function<void(RangeValues)>& fn) {
            return [fn](const std::vector<double>& v) {
                if (fn) fn(RangeValues{v.front(), v.back()});
            };
        };
        SliderSpec spec = commonSpec(a, scale);
        spec.values = {start, end};
        // The order matches the values: the first node belongs to the lower thumb, the second to
        // the upper.
        spec.focusNodes = {a.startFocusNode, a.endFocusNode};
        spec.onChangeStart = two(a.onChangeStart);
        spec.onChanged = two(a.onChanged);
        spec.onChangeEnd = two(a.onChangeEnd);
        return core_.build(context, std::move(spec));
    }

private:
    SliderCore core_{[this](const std::function<void()>& fn) { setState(fn); }};
    bool warnedRange_ = false;
    bool warnedValue_ = false;
    bool warnedOrder_ = false;
};

} // namespace

std::unique_ptr<State<>> Slider::createState() const { return std::make_unique<SliderState>(); }
std::unique_ptr<State<>> RangeSlider::createState() const { return std::make_unique<RangeSliderState>(); }

} // namespace toolkit
