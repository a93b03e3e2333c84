/*
 * Reads the motion and press tokens of a style into a shared state and turns that state into
 * nested widget layers. A reader's answer tells whether the token belongs to its family, even when
 * the value was unreadable and nothing was stored; a later token overwrites what an earlier one
 * set. The wrap functions then copy the state's values into widgets, so they must run after the
 * last token. Animations that start on mount share a base state with one controller that rebuilds
 * on every tick, while the press layer only switches target values and leaves the movement to
 * implicit animations. PressHold reaches that press state from a context below it.
 */
#include "talvoapps/src/styles/effect_tokens.h"

// Sections: token readers · derived values · the animate wrappers (shake, wiggle, fade-in,
// ping, fade-out, punch on mount) · the press wrapper and PressHold · wrapper layers.

#include "talvoapps/src/colors/color_manager.h"
#include "talvoapps/src/controls/device/reduced_motion.h"
#include "talvoapps/src/controls/language/style_numbers.h"

#include "base/ascii.h"
#include "base/clock.h"
#include "base/notifier.h"
#include "toolkit/animation/animation_controller.h"
#include "toolkit/animation/implicit_animations.h"
#include "toolkit/animation/ticker_provider.h"
#include "toolkit/widgets/effects.h"
#include "toolkit/widgets/gesture_detector.h"
#include "toolkit/widgets/widget_of.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>

namespace talvoapps {

namespace {

using toolkit::WidgetPtr;

constexpr double kDegrees = std::numbers::pi / 180;
constexpr int kPressMs = 150;
// Used only after a release through PressHold; an ordinary pointer release runs back in the press
// duration.
constexpr int kReleaseMs = 600;

// A whole number above 0 that fits the millisecond fields; none otherwise.
std::optional<int> positiveMs(std::string_view text) {
    if (!StyleNumbers::isDigits(text)) return std::nullopt;
    const std::optional<std::int64_t> value = StyleNumbers::integer(text);
    if (!value || *value <= 0 || *value > std::numeric_limits<int>::max()) return std::nullopt;
    return static_cast<int>(*value);
}

std::optional<double> positiveDecimal(std::string_view text) {
    const std::optional<double> value = StyleNumbers::decimal(text);
    // Written as a negated comparison so that a NaN is refused along with zero and negative
    // numbers.
    if (!value || !(*value > 0)) return std::nullopt;
    return std::min(*value, StyleNumbers::kMaxLength);
}

// Negative times become 0, so a duration built here never runs backwards.
toolkit::Duration ms(int milliseconds) { return std::chrono::milliseconds(std::max(0, milliseconds)); }

// The damped swing both shakes share: three and a half swings, resting at 1.
double shakeSwing(double v) { return std::sin(v * 3.5 * 2 * std::numbers::pi) * (1 - v); }

WidgetPtr rotateDegrees(double degrees, WidgetPtr child) {
    return toolkit::Transform::rotate(degrees * kDegrees, std::move(child));
}

WidgetPtr scaleAboutCentre(double factor, WidgetPtr child) {
    return toolkit::Transform::make({.transform = toolkit::Matrix4::diagonal3Values(factor, factor, 1),
                                     .alignment = toolkit::Alignment::center(),
                                     .child = std::move(child)});
}

WidgetPtr translateBy(toolkit::Offset offset, WidgetPtr child) {
    return toolkit::Transform::translate(offset, std::move(child));
}

// A state owning one controller that rebuilds the state on every tick.
template <typename W>
class ControllerState : public toolkit::TickerProviderStateMixin<W> {
public:
    void dispose() override {
        // The listener captures this state, so it is dropped first, then the controller, and last
        // the mixin that the controller was given as its ticker provider.
        tick_.reset();
        if (controller_) controller_->dispose();
        toolkit::TickerProviderStateMixin<W>::dispose();
    }

protected:
    // Creates the controller on the first call and returns the same one afterwards. The duration
    // counts only on that first call: a later call with another duration changes nothing, so a
    // rebuilt widget keeps the speed it was mounted with.
    toolkit::AnimationController& controller(toolkit::Duration duration) {
        if (!controller_) {
            controller_ = std::make_shared<toolkit::AnimationController>(duration, this);
            tick_ = base::ListenerHandle(*controller_, [this] {
                if (this->mounted()) this->setState();
            });
        }
        return *controller_;
    }
    // Reads 0, the start of the animation, as long as no controller has been created.
    double value() const { return controller_ ? controller_->value() : 0; }
    bool running() const { return controller_ && controller_->isAnimating(); }

private:
    std::shared_ptr<toolkit::AnimationController> controller_;
    base::ListenerHandle tick_;
};

// ---- the animate wrappers ----

struct ShakeArgs {
    WidgetPtr child;
    // Logical pixels for the sideways shake, degrees when rotate is set.
    double amplitude = 6;
    bool rotate = false;
    int durationMs = 500;
};

class ShakeWrapperState;

class ShakeWrapper final : public toolkit::StatefulWidgetOf<ShakeWrapper, ShakeArgs, ShakeWrapperState> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    std::string debugName() const override { return "ShakeWrapper"; }
};

// Plays once, started in initState. A rebuild with another amplitude shows at the next frame
// built, but does not start the shake again.
class ShakeWrapperState final : public ControllerState<ShakeWrapper> {
public:
    void initState() override { controller(ms(widget().args.durationMs)).forward(0.0); }
    WidgetPtr build(toolkit::BuildContext&) override {
        const ShakeArgs& a = widget().args;
        // Halfway, at 0.5, the sine is taken at 3.5π and gives −1, and the damping factor is 0.5,
        // so an amplitude of 6 puts the child at −3. At 1 the factor is 0 and the child is back at
        // rest.
        const double s = a.amplitude * shakeSwing(value());
        return a.rotate ? rotateDegrees(s, a.child) : translateBy({s, 0}, a.child);
    }
};

struct WiggleArgs {
    WidgetPtr child;
    double amplitude = 2;
    // Time of one swing to one side and back to the middle, which is half of a full cycle.
    int swingMs = 260;
};

class WiggleWrapperState;

class WiggleWrapper final : public toolkit::StatefulWidgetOf<WiggleWrapper, WiggleArgs, WiggleWrapperState> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    std::string debugName() const override { return "WiggleWrapper"; }
};

