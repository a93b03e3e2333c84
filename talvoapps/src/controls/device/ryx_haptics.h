#pragma once

// RyxHaptics: touch feedback by name ("light", "medium", "heavy", "selection"; any other name is
// a plain vibration). In watch mode the watch's vibrator is reached over the channel
// "com.talvoapps.wear/haptic" ("support" once per run, then "play" with a plan chosen from what the
// watch supports); elsewhere, or when the watch channel fails, the platform's impact feedback plays.
// The desktop has no watch on the channel (a call answers "not implemented") and no impact
// feedback: the feedback hook does nothing until a host fills it in.
//
// UI thread only.

#include "base/hook.h"
#include "base/task.h"
#include "base/value.h"

#include <optional>
#include <string>
#include <string_view>

namespace talvoapps {

/// One watch haptic.
struct WearHaptic {
    std::string kind; // "primitive", "effect" or "oneshot"
    std::string name; // the watch's primitive or effect; empty for a one-shot
    double scale = 1.0;
    int ms = 0;
    int amplitude = 0; // 0..255

    bool operator==(const WearHaptic&) const = default;
    /// "primitive tick × 0.6", "effect click", "one-shot 45 ms @ 255".
    std::string text() const;
    /// {"kind", "name", "scale", "ms", "amplitude"}.
    base::Value arguments() const;
};

enum class HapticFeedback { lightImpact, mediumImpact, heavyImpact, selectionClick, vibrate };

class RyxHaptics {
public:
    static constexpr std::string_view kChannel = "com.talvoapps.wear/haptic";

    /// Calls a method of the watch channel; none when the channel has no implementation or fails.
    /// By default a call on "com.talvoapps.wear/haptic".
    using Channel = base::Task<std::optional<base::Value>>(std::string method, base::Value arguments);
    static base::Hook<Channel>& channel();
    /// Plays the platform's own feedback.
    using Feedback = void(HapticFeedback kind);
    static base::Hook<Feedback>& feedback();

    /// Plays a haptic by name.
    static base::Task<void> play(std::string name);
    /// The watch's plan for a name and support map; none when the watch has no vibrator.
    static std::optional<WearHaptic> wearPlan(std::string_view name, const base::Value& support);
    /// Forgets the watch's support map (a new run).
    static void forgetSupport();
};

} // namespace talvoapps
