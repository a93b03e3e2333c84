/*
 * Feeds the "sensor." variables from motion sensors, battery, location and a watch's channel.
 * acquire and release count the users of each stream: the first one starts the source, the last
 * one ends it, and readings fed by one source share its count. Variables are registered before a
 * source starts, because writes to unregistered names go nowhere. Battery and location start as
 * coroutines that compare the run number after waiting, so a start from an earlier app run
 * subscribes nothing. In watch mode eight readings come through WearSensors instead.
 */
#include "talvoapps/src/sensors/sensor_bridge.h"

#include "talvoapps/src/controls/device/device_info.h"
#include "talvoapps/src/controls/device/motion_sensors.h"
#include "talvoapps/src/controls/device/platform_support.h"
#include "talvoapps/src/controls/language/element_readings.h"
#include "talvoapps/src/controls/language/ryx_app_run.h"
#include "talvoapps/src/sensors/sensor_facilities.h"

#include "base/hook.h"
#include "base/log.h"
#include "base/task.h"
#include "toolkit/host/method_channel.h"

#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <numbers>

namespace talvoapps {

namespace {

constexpr std::string_view kId = "sensor";
// Five samples a second. onAccelerometer smooths per event, so another period also changes how
// fast its gravity estimate settles.
constexpr std::chrono::milliseconds kPeriod{200};
constexpr std::string_view kLocationConsequence = "$location / $sensor.lat stay unavailable";

// registerAll gives each of these a variable and resetRun sets it back to 0; the watch readings
// below are included for that reason.
constexpr std::array<std::string_view, 30> kReadings = {
    "accel_x",  "accel_y", "accel_z",   "move_x",      "move_y",   "move_z", "tilt_x", "tilt_y",
    "tilt_z",   "gyro_x",  "gyro_y",    "gyro_z",      "mag_x",    "mag_y",  "mag_z",  "compass",
    "pressure", "light",   "proximity", "battery",     "charging", "lat",    "lng",    "altitude",
    "speed",    "steps",   "heartrate", "temperature", "humidity", "spo2"};

constexpr std::array<std::string_view, 8> kWatchReadings = {"heartrate", "temperature", "pressure", "humidity",
                                                            "light",     "proximity",   "steps",    "spo2"};

bool isWatchReading(std::string_view name) {
    return std::find(kWatchReadings.begin(), kWatchReadings.end(), name) != kWatchReadings.end();
}

/// `value` rounded to 1 / `steps` (steps of 10 give one decimal).
double roundedTo(double value, double steps) { return std::round(value * steps) / steps; }
// One decimal: 9.81 becomes 98.1, then 98, then 9.8.
double to01(double value) { return roundedTo(value, 10); }
// Three decimals: 0.12345 becomes 0.123.
double to0001(double value) { return roundedTo(value, 1000); }
// Degrees to five decimals, rounded as the platform's readings are: through tenths of 1e-4.
double toDegrees5(double value) { return std::round(value * 10000 * 10) / 10 / 10000; }

void logLine(std::string_view message) { base::log("SensorBridge", message); }

// The state of one app run. `subscriptions` and `useCounts` are keyed by stream, such as "accel",
// and `startedNames` by reading, such as "accel_x". A stream can be counted without being
// subscribed: while its start is waiting, after a failed start, or for a watch stream, which gets
// no entry in `subscriptions`.
struct Bridge {
    SensorNames startedNames;
    std::map<std::string, std::function<void()>, std::less<>> subscriptions;
    std::map<std::string, int, std::less<>> useCounts;
    bool registered = false;
    // Gravity estimate per axis, carried from one accelerometer event to the next.
    std::array<double, 3> gravity{};
    /// Bumped by each app run, so an asynchronous start of an earlier run subscribes nothing.
    std::uint64_t run = 0;

    /// Ends the subscription of `key`, if there is one.
    void unsubscribe(std::string_view key) {
        if (auto subscription = subscriptions.find(key); subscription != subscriptions.end()) {
            if (subscription->second) subscription->second();
            subscriptions.erase(subscription);
        }
    }