class WiggleWrapperState final : public ControllerState<WiggleWrapper> {
public:
    void initState() override {
        // The state's address sets the phase, so that neighbours wiggle out of step.
        const auto identity = reinterpret_cast<std::uintptr_t>(this) >> 4;
        // A full sine cycle holds two swings, so the default 260 ms gives a period of 520 ms.
        auto& c = controller(ms(2 * widget().args.swingMs));
        // The remainder maps any address to a start value from 0 up to just below 1: an identity
        // of 5000 leaves 15, which is about 0.015 of a cycle. It has to be set before repeat
        // starts the loop.
        c.setValue(static_cast<double>(identity % 997) / 997);
        c.repeat();
    }
    WidgetPtr build(toolkit::BuildContext&) override {
        const WiggleArgs& a = widget().args;
        return rotateDegrees(a.amplitude * std::sin(2 * std::numbers::pi * value()), a.child);
    }
};

struct FadeArgs {
    WidgetPtr child;
    int durationMs = 400;
};

class FadeInWrapperState;

class FadeInWrapper final : public toolkit::StatefulWidgetOf<FadeInWrapper, FadeArgs, FadeInWrapperState> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    std::string debugName() const override { return "FadeInWrapper"; }
};

class FadeInWrapperState final : public ControllerState<FadeInWrapper> {
public:
    // The controller starts from 0, so the first frame is transparent; after the run the value
    // rests at 1 and the child stays opaque.
    void initState() override { controller(ms(widget().args.durationMs)).forward(0.0); }
    WidgetPtr build(toolkit::BuildContext&) override {
        return toolkit::Opacity::make(
            {.opacity = toolkit::Curves::easeOut.transform(value()), .child = widget().args.child});
    }
};

