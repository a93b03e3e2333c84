// The colour picker's view, painters and state. Sections: colour forms; painters (disc, square, hue
// bar, markers); the state (set, picked, readings, bound value); the builder.

#include "talvoapps/src/charts/inputs/color_picker_builders.h"

#include "talvoapps/src/colors/color_manager.h"
#include "talvoapps/src/controls/language/ryx_bound_value.h"
#include "talvoapps/src/controls/language/ryx_expression.h"
#include "talvoapps/src/controls/language/ryx_text.h"
#include "talvoapps/src/controls/language/style_numbers.h"
#include "talvoapps/src/controls/language/talvo_change_scope.h"
#include "talvoapps/src/controls/records/tag_data.h"
#include "talvoapps/src/tags/tag_registry.h"

#include "base/ascii.h"
#include "toolkit/animation/scheduler.h"
#include "toolkit/controls/slider.h"
#include "toolkit/painting/canvas.h"
#include "toolkit/painting/paint.h"
#include "toolkit/painting/path.h"
#include "toolkit/painting/shader.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/container.h"
#include "toolkit/widgets/effects.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/gesture_detector.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"
#include "toolkit/widgets/widget_of.h"

#include <cmath>
#include <cstdio>

namespace talvoapps {

using namespace toolkit;
using Hsv = ColorPickerBuilders::Hsv;

namespace {

// mark() draws its outline out to 2 pixels beyond this radius, so the marker on a field measures
// 11 from centre to edge. The hue markers take their radius from the band or bar they sit on.
constexpr double kMarkerRadius = 9;
constexpr double kSwatch = 28;
constexpr double kSwatchGap = 8;

// Saturation and brightness are both held at 1, so the hue markers and gradients still show a hue
// when the picked colour itself is grey or black.
Color pureHue(double hue) { return Hsv{hue, 1, 1, 1}.color(); }

// Thirteen stops, 30 degrees apart, from 0 to 360. The last equals the first, because color()
// wraps 360 to 0, so a sweep gradient closes on itself without a seam.
std::vector<Color> hueStops() {
    std::vector<Color> colors;
    for (int i = 0; i <= 12; ++i) colors.push_back(pureHue(i * 30.0));
    return colors;
}

double roundedTo(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return std::strtod(text, nullptr);
}

// Draws a filled dot, a white ring and a faint dark ring outside it, so the marker stands out on
// light and dark colours alike.
void mark(Canvas& canvas, Offset centre, double radius, Color color) {
    canvas.drawCircle(centre, radius, Paint(color));
    Paint ring(Color(0xFFFFFFFF));
    ring.style = PaintingStyle::stroke;
    ring.strokeWidth = 2;
    canvas.drawCircle(centre, radius, ring);
    Paint shade(Color(0x42000000));
    shade.style = PaintingStyle::stroke;
    shade.strokeWidth = 1;
    // The white stroke is 2 wide and centred on the radius, so it ends at radius + 1. A 1 wide
    // stroke centred at radius + 1.5 begins exactly there and ends at radius + 2.
    canvas.drawCircle(centre, radius + 1.5, shade);
}

/// The saturation and brightness field of a hue: white to the pure hue left to right, then
/// transparent to black top to bottom.
void paintField(Canvas& canvas, const Rect& area, double hue) {
    // The two layers multiply into the HSV colour at each point. With hue 0, half way across gives
    // (255, 128, 128), and half way down halves that to about (128, 64, 64), which is saturation
    // 0.5 and brightness 0.5. The black layer has to be drawn second, since it darkens what lies
    // under it.
    Paint across;
    across.shader = LinearGradient(Alignment::centerLeft(), Alignment::centerRight(), {Color(0xFFFFFFFF), pureHue(hue)})
                        .createShader(area);
    canvas.drawRect(area, across);
    Paint down;
    down.shader =
        LinearGradient(Alignment::topCenter(), Alignment::bottomCenter(), {Color(0x00000000), Color(0xFF000000)})
            .createShader(area);
    canvas.drawRect(area, down);
}

// Paints the hue ring, the field clipped to a circle inside it, and a marker on each. The geometry
// here and the hit test in ColorPickerState::disc() use the same formulas; change one without the
// other and the markers leave the finger.
class DiscPainter final : public CustomPainter {
public:
    DiscPainter(Hsv hsv, double ring) : hsv_(hsv), ring_(ring) {}
    void paint(Canvas& canvas, Size size) const override {
        Offset c{size.width / 2, size.height / 2};
        // A stroke spreads evenly to both sides of its circle, so the radius is pulled in by half
        // the ring to keep the outer edge inside the widget. At size 240 the ring is 26.4 wide and
        // its middle lies at 106.8.
        double radius = size.width / 2 - ring_ / 2;
        Paint ring;
        ring.style = PaintingStyle::stroke;
        ring.strokeWidth = ring_;
        ring.shader =
            SweepGradient(Alignment::center(), hueStops()).createShader(Rect::fromLTWH(0, 0, size.width, size.height));
        canvas.drawCircle(c, radius, ring);
        // Leaves 4 pixels between ring and field. At size 240 this gives 120 - 26.4 - 4 = 89.6.
        double inner = size.width / 2 - ring_ - 4;
        if (inner > 0) {
            // The clip must be undone before the markers are drawn, otherwise the one on the ring
            // would be cut away.
            canvas.save();
            Path circle;
            circle.addOval(Rect::fromCircle(c, inner));
            canvas.clipPath(circle, true);
            paintField(canvas, Rect::fromCircle(c, inner), hsv_.hue);
            canvas.restore();
        }
        // Hue 0 points right and, as y grows downwards, 90 points down. disc() turns a position
        // back into a hue with atan2 in the same orientation.
        double h = hsv_.hue * M_PI / 180;
        mark(canvas, c + Offset{std::cos(h) * radius, std::sin(h) * radius}, 0.42 * ring_, pureHue(hsv_.hue));
        // Maps saturation 0..1 to -inner..inner from left to right, and brightness 1..0 to the
        // same span from top to bottom. Saturation 0.75 lies half of inner to the right of the
        // centre.
        mark(canvas, c + Offset{(2 * hsv_.saturation - 1) * inner, (1 - 2 * hsv_.value) * inner}, kMarkerRadius,
             hsv_.color());
    }
    bool shouldRepaint(const CustomPainter& old) const override {
        const auto* previous = dynamic_cast<const DiscPainter*>(&old);
        // A painter of another type leaves the cast null and counts as changed.
        return !previous || !(previous->hsv_ == hsv_) || previous->ring_ != ring_;
    }

private:
    Hsv hsv_;
    double ring_;
};

// Paints the field over the whole rectangle, with saturation growing to the right and brightness
// growing upwards. classic() reads positions back with the same mapping.
class SquarePainter final : public CustomPainter {
public:
    explicit SquarePainter(Hsv hsv) : hsv_(hsv) {}
    void paint(Canvas& canvas, Size size) const override {
        paintField(canvas, Rect::fromLTWH(0, 0, size.width, size.height), hsv_.hue);
        mark(canvas, {hsv_.saturation * size.width, (1 - hsv_.value) * size.height}, kMarkerRadius, hsv_.color());
    }
    bool shouldRepaint(const CustomPainter& old) const override {
        const auto* previous = dynamic_cast<const SquarePainter*>(&old);
        return !previous || !(previous->hsv_ == hsv_);
    }

private:
    Hsv hsv_;
};

// Paints the hues along a rounded bar, with 0 at the left end and 360 at the right. It depends on
// the hue alone, so changes of saturation or brightness don't repaint it.
class HueBarPainter final : public CustomPainter {
public:
    explicit HueBarPainter(double hue) : hue_(hue) {}
    void paint(Canvas& canvas, Size size) const override {
        Rect area = Rect::fromLTWH(0, 0, size.width, size.height);
        Paint fill;
        fill.shader = LinearGradient(Alignment::centerLeft(), Alignment::centerRight(), hueStops()).createShader(area);
        canvas.drawRRect(RRect::fromRectAndRadius(area, Radius::circular(size.height / 2)), fill);
        // On the 20 pixel bar that classic() makes, the radius is 8. With the 2 pixels of outline
        // the marker fills the bar's height exactly.
        mark(canvas, {hue_ / 360 * size.width, size.height / 2}, size.height / 2 - 2, pureHue(hue_));
    }
    bool shouldRepaint(const CustomPainter& old) const override {
        const auto* previous = dynamic_cast<const HueBarPainter*>(&old);
        return !previous || previous->hue_ != hue_;
    }

private:
    double hue_;
};

// The tag's attributes after parsing. buildColorPicker() has already put the limits on recentLimit
// and size, so the state uses both as they are. A recentLimit of 0 turns the recent row off.
struct ColorPickerArgs {
    std::string mode;
    Color start;
    std::vector<Color> palette;
    int recentLimit = 0;
    double size = 240;
};

class ColorPickerState;

class ColorPicker final : public StatefulWidgetOf<ColorPicker, ColorPickerArgs, ColorPickerState> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    ~ColorPicker() override;
    std::string debugName() const override { return "ColorPicker"; }
};

ColorPicker::~ColorPicker() = default;

KeyPtr textKey(std::string text) { return std::make_shared<ValueKey<std::string>>(std::move(text)); }

// Holds the colour as Hsv and not as Color, because a grey or black Color has no hue: dragging the
// brightness to 0 and back would otherwise lose the chosen hue. User edits go through set(), a
// finished edit ends in picked(), and the bound variable comes in through applyBoundValue().
class ColorPickerState final : public RyxBoundValue<State<ColorPicker>> {
public:
    void initState() override {
        // The start colour is read here and nowhere else in this class, so a rebuild with another
        // start doesn't disturb what the user has chosen.
        hsv_ = Hsv::of(widget().args.start);
        lastHex_ = ColorPickerBuilders::hex(widget().args.start);
        // The first readings wait until after the frame, because publish() needs scope_, which is
        // first set in build(). The callback may outlive this state, so it tests the shared flag
        // before it touches any member.
        std::weak_ptr<bool> alive = alive_;
        if (SchedulerBinding* scheduler = SchedulerBinding::instance())
            scheduler->addPostFrameCallback([this, alive] {
                auto flag = alive.lock();
                if (flag && *flag && mounted()) publish();
            });
    }
    void dispose() override {
        *alive_ = false;
        RyxBoundValue::dispose();
    }

