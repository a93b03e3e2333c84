/*
 * Draws the indicators with one pattern: a state holds a controller that runs while the motion is
 * indeterminate, its notifications call setState, and build() hands the current phase and the
 * widget's settings to a new painter. Colours are settled in build(), so the painters hold plain
 * values and never look at a theme. Each painter's shouldRepaint compares all of its inputs with
 * those of the painter before it, so an input added to a painter has to be added there too.
 */
#include "toolkit/animation/progress_indicator.h"

#include "toolkit/animation/animation_controller.h"
#include "toolkit/animation/curves.h"
#include "toolkit/animation/ticker_provider.h"
#include "toolkit/painting/canvas.h"
#include "toolkit/widgets/container.h"
#include "toolkit/widgets/effects.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/theme.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace toolkit {

namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;

// NaN would pass through std::clamp unchanged, so anything not finite becomes 0. That includes
// positive infinity, which gives an empty bar, while 1.7 gives a full one.
double clamp01(double value) { return std::isfinite(value) ? std::clamp(value, 0.0, 1.0) : 0.0; }

/// Runs one controller for an indeterminate motion while the widget has no value.
template <typename W>
class IndeterminateState : public TickerProviderStateMixin<W> {
protected:
    // Length of one cycle. It is read once, when initState creates the controller, so a later
    // change of the result has no effect.
    virtual Duration period() const = 0;
    // Asked again after each widget update, which is how gaining or losing a value switches the
    // motion off or on.
    virtual bool indeterminate() const = 0;

    void initState() override {
        controller_ = std::make_shared<AnimationController>(period(), this);
        listener_ = controller_->addListener([this] { this->setState(); });
        // Comes last because it uses the controller, and the listener is then in place before the
        // motion starts.
        update();
    }
    void didUpdateWidget(const Widget&) override { update(); }
    void dispose() override {
        // The listener captures this state, so it is taken off before the controller is disposed.
        controller_->removeListener(listener_);
        controller_->dispose();
    }
    // The painters treat this as the fraction of the cycle that has passed.
    double phase() const { return controller_->value(); }

private:
    // Acts only when the wanted motion and the running one differ, so a parent's rebuild leaves a
    // moving indicator undisturbed.
    void update() {
        if (indeterminate() && !controller_->isAnimating()) controller_->repeat();
        else if (!indeterminate() && controller_->isAnimating()) controller_->stop();
    }

    std::shared_ptr<AnimationController> controller_;
    base::ListenerId listener_ = 0;
};

class LinearPainter final : public CustomPainter {
public:
    LinearPainter(Color track, Color bar, std::optional<double> value, double phase)
        : track_(track), bar_(bar), value_(value), phase_(phase) {}
    void paint(Canvas& canvas, Size size) const override {
        Paint paint;
        paint.color = track_;
        canvas.drawRect(Rect::fromLTWH(0, 0, size.width, size.height), paint);
        paint.color = bar_;
        // A value fills from the left and ignores the phase: 0.25 on a track 200 wide paints 50.
        if (value_) {
            canvas.drawRect(Rect::fromLTWH(0, 0, size.width * clamp01(*value_), size.height), paint);
            return;
        }
        // Two segments chase each other across the track, each easing in and out.
        for (double offset : {0.0, 0.5}) {
            // The second segment is half a cycle ahead of the first, and fmod wraps it round:
            // phase 0.7 gives t = 0.7 and t = 0.2.
            double t = std::fmod(phase_ + offset, 1.0);
            // The head arrives at the right end when t is about 0.71, while the tail leaves the
            // left end only at about 0.29 and arrives at t = 1. At t = 0.5 the curve is given 0.7
            // for the head and 0.3 for the tail.
            double head = Curves::easeInOut.transform(std::min(1.0, t * 1.4));
            double tail = Curves::easeInOut.transform(std::max(0.0, t * 1.4 - 0.4));
            double left = tail * size.width;
            double right = head * size.width;
            if (right > left) canvas.drawRect(Rect::fromLTWH(left, 0, right - left, size.height), paint);
        }
    }
    bool shouldRepaint(const CustomPainter& old) const override {
        // The cast is unchecked, so the caller has to pass a painter of this same class.
        const auto& o = static_cast<const LinearPainter&>(old);
        return o.track_ != track_ || o.bar_ != bar_ || o.value_ != value_ || o.phase_ != phase_;
    }

private:
    Color track_, bar_;
    std::optional<double> value_;
    double phase_;
};