struct PingArgs {
    bool repeat = true;
    int durationMs = 1000;
    WidgetPtr child;
};

class PingWrapperState;

class PingWrapper final : public toolkit::StatefulWidgetOf<PingWrapper, PingArgs, PingWrapperState> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    std::string debugName() const override { return "PingWrapper"; }
};

// Lets the child grow from its own size to double while it fades from opaque to transparent. A
// single ping ends transparent and stays so, because nothing resets the value.
class PingWrapperState final : public ControllerState<PingWrapper> {
public:
    void initState() override {
        auto& c = controller(ms(widget().args.durationMs));
        if (widget().args.repeat) c.repeat();
        else c.forward(0.0);
    }
    WidgetPtr build(toolkit::BuildContext&) override {
        static const toolkit::Cubic decelerate{0.0, 0.0, 0.2, 1.0};
        // The movement fills the first three quarters of the period and the rest is a pause. With
        // 1000 ms, t reaches 1 at 750 ms; until the next cycle the child is held at scale 2 and
        // opacity 0. Without the min the curve would be given values up to 1.33.
        const double t = decelerate.transform(std::min(1.0, value() / 0.75));
        return scaleAboutCentre(1 + t, toolkit::Opacity::make({.opacity = 1 - t, .child = widget().args.child}));
    }
};

class FadeOutWrapperState;

class FadeOutWrapper final : public toolkit::StatefulWidgetOf<FadeOutWrapper, FadeArgs, FadeOutWrapperState> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    std::string debugName() const override { return "FadeOutWrapper"; }
};

// Fades out so that the fade ends at the removal deadline of an enclosing remove-after, or at
// once without one; the element stays transparent afterwards.
class FadeOutWrapperState final : public ControllerState<FadeOutWrapper> {
public:
    void didChangeDependencies() override {
        ControllerState<FadeOutWrapper>::didChangeDependencies();
        // The lookup needs the element's context and its inherited scopes, which is why the start
        // is planned here and not in initState.
        const std::optional<base::TimePoint> deadline = RemoveAfterScope::of(context());
        // This method can run again when a dependency changes. Only the first run plans the fade,
        // so a deadline that changes later does not move or restart it.
        if (started_) return;
        started_ = true;
        controller(ms(widget().args.durationMs));
        if (!deadline) {
            start();
            return;
        }
        // With a deadline 3000 ms away and a fade of 400 ms the wait is 2600 ms. With only 300 ms
        // left the result is −100 ms, so the fade starts at once and is still under way when the
        // deadline comes.
        const base::Duration delay = *deadline - base::Clock::current().now() - ms(widget().args.durationMs);
        if (delay.count() <= 0) {
            start();
            return;
        }
        startTimer_ = base::Timer::once(delay, [this] {
            if (mounted()) start();
        });
    }
    void dispose() override {
        // The timer's callback captures this state, so a wait still pending is cancelled before
        // the controller goes away.
        startTimer_.cancel();
        ControllerState<FadeOutWrapper>::dispose();
    }
    WidgetPtr build(toolkit::BuildContext&) override {
        return toolkit::Opacity::make(
            {.opacity = 1 - toolkit::Curves::easeIn.transform(value()), .child = widget().args.child});
    }

private:
    // The controller already exists here, created in didChangeDependencies, so this call fetches
    // it and the duration argument has no effect.
    void start() { controller(ms(widget().args.durationMs)).forward(0.0); }

    base::Timer startTimer_;
    bool started_ = false;
};

// Runs the controller once from mount and leaves the look to the spec, whose transform receives
// the child and the progress on every build.
class PunchOnMountState final : public ControllerState<PunchOnMount> {
public:
    void initState() override { controller(ms(widget().args.spec.durationMs)).forward(0.0); }
    WidgetPtr build(toolkit::BuildContext&) override {
        return widget().args.spec.transform(widget().args.child, value());
    }
};

// ---- the press wrapper ----

