/*
 * Turns crown, bezel and mouse wheel input into animated scrolling and draws a position indicator
 * that fades out. A channel message goes to the registered listeners; the scroll wrapper's
 * listener sends a notification up the tree and then animates its controller. The indicator, which
 * must be an ancestor, shows itself on that notification, and reads the extents and offset from
 * the scroll notifications that follow. The listener list is shared by the whole process, and the
 * channel handler exists only while the list is non-empty.
 */
#include "talvoapps/src/wearable/wear_scroll_aids.h"

#include "base/log.h"
#include "toolkit/host/method_channel.h"
#include "toolkit/overlay/navigator.h"
#include "toolkit/painting/canvas.h"
#include "toolkit/scrolling/scroll_notification.h"
#include "toolkit/scrolling/scroll_position.h"
#include "toolkit/widgets/builders.h"
#include "toolkit/widgets/effects.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/gesture_detector.h"
#include "toolkit/widgets/visibility.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

namespace talvoapps {

using namespace toolkit;

// ---- WearRotary -----------------------------------------------------------------------------

namespace {

// Listeners in the order they were added, which is the order a turn reaches them. Ids start at 1
// and count up without reuse, so 0 never names a listener.
struct RotaryListeners {
    std::vector<std::pair<std::uint64_t, WearRotary::Listener>> listeners;
    std::uint64_t nextId = 1;
};

RotaryListeners& rotaryListeners() {
    static RotaryListeners all;
    return all;
}

void setRotaryHandler(bool on) {
    MethodChannel channel{std::string(WearRotary::kChannel)};
    // An empty handler clears the one set before.
    if (!on) return channel.setMethodCallHandler({});
    channel.setMethodCallHandler([](const MethodCall& call, MethodReply reply) {
        reply.success();
        if (call.method != "rotate") return;
        // A rotate message without a number becomes a turn of 0: it moves nothing by itself but is
        // still handed round, so it can bring up the indicator.
        const double delta = call.arguments.isNumber() ? call.arguments.asDouble() : 0;
        // NaN or infinity would otherwise end up in the scroll target, where clamping does not get
        // rid of a NaN.
        if (!std::isfinite(delta)) return;
        // A listener may remove itself (its scroll view goes) while the turn is handed round.
        const auto listeners = rotaryListeners().listeners;
        for (const auto& [id, listener] : listeners)
            if (listener) listener(delta);
    });
}

} // namespace

std::uint64_t WearRotary::addListener(Listener listener) {
    RotaryListeners& all = rotaryListeners();
    // Only the first listener installs the handler; later ones share it.
    if (all.listeners.empty()) setRotaryHandler(true);
    const std::uint64_t id = all.nextId++;
    all.listeners.emplace_back(id, std::move(listener));
    return id;
}

void WearRotary::removeListener(std::uint64_t id) {
    RotaryListeners& all = rotaryListeners();
    const std::size_t before = all.listeners.size();
    std::erase_if(all.listeners, [&](const auto& entry) { return entry.first == id; });
    // The handler goes with the last listener. An unknown id removes nothing, and the check on
    // `before` keeps a call on an already empty list from clearing the channel again.
    if (before > 0 && all.listeners.empty()) setRotaryHandler(false);
}

std::size_t WearRotary::listenerCount() { return rotaryListeners().listeners.size(); }

WearRotaryNotification::~WearRotaryNotification() = default;

// ---- WearRotaryScroll -----------------------------------------------------------------------

namespace {

// Connects one scroll view to crown and wheel through the controller it shares with it.
// Registration lasts from `initState` to `dispose`, so a wrapper that has gone gets no further
// turns.
class WearRotaryScrollState final : public State<WearRotaryScroll> {
public:
    void initState() override {
        listener_ = WearRotary::addListener([this](double delta) { rotate(delta); });
    }
    void dispose() override { WearRotary::removeListener(listener_); }

