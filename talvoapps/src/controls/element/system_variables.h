#pragma once

// What the system variables (`$system.*`, `$device.*`, `$engine.*`, `$darkmode*`, `$app.*`, …)
// read from outside the run time: the local wall time, the app configuration's dark mode, and the
// ad and sign-in services' readings. The document build fills the sources in at start; until then
// the wall time is the system's and dark mode is "light".
//
// UI thread only.

#include "talvoapps/src/controls/language/ryx_path.h"

#include "base/notifier.h"

#include "base/hook.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>

namespace talvoapps {

/// A local date and time with the milliseconds since 1970 (UTC) of the same moment.
struct RyxLocalTime {
    int year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0;
    std::int64_t epochMs = 0;
};

struct SystemVariableSources {
    /// The local time now; the default reads the system's clock and time zone.
    std::function<RyxLocalTime()> now;
    /// The configuration's dark-mode setting, effective mode and flag, and a way to hear of their changes.
    std::function<std::string()> darkMode;
    std::function<std::string()> darkEffective;
    std::function<bool()> darkDark;
    std::function<void(std::function<void()> changed)> onDarkChange;

    static base::Hook<SystemVariableSources>& hook();
};

/// Enters the engine's own variables into the page variables.
class SystemVariables {
public:
    /// Enters the clock, device, engine, dark-mode, app, ad, sign-in and review variables and
    /// starts the 1-second clock. Once per process (again after a reset of the engine's state).
    static void wireSystemVars();
    /// Enters the notification service's readings as `notify.*`. Once per process.
    static void wireNotifyVars();
};

/// "09:05:03" and "2026-03-05".
std::string formatTime(const RyxLocalTime& time);
std::string formatDate(const RyxLocalTime& time);

/// The ad service's readings (`AdService`): "enabled", "interstitial_ready", "rewarded_ready",
/// "rewarded_interstitial_ready", "rewarded_earned", "app_open_ready", "event", "consent_status",
/// "privacy_options_required", then "supports." and each ad capability.
class AdReadings {
public:
    static const std::map<std::string, RyxVariablePtr, std::less<>>& variables();
    /// The notifier of one name of the list above.
    static const RyxVariablePtr& get(std::string_view name);
    /// Every reading back to its initial value (another app's run).
    static void putBack();
};

/// The sign-in service's readings (`AuthManager`): the last pairing failure word and server code,
/// and whether a pairing request is out.
class AuthReadings {
public:
    struct Readings {
        RyxVariablePtr error, errorCode, pairing;
    };
    static const Readings& readings();
};

} // namespace talvoapps
