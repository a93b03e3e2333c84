#pragma once

// The modifiers that narrow a gesture handler, parsed once when an element sorts its handlers:
// - PinchSpec: "in", "out" and a size in percent ("@on.pinch.150");
// - TwistSpec: the angle a twist must reach ("@on.twist.22.5"), 20 degrees by default;
// - TapBandSpec: a tap strength band ("@on.tap.hard.70", "@on.tap.soft");
// - ShakeSpec: a shake axis and size or strength ("shake.x.lg").
// A modifier that does not parse gives none; each caller says what it uses instead. The finger
// count "<N>fingers" is read by `fingerCountOf`.
//
// EagerScaleGestureRecognizer: a scale recognizer that wins the gesture contest as soon as a second
// pointer is down, so two-finger gestures take over from scrolling, dragging and taps at once.

#include "toolkit/gestures/scale.h"

#include <optional>
#include <string>
#include <string_view>

namespace talvoapps {

struct PinchSpec {
    std::optional<std::string> direction; // "in" or "out"
    std::optional<double> threshold;      // scale factor

    /// Parts separated by points: at most one direction and one number greater than 0 (a
    /// percentage of the starting size). Empty gives the bare spec; anything else none.
    static std::optional<PinchSpec> parse(std::string_view modifier);
    /// Whether a gesture that ended at scale `scale` is the pinch this spec asks for.
    bool matches(double scale) const;

    bool operator==(const PinchSpec&) const = default;
};

struct TwistSpec {
    std::optional<double> degrees; // none: 20 degrees

    static constexpr double kDefaultDegrees = 20;

    /// A number greater than 0 gives that many degrees; anything else the bare spec.
    static TwistSpec parse(std::string_view modifier);
    double threshold() const { return degrees.value_or(kDefaultDegrees); }
    bool matches(double rotationDegrees) const;

    bool operator==(const TwistSpec&) const = default;
};

struct TapBandSpec {
    bool hard = true;
    double threshold = 50; // 0..100

    /// Parts separated by points: at most one of "soft"/"hard" and one number (clamped to 0..100);
    /// at least one of them. Anything else none.
    static std::optional<TapBandSpec> parse(std::string_view modifier);
    /// "soft", "hard" or a number; false for none and any other text.
    static bool isBandModifier(std::optional<std::string_view> qualifier);
    /// Hard: strength at least the threshold; soft: below it.
    bool matches(double strength) const { return hard ? strength >= threshold : strength < threshold; }

    bool operator==(const TapBandSpec&) const = default;
};

struct ShakeSpec {
    std::optional<std::string> axis; // "x", "y", "z"; none: the magnitude
    double threshold = 15.0;         // metres per second squared

    /// Parts separated by points: at most one axis and one size ("sm", "md", "lg", "xl") or number
    /// (below 3 counts as 3). Empty gives the magnitude against 15.0; anything else none.
    static std::optional<ShakeSpec> parse(std::string_view modifier);

    bool operator==(const ShakeSpec&) const = default;
};

/// The finger count N of a qualifier "<N>fingers" (digits, then "fingers"), for 2 <= N <= 5.
std::optional<int> fingerCountOf(std::optional<std::string_view> qualifier);

/// A modifier number: an ordinary decimal with an optional sign; none for anything else.
std::optional<double> modifierNumber(std::string_view text);

class EagerScaleGestureRecognizer : public toolkit::ScaleGestureRecognizer {
public:
    EagerScaleGestureRecognizer();
    ~EagerScaleGestureRecognizer() override;

    int pointerCount() const { return pointerCount_; }

protected:
    void addAllowedPointer(const toolkit::PointerEvent& down) override;
    void didStopTrackingLastPointer(int pointer) override;

private:
    int pointerCount_ = 0;
};

} // namespace talvoapps