    WidgetPtr build(BuildContext&) override {
        return Listener::make(
            {.onPointerSignal = [this](const PointerEvent& event) { wheel(event); }, .child = widget().args.child});
    }

private:
    void rotate(double delta) {
        if (!mounted()) return;
        // A page under another one keeps still.
        if (ModalRoute* route = ModalRoute::of(context()); route && !route->isCurrent()) return;
        // Sent before the controller is looked at, so the indicator also appears when the content
        // is already at its end and the turn moves nothing.
        WearRotaryNotification().dispatch(context());
        const auto& controller = widget().args.controller;
        // `position()` needs a single attached scroll view; with none or several there is no one
        // offset to move.
        if (!controller || controller->positions().size() != 1) return;
        ScrollPosition& position = controller->position();
        // Turns arriving during an animation add to its goal, not to the offset reached so far.
        // From 100, a turn of 30 aims at 130; a second one at offset 110 then aims at 160, where
        // the offset alone would give 140 and lose part of the turn.
        const double base = pendingTarget_.value_or(position.pixels());
        // The inner max keeps the upper bound from falling below the lower one, which `std::clamp`
        // does not allow.
        const double target = std::clamp(base + delta, position.minScrollExtent(),
                                         std::max(position.minScrollExtent(), position.maxScrollExtent()));
        // At an end of the content the clamped target equals the offset, for example 500 + 20 held
        // at 500, so no animation is started.
        if (target == position.pixels()) return;
        pendingTarget_ = target;
        std::weak_ptr<bool> alive = alive_;
        controller->animateTo(target, WearRotaryScroll::kTurnDuration, Curves::linear, [this, alive, target] {
            // The callback may come after this state is gone; the expired token is then the only
            // thing it may look at.
            if (alive.expired()) return;
            // Clears only its own goal. If a newer turn has set another target meanwhile, that one
            // stays as the base for the next turn.
            if (pendingTarget_ == target) pendingTarget_.reset();
        });
    }

    void wheel(const PointerEvent& event) {
        if (event.kind != PointerEventKind::scroll) return;
        const auto& controller = widget().args.controller;
        if (!controller || controller->positions().size() != 1) return;
        const double dy = event.scrollDelta.dy;
        // Only the direction of the wheel counts: a delta of 3 and one of 120 both move by `step`.
        // Purely horizontal scrolling has sign 0 and is ignored.
        const double sign = dy > 0 ? 1 : dy < 0 ? -1 : 0;
        if (sign == 0) return;
        ScrollPosition& position = controller->position();
        // With a step of 50, offset 480 and a maximum of 500, the target is 500, not 530.
        const double target =
            std::clamp(position.pixels() + sign * widget().args.step, 0.0, std::max(0.0, position.maxScrollExtent()));
        controller->animateTo(target, WearRotaryScroll::kWheelDuration, Curves::easeOut);
    }