    // Cancels the subscriptions before forgetting them. Dropping `registered` makes the next
    // acquire register the variables again.
    void clear() {
        for (auto& [key, cancel] : subscriptions)
            if (cancel) cancel();
        subscriptions.clear();
        useCounts.clear();
        startedNames.clear();
        registered = false;
        gravity = {};
        ++run;
    }
};

Bridge& bridge() {
    static Bridge instance;
    return instance;
}

// `notifiers` maps the type named in a watch event to the variable it sets. init() fills it, and
// events of other types are ignored.
struct Wear {
    bool initialized = false;
    std::map<std::string, RyxVariablePtr, std::less<>> notifiers;
};

Wear& wear() {
    static Wear instance;
    return instance;
}

RyxVariablePtr readingOf(std::string_view name) {
    return MediaStateRegistry::get(std::string(kId) + "." + std::string(name));
}

void write(std::string_view name, base::Value value) {
    if (RyxVariablePtr notifier = readingOf(name)) notifier->setValue(std::move(value));
}

void registerAll() {
    for (std::string_view name : kReadings) MediaStateRegistry::registerReading(kId, name, base::Value(0));
    bridge().registered = true;
}

// Several readings hang on one stream: accel_x, move_y and tilt_z all come from the accelerometer
// and need one subscription between them. A name without a phone stream, such as light or steps,
// gives none and is not counted by acquire.
std::optional<std::string> phoneStreamFor(std::string_view name) {
    static const std::map<std::string_view, std::string_view> streams = {
        {"accel_x", "accel"},   {"accel_y", "accel"},   {"accel_z", "accel"},     {"move_x", "accel"},
        {"move_y", "accel"},    {"move_z", "accel"},    {"tilt_x", "accel"},      {"tilt_y", "accel"},
        {"tilt_z", "accel"},    {"gyro_x", "gyro"},     {"gyro_y", "gyro"},       {"gyro_z", "gyro"},
        {"mag_x", "mag"},       {"mag_y", "mag"},       {"mag_z", "mag"},         {"compass", "mag"},
        {"lat", "location"},    {"lng", "location"},    {"altitude", "location"}, {"speed", "location"},
        {"battery", "battery"}, {"charging", "battery"}};
    auto found = streams.find(name);
    if (found == streams.end()) return std::nullopt;
    return std::string(found->second);
}

// ---- The sources

void onAccelerometer(const MotionEvent& event) {
    write("accel_x", to01(event.x));
    write("accel_y", to01(event.y));
    write("accel_z", to01(event.z));
    std::array<double, 3>& g = bridge().gravity;
    const std::array<double, 3> raw{event.x, event.y, event.z};
    // A low-pass filter: each event moves the estimate 5% of the way to the raw value, so lasting
    // gravity collects in g and quick motion remains in raw minus g. Starting from zero with a
    // steady 9.8 on z, the first event gives g 0.49 and move_z 9.3; after 20 events, about 4
    // seconds, g has reached 6.3.
    for (std::size_t axis = 0; axis < 3; ++axis) g[axis] = 0.95 * g[axis] + (1.0 - 0.95) * raw[axis];
    write("move_x", to01(event.x - g[0]));
    write("move_y", to01(event.y - g[1]));
    write("move_z", to01(event.z - g[2]));
    const double length = std::sqrt(g[0] * g[0] + g[1] * g[1] + g[2] * g[2]);
    // Tilt is gravity's direction as a unit vector, so its strength does not matter: a first g of
    // (0, 0, 0.49) already gives tilt_z 1. Close to zero length there is no usable direction and
    // the division could be by zero, so the last tilt is kept.
    if (length > 0.1) {
        write("tilt_x", to0001(g[0] / length));
        write("tilt_y", to0001(g[1] / length));
        write("tilt_z", to0001(g[2] / length));
    }
}

void onGyroscope(const MotionEvent& event) {
    write("gyro_x", to01(event.x));
    write("gyro_y", to01(event.y));
    write("gyro_z", to01(event.z));
}

void onMagnetometer(const MotionEvent& event) {
    write("mag_x", to01(event.x));
    write("mag_y", to01(event.y));
    write("mag_z", to01(event.z));
    write("compass", static_cast<std::int64_t>(std::lround(compassHeading(event.x, event.y))));
}

// Subscribes a stream at most once per key. Without motion sensors or a facility it returns with
// no log line, and the readings keep their values.
void startMotion(std::string_view key, MotionKind kind, void (*onEvent)(const MotionEvent&), std::string_view started,
                 std::string_view errorPrefix) {
    Bridge& b = bridge();
    if (b.subscriptions.contains(key)) return;
    if (!motionSensorsAvailable()) return;
    std::shared_ptr<MotionFacility> facility = MotionFacility::platform()();
    if (!facility) return;
    // An owned copy, because the error callback is kept with the subscription and can run after
    // this call.
    std::string prefix(errorPrefix);
    b.subscriptions[std::string(key)] =
        facility->subscribe(kind, kPeriod, onEvent, [prefix](const std::string& error) { logLine(prefix + error); });
    logLine(started);
}

void updateLocation(const LocationFix& fix) {
    write("lat", toDegrees5(fix.latitude));
    write("lng", toDegrees5(fix.longitude));
    write("altitude", to01(fix.altitude));
    write("speed", to01(fix.speed));
}

// Asked after a wait, just before subscribing. The check of `subscriptions` matters when a stream
// is released and acquired again during the wait: two starts are then under way, and the second to
// arrive must not replace the first one's subscription, whose cancel function would be lost.
bool stillWanted(std::uint64_t run, std::string_view key) {
    return bridge().run == run && bridge().useCounts.contains(key) && !bridge().subscriptions.contains(key);
}

base::Task<void> readBatteryLevel(std::shared_ptr<BatteryFacility> battery, std::uint64_t run);

base::Task<void> startBattery(std::uint64_t run) {
    bool subscribed = false;
    try {
        std::shared_ptr<BatteryFacility> battery = BatteryFacility::platform()();
        if (!battery) throw base::Exception("no battery facility");
        // The first read makes the connection the changes are watched on.
        const int first = co_await battery->level();
        // Compared after each wait in this function: a reset in between has put the readings back
        // to 0, and a late write would undo that.
        if (bridge().run != run) co_return;
        write("battery", first);
        // Everyone may have left while the read was out: then nothing is subscribed.
        if (!stillWanted(run, "battery")) co_return;
        // Watched before the state is read: the reads below travel behind the subscription on the
        // same connection, so a change made once they are answered is always heard.
        std::weak_ptr<BatteryFacility> weak = battery;
        // The callback holds the facility weakly, so the subscription does not keep it alive.
        // onChange reports no percentage, hence the new read of the level on each change. A full
        // battery counts as charging.
        bridge().subscriptions["battery"] = battery->onChange(
            [weak, run](BatteryState changed) {
                if (bridge().run != run) return;
                write("charging", changed == BatteryState::charging || changed == BatteryState::full);
                if (auto live = weak.lock()) base::spawn(readBatteryLevel(live, run), "SensorBridge battery level");
            },
            [](const std::string& error) { logLine("Battery error: " + error); });
        subscribed = true;
        const BatteryState state = co_await battery->state();
        if (bridge().run != run) co_return;
        write("charging", state == BatteryState::charging || state == BatteryState::full);
        const int level = co_await battery->level();
        if (bridge().run != run) co_return;
        write("battery", level);
        logLine("Battery started");
    } catch (const std::exception& error) {
        logLine("Battery init error: " + std::string(error.what()));
        // Undoes the subscription only if this start made one and its run is still current; in a
        // later run the same key would belong to another start.
        if (subscribed && bridge().run == run) bridge().unsubscribe("battery");
    }
}

// Takes the facility by value, so the coroutine keeps it alive while it waits.
base::Task<void> readBatteryLevel(std::shared_ptr<BatteryFacility> battery, std::uint64_t run) {
    try {
        const int level = co_await battery->level();
        if (bridge().run == run) write("battery", level);
    } catch (const std::exception&) {
        // A failed re-read keeps the last level.
    }
}

// Goes through feature, facility, service, permission and a first fix, and subscribes last. A
// refusal is shown in `lat` alone, as the text "unavailable", "disabled" or "denied", so whoever
// reads lat must expect text as well as a number. A missing facility or a failed call is just
// logged.
base::Task<void> startLocation(std::uint64_t run) {
    if (!PlatformSupport::require(RyxFeature::location, kLocationConsequence)) {
        write("lat", "unavailable");
        co_return;
    }
    try {
        std::shared_ptr<LocationFacility> location = LocationFacility::platform()();
        if (!location) throw base::Exception("no location facility");
        const bool enabled = co_await location->serviceEnabled();
        if (bridge().run != run) co_return;
        if (!enabled) {
            logLine("Location services disabled");
            write("lat", "disabled");
            co_return;
        }
        LocationPermission permission = co_await location->permission();
        // Asks the user only after a plain denial. The answer can itself be a permanent refusal,
        // so both kinds are checked afterwards.
        if (permission == LocationPermission::denied) permission = co_await location->requestPermission();
        if (bridge().run != run) co_return;
        if (permission == LocationPermission::deniedForever) {
            logLine("Location permission permanently denied");
            write("lat", "denied");
            co_return;
        }
        if (permission == LocationPermission::denied) {
            logLine("Location permission denied");
            write("lat", "denied");
            co_return;
        }
        const LocationFix fix = co_await location->current();
        if (bridge().run != run) co_return;
        updateLocation(fix);
        // A fix that arrives after the last user has left is still written, but updates are not
        // subscribed: no release would follow to end them.
        if (!stillWanted(run, "location")) co_return;
        bridge().subscriptions["location"] =
            location->subscribe([](const LocationFix& next) { updateLocation(next); },
                                [](const std::string& error) { logLine("Location error: " + error); });
        logLine("Location started");
    } catch (const std::exception& error) {
        logLine("Location init error: " + std::string(error.what()));
    }
}

// Records the name before trying, so that acquire does not retry a streamless name for each new
// user. The watch is asked first: in watch mode pressure and steps go there, while accel_x and
// battery still use the sources below. Outside watch mode, light or heartrate end here without a
// log line.
void startSensor(std::string_view name) {
    Bridge& b = bridge();
    b.startedNames.emplace(name);
    try {
        if (WearPlatform::watchMode() && isWatchReading(name)) {
            WearSensors::init();
            WearSensors::start({std::string(name)});
            return;
        }
        std::optional<std::string> stream = phoneStreamFor(name);
        if (stream == "accel") {
            startMotion("accel", MotionKind::accelerometer, onAccelerometer, "Accelerometer started",
                        "Accelerometer error: ");
        } else if (stream == "gyro") {
            startMotion("gyro", MotionKind::gyroscope, onGyroscope, "Gyroscope started", "Gyroscope error: ");
        } else if (stream == "mag") {
            startMotion("mag", MotionKind::magnetometer, onMagnetometer, "Magnetometer + compass started",
                        "Magnetometer error: ");
        } else if (stream == "battery") {
            // The start is spawned and subscribes later, so this check alone does not stop a
            // second start during the wait; stillWanted does.
            if (!b.subscriptions.contains("battery")) base::spawn(startBattery(b.run), "SensorBridge battery");
        } else if (stream == "location") {
            if (!b.subscriptions.contains("location")) base::spawn(startLocation(b.run), "SensorBridge location");
        } else if (name == "pressure") {
            if (!b.subscriptions.contains("pressure")) logLine("Barometer is not available on this device");
        } else if (name == "steps") {
            logLine("Step counting needs a step-counter facility and the activity permission");
        } else if (!isWatchReading(name)) {
            logLine("Unknown sensor: " + std::string(name));
        }
    } catch (const std::exception& error) {
        logLine("Failed to start " + std::string(name) + ": " + error.what());
    }
}

// ---- The watch's channel

void onWatchEvent(const base::Value& message) {
    // Drops whatever is not a map with a known string "type". A missing "value" or "accuracy" is
    // passed on as a default Value, which isReading does not reject.
    if (!message.isMap()) return;
    const base::ValueMap& event = *message.asMap();
    const base::Value* type = event.find("type");
    if (!type || !type->isString()) return;
    auto found = wear().notifiers.find(type->asString());
    if (found == wear().notifiers.end()) return;
    const base::Value* value = event.find("value");
    const base::Value* accuracy = event.find("accuracy");
    const base::Value none;
    if (!WearSensors::isReading(type->asString(), value ? *value : none, accuracy ? *accuracy : none)) return;
    found->second->setValue(value ? *value : none);
}

base::Value typesArgument(const std::vector<std::string>& names) {
    base::ValueList list;
    for (const std::string& name : names) list.emplace_back(name);
    return base::Value::map({{"types", base::Value::list(std::move(list))}});
}

std::string listText(const std::vector<std::string>& names) {
    std::string text = "[";
    for (std::size_t i = 0; i < names.size(); ++i) text += (i ? ", " : "") + names[i];
    return text + "]";
}

// The channel handler is removed before wear() is emptied, because `initialized` tells whether
// there is one. The variables return to 0 last, once the subscriptions that write to them have
// ended.
void resetRun() {
    bridge().clear();
    if (wear().initialized) toolkit::MethodChannel(std::string(WearSensors::kEvents)).setMethodCallHandler({});
    wear() = {};
    for (std::string_view name : kReadings)
        if (RyxVariablePtr notifier = readingOf(name)) notifier->setValue(base::Value(0));
}

// The joins run inside a static initialiser, so they happen once per process however often acquire
// and install call this. The first callback only drops state; resetRun also clears the channel
// handler and the variables.
void joinSensorRuns() {
    static const bool joined = [] {
        base::ResettableState::join("SensorBridge", [] {
            bridge().clear();
            wear() = {};
        });
        RyxAppRun::join("SensorBridge", resetRun);
        return true;
    }();
    (void)joined;
}

} // namespace

// atan2 gives -180 to 180 degrees; adding 360 and taking the remainder brings that to 0 up to, but
// not including, 360. A field of (0, 30) gives 0, (-30, 0) gives 90, and (30, 0) gives -90 and so
// 270. Only x and y enter, so the device's tilt is not compensated.
double compassHeading(double x, double y) { return std::fmod(std::atan2(-x, y) * 180 / 3.141592653589793 + 360, 360); }

SensorNames SensorBridge::sensorsIn(std::string_view text) {
    SensorNames names;
    addSensorNames(text, names);
    return names;
}

// The key that acquire and release count by. In watch mode each watch reading is its own stream:
// heartrate gives "wear:heartrate", but no key otherwise. release recognises the prefix and cuts
// off its five characters to get the name back, so the two must change together.
std::optional<std::string> SensorBridge::streamFor(std::string_view name) {
    if (WearPlatform::watchMode() && isWatchReading(name)) return "wear:" + std::string(name);
    return phoneStreamFor(name);
}

void SensorBridge::acquire(const SensorNames& names) {
    if (names.empty()) return;
    joinSensorRuns();
    Bridge& b = bridge();
    if (!b.registered) registerAll();
    for (const std::string& name : names) {
        std::optional<std::string> key = streamFor(name);
        if (!key) {
            // Without a stream there is nothing to count or to end, so the start is tried once per
            // run and release skips the name.
            if (!b.startedNames.contains(name)) startSensor(name);
            continue;
        }
        // For {accel_x, tilt_x} the first name takes the count of "accel" from 0 to 1 and starts
        // it; the second makes it 2 and starts nothing.
        if (b.useCounts[*key]++ == 0) startSensor(name);
    }
}

// Expects the names that were acquired, since each takes one off its stream's count. With "accel"
// at 2, releasing accel_x leaves 1 and the sensor running; releasing tilt_x then reaches the
// teardown below.
void SensorBridge::release(const SensorNames& names) {
    Bridge& b = bridge();
    for (const std::string& name : names) {
        std::optional<std::string> key = streamFor(name);
        if (!key) continue;
        auto count = b.useCounts.find(*key);
        const int n = count == b.useCounts.end() ? 0 : count->second;
        if (n - 1 > 0) {
            count->second = n - 1;
            continue;
        }
        // Removing the count also stops a start that is still waiting: it finds the key gone in
        // stillWanted and subscribes nothing.
        if (count != b.useCounts.end()) b.useCounts.erase(count);
        if (key->starts_with("wear:")) WearSensors::stop({key->substr(5)});
        b.unsubscribe(*key);
        // Forgets whichever names started this stream, not just the one being released, which may
        // have joined later.
        std::erase_if(b.startedNames, [&](const std::string& started) { return streamFor(started) == key; });
    }
}

void SensorBridge::install() {
    joinSensorRuns();
    SensorUse::hook().set({.acquire = &SensorBridge::acquire, .release = &SensorBridge::release});
}

// Takes a stream key as streamFor returns it: "accel", not "accel_x".
int SensorBridge::useCount(std::string_view stream) {
    auto found = bridge().useCounts.find(stream);
    return found == bridge().useCounts.end() ? 0 : found->second;
}

// True for names that went through startSensor, whether or not the start succeeded. A name that
// joined a running stream is not among them: after accel_x and then tilt_x, only accel_x is.
bool SensorBridge::started(std::string_view name) { return bridge().startedNames.contains(name); }

base::Value SensorBridge::reading(std::string_view name) {
    RyxVariablePtr notifier = readingOf(name);
    return notifier ? notifier->value() : base::Value(0);
}

// ---- WearSensors

void WearSensors::init() {
    Wear& w = wear();
    // startSensor calls this for each watch reading; the flag makes repeats do nothing until a
    // reset empties wear().
    if (w.initialized) return;
    w.initialized = true;
    for (std::string_view name : kWatchReadings)
        w.notifiers[std::string(name)] = MediaStateRegistry::registerReading(kId, name, base::Value(0));
    // The handler keeps no state of its own: events look up wear() as they arrive, so after a
    // reset they find no variable. Each call is answered with success, also one with an unknown
    // method.
    toolkit::MethodChannel(std::string(kEvents))
        .setMethodCallHandler([](const toolkit::MethodCall& call, toolkit::MethodReply reply) {
            if (call.method == "event") {
                onWatchEvent(call.arguments);
            } else if (call.method == "error") {
                base::log("WearSensors", "Stream error: " + (call.arguments.isString() ? call.arguments.asString()
                                                                                       : std::string("unknown")));
            }
            reply.success();
        });
    base::log("WearSensors", "Initialized with 8 sensors");
}

void WearSensors::start(std::vector<std::string> names) {
    if (!WearPlatform::watchMode()) return;
    // Built before the call and copied into the callback, because the result is reported later,
    // when `names` may be gone.
    const std::string text = listText(names);
    toolkit::MethodChannel(std::string(kMethods))
        .invokeMethod("startSensors", typesArgument(names), [text](const toolkit::MethodResult& result) {
            if (result.isSuccess()) base::log("WearSensors", "Started: " + text);
            else
                base::log("WearSensors", "Start error: " + (result.isNotImplemented() ? std::string("not implemented")
                                                                                      : result.message));
        });
}

void WearSensors::stop(std::vector<std::string> names) {
    if (!WearPlatform::watchMode()) return;
    toolkit::MethodChannel(std::string(kMethods))
        .invokeMethod("stopSensors", typesArgument(names), [](const toolkit::MethodResult& result) {
            if (!result.isSuccess())
                base::log("WearSensors", "Stop error: " + (result.isNotImplemented() ? std::string("not implemented")
                                                                                     : result.message));
        });
}

// For heartrate and spo2 a number of zero or less, or an integer accuracy of zero or less, means
// no measurement, and onWatchEvent keeps the last value. A heartrate of 72 with accuracy 0 is
// rejected, with accuracy 2 or none it passes; for other types 0 is a real reading, such as 0
// steps.
bool WearSensors::isReading(std::string_view type, const base::Value& value, const base::Value& accuracy) {
    if (type != "heartrate" && type != "spo2") return true;
    if (value.isNumber() && value.asDouble() <= 0) return false;
    if (accuracy.isInt() && accuracy.asInt() <= 0) return false;
    return true;
}

bool WearSensors::initialized() { return wear().initialized; }

} // namespace talvoapps
