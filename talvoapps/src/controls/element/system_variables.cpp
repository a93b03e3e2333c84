// The system variables: the clock, the device, the engine, dark mode, the app, ads, sign-in,
// review and notifications, entered into the page variables once per process.

#include "talvoapps/src/controls/element/system_variables.h"

#include "talvoapps/src/controls/device/device_actions.h"
#include "talvoapps/src/controls/device/device_info.h"
#include "talvoapps/src/controls/device/notification_service.h"
#include "talvoapps/src/controls/device/reduced_motion.h"
#include "talvoapps/src/controls/element/hypermedia_controls.h"
#include "talvoapps/src/controls/language/element_readings.h"

#include "base/clock.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <optional>

namespace talvoapps {

namespace {

constexpr std::array<std::string_view, 18> kDeviceTags = {
    "ios",     "android", "macos", "mac",    "windows", "linux",    "fuchsia", "web",  "apple",
    "desktop", "mobile",  "phone", "tablet", "watch",   "wearable", "iphone",  "ipad", "tv"};

constexpr std::array<std::string_view, 9> kAdNames = {"enabled",
                                                      "interstitial_ready",
                                                      "rewarded_ready",
                                                      "rewarded_interstitial_ready",
                                                      "rewarded_earned",
                                                      "app_open_ready",
                                                      "event",
                                                      "consent_status",
                                                      "privacy_options_required"};

constexpr std::array<std::string_view, 18> kAdCapabilities = {
    "banner",       "adaptive",     "inline",           "collapsible",
    "native",       "interstitial", "rewarded",         "rewarded_interstitial",
    "app_open",     "keywords",     "non_personalized", "content_rating",
    "test_devices", "verify",       "revenue",          "immersive",
    "consent",      "inspector"};

base::Value adInitial(std::string_view name) {
    if (name == "event") return base::Value("");
    if (name == "consent_status") return base::Value("unknown");
    return base::Value(false);
}

std::int64_t systemMicros() {
    const auto now = std::chrono::system_clock::now();
    return std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count();
}

RyxLocalTime systemTimeAt(std::int64_t micros) {
    const std::time_t seconds = static_cast<std::time_t>(micros / 1000000);
    std::tm parts{};
    localtime_r(&seconds, &parts);
    return {parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_hour,
            parts.tm_min,         parts.tm_sec,     micros / 1000};
}

RyxLocalTime localNow() {
    const auto& now = SystemVariableSources::hook().get().now;
    return now ? now() : systemTimeAt(systemMicros());
}

void enter(std::string_view name, const RyxVariablePtr& notifier) {
    RyxPageVariables::enter(name, notifier, RyxPageVariables::Announce::no);
}

/// Runs `body` once per process (again after a reset of the engine's state).
bool once(bool& flag, const char* name) {
    static std::map<const bool*, std::uint64_t> joined;
    if (!joined.contains(&flag)) joined[&flag] = base::ResettableState::join(name, [&flag] { flag = false; });
    return !std::exchange(flag, true);
}

struct Clock {
    RyxVariablePtr time, date, timestamp;
    base::Timer timer;
    /// The system clock's second that `time` and `date` show, while they show one.
    std::optional<std::int64_t> shownSecond;
};

Clock& systemClock() {
    static Clock clock;
    static const std::uint64_t joined = base::ResettableState::join("system clock", [] { clock.timer.cancel(); });
    (void)joined;
    return clock;
}

void refreshClock() {
    Clock& clock = systemClock();
    if (!clock.time) return;
    RyxLocalTime now;
    if (SystemVariableSources::hook().get().now) {
        now = localNow();
        clock.shownSecond.reset();
    } else {
        // Every element reads the clock as it starts: within one second only the timestamp moves,
        // so the time zone is read and the texts are written once a second.
        const std::int64_t micros = systemMicros();
        if (clock.shownSecond == micros / 1000000) {
            clock.timestamp->setValue(base::Value(micros / 1000));
            return;
        }
        now = systemTimeAt(micros);
        clock.shownSecond = micros / 1000000;
    }
    clock.time->setValue(base::Value(formatTime(now)));
    clock.date->setValue(base::Value(formatDate(now)));
    clock.timestamp->setValue(base::Value(now.epochMs));
}

bool clockHeard() {
    const Clock& clock = systemClock();
    return clock.time && (clock.time->hasListeners() || clock.date->hasListeners() || clock.timestamp->hasListeners());
}

void tick() {
    refreshClock();
    // The clock ticks while somebody listens to it; an idle screen keeps no timer running.
    if (!clockHeard()) systemClock().timer.cancel();
}

/// Starts the 1-second clock when its first listener arrives.
void startClock() {
    Clock& clock = systemClock();
    if (clock.timer.isActive()) return;
    refreshClock();
    clock.timer = base::Timer::periodic(std::chrono::seconds(1), [] { tick(); });
}

RyxVariablePtr clockReading(base::Value initial) {
    auto reading = std::make_shared<DemandNotifier>(std::move(initial));
    reading->onDemand = [] { startClock(); };
    return reading;
}

} // namespace

base::Hook<SystemVariableSources>& SystemVariableSources::hook() {
    static base::Hook<SystemVariableSources> hook("SystemVariableSources");
    return hook;
}

std::string formatTime(const RyxLocalTime& time) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d", time.hour, time.minute, time.second);
    return buffer;
}

std::string formatDate(const RyxLocalTime& time) {
    char buffer[24];
    std::snprintf(buffer, sizeof buffer, "%d-%02d-%02d", time.year, time.month, time.day);
    return buffer;
}

