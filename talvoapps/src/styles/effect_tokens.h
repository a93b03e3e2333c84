#pragma once

// EffectTokens: the motion tokens of a style — press feedback ("press:scale-", "press:opacity-",
// "press:rotate-", "press:elevate-", "press:color-", "press:bg-"), the "animate-" effects
// (shake, wiggle, ping, punch and pop, fade-out, fade), "transition-{ms}", and the static
// transforms "offset-x-", "offset-y-", "rotate-", "scale-". The `take…` readers fill the state;
// the `wrap…` functions build the layers the style container places at their places in its
// wrapper order. All effects are paint-only; neighbours never move.

#include "talvoapps/src/styles/one_shot_effects.h"

#include "toolkit/animation/curves.h"
#include "toolkit/foundation/color.h"
#include "toolkit/widgets/widget.h"
#include "toolkit/widgets/widget_of.h"

#include <optional>
#include <string_view>

namespace toolkit {
class BuildContext;
}

namespace talvoapps {

/// The working-state values the motion tokens set; the defaults are those of a style without
/// tokens.
struct EffectTokenState {
    std::optional<double> pressScale;     ///< factor (0.95 for 95)
    std::optional<double> pressOpacity;   ///< 0..1
    std::optional<double> pressTurns;     ///< whole turns (degrees ÷ 360)
    std::optional<double> pressElevation; ///< logical pixels
    std::optional<toolkit::Color> pressColor;

    bool shake = false;
    bool shakeRotate = false;
    std::optional<double> shakeMagnitude; ///< pixels, or degrees in the rotate form
    int shakeDurationMs = 500;

    bool wiggle = false;
    double wiggleAmplitude = 2; ///< degrees
    int wiggleSwingMs = 260;

    std::optional<OneShotSpec> oneShot;

    bool fadeIn = false;
    int fadeInMs = 400;
    bool fadeOut = false;
    int fadeOutMs = 400;

    bool ping = false;
    bool pingOnce = false;
    int pingPeriodMs = 1000;

    int transitionMs = 0; ///< 0 is off

    double offsetX = 0; ///< logical pixels
    double offsetY = 0;
    double rotation = 0; ///< degrees
    double scale = 1;
};

/// What the press wrapper needs besides the press settings.
struct PressLayer {
    toolkit::WidgetPtr child;
    /// The element's background colour; none when a gradient is set.
    std::optional<toolkit::Color> restColor;
    double radius = 0; ///< the all-corner radius
};

class EffectTokens {
public:
    EffectTokens() = delete;

    // Token readers, in the container's dispatch order. Press tokens arrive already rewritten
    // from "press-" to "press:".
    /// "offset-x-{n}", "offset-y-{n}" ("offset-x--20" is −20).
    static bool takeOffset(EffectTokenState& state, std::string_view token);
    /// "press:scale-", "press:opacity-", "press:rotate-", "press:elevate-", "press:color-",
    /// "press:bg-".
    static bool takePress(EffectTokenState& state, std::string_view token);
    /// Every "animate-" token (an unknown effect is taken and ignored).
    static bool takeAnimate(EffectTokenState& state, std::string_view token);
    /// "transition-{ms}".
    static bool takeTransition(EffectTokenState& state, std::string_view token);
    /// "rotate-{n}", then "scale-{n}".
    static bool takeTransform(EffectTokenState& state, std::string_view token);

    // Derived values.
    static bool hasPress(const EffectTokenState& state);
    /// Offset, rotation or scale set; with a transition also any "offset-" in the raw style.
    static bool isTransformed(const EffectTokenState& state, std::string_view rawStyle);
    /// Whether the platform asks for reduced motion under `context` (off when unknown).
    static bool reducedMotion(toolkit::BuildContext& context);

    // Wrapper layers.
    /// Rotation about the centre, then scale about the centre, then the translation (animated
    /// from the previous offset with a transition).
    static toolkit::WidgetPtr wrapTransforms(const EffectTokenState& state, toolkit::WidgetPtr child);
    /// Shake, one-shot, wiggle, fade-in, ping and fade-out, innermost first. Under reduced
    /// motion none of them; a ping "once" then hides the element.
    static toolkit::WidgetPtr wrapAnimations(const EffectTokenState& state, bool reducedMotion,
                                             toolkit::WidgetPtr child);
    /// The press feedback wrapper (150 ms, or the transition's duration).
    static toolkit::WidgetPtr wrapPress(const EffectTokenState& state, PressLayer layer);
};

/// Lets another element hold the press of the press wrapper around it (a portal opening its
/// page) and release it with its own curve.
class PressHold {
public:
    PressHold() = delete;
    /// Holds the nearest enclosing press wrapper pressed; false when there is none.
    static bool hold(toolkit::BuildContext& context);
    /// Releases it: back to rest over 600 ms with `curve` for the scale.
    static void release(toolkit::BuildContext& context, toolkit::Curve curve);
};

/// Plays a one-shot spec once when first built.
struct PunchOnMountArgs {
    toolkit::KeyPtr key;
    OneShotSpec spec;
    toolkit::WidgetPtr child;
};

class PunchOnMount final : public toolkit::StatefulWidgetOf<PunchOnMount, PunchOnMountArgs> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    std::unique_ptr<toolkit::State<>> createState() const override;
    std::string debugName() const override { return "PunchOnMount"; }
};

} // namespace talvoapps