struct PressArgs {
    WidgetPtr child;
    // The optional values are the targets of the pressed state. One that is empty leaves its
    // effect out of the tree, while a set value of 0 still counts as an effect.
    std::optional<double> scale;
    std::optional<double> opacity;
    // Whole turns, so 0.25 is a quarter turn.
    std::optional<double> turns;
    std::optional<double> elevation;
    std::optional<toolkit::Color> pressColor;
    // The colour shown while not pressed; it is used only together with a press colour and falls
    // back to transparent.
    std::optional<toolkit::Color> restColor;
    double radius = 0;
    int durationMs = kPressMs;
};

class PressAnimationWrapperState;

class PressAnimationWrapper final
    : public toolkit::StatefulWidgetOf<PressAnimationWrapper, PressArgs, PressAnimationWrapperState> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    std::string debugName() const override { return "PressAnimationWrapper"; }
};

// Animates any single number and hands it to `apply`, so the press rotation uses it as well as the
// scale. The tween begins and ends at the target: the first build has no distance to cover, and
// movement comes only when a later build brings another target.
WidgetPtr animatedScale(double value, toolkit::ImplicitAnimation animation, WidgetPtr child,
                        std::function<WidgetPtr(double, WidgetPtr)> apply) {
    return toolkit::TweenAnimationBuilder<double>::make({
        .tween = toolkit::Tween<double>(value, value),
        .animation = std::move(animation),
        .builder = [apply = std::move(apply)](toolkit::BuildContext&, const double& v,
                                              const WidgetPtr& inner) { return apply(v, inner); },
        .child = std::move(child),
    });
}

class PressAnimationWrapperState final : public toolkit::State<PressAnimationWrapper> {
public:
    WidgetPtr build(toolkit::BuildContext&) override {
        const PressArgs& a = widget().args;
        // Going down uses the configured time. The way back uses it too, unless release() has left
        // its own time, which then holds until the next press clears it.
        const int duration = pressed_ || !releaseMs_ ? a.durationMs : *releaseMs_;
        // This curve goes to the scale alone. Colour, shadow, opacity and rotation keep easeOut,
        // although they do follow the release duration.
        const toolkit::Curve scaleCurve =
            pressed_ || !releaseCurve_ ? toolkit::Curve(toolkit::Curves::easeOut) : *releaseCurve_;
        const toolkit::ImplicitAnimation easeOut{.duration = ms(duration), .curve = toolkit::Curves::easeOut};
        WidgetPtr content = a.child;
        // The container is built in both the pressed and the resting state, so that it stays in
        // the tree and has a previous decoration to animate from.
        if (a.pressColor || a.elevation) {
            toolkit::BoxDecoration decoration;
            if (a.radius > 0) decoration.borderRadius = toolkit::BorderRadius::circular(a.radius);
            // With an elevation but no press colour, the decoration has no colour in either state
            // and only the shadow changes.
            if (pressed_) decoration.color = a.pressColor;
            else if (a.pressColor) decoration.color = a.restColor.value_or(toolkit::Colors::transparent);
            if (a.elevation) {
                const double e = *a.elevation;
                // An elevation of 10 gives a pressed shadow with offset {0, 3} and sizes 10 and 2.
                // The resting state also lists one shadow, transparent and of size 0, so both
                // decorations hold the same number of shadows.
                decoration.boxShadow.push_back(
                    pressed_ ? toolkit::BoxShadow{toolkit::Color(0x4D000000), {0, e * 0.3}, e, e * 0.2}
                             : toolkit::BoxShadow{toolkit::Color(0x00000000), {0, 0}, 0, 0});
            }
            content = toolkit::AnimatedContainer::make(
                {.decoration = decoration, .animation = easeOut, .child = std::move(content)});
        }
        if (a.opacity) {
            content = toolkit::AnimatedOpacity::make(
                {.opacity = pressed_ ? *a.opacity : 1.0, .animation = easeOut, .child = std::move(content)});
        }
        // Scale goes around the decorated and faded content, and rotation around the scaled
        // result, so the press background and shadow move with the child.
        if (a.scale) {
            content = animatedScale(pressed_ ? *a.scale : 1.0, {.duration = ms(duration), .curve = scaleCurve},
                                    std::move(content), scaleAboutCentre);
        }
        if (a.turns) {
            content = animatedScale(
                pressed_ ? *a.turns : 0.0, easeOut, std::move(content), [](double turns, WidgetPtr inner) {
                    return toolkit::Transform::rotate(turns * 2 * std::numbers::pi, std::move(inner));
                });
        }
        // A cancelled pointer is handled like a lifted one; otherwise a press taken over by
        // something else, such as a scroll, would leave the element looking pressed.
        return toolkit::Listener::make({
            .onPointerDown = [this](const toolkit::PointerEvent&) { down(); },
            .onPointerUp = [this](const toolkit::PointerEvent&) { up(); },
            .onPointerCancel = [this](const toolkit::PointerEvent&) { up(); },
            .behavior = toolkit::HitTestBehavior::translucent,
            .child = std::move(content),
        });
    }