    WidgetPtr build(BuildContext& context) override {
        // Looked up again on each build, so that set() and publish() work with the scope of the
        // latest one.
        scope_ = TalvoChangeScope::of(context);
        const ColorPickerArgs& args = widget().args;
        WidgetList rows;
        // A mode that is none of the three names gets the disc. For "palette" an empty box takes
        // the editor's place and the swatch rows do the work.
        if (args.mode == "classic") rows.push_back(classic());
        else if (args.mode == "sliders") rows.push_back(sliders());
        else if (args.mode == "palette") rows.push_back(SizedBox::make({.width = 0.0, .height = 0.0}));
        else rows.push_back(disc());
        if (!args.palette.empty()) rows.push_back(swatches("palette", args.palette));
        if (args.recentLimit > 0 && !recent_.empty()) rows.push_back(swatches("recent", recent_));
        return Column::make({.mainAxisAlignment = MainAxisAlignment::start,
                             .mainAxisSize = MainAxisSize::min,
                             .crossAxisAlignment = CrossAxisAlignment::start,
                             .children = std::move(rows)});
    }

protected:
    // Takes a colour from the bound variable. It stores the colour and publishes the readings but
    // sends no change through the scope, so the variable's own value isn't echoed back to it.
    void applyBoundValue(const base::Value& value) override {
        std::string text = value.isString() ? value.asString() : RyxExpression::show(value);
        std::optional<Color> color = ColorManager::getColorOrNull(text);
        // Text that is no colour leaves the picker as it is. So does a colour with the same hex,
        // which keeps a hue that Hsv::of() would reset to 0 for a grey.
        if (!color || ColorPickerBuilders::hex(*color) == ColorPickerBuilders::hex(hsv_.color())) return;
        hsv_ = Hsv::of(*color);
        if (mounted()) setState([] {});
        publish();
    }

private:
    // Builds the ring and disc editor. One gesture detector serves both parts, and zone_ tells
    // which of them the current drag is moving.
    WidgetPtr disc() {
        double size = widget().args.size;
        double ring = 0.11 * size;
        auto at = [this, size, ring](Offset position) {
            Offset d = position - Offset{size / 2, size / 2};
            double inner = size / 2 - ring - 4;
            // The first touch fixes the zone for the whole drag, so a finger that slides off the
            // ring into the disc goes on turning the hue. The 4 pixel gap counts as ring.
            if (zone_ == Zone::none) zone_ = d.distance() > inner ? Zone::ring : Zone::disc;
            Hsv next = hsv_;
            if (zone_ == Zone::ring) {
                // atan2 gives -180..180, so the upper half comes out negative: straight up is -90
                // and becomes 270.
                double degrees = std::atan2(d.dy, d.dx) * 180 / M_PI;
                next.hue = degrees < 0 ? degrees + 360 : degrees;
            } else if (inner > 0) {
                // Each axis is clamped by itself, so a drag may leave the disc and still move the
                // value on the other axis. With inner 89.6, a dx of 44.8 gives (0.5 + 1) / 2 =
                // 0.75.
                next.saturation = (std::clamp(d.dx / inner, -1.0, 1.0) + 1) / 2;
                next.value = 1 - (std::clamp(d.dy / inner, -1.0, 1.0) + 1) / 2;
            }
            set(next);
        };
        // The zone is cleared on cancel as well as on end, or the next touch would inherit it.
        auto end = [this] {
            zone_ = Zone::none;
            picked();
        };
        return GestureDetector::make(
            {.onPanDown = [at](const DragDownDetails& details) { at(details.localPosition); },
             .onPanUpdate = [at](const DragUpdateDetails& details) { at(details.localPosition); },
             .onPanEnd = [end](const DragEndDetails&) { end(); },
             .onPanCancel = [end] { end(); },
             .behavior = HitTestBehavior::opaque,
             .child = CustomPaint::make({.key = textKey("color-disc"),
                                         .painter = std::make_shared<DiscPainter>(hsv_, ring),
                                         .size = {size, size}})});
    }