    std::uint64_t listener_ = 0;
    // Where the running crown animation is heading; empty when no turn is pending.
    std::optional<double> pendingTarget_;
    // Lifetime token: this state holds the only lasting strong reference, so weak copies in
    // callbacks expire when it is destroyed.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace

WearRotaryScroll::~WearRotaryScroll() = default;

std::unique_ptr<State<>> WearRotaryScroll::createState() const { return std::make_unique<WearRotaryScrollState>(); }

// ---- WearPositionPainter --------------------------------------------------------------------

WearPositionPainter::~WearPositionPainter() = default;

void WearPositionPainter::paint(Canvas& canvas, Size size) const {
    // Written as a negation so that a NaN opacity also draws nothing.
    if (!(opacity > 0)) return;
    Paint track(Color(0xFFFFFFFF).withOpacity(std::clamp(0.25 * opacity, 0.0, 1.0)));
    track.style = PaintingStyle::stroke;
    track.strokeWidth = 4;
    track.cap = StrokeCap::round;
    Paint thumb = track;
    thumb.color = Color(0xFFFFFFFF).withOpacity(std::clamp(0.85 * opacity, 0.0, 1.0));
    // The thumb travels only over what its own length leaves free. At a fraction of 0.25 the start
    // runs from 0 to 0.75, so the thumb ends exactly at the end of the track.
    const double start = (1 - thumbFraction) * position;
    if (round) {
        // 6 is the gap to the display edge and 2 is half the stroke width. On 200 by 200 the
        // radius is 92, and the stroke's outer edge lies at 94.
        const double side = (std::min(size.width, size.height) / 2 - 6 - 2) * 2;
        const Rect square = Rect::fromCenter({size.width / 2, size.height / 2}, side, side);
        constexpr double kFrom = -0.41887902047863906; // -24°, the arc centred on the right edge
        constexpr double kSweep = 0.8377580409572781;  // 48°
        canvas.drawArc(square, kFrom, kSweep, false, track);
        // With a fraction of 0.25 at the end position, the thumb starts at −24° + 36° = 12° and
        // sweeps 12°, finishing with the track at 24°.
        canvas.drawArc(square, kFrom + kSweep * start, kSweep * thumbFraction, false, thumb);
        return;
    }
    const double x = size.width - 8;
    // The straight bar takes the middle half of the height: for 400 it runs from 100 to 300, and a
    // quarter-size thumb at mid position covers 175 to 225.
    const double length = size.height * 0.5;
    const double top = (size.height - length) / 2;
    canvas.drawLine({x, top}, {x, top + length}, track);
    canvas.drawLine({x, top + length * start}, {x, top + length * (start + thumbFraction)}, thumb);
}

// Compares the four values `paint` draws from. A new field that affects the drawing has to be
// added here, or its changes would not show.
bool WearPositionPainter::shouldRepaint(const CustomPainter& oldPainter) const {
    const auto* old = dynamic_cast<const WearPositionPainter*>(&oldPainter);
    return !old || old->round != round || old->thumbFraction != thumbFraction || old->position != position ||
           old->opacity != opacity;
}

// ---- WearPositionIndicator ------------------------------------------------------------------

namespace {

// Keeps the latest vertical scroll metrics and a fade whose value is the indicator's opacity.
// Metrics changes rebuild the widget, while the fade alone rebuilds just the painted layer.
class WearPositionIndicatorState final : public TickerProviderStateMixin<WearPositionIndicator> {
public:
    void dispose() override {
        // Cancelled first, so the timer can't start a fade on a state being torn down. The fade
        // controller is created on demand and may not exist yet.
        hideTimer_.cancel();
        if (fade_) fade_->stop();
    }