    // Does nothing during a hold, so lifting the finger keeps the pressed look until release() is
    // called.
    void up() {
        if (!mounted() || held_) return;
        setState([this] { pressed_ = false; });
    }
    // Forgets the curve and time of an earlier release(), so the next ordinary press and lift run
    // with the configured values again.
    void down() {
        if (!mounted()) return;
        setState([this] {
            pressed_ = true;
            releaseCurve_.reset();
            releaseMs_.reset();
        });
    }
    // Shows the pressed look even when no pointer is down and locks it against up().
    void hold() {
        if (!mounted()) return;
        setState([this] { held_ = pressed_ = true; });
    }
    // Ends the hold and the pressed look in one rebuild, and stores the curve and the longer time
    // before that rebuild so that the way back already uses them.
    void release(toolkit::Curve curve) {
        if (!mounted()) return;
        setState([this, curve] {
            held_ = pressed_ = false;
            releaseCurve_ = curve;
            releaseMs_ = kReleaseMs;
        });
    }

private:
    bool pressed_ = false;
    bool held_ = false;
    std::optional<toolkit::Curve> releaseCurve_;
    std::optional<int> releaseMs_;
};

} // namespace

// Defined after the anonymous namespace because it needs the complete state type from there.
std::unique_ptr<toolkit::State<>> PunchOnMount::createState() const { return std::make_unique<PunchOnMountState>(); }

// Holds the nearest press wrapper above the context. False means there is none, so nothing was
// held and the caller gets no pressed look.
bool PressHold::hold(toolkit::BuildContext& context) {
    auto* state = context.findAncestorStateOfType<PressAnimationWrapperState>();
    if (!state) return false;
    state->hold();
    return true;
}

// Without a press wrapper above the context this does nothing, so it may be called even when
// hold() answered false.
void PressHold::release(toolkit::BuildContext& context, toolkit::Curve curve) {
    if (auto* state = context.findAncestorStateOfType<PressAnimationWrapperState>()) state->release(curve);
}

// ---- token readers ----

bool EffectTokens::takeOffset(EffectTokenState& state, std::string_view token) {
    const bool x = token.starts_with("offset-x-");
    if (!x && !token.starts_with("offset-y-")) return false;
    // The parts from the third on, so that "offset-x--20" reads −20.
    if (const std::optional<double> value = StyleNumbers::decimal(token.substr(9)))
        (x ? state.offsetX : state.offsetY) = StyleNumbers::clampLength(*value);
    // An unreadable number still counts as taken; the offset then keeps the value it had before.
    return true;
}