    // Builds the square with the hue bar under it. Both handlers copy hsv_ and replace their own
    // components, so the rest of the colour, alpha included, carries over.
    WidgetPtr classic() {
        double size = widget().args.size;
        double height = 0.75 * size;
        auto square = [this, size, height](Offset position) {
            Hsv next = hsv_;
            next.saturation = std::clamp(position.dx / size, 0.0, 1.0);
            next.value = 1 - std::clamp(position.dy / height, 0.0, 1.0);
            set(next);
        };
        auto bar = [this, size](Offset position) {
            Hsv next = hsv_;
            // The right end gives 360 and not 0, so the marker stays there under the finger, while
            // color() treats both as the same red.
            next.hue = std::clamp(position.dx / size, 0.0, 1.0) * 360;
            set(next);
        };
        WidgetPtr squareView = GestureDetector::make(
            {.onPanDown = [square](const DragDownDetails& details) { square(details.localPosition); },
             .onPanUpdate = [square](const DragUpdateDetails& details) { square(details.localPosition); },
             .onPanEnd = [this](const DragEndDetails&) { picked(); },
             .behavior = HitTestBehavior::opaque,
             .child = CustomPaint::make({.key = textKey("color-square"),
                                         .painter = std::make_shared<SquarePainter>(hsv_),
                                         .size = {size, height}})});
        WidgetPtr barView = GestureDetector::make(
            {.onPanDown = [bar](const DragDownDetails& details) { bar(details.localPosition); },
             .onPanUpdate = [bar](const DragUpdateDetails& details) { bar(details.localPosition); },
             .onPanEnd = [this](const DragEndDetails&) { picked(); },
             .behavior = HitTestBehavior::opaque,
             .child = CustomPaint::make({.key = textKey("color-hue-bar"),
                                         .painter = std::make_shared<HueBarPainter>(hsv_.hue),
                                         .size = {size, 20}})});
        return Column::make(
            {.mainAxisSize = MainAxisSize::min, .children = {squareView, SizedBox::make({.height = 8.0}), barView}});
    }