const std::map<std::string, RyxVariablePtr, std::less<>>& AdReadings::variables() {
    static const std::map<std::string, RyxVariablePtr, std::less<>> variables = [] {
        std::map<std::string, RyxVariablePtr, std::less<>> all;
        for (std::string_view name : kAdNames) all.emplace(name, makeVariable(adInitial(name)));
        for (std::string_view capability : kAdCapabilities)
            all.emplace("supports." + std::string(capability), makeVariable(base::Value(false)));
        return all;
    }();
    return variables;
}

const RyxVariablePtr& AdReadings::get(std::string_view name) {
    static const RyxVariablePtr none;
    auto found = variables().find(name);
    return found == variables().end() ? none : found->second;
}

void AdReadings::putBack() {
    for (const auto& [name, notifier] : variables())
        notifier->setValue(name.starts_with("supports.") ? base::Value(false) : adInitial(name));
}

const AuthReadings::Readings& AuthReadings::readings() {
    static const Readings readings{makeVariable(base::Value("")), makeVariable(base::Value("")),
                                   makeVariable(base::Value(false))};
    return readings;
}

void SystemVariables::wireSystemVars() {
    static bool wired = false;
    if (!once(wired, "SystemVariables::wireSystemVars")) {
        // Read without a listener, the clock is as fresh as the newest element.
        if (!systemClock().timer.isActive()) refreshClock();
        return;
    }
    Clock& clock = systemClock();
    const RyxLocalTime now = localNow();
    clock.shownSecond.reset();
    clock.time = clockReading(base::Value(formatTime(now)));
    clock.date = clockReading(base::Value(formatDate(now)));
    clock.timestamp = clockReading(base::Value(now.epochMs));
    enter("system.time", clock.time);
    enter("system.date", clock.date);
    enter("system.timestamp", clock.timestamp);
    enter("system.platform", makeVariable(base::Value("android")));

    const DeviceInfo::TagSet tags = DeviceInfo::tagsStatic();
    for (std::string_view tag : kDeviceTags)
        enter("device." + std::string(tag), makeVariable(base::Value(tags.contains(tag))));
    std::string os = "web";
    for (std::string_view name : {"ios", "android", "macos", "windows", "linux", "fuchsia"})
        if (tags.contains(name)) {
            os = std::string(name);
            break;
        }
    enter("device.os", makeVariable(base::Value(os)));
    std::string deviceClass = "unknown";
    for (std::string_view name : {"watch", "tv", "desktop", "tablet", "phone"})
        if (tags.contains(name)) {
            deviceClass = std::string(name);
            break;
        }
    enter("device.class", makeVariable(base::Value(deviceClass)));
    enter("device.reduce_motion", ReducedMotion::reading());

    for (const auto& [name, notifier] : AdReadings::variables()) enter("ad." + name, notifier);
    enter("engine.version", makeVariable(base::Value("dev")));
    enter("engine.commit", makeVariable(base::Value("dev")));
    enter("engine.spec", makeVariable(base::Value(1)));
    enter("engine.level", makeVariable(base::Value(4)));
    const AuthReadings::Readings& auth = AuthReadings::readings();
    enter("auth.error", auth.error);
    enter("auth.pairing", auth.pairing);
    enter("auth.error_code", auth.errorCode);
    enter("review.available", DeviceActions::reviewAvailableNotifier());
    base::spawn(DeviceActions::probeReviewAvailability(), "review probe");

    const SystemVariableSources& sources = SystemVariableSources::hook().get();
    auto dark = makeVariable(base::Value(sources.darkMode ? sources.darkMode() : std::string("light")));
    for (std::string_view name : {"darkmode", "dark-mode", "dark_mode"}) enter(name, dark);
    auto effective = makeVariable(base::Value(sources.darkEffective ? sources.darkEffective() : std::string("light")));
    auto isDark = makeVariable(base::Value(sources.darkDark ? sources.darkDark() : false));
    enter("darkmode.effective", effective);
    enter("darkmode.dark", isDark);
    if (sources.onDarkChange) {
        std::function<std::string()> readEffective = sources.darkEffective;
        std::function<bool()> readDark = sources.darkDark;
        sources.onDarkChange([effective, isDark, readEffective, readDark] {
            if (readEffective) effective->setValue(base::Value(readEffective()));
            if (readDark) isDark->setValue(base::Value(readDark()));
        });
    }

    auto version = makeVariable(base::Value(""));
    auto build = makeVariable(base::Value(""));
    auto name = makeVariable(base::Value(""));
    enter("app.version", version);
    enter("app.build", build);
    enter("app.name", name);
    if (const auto& read = DeviceActions::host().get().packageInfo) {
        base::spawn(
            [](auto read, RyxVariablePtr version, RyxVariablePtr build, RyxVariablePtr name) -> base::Task<void> {
                std::optional<PackageInfo> info = co_await read();
                if (!info) co_return;
                version->setValue(base::Value(info->version));
                build->setValue(base::Value(info->build));
                name->setValue(base::Value(info->name));
            }(read, version, build, name),
            "package information");
    }

    if (clockHeard()) startClock();
}

void SystemVariables::wireNotifyVars() {
    static bool wired = false;
    if (!once(wired, "SystemVariables::wireNotifyVars")) return;
    const NotificationService::Readings& r = NotificationService::readings();
    enter("notify.permission", r.permission);
    enter("notify.token", r.token);
    enter("notify.supported", r.supported);
    enter("notify.enabled", r.enabled);
    enter("notify.title", r.title);
    enter("notify.body", r.body);
    enter("notify.badge", r.badge);
    base::spawn(NotificationService::initialize(), "notifications");
}

} // namespace talvoapps