bool EffectTokens::takePress(EffectTokenState& state, std::string_view token) {
    if (token.starts_with("press:scale-")) {
        // The value is a percentage and may have decimals: "press:scale-95" stores 0.95. The clamp
        // comes before the division, so the stored factor stays within a hundredth of the length
        // limit.
        if (const std::optional<double> value = StyleNumbers::decimal(token.substr(12)))
            state.pressScale = std::clamp(*value, -StyleNumbers::kMaxLength, StyleNumbers::kMaxLength) / 100;
        return true;
    }
    // Reads the rest of the token as a whole number. Text with a decimal point is refused before
    // parsing, so "press:opacity-0.5" is taken but leaves the state unchanged.
    auto whole = [&](std::size_t prefix) -> std::optional<double> {
        const std::string_view text = token.substr(prefix);
        if (text.find('.') != std::string_view::npos) return std::nullopt;
        const std::optional<std::int64_t> value = StyleNumbers::integer(text);
        if (!value) return std::nullopt;
        return std::clamp(static_cast<double>(*value), -StyleNumbers::kMaxLength, StyleNumbers::kMaxLength);
    };
    if (token.starts_with("press:opacity-")) {
        // "press:opacity-70" stores 0.7, and 150 is limited to 1.
        if (const std::optional<double> value = whole(14)) state.pressOpacity = std::clamp(*value / 100, 0.0, 1.0);
        return true;
    }
    if (token.starts_with("press:rotate-")) {
        // Degrees become turns: 90 is stored as 0.25, and a negative number turns the other way.
        if (const std::optional<double> value = whole(13)) state.pressTurns = *value / 360;
        return true;
    }
    if (token.starts_with("press:elevate-")) {
        // Negative elevations become 0, which keeps the shadow sizes derived from them from going
        // below 0.
        if (const std::optional<double> value = whole(14)) state.pressElevation = std::max(0.0, *value);
        return true;
    }
    // This form stores whatever getColor answers, replacing an earlier press colour. The
    // "press:bg-" form below replaces it only when a colour was found.
    if (token.starts_with("press:color-")) {
        state.pressColor = ColorManager::getColor(token.substr(12));
        return true;
    }
    if (token.starts_with("press:bg-")) {
        if (const std::optional<toolkit::Color> color = ColorManager::getColorOrNull(token.substr(9)))
            state.pressColor = *color;
        return true;
    }
    return false;
}

// Matches an effect either by its exact name or by the name and a dash, so a longer word that
// merely begins with a name does not start it. Parameters that are missing or unreadable keep
// their earlier values, but the effect is still switched on.
bool EffectTokens::takeAnimate(EffectTokenState& state, std::string_view token) {
    if (!token.starts_with("animate-")) return false;
    const std::string_view effect = token.substr(8);
    if (effect == "shake" || effect.starts_with("shake-")) {
        std::string_view params = effect == "shake" ? std::string_view{} : effect.substr(6);
        // For "animate-shake-rotate-4-300" the parameters begin as "rotate-4-300"; the flag is
        // set, "rotate-" is cut off, and "4-300" gives an amplitude of 4 degrees and 300 ms.
        // Without "rotate" the flag is cleared again, even if an earlier token had set it.
        state.shakeRotate = params == "rotate" || params.starts_with("rotate-");
        if (state.shakeRotate) params = params == "rotate" ? std::string_view{} : params.substr(7);
        if (!params.empty()) {
            const std::vector<std::string_view> parts = base::splitAt(params, '-');
            if (const std::optional<double> amplitude = StyleNumbers::decimal(parts[0]))
                state.shakeMagnitude = StyleNumbers::clampLength(*amplitude);
            if (parts.size() >= 2) {
                if (const std::optional<int> duration = positiveMs(parts[1])) state.shakeDurationMs = *duration;
            }
        }
        state.shake = true;
        return true;
    }
    if (effect == "wiggle" || effect.starts_with("wiggle-")) {
        if (effect != "wiggle") {
            const std::vector<std::string_view> parts = base::splitAt(effect.substr(7), '-');
            // "wiggle-3-200" gives 3 degrees and 200 ms for each swing. An amplitude of 0 is
            // refused and the earlier one kept.
            if (const std::optional<double> amplitude = positiveDecimal(parts[0])) state.wiggleAmplitude = *amplitude;
            if (parts.size() >= 2) {
                if (const std::optional<int> swing = positiveMs(parts[1])) state.wiggleSwingMs = *swing;
            }
        }
        state.wiggle = true;
        return true;
    }
    if (effect == "ping" || effect.starts_with("ping-")) {
        // "ping-once-800" sets the single run, leaves "800" and stores it as the period;
        // "ping-800" stores the same period for an endless ping.
        std::string_view rest = effect == "ping" ? std::string_view{} : effect.substr(5);
        state.pingOnce = rest == "once" || rest.starts_with("once-");
        if (state.pingOnce) rest = rest == "once" ? std::string_view{} : rest.substr(5);
        if (const std::optional<int> period = positiveMs(rest)) state.pingPeriodMs = *period;
        state.ping = true;
        return true;
    }
    if (effect == "punch" || effect == "pop" || effect.starts_with("punch-") || effect.starts_with("pop-")) {
        // A spec that cannot be parsed leaves an earlier one in place, and the token is taken all
        // the same.
        if (std::optional<OneShotSpec> spec = OneShotSpec::parse(effect)) state.oneShot = std::move(spec);
        return true;
    }
    // Must be tested before "fade", because "fade-out" also begins with "fade-" and would
    // otherwise start a fade-in.
    if (effect == "fade-out" || effect.starts_with("fade-out-")) {
        if (effect != "fade-out") {
            if (const std::optional<int> duration = positiveMs(effect.substr(9))) state.fadeOutMs = *duration;
        }
        state.fadeOut = true;
        return true;
    }
    if (effect == "fade" || effect.starts_with("fade-")) {
        if (effect != "fade") {
            if (const std::optional<int> duration = positiveMs(effect.substr(5))) state.fadeInMs = *duration;
        }
        state.fadeIn = true;
    }
    // Reached by the fade-in and also by unknown "animate-" effects, which are taken without
    // changing the state.
    return true;
}