    // One labelled row. The change function turns the slider's number into a full colour for
    // set(), and the release of the thumb counts as the pick.
    WidgetPtr slider(std::string label, double value, double max, std::function<Hsv(double)> change) {
        return Row::make(
            {.children = {
                 SizedBox::make({.width = 84.0, .child = Text::make({.text = label, .style = {.fontSize = 12}})}),
                 Expanded::make({.child = Slider::make({.value = std::clamp(value, 0.0, max),
                                                        .min = 0,
                                                        .max = max,
                                                        .onChanged = [this, change](double next) { set(change(next)); },
                                                        .onChangeEnd = [this](double) { picked(); },
                                                        .activeColor = hsv_.color()})})}});
    }

    WidgetPtr sliders() {
        // This copy supplies the positions shown. The change functions read hsv_ again when they
        // run, so they build on the latest colour and not on the one from this build.
        Hsv now = hsv_;
        return SizedBox::make({.width = widget().args.size,
                               .child = Column::make({.mainAxisSize = MainAxisSize::min,
                                                      .children = {slider("Hue", now.hue, 360,
                                                                          [this](double v) {
                                                                              Hsv next = hsv_;
                                                                              next.hue = v;
                                                                              return next;
                                                                          }),
                                                                   slider("Saturation", now.saturation, 1,
                                                                          [this](double v) {
                                                                              Hsv next = hsv_;
                                                                              next.saturation = v;
                                                                              return next;
                                                                          }),
                                                                   slider("Brightness", now.value, 1, [this](double v) {
                                                                       Hsv next = hsv_;
                                                                       next.value = v;
                                                                       return next;
                                                                   })}})});
    }