    WidgetPtr build(BuildContext&) override {
        const bool scrollable = scrollableNow();
        scrollableAtBuild_ = scrollable;
        WidgetList layers = {widget().args.child};
        if (scrollable) {
            // `scrollableNow` has made sure that metrics are present and that the range is above
            // 0, so both divisions below are sound.
            const ScrollMetrics& m = *metrics_;
            const double range = m.maxScrollExtent - m.minScrollExtent;
            // The visible share of the content: a viewport of 200 with a range of 600 gives 0.25.
            // The floor of 0.1 keeps the thumb visible in very long content, where 200 of 4000
            // would give 0.05.
            const double thumbFraction = std::clamp(m.viewportDimension / (range + m.viewportDimension), 0.1, 1.0);
            const double position = std::clamp((m.pixels - m.minScrollExtent) / range, 0.0, 1.0);
            const bool round = widget().args.round;
            // Called for its side effect: it creates `fade_` before the next line copies it. The
            // builder's shared copy then keeps the controller alive as long as the
            // `AnimatedBuilder` that refers to it by raw pointer.
            fadeController();
            std::shared_ptr<AnimationController> fade = fade_;
            WidgetPtr painted = AnimatedBuilder::make(
                {.animation = fade.get(),
                 .builder = [round, thumbFraction, position, fade](BuildContext&, const WidgetPtr&) {
                     return CustomPaint::make({.painter = std::make_shared<WearPositionPainter>(
                                                   round, thumbFraction, position, fade->value())});
                 }});
            layers.push_back(
                Positioned::fill(IgnorePointer::make({.child = RepaintBoundary::make({.child = std::move(painted)})})));
        }
        WidgetPtr stack = Stack::make({.fit = StackFit::passthrough, .children = std::move(layers)});
        stack = NotificationListener<WearRotaryNotification>::make({.onNotification =
                                                                        [this](const WearRotaryNotification&) {
                                                                            // A crown turn shows the indicator only if the last
                                                                            // build included its layer.
                                                                            if (scrollableAtBuild_) show();
                                                                            return false;
                                                                        },
                                                                    .child = stack});
        stack = NotificationListener<ScrollMetricsNotification>::make({.onNotification =
                                                                           [this](const ScrollMetricsNotification& n) {
                                                                               // Covers changes of extent without scrolling, such
                                                                               // as content that grows. These don't count as
                                                                               // scrolling, so they update the thumb without
                                                                               // showing it again after the first time.
                                                                               onMetrics(n.metrics, false);
                                                                               return false;
                                                                           },
                                                                       .child = stack});
        return NotificationListener<ScrollNotification>::make(
            {.onNotification =
                 [this](const ScrollNotification& n) {
                     // Start and update count as scrolling, whether from a finger, the crown or
                     // the wheel. Other kinds, such as the end, refresh the metrics but don't
                     // restart the hide timer.
                     const bool user = dynamic_cast<const ScrollStartNotification*>(&n) ||
                                       dynamic_cast<const ScrollUpdateNotification*>(&n);
                     onMetrics(n.metrics, user);
                     return false;
                 },
             .child = stack});
    }

private:
    AnimationController& fadeController() {
        if (!fade_) fade_ = std::make_shared<AnimationController>(WearPositionIndicator::kFade, this);
        return *fade_;
    }

    bool scrollableNow() const { return metrics_ && metrics_->maxScrollExtent > metrics_->minScrollExtent; }

    void onMetrics(const ScrollMetrics& metrics, bool userScroll) {
        // Horizontal scrollers nested in the content send notifications through here as well and
        // must not move the vertical thumb.
        if (metrics.axis != Axis::vertical || !mounted()) return;
        if (!metrics_ || metrics_->pixels != metrics.pixels || metrics_->maxScrollExtent != metrics.maxScrollExtent ||
            metrics_->viewportDimension != metrics.viewportDimension) {
            metrics_ = metrics;
            setState();
        }
        if (!scrollableNow()) {
            // Content that now fits hides the indicator at once, without a fade.
            fadeController().setValue(0);
            return;
        }
        // The first time the content proves scrollable, the indicator appears without any
        // scrolling, as a hint that there is more.
        if (userScroll || !shownOnce_) show();
    }

    void show() {
        shownOnce_ = true;
        fadeController().setValue(1);
        // Each call restarts the wait, so the fade begins only once `hideAfter` has passed since
        // the last scroll or turn.
        hideTimer_.cancel();
        std::weak_ptr<bool> alive = alive_;
        hideTimer_ = base::Timer::once(widget().args.hideAfter, [this, alive] {
            if (alive.expired() || !mounted()) return;
            fadeController().reverse();
        });
    }

    std::shared_ptr<AnimationController> fade_;
    std::optional<ScrollMetrics> metrics_;
    base::Timer hideTimer_;
    bool shownOnce_ = false;
    bool scrollableAtBuild_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace

WearPositionIndicator::~WearPositionIndicator() = default;

std::unique_ptr<State<>> WearPositionIndicator::createState() const {
    return std::make_unique<WearPositionIndicatorState>();
}

} // namespace talvoapps