bool EffectTokens::takeTransition(EffectTokenState& state, std::string_view token) {
    if (!token.starts_with("transition-")) return false;
    const std::string_view text = token.substr(11);
    if (StyleNumbers::isDigits(text)) {
        const std::optional<std::int64_t> value = StyleNumbers::integer(text);
        // Capped at 3,600,000 ms, one hour, before the narrowing to int. Digits that give no
        // integer turn the transition off with 0, whereas text that is not all digits leaves the
        // earlier value.
        state.transitionMs = static_cast<int>(std::min<std::int64_t>(value.value_or(0), 3'600'000));
    }
    return true;
}

bool EffectTokens::takeTransform(EffectTokenState& state, std::string_view token) {
    // Unlike the offsets, an unreadable rotation or scale overwrites the earlier value with the
    // neutral one: 0 degrees, or 100 percent, which is stored as 1.
    if (token.starts_with("rotate-")) {
        state.rotation = StyleNumbers::clampLength(StyleNumbers::decimal(token.substr(7)).value_or(0));
        return true;
    }
    if (token.starts_with("scale-")) {
        state.scale = StyleNumbers::clampLength(StyleNumbers::decimal(token.substr(6)).value_or(100)) / 100;
        return true;
    }
    return false;
}

// ---- derived values ----

bool EffectTokens::hasPress(const EffectTokenState& state) {
    // One press setting is enough to need the wrapper, which leaves out the effects that are not
    // set.
    return state.pressScale || state.pressOpacity || state.pressTurns || state.pressElevation || state.pressColor;
}

bool EffectTokens::isTransformed(const EffectTokenState& state, std::string_view rawStyle) {
    if (state.offsetX != 0 || state.offsetY != 0 || state.rotation != 0 || state.scale != 1) return true;
    // With a transition, an offset of 0 still counts when the raw style names an offset. The layer
    // then stays in place and can animate to or from 0.
    return state.transitionMs >= 1 && rawStyle.find("offset-") != std::string_view::npos;
}

bool EffectTokens::reducedMotion(toolkit::BuildContext&) {
    // The platform's setting, as the host reads it (GTK's "gtk-enable-animations"); off without one.
    return ReducedMotion::now();
}

