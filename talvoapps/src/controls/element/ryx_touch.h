#pragma once

// What an element sees of the pointers on it, apart from the handlers it runs:
// - RyxTouchSequence: the pointers of one touch sequence (from the first down to the last up),
//   their travel and spread, and whether the sequence was a tap with two to five fingers;
// - classifySwipe: the direction of a release velocity against a threshold;
// - wrapDegrees and scaleWinner: the rotation a two-finger phase publishes, and which of pinch
//   and twist an ended gesture is when an element listens to both.
// Positions are the element's logical pixels; times are the pointer events' time stamps.

#include "base/hook.h"
#include "toolkit/foundation/geometry.h"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace talvoapps {

class RyxTouchSequence {
public:
    using Time = std::chrono::microseconds;

    static constexpr Time kTogether = std::chrono::milliseconds(150); // downs, and ups, this close
    static constexpr Time kTapLength = std::chrono::milliseconds(400);
    static constexpr double kTapTravel = 20;  // logical pixels
    static constexpr double kTapSpread = 0.1; // share of the starting span

    /// A pointer went down; a down while none is down starts a new sequence.
    void down(int pointer, toolkit::Offset position, Time time);
    /// A pointer moved; false when it is not one of this sequence's.
    bool move(int pointer, toolkit::Offset position);
    /// Before a pointer goes up: false when it is not one of this sequence's. Marks the first up.
    bool beginUp(int pointer, Time time);
    /// Removes the pointer after its end phase was published. When this was the last of two or
    /// more pointers, returns their count N and starts over; `tapped` then tells whether the
    /// sequence was a tap of N fingers at `time`.
    std::optional<int> endUp(int pointer, Time time, bool cancelled);
    /// Whether the fingers of the sequence that just ended, N of them, made a tap at `time`.
    bool tapped(Time time) const;

    /// Pointers down now, in the order they went down.
    const std::vector<std::pair<int, toolkit::Offset>>& points() const { return points_; }
    std::size_t count() const { return points_.size(); }
    bool empty() const { return points_.empty(); }
    int maxTouches() const { return maxTouches_; }
    /// The mean of the pointers down; (0, 0) when none is.
    toolkit::Offset focal() const;
    /// The mean of the downs of the sequence; (0, 0) when none was recorded.
    toolkit::Offset downFocal() const;
    /// Forgets the downs of the last sequence (a new one starts).
    void clearDowns() { downPoints_.clear(); }
    void addDown(toolkit::Offset position) { downPoints_.push_back(position); }

private:
    std::vector<std::pair<int, toolkit::Offset>> points_;
    std::vector<std::pair<int, toolkit::Offset>> starts_;
    std::vector<toolkit::Offset> downPoints_;
    int maxTouches_ = 0;
    std::optional<Time> firstDownAt_, lastDownAt_, firstUpAt_;
    double maxTravel_ = 0;
    std::optional<double> startSpan_, currentSpan_;
};

/// The pointer list of a touch phase as JSON: {"x", "y", "id"} per pointer, one decimal.
std::string touchPointsJson(const std::vector<std::pair<int, toolkit::Offset>>& points);
/// The point in window coordinates in the drawing coordinates of the live drawing surface with
/// that id; none when no such surface is live or laid out. The drawing surfaces fill it in.
base::Hook<std::optional<toolkit::Offset>(std::string_view surfaceId, toolkit::Offset global)>& touchOnDrawing();
/// A number with one fixed decimal, read back.
double oneDecimal(double value);

struct SwipeVerdict {
    bool horizontal = false;
    bool left = false, right = false, up = false, down = false;
    double angle = 0; // degrees: 0 up, 90 right, 180 down, 270 left
    double speed = 0;
    double dx = 0, dy = 0;

    bool any() const { return left || right || up || down; }
    /// The speed along the dominant axis.
    double axisSpeed() const;
    /// Whether a swipe handler of this name ("swipe", "swipeleft", …) fires for the verdict.
    bool firesFor(std::string_view name) const;
    /// Whether an event's "fast" or "slow" qualifier lets it through (others always do).
    bool passesQualifier(std::optional<std::string_view> qualifier) const;
};

/// Classifies a release velocity (pixels per second, y down): a direction only beyond the threshold.
SwipeVerdict classifySwipe(toolkit::Offset velocity, double threshold);

/// Degrees brought into (-180, 180].
double wrapDegrees(double degrees);
/// Radians to degrees.
double toDegrees(double radians);

enum class ScaleKind { pinch, twist };
/// With pinch and twist handlers both present, the gesture is a pinch when |ln scale| is at least
/// |rotation| (radians); otherwise a twist.
ScaleKind scaleWinner(double scale, double rotationRadians);

} // namespace talvoapps