    // Builds a row of round swatches, used for the palette and for the recent picks. The row name
    // goes into the keys, so a colour shown in both rows has a different key in each.
    WidgetPtr swatches(const std::string& row, const std::vector<Color>& colors) {
        std::string current = ColorPickerBuilders::hex(hsv_.color());
        WidgetList items;
        for (Color color : colors) {
            std::string hex = ColorPickerBuilders::hex(color);
            BoxDecoration decoration;
            decoration.color = color;
            decoration.shape = BoxShape::circle;
            // The swatch whose hex equals the current colour gets a white border. Alpha plays no
            // part in that comparison.
            decoration.border = Border::all(hex == current ? Color(0xFFFFFFFF) : Color(0x1F000000), 2);
            items.push_back(GestureDetector::make({.onTap =
                                                       [this, color] {
                                                           set(Hsv::of(color));
                                                           // Has to follow set(), since picked() records
                                                           // whatever hsv_ holds.
                                                           picked();
                                                       },
                                                   .child = Container::make({.key = textKey(row + "-" + hex),
                                                                             .decoration = decoration,
                                                                             .width = kSwatch,
                                                                             .height = kSwatch})}));
        }
        return Padding::make(
            {.padding = EdgeInsets::only(0, kSwatchGap),
             .child = Wrap::make({.spacing = kSwatchGap, .runSpacing = kSwatchGap, .children = std::move(items)})});
    }