class RingPainter final : public CustomPainter {
public:
    RingPainter(std::optional<Color> track, Color ring, std::optional<double> value, double phase, double strokeWidth,
                StrokeCap cap)
        : track_(track), ring_(ring), value_(value), phase_(phase), strokeWidth_(strokeWidth), cap_(cap) {}
    void paint(Canvas& canvas, Size size) const override {
        // A stroke spreads half its width to either side of its path, so the oval is drawn in by
        // that half. A 36 box with stroke 4 gets a 32 oval starting at 2, and the ring's outer
        // edge meets the box. A box smaller than the stroke gives an oval of size 0, not a
        // negative one.
        double inset = strokeWidth_ / 2;
        Rect oval = Rect::fromLTWH(inset, inset, std::max(0.0, size.width - strokeWidth_),
                                   std::max(0.0, size.height - strokeWidth_));
        Paint paint;
        paint.style = PaintingStyle::stroke;
        paint.strokeWidth = strokeWidth_;
        if (track_) {
            paint.color = *track_;
            canvas.drawArc(oval, 0, kTwoPi, false, paint);
        }
        paint.color = ring_;
        // Set after the track is drawn, so the chosen cap applies to the value's arc alone.
        paint.cap = cap_;
        // Angles count from the right-hand side, so a quarter turn back starts the arc at the top.
        double start = -std::numbers::pi / 2;
        double sweep = 0;
        if (value_) {
            sweep = clamp01(*value_) * kTwoPi;
        } else {
            // The arc grows and shrinks while the whole ring turns.
            double t = phase_;
            // The sine runs twice per cycle and is shifted into 0..1, so the sweep stays between
            // 0.1 and 0.75 of a turn. At t = 0.125 grow is 1 and the arc covers 270 degrees; at t
            // = 0.375 it is 0 and 36 degrees remain.
            double grow = std::sin(t * kTwoPi * 2) * 0.5 + 0.5;
            sweep = (0.1 + 0.65 * grow) * kTwoPi;
            start += t * kTwoPi * 1.5;
        }
        // A value of 0 draws no arc at all, so a round cap cannot leave a dot.
        if (sweep > 0) canvas.drawArc(oval, start, sweep, false, paint);
    }
    bool shouldRepaint(const CustomPainter& old) const override {
        const auto& o = static_cast<const RingPainter&>(old);
        return o.track_ != track_ || o.ring_ != ring_ || o.value_ != value_ || o.phase_ != phase_ ||
               o.strokeWidth_ != strokeWidth_ || o.cap_ != cap_;
    }

private:
    std::optional<Color> track_;
    Color ring_;
    std::optional<double> value_;
    double phase_;
    double strokeWidth_;
    StrokeCap cap_;
};

class TicksPainter final : public CustomPainter {
public:
    TicksPainter(double radius, Color color, double phase) : radius_(radius), color_(color), phase_(phase) {}
    void paint(Canvas& canvas, Size size) const override {
        constexpr int kTicks = 12;
        // Phase 0.5 makes tick 6 the lead. The remainder folds a phase of exactly 1 back to tick
        // 0.
        int lead = static_cast<int>(phase_ * kTicks) % kTicks;
        Offset centre{size.width / 2, size.height / 2};
        Paint paint;
        paint.style = PaintingStyle::stroke;
        paint.strokeWidth = radius_ / 5;
        paint.cap = StrokeCap::round;
        for (int i = 0; i < kTicks; ++i) {
            // Tick 0 points up and tick 3 points right, as on a clock face.
            double angle = kTwoPi * i / kTicks - std::numbers::pi / 2;
            // How many steps ago the lead was on this tick. Adding kTicks keeps the remainder from
            // going negative: with lead 2, tick 11 has age (2 - 11 + 12) % 12 = 3.
            int age = (lead - i + kTicks) % kTicks;
            // Runs from 1.0 at the lead down to 0.3 at age 11, the tick the lead reaches next.
            paint.color = color_.withOpacity(1.0 - 0.7 * age / (kTicks - 1));
            Offset direction{std::cos(angle), std::sin(angle)};
            canvas.drawLine({centre.dx + direction.dx * radius_ * 0.5, centre.dy + direction.dy * radius_ * 0.5},
                            {centre.dx + direction.dx * radius_, centre.dy + direction.dy * radius_}, paint);
        }
    }
    bool shouldRepaint(const CustomPainter& old) const override {
        const auto& o = static_cast<const TicksPainter&>(old);
        return o.radius_ != radius_ || o.color_ != color_ || o.phase_ != phase_;
    }

private:
    double radius_;
    Color color_;
    double phase_;
};

