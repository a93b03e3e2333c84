#pragma once

// TalvoWidgetGestures: an element's gesture wiring at build — the recognizers its handlers need,
// the tap dispatch after the element's confirmation, the long press, double tap and drag
// callbacks, swipes, two-finger phases and verdicts, touch phases and taps with several fingers.
// A part of `TalvoWidgetState`, which owns it and reaches it only through `TalvoGesturesHost`.
// `TapStrengthTracker` keeps the strength of the last tap on any element.
//
// UI thread only.

#include "talvoapps/src/controls/element/ryx_touch.h"

#include "base/hook.h"
#include "toolkit/foundation/geometry.h"
#include "toolkit/widgets/widget.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace toolkit {
class BuildContext;
struct PointerEvent;
} // namespace toolkit

namespace talvoapps {

class RyxEventData;
class TalvoWidget;
class TalvoWidgetGestures;
struct HypermediaAction;
struct OnEvent;
struct TalvoGestureHandlers;

/// The touch-down a tap's strength is read from.
struct TapDown {
    std::chrono::microseconds at{0};
    double radius = 0;   ///< the contact's major radius
    double pressure = 0; ///< within pressureMin..pressureMax
    double pressureMin = 0, pressureMax = 0;
};

/// The strength of the last tap, 0 to 100. Every pointer down on an active element is recorded
/// (the latest one wins). The scoring is the sensors' (`hooks`): it also reads the motion around
/// the down; without it a tap reads 0.
class TapStrengthTracker {
public:
    struct Hooks {
        std::function<void(const TapDown& down)> down; ///< told of every recorded down
        std::function<double(const TapDown& down)> strength;
    };
    static base::Hook<Hooks>& hooks();
    static void recordDown(const toolkit::PointerEvent& event);
    /// 0 when no down was recorded.
    static double strength();

private:
    static std::optional<TapDown>& lastDown();
};

/// What the gestures reach of their element: its configuration, context, life and event data,
/// its run of events and triggers, its variables' texts, the markup peek and the gestures of the
/// enclosing element. The element state implements it.
class TalvoGesturesHost {
public:
    const TalvoWidget& config() const;
    toolkit::BuildContext& context() const;
    bool isMounted() const;
    std::weak_ptr<bool> aliveToken() const;
    RyxEventData& eventData();
    void handleEvent(std::string_view name, const HypermediaAction* action, const std::string* expression);
    void handleTrigger(const HypermediaAction& action);
    /// The text with its variable references replaced by their values.
    std::string resolveVarsInString(std::string_view text);
    /// Opens the markup peek on the element.
    void showPeek();
    /// The gestures of the nearest enclosing element, or null.
    TalvoWidgetGestures* enclosingGestures() const;

protected:
    TalvoGesturesHost() = default;
    ~TalvoGesturesHost() = default;
};

class TalvoWidgetGestures {
public:
    explicit TalvoWidgetGestures(TalvoGesturesHost& host) : host_(host) {}
    TalvoWidgetGestures(const TalvoWidgetGestures&) = delete;
    TalvoWidgetGestures& operator=(const TalvoWidgetGestures&) = delete;

    /// The view inside the detectors the element's gesture handlers need (and the markup peek's
    /// long press); the view itself when it needs none.
    toolkit::WidgetPtr withGestures(toolkit::WidgetPtr view);

    /// Runs `fn` now, or after the user confirmed when the element asks for a confirmation.
    void confirmThen(std::function<void()> fn);
    /// "@click" and the first action, after the element's confirmation.
    void triggerDefaultAction();
    /// The gestures of the nearest enclosing element whose tag is "navigate" (not this one), or null.
    TalvoWidgetGestures* navigateAncestor();

    static std::optional<int> fingersOf(std::optional<std::string_view> qualifier);
    /// The two-finger start rule: |scale - 1| at least 0.1, or a turn of at least 20 degrees.
    static bool scaleGestureStarts(double scale, double rotationRadians);

private:
    /// The running two-finger gesture: waiting for the start rule, or past it.
    enum class Pinch : std::uint8_t { idle, active };

    void runTap(const TalvoGestureHandlers& handlers);
    void runNamed(std::string_view trigger, const std::vector<OnEvent>& events,
                  const std::vector<HypermediaAction>& actions);
    void fireSwipeEvents(toolkit::Offset velocity, const std::vector<OnEvent>& events,
                         const std::vector<HypermediaAction>& actions, double threshold);
    void firePhase(std::string_view phase, toolkit::Offset focal, int pointers, const TalvoGestureHandlers& handlers,
                   double scale, double rotation, double velocity);
    void fireScaleEnd(double speed, const TalvoGestureHandlers& handlers);
    void fireTouch(std::string_view phase, const TalvoGestureHandlers& handlers);
    /// For a drawing tool: the touches and the focal point in its surface's drawing coordinates.
    void publishDrawingTouch(toolkit::Offset focal);
    void touchUp(const toolkit::PointerEvent& event, bool cancelled, const TalvoGestureHandlers& handlers);

    TalvoGesturesHost& host_;
    RyxTouchSequence touch_;     // the pointers of the current touch sequence
    double pinchScale_ = 1;      // the running two-finger gesture
    double pinchRotation_ = 0;   // radians
    toolkit::Offset pinchFocal_; // global
    Pinch pinch_ = Pinch::idle;
};

} // namespace talvoapps
