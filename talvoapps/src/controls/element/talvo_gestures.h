#pragma once

// The gesture handlers of an element, sorted once per build from its actions and "@on." events:
// which handlers a tap, a band of tap strength, a tap of several fingers, a swipe, a long press, a
// double tap, a drag, touch phases and two-finger pinch and twist gestures run, and the flags that
// decide which recognizers the element needs.

#include "talvoapps/src/controls/element/gesture_specs.h"
#include "talvoapps/src/controls/element/hypermedia_action.h"
#include "talvoapps/src/controls/element/tag_events.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace talvoapps {

class TagAttributes;

template <typename Handler, typename Spec>
struct SpecHandler {
    Handler handler;
    Spec spec;
};

struct TalvoGestureHandlers {
    std::vector<HypermediaAction> gestureActions;
    std::vector<OnEvent> plainTapEvents;
    std::vector<SpecHandler<std::string, TapBandSpec>> bandExpressions;
    std::vector<SpecHandler<HypermediaAction, TapBandSpec>> bandActions;
    std::map<int, std::vector<std::string>> fingerExpressions;
    std::map<int, std::vector<HypermediaAction>> fingerActions;
    std::vector<OnEvent> touchEvents;
    std::vector<HypermediaAction> touchActions;
    std::vector<OnEvent> swipeEvents;
    std::vector<OnEvent> longPressEvents;
    std::vector<OnEvent> doubleTapEvents;
    std::vector<OnEvent> dragEvents;
    std::vector<OnEvent> focusEvents;
    std::map<std::string, std::vector<std::string>> phaseExpressions;
    std::map<std::string, std::vector<HypermediaAction>> phaseActions;
    std::vector<SpecHandler<std::string, PinchSpec>> pinchExpressions;
    std::vector<SpecHandler<std::string, TwistSpec>> twistExpressions;
    std::vector<SpecHandler<HypermediaAction, PinchSpec>> pinchActions;
    std::vector<SpecHandler<HypermediaAction, TwistSpec>> twistActions;

    bool click = false; // "@click"
    bool scaleNeeded = false;
    bool touchTracking = false;
    bool swipe = false;
    bool horizontalSwipes = false;
    bool verticalSwipes = false;
    bool longPress = false;
    bool doubleTap = false;
    bool drag = false;
    double swipeThreshold = 100;

    /// Sorts the handlers of an element of tag `tag`.
    static TalvoGestureHandlers sort(const std::vector<HypermediaAction>& actions, const TagAttributes& attributes,
                                     std::string_view tag);

    /// Whether the element takes the plain path (no recognizer of its own).
    bool plainPath() const;
    bool hasVerdictHandlers() const {
        return !pinchExpressions.empty() || !twistExpressions.empty() || !pinchActions.empty() || !twistActions.empty();
    }
    /// Whether a gesture action's trigger makes it run on every plain tap: "click", or "tap."/"click."
    /// with a modifier that is neither a finger count nor a band.
    static bool isPlainTapAction(const HypermediaAction& action);
};

} // namespace talvoapps