class LinearState final : public IndeterminateState<LinearProgressIndicator> {
    Duration period() const override { return std::chrono::milliseconds(1800); }
    bool indeterminate() const override { return !widget().args.value; }
    WidgetPtr build(BuildContext& context) override {
        const auto& a = widget().args;
        const ProgressIndicatorThemeData theme = ProgressIndicatorTheme::of(context);
        // value_or's argument is evaluated first, so Theme::of is called in every build, even when
        // a colour is given.
        Color bar = a.color.value_or(theme.color.value_or(Theme::of(context).primaryColor));
        Color track = a.backgroundColor.value_or(theme.linearTrackColor.value_or(ProgressIndicatorDefaults::track));
        return ConstrainedBox::make({
            .constraints = BoxConstraints(0, std::numeric_limits<double>::infinity(), a.minHeight,
                                          std::numeric_limits<double>::infinity()),
            .child = CustomPaint::make({
                .painter = std::make_shared<LinearPainter>(track, bar, a.value, phase()),
                .size = Size{std::numeric_limits<double>::infinity(), a.minHeight},
            }),
        });
    }
};

class CircularState final : public IndeterminateState<CircularProgressIndicator> {
    Duration period() const override { return std::chrono::milliseconds(2000); }
    bool indeterminate() const override { return !widget().args.value; }
    WidgetPtr build(BuildContext& context) override {
        const auto& a = widget().args;
        const ProgressIndicatorThemeData theme = ProgressIndicatorTheme::of(context);
        Color ring = a.color.value_or(theme.color.value_or(Theme::of(context).primaryColor));
        // An empty result has a meaning here, no track, so there is no value_or with a last
        // default as in the linear bar.
        const std::optional<Color> track = a.backgroundColor ? a.backgroundColor : theme.circularTrackColor;
        return CustomPaint::make({
            .painter = std::make_shared<RingPainter>(track, ring, a.value, phase(), a.strokeWidth, a.strokeCap),
            .size = Size{36, 36},
        });
    }
};

class ActivityState final : public IndeterminateState<ActivityIndicator> {
    // With twelve ticks the lead moves on about every 83 ms.
    Duration period() const override { return std::chrono::milliseconds(1000); }
    bool indeterminate() const override { return true; }
    WidgetPtr build(BuildContext&) override {
        const auto& a = widget().args;
        return CustomPaint::make({
            .painter = std::make_shared<TicksPainter>(a.radius, a.color, phase()),
            .size = Size{a.radius * 2, a.radius * 2},
        });
    }
};

} // namespace

std::unique_ptr<State<>> LinearProgressIndicator::createState() const { return std::make_unique<LinearState>(); }
std::unique_ptr<State<>> CircularProgressIndicator::createState() const { return std::make_unique<CircularState>(); }
std::unique_ptr<State<>> ActivityIndicator::createState() const { return std::make_unique<ActivityState>(); }

ProgressIndicatorTheme::~ProgressIndicatorTheme() = default;

ProgressIndicatorThemeData ProgressIndicatorTheme::of(BuildContext& context) {
    const auto* scope = context.dependOnInheritedWidgetOfExactType<ProgressIndicatorTheme>();
    // Returned by value, so the caller's copy does not depend on the theme widget staying alive.
    return scope ? scope->data : ProgressIndicatorThemeData{};
}

WidgetPtr RefreshProgressIndicator::make(std::optional<Color> color, std::optional<Color> backgroundColor) {
    BoxDecoration disc;
    // The disc stays white whatever the arguments: backgroundColor goes to the ring's track
    // instead.
    disc.color = Color(0xFFFFFFFF);
    disc.shape = BoxShape::circle;
    disc.boxShadow = {BoxShadow{.color = Color(0x33000000), .offset = {0, 1}, .blurRadius = 3}};
    // Padding of 10 on each side leaves the ring 20 by 20 of the 40, in place of its own 36.
    return Container::make({
        .padding = EdgeInsets::all(10),
        .decoration = disc,
        .width = 40,
        .height = 40,
        .child =
            CircularProgressIndicator::make({.color = color, .backgroundColor = backgroundColor, .strokeWidth = 2.5}),
    });
}

} // namespace toolkit