// ---- wrapper layers ----

WidgetPtr EffectTokens::wrapTransforms(const EffectTokenState& state, WidgetPtr child) {
    // The nesting sets the order: rotation is innermost, scale goes around it, and the offset is
    // outermost. An offset of 20 therefore moves the element by 20 pixels along the unrotated
    // axis, even at scale 2.
    WidgetPtr content = std::move(child);
    if (state.rotation != 0) content = rotateDegrees(state.rotation, std::move(content));
    if (state.scale != 1) content = scaleAboutCentre(state.scale, std::move(content));
    const toolkit::Offset offset{state.offsetX, state.offsetY};
    if (state.transitionMs < 1) return translateBy(offset, std::move(content));
    // Only the offset is animated; a changed rotation or scale shows at once. The tween begins at
    // its target, so the first build does not slide in.
    return toolkit::TweenAnimationBuilder<toolkit::Offset>::make({
        .tween = toolkit::Tween<toolkit::Offset>(offset, offset),
        .animation = {.duration = ms(state.transitionMs), .curve = toolkit::Curves::easeInOut},
        .builder = [](toolkit::BuildContext&, const toolkit::Offset& value,
                      const WidgetPtr& inner) { return translateBy(value, inner); },
        .child = std::move(content),
    });
}

WidgetPtr EffectTokens::wrapAnimations(const EffectTokenState& state, bool reducedMotion, WidgetPtr child) {
    if (reducedMotion) {
        // A single ping would end invisible, so with reduced motion the child goes straight to
        // that end state. All other effects are dropped and the child is shown at rest, including
        // one that would have faded out.
        if (state.ping && state.pingOnce) return toolkit::Opacity::make({.opacity = 0, .child = std::move(child)});
        return child;
    }
    WidgetPtr content = std::move(child);
    if (state.shake) {
        // The default depends on the kind of shake: 3 degrees when rotating, 6 pixels sideways.
        const double amplitude = state.shakeMagnitude.value_or(state.shakeRotate ? 3 : 6);
        content = std::make_shared<const ShakeWrapper>(
            ShakeArgs{std::move(content), amplitude, state.shakeRotate, state.shakeDurationMs});
    }
    // Each later layer goes around the earlier ones, so the shake is innermost and the fade-out
    // outermost. Their opacities multiply: a child half faded in and half faded out shows at a
    // quarter.
    if (state.oneShot) content = PunchOnMount::make({.spec = *state.oneShot, .child = std::move(content)});
    if (state.wiggle) {
        content = std::make_shared<const WiggleWrapper>(
            WiggleArgs{std::move(content), state.wiggleAmplitude, state.wiggleSwingMs});
    }
    if (state.fadeIn) content = std::make_shared<const FadeInWrapper>(FadeArgs{std::move(content), state.fadeInMs});
    // PingArgs starts with `repeat`, the opposite of the token's flag, hence the negation.
    if (state.ping)
        content =
            std::make_shared<const PingWrapper>(PingArgs{!state.pingOnce, state.pingPeriodMs, std::move(content)});
    if (state.fadeOut) content = std::make_shared<const FadeOutWrapper>(FadeArgs{std::move(content), state.fadeOutMs});
    return content;
}

WidgetPtr EffectTokens::wrapPress(const EffectTokenState& state, PressLayer layer) {
    // The style's transition time, when there is one, also sets the press speed; otherwise a press
    // takes 150 ms. The rest colour and corner radius come from the caller's layer, not from the
    // press tokens.
    return std::make_shared<const PressAnimationWrapper>(PressArgs{
        .child = std::move(layer.child),
        .scale = state.pressScale,
        .opacity = state.pressOpacity,
        .turns = state.pressTurns,
        .elevation = state.pressElevation,
        .pressColor = state.pressColor,
        .restColor = layer.restColor,
        .radius = layer.radius,
        .durationMs = state.transitionMs >= 1 ? state.transitionMs : kPressMs,
    });
}

} // namespace talvoapps