    // The way in for user edits. The colour is stored and redrawn before the hex is compared,
    // because a hue change on a grey moves the marker although the hex stays the same. Past that
    // test, the scope gets the new and the previous hex, and the readings follow.
    void set(Hsv next) {
        hsv_ = next;
        // The field is already assigned, so the empty function is there just to ask for a rebuild.
        if (mounted()) setState([] {});
        std::string hex = ColorPickerBuilders::hex(next.color());
        if (hex == lastHex_) return;
        std::string previous = std::exchange(lastHex_, hex);
        if (scope_) scope_->notifyChange(hex, base::Value(previous));
        publish();
    }

    // Called when an edit ends, not while it runs, so one drag leaves a single entry in the recent
    // row and not one for each step.
    void picked() {
        int limit = widget().args.recentLimit;
        if (limit <= 0) return;
        Color color = hsv_.color();
        std::string hex = ColorPickerBuilders::hex(color);
        // Removing an equal colour first makes a repeated pick move to the front. With a limit of
        // 3, picking B in [A, B, C] gives [B, A, C], and picking D after that gives [D, B, A].
        std::erase_if(recent_, [&hex](Color kept) { return ColorPickerBuilders::hex(kept) == hex; });
        recent_.insert(recent_.begin(), color);
        if (recent_.size() > std::size_t(limit)) recent_.resize(std::size_t(limit));
        if (mounted()) setState([] {});
        publish();
    }

    // Sends the readings out through the scope's publisher. Nothing happens when there is no scope
    // yet, no publisher, or an empty one.
    void publish() {
        if (!scope_ || !scope_->setReading() || !*scope_->setReading()) return;
        const auto& setReading = *scope_->setReading();
        setReading("hue", base::Value(roundedTo(hsv_.hue, 1)));
        setReading("saturation", base::Value(roundedTo(hsv_.saturation, 3)));
        setReading("brightness", base::Value(roundedTo(hsv_.value, 3)));
        // Builds the text of a JSON array, such as ["#FF0000","#00FF00"], or [] while nothing has
        // been picked. Hex strings contain nothing that needs escaping.
        std::string list = "[";
        for (std::size_t i = 0; i < recent_.size(); ++i)
            list += (i ? ",\"" : "\"") + ColorPickerBuilders::hex(recent_[i]) + "\"";
        setReading("recent", base::Value(list + "]"));
    }

    enum class Zone { none, ring, disc };
    Hsv hsv_;
    // Starts as the hex of the start colour and then holds the hex of the last change that set()
    // let through. It serves as the previous value in the next notice.
    std::string lastHex_;
    std::vector<Color> recent_;
    // Kept in the state and not in the gesture closures, because each step of a drag rebuilds the
    // widget and makes new closures.
    Zone zone_ = Zone::none;
    const TalvoChangeScope* scope_ = nullptr;
    // Shared with callbacks that hold it weakly. dispose() sets it to false, so a callback that
    // runs later leaves this object alone.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace

std::string ColorPickerBuilders::hex(Color color) {
    // Seven characters and the terminating zero fill the array exactly.
    char text[8];
    std::snprintf(text, sizeof text, "#%02X%02X%02X", color.red(), color.green(), color.blue());
    return text;
}

// The largest channel gives the brightness, the spread between channels the saturation, and the
// order of the channels the hue. #336699 is 0.2, 0.4, 0.6: brightness 0.6, saturation 0.4 / 0.6 =
// 0.667, and with blue highest the hue is ((0.2 - 0.4) / 0.4 + 4) * 60 = 210.
Hsv Hsv::of(Color color) {
    double r = color.red() / 255.0, g = color.green() / 255.0, b = color.blue() / 255.0;
    double high = std::max({r, g, b}), low = std::min({r, g, b}), delta = high - low;
    Hsv hsv;
    hsv.alpha = color.alpha() / 255.0;
    hsv.value = high;
    // Black would divide by zero here. Greys return on the next line before the hue is divided by
    // a delta of 0, and keep the default hue of 0.
    hsv.saturation = high == 0 ? 0 : delta / high;
    if (delta == 0) return hsv;
    double hue = high == r ? std::fmod((g - b) / delta, 6.0) : high == g ? (b - r) / delta + 2 : (r - g) / delta + 4;
    hue *= 60;
    // Reds that lean towards blue come out negative: #FF0080 gives about -30, which becomes 330.
    hsv.hue = hue < 0 ? hue + 360 : hue;
    return hsv;
}

// The inverse of of(). For hue 210, saturation 0.667 and brightness 0.6, h is 3.5, chroma 0.4, x
// 0.2 and m 0.2, so case 3 gives 0.2, 0.4, 0.6, which is #336699 again. Components out of range
// are clamped first.
Color Hsv::color() const {
    // 360 wraps to 0, which keeps h below 6, so the default branch below stands for the sixth
    // sector, 300 to 360 degrees.
    double h = std::fmod(std::clamp(hue, 0.0, 360.0), 360.0) / 60;
    double s = std::clamp(saturation, 0.0, 1.0), v = std::clamp(value, 0.0, 1.0);
    double chroma = v * s;
    double x = chroma * (1 - std::abs(std::fmod(h, 2.0) - 1));
    double m = v - chroma;
    double r = 0, g = 0, b = 0;
    switch (int(h)) {
    case 0: r = chroma, g = x; break;
    case 1: r = x, g = chroma; break;
    case 2: g = chroma, b = x; break;
    case 3: g = x, b = chroma; break;
    case 4: r = x, b = chroma; break;
    default: r = chroma, b = x; break;
    }
    auto byte = [m](double channel) { return int(std::lround((channel + m) * 255)); };
    return Color::fromARGB(int(std::lround(std::clamp(alpha, 0.0, 1.0) * 255)), byte(r), byte(g), byte(b));
}

// Parses the attributes once and returns a builder that makes a picker from its own copy of them.
// The record, the two numbers and the child renderer aren't needed after that, and children passed
// to the builder are ignored.
BuiltBuilder ColorPickerBuilders::buildColorPicker(const TagDataPtr& record, int, int, const ChildRenderer&) {
    TagAttributes attributes = record ? record->attributes : TagAttributes();
    ColorPickerArgs args;
    args.mode = base::toLowerAscii(attributes.get("mode", "disc"));
    args.start = ColorManager::getColorOrNull(attributes.get("value")).value_or(Color(0xFF000000));
    // A view into the local attributes, which outlive the loop. Empty items and items that are no
    // colour are skipped, so "red,,blue" gives two swatches.
    std::string_view palette = attributes.find("palette") ? std::string_view(*attributes.find("palette")) : "";
    while (!palette.empty()) {
        std::size_t comma = palette.find(',');
        std::string_view item = base::trimAscii(palette.substr(0, comma));
        if (!item.empty())
            if (std::optional<Color> color = ColorManager::getColorOrNull(item)) args.palette.push_back(*color);
        if (comma == std::string_view::npos) break;
        palette.remove_prefix(comma + 1);
    }
    std::optional<std::int64_t> recent = RyxText::integer(attributes.get("recent"));
    // Anything that is no integer counts as 0, and larger numbers stop at 24.
    args.recentLimit = int(std::clamp<std::int64_t>(recent.value_or(0), 0, 24));
    const std::string* size = attributes.find("size");
    // A missing or unreadable size becomes 240. The lower limit of 80 still leaves the disc a
    // radius of 40 - 8.8 - 4 = 27.2, so the divisions by inner in disc() have a positive divisor.
    args.size = std::clamp(size ? StyleNumbers::decimal(base::trimAscii(*size)).value_or(240) : 240.0, 80.0, 600.0);
    return [args = std::move(args)](std::vector<WidgetPtr>) -> WidgetPtr {
        return std::make_shared<const ColorPicker>(args);
    };
}

void ColorPickerBuilders::install() {
    TagRegistry::rebindBuilder("ColorPickerBuilders::buildColorPicker", &buildColorPicker);
}

} // namespace talvoapps
