// The "$sensor." readings: counted starts and stops per stream, the values each source writes,
// the platform's answers where a source is missing, the watch's readings, and the desktop's real
// battery over a mocked UPower.

#include "talvoapps/src/assembly/apps_processor.h"
#include "talvoapps/src/controls/device/device_info.h"
#include "talvoapps/src/controls/device/motion_sensors.h"
#include "talvoapps/src/controls/device/platform_support.h"
#include "talvoapps/src/controls/language/ryx_app_run.h"
#include "talvoapps/src/sensors/sensor_bridge.h"
#include "talvoapps/src/sensors/sensor_facilities.h"
#include "talvoapps/tests/controls/language/warnings_support.h"
#include "talvoapps/tests/tools/ryx_render_core.h"

#include "base/json.h"
#include "base/log.h"
#include "base/loop.h"
#include "toolkit/host/headless_host.h"
#include "toolkit/host/method_channel.h"
#include "toolkit/widgets/sized_box.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace talvoapps {
namespace {

// Motion events by hand: each subscription is recorded with its period until cancelled.
class ScriptedMotion final : public MotionFacility {
public:
    struct Subscription {
        MotionKind kind;
        std::chrono::milliseconds period;
        std::function<void(const MotionEvent&)> onEvent;
        bool live = true;
    };
    Cancel subscribe(MotionKind kind, std::chrono::milliseconds period, std::function<void(const MotionEvent&)> onEvent,
                     std::function<void(const std::string&)>) override {
        subscriptions.push_back(std::make_shared<Subscription>(Subscription{kind, period, std::move(onEvent)}));
        return [made = subscriptions.back()] { made->live = false; };
    }
    int live(MotionKind kind) const {
        int n = 0;
        for (const auto& made : subscriptions) n += made->kind == kind && made->live;
        return n;
    }
    void send(MotionKind kind, double x, double y, double z) {
        for (const auto& made : subscriptions)
            if (made->kind == kind && made->live) made->onEvent({.timeMs = 1, .x = x, .y = y, .z = z});
    }
    std::vector<std::shared_ptr<Subscription>> subscriptions;
};

// A location facility whose answers are set by the test; each read waits for `answer` when held.
class ScriptedLocation final : public LocationFacility {
public:
    base::Task<bool> serviceEnabled() override { co_return enabled; }
    base::Task<LocationPermission> permission() override { co_return before; }
    base::Task<LocationPermission> requestPermission() override {
        ++requests;
        co_return after;
    }
    base::Task<LocationFix> current() override {
        if (hold) co_await gate.task();
        co_return fix;
    }
    Cancel subscribe(std::function<void(const LocationFix&)> onFix, std::function<void(const std::string&)>) override {
        ++subscribed;
        listener = std::move(onFix);
        return [this] { listener = {}; };
    }
    bool enabled = true;
    LocationPermission before = LocationPermission::granted, after = LocationPermission::granted;
    LocationFix fix{.latitude = 52.3676049, .longitude = 4.9041389, .altitude = 12.345, .speed = 1.26};
    bool hold = false;
    base::Completer<void> gate;
    int requests = 0, subscribed = 0;
    std::function<void(const LocationFix&)> listener;
};

class ScriptedBattery final : public BatteryFacility {
public:
    base::Task<int> level() override {
        if (hold) co_await gate.task();
        co_return percent;
    }
    base::Task<BatteryState> state() override { co_return current; }
    Cancel onChange(std::function<void(BatteryState)> onState, std::function<void(const std::string&)>) override {
        ++subscribed;
        listener = std::move(onState);
        return [this] { listener = {}; };
    }
    int percent = 64;
    BatteryState current = BatteryState::discharging;
    bool hold = false;
    base::Completer<void> gate;
    int subscribed = 0;
    std::function<void(BatteryState)> listener;
};

class SensorBridgeTest : public WarningsTest {
protected:
    void SetUp() override {
        WarningsTest::SetUp();
        SensorBridge::install();
        MotionFacility::platform().set([this] { return std::static_pointer_cast<MotionFacility>(motion_); });
        LocationFacility::platform().set([this] { return std::static_pointer_cast<LocationFacility>(location_); });
        BatteryFacility::platform().set([this] { return std::static_pointer_cast<BatteryFacility>(battery_); });
    }
    void TearDown() override {
        host_.pumpWidget(toolkit::SizedBox::shrink());
        base::cancelSpawnedTasks();
    }
    static void asPhone() {
        PlatformSupport::identity().set([] { return PlatformIdentity{"android", "Android"}; });
    }
    static SensorNames names(std::initializer_list<const char*> list) {
        SensorNames out;
        for (const char* name : list) out.emplace(name);
        return out;
    }
    static std::string text(std::string_view name) {
        const base::Value value = SensorBridge::reading(name);
        return value.isString() ? value.asString() : base::dumpJson(value);
    }
    void show(std::string_view markup) {
        host_.pumpWidget(toolkit::SizedBox::shrink());
        host_.pumpWidget(AppsProcessor::htmlProcessor(markup));
        settleRyxScreen(host_);
    }

    std::shared_ptr<ScriptedMotion> motion_ = std::make_shared<ScriptedMotion>();
    std::shared_ptr<ScriptedLocation> location_ = std::make_shared<ScriptedLocation>();
    std::shared_ptr<ScriptedBattery> battery_ = std::make_shared<ScriptedBattery>();
    toolkit::HeadlessHost host_{{393, 852}, 1};
};

TEST_F(SensorBridgeTest, NamesAreTakenAsWrittenFromEveryMention) {
    EXPECT_EQ(SensorBridge::sensorsIn("$sensor.accel_x + $sensor.tilt_y * $sensor.accel_x"),
              names({"accel_x", "tilt_y"}));
    EXPECT_EQ(SensorBridge::sensorsIn("$sensor.ACCEL_X $sensor. $sensorx.lat $sensor.lat-1"),
              names({"ACCEL_X", "lat"}));
    EXPECT_EQ(SensorBridge::streamFor("tilt_z"), "accel");
    EXPECT_EQ(SensorBridge::streamFor("compass"), "mag");
    EXPECT_EQ(SensorBridge::streamFor("charging"), "battery");
    EXPECT_EQ(SensorBridge::streamFor("heartrate"), std::nullopt);
}

TEST_F(SensorBridgeTest, OneSubscriptionServesEveryElementUntilTheLastGoes) {
    asPhone();
    show(
        R"(<column><text id="a" @text="$sensor.accel_x">-</text><text id="b" @text="$sensor.accel_x $sensor.tilt_y">-</text></column>)");
    EXPECT_EQ(motion_->live(MotionKind::accelerometer), 1);
    EXPECT_EQ(motion_->subscriptions.front()->period, std::chrono::milliseconds(200));
    EXPECT_EQ(SensorBridge::useCount("accel"), 3);
    motion_->send(MotionKind::accelerometer, 1.26, 9.81, 0);
    host_.pump();
    EXPECT_EQ(toolkit::find::text(host_, "1.3").size(), 1u);
    SensorBridge::acquire(names({"accel_y"}));
    host_.pumpWidget(toolkit::SizedBox::shrink()); // both elements go; the set acquired by hand holds on
    EXPECT_EQ(SensorBridge::useCount("accel"), 1);
    EXPECT_EQ(motion_->live(MotionKind::accelerometer), 1);
    // A changed set is acquired before the old one is released: the accelerometer never stops.
    SensorBridge::acquire(names({"accel_z"}));
    SensorBridge::release(names({"accel_y"}));
    EXPECT_EQ(motion_->subscriptions.size(), 1u);
    SensorBridge::release(names({"accel_z"}));
    EXPECT_EQ(motion_->live(MotionKind::accelerometer), 0);
    EXPECT_EQ(SensorBridge::useCount("accel"), 0);
    EXPECT_FALSE(SensorBridge::started("accel_x"));
}

TEST_F(SensorBridgeTest, MotionValuesAreRoundedAndGravitySettles) {
    asPhone();
    SensorBridge::acquire(names({"accel_x", "gyro_z", "compass"}));
    motion_->send(MotionKind::accelerometer, 0, 9.8, 0);
    EXPECT_EQ(SensorBridge::reading("accel_y"), base::Value(9.8));
    EXPECT_EQ(SensorBridge::reading("move_y"), base::Value(9.3)); // 0.95 of the raw value at first
    EXPECT_EQ(SensorBridge::reading("tilt_y"), base::Value(1.0));
    EXPECT_EQ(SensorBridge::reading("tilt_x"), base::Value(0.0));
    motion_->send(MotionKind::accelerometer, 0, 9.8, 0);
    EXPECT_EQ(SensorBridge::reading("move_y"), base::Value(8.8));
    motion_->send(MotionKind::gyroscope, 0.04, -0.26, 3.14159);
    EXPECT_EQ(SensorBridge::reading("gyro_z"), base::Value(3.1));
    EXPECT_EQ(SensorBridge::reading("gyro_x"), base::Value(0.0));
    motion_->send(MotionKind::magnetometer, -20, 0, 5);
    EXPECT_EQ(SensorBridge::reading("compass"), base::Value(90));
    EXPECT_EQ(SensorBridge::reading("mag_x"), base::Value(-20.0));
    // A later restart of the accelerometer begins from the estimate the last run left.
    SensorBridge::release(names({"accel_x"}));
    SensorBridge::acquire(names({"move_y"}));
    motion_->send(MotionKind::accelerometer, 0, 9.8, 0);
    EXPECT_EQ(SensorBridge::reading("move_y"), base::Value(8.4));
}

TEST_F(SensorBridgeTest, CompassHeadings) {
    const struct { double x, y, heading; } rows[] = {{0, 1, 0}, {-1, 0, 90}, {0, -1, 180}, {1, 0, 270}, {1, 1, 315}};
    for (const auto& row : rows) EXPECT_NEAR(compassHeading(row.x, row.y), row.heading, 1e-9) << row.x << "," << row.y;
    // 359.5 degrees or more reads 360 once rounded.
    const double justUnder = std::tan(0.4 * 3.141592653589793 / 180);
    EXPECT_EQ(std::lround(compassHeading(justUnder, 1)), 360);
}

TEST_F(SensorBridgeTest, OnLinuxMotionAndLocationStayAtRestWithTheirWarnings) {
    SensorBridge::acquire(names({"accel_x", "lat"}));
    base::Loop::runPending();
    EXPECT_TRUE(motion_->subscriptions.empty());
    EXPECT_EQ(text("lat"), "unavailable");
    EXPECT_EQ(SensorBridge::reading("accel_x"), base::Value(0));
    EXPECT_EQ(warnings(),
              (std::vector<std::string>{
                  "platform: Motion sensors ($sensor, shake, tilt) isn't available on Linux: $sensor values "
                  "stay at rest and shake / tilt / rotate never fire.",
                  "platform: Location ($location) isn't available on Linux: $location / $sensor.lat stay "
                  "unavailable.",
              }));
}

TEST_F(SensorBridgeTest, LocationAnswersInLat) {
    asPhone();
    const struct {
        bool enabled;
        LocationPermission before, after;
        const char* lat;
        const char* line;
    } rows[] = {
        {false, LocationPermission::granted, LocationPermission::granted, "disabled", "Location services disabled"},
        {true, LocationPermission::denied, LocationPermission::denied, "denied", "Location permission denied"},
        {true, LocationPermission::denied, LocationPermission::deniedForever, "denied",
         "Location permission permanently denied"},
        {true, LocationPermission::deniedForever, LocationPermission::granted, "denied",
         "Location permission permanently denied"},
        {true, LocationPermission::denied, LocationPermission::granted, "52.3676", "Location started"},
    };
    for (const auto& row : rows) {
        RyxAppRun::start();
        base::LogCapture log;
        location_->enabled = row.enabled;
        location_->before = row.before;
        location_->after = row.after;
        SensorBridge::acquire(names({"lat", "lng"}));
        base::Loop::runPending();
        EXPECT_EQ(text("lat").substr(0, 8), std::string(row.lat).substr(0, 8)) << row.line;
        EXPECT_TRUE(log.contains("[SensorBridge] " + std::string(row.line))) << row.line;
        if (std::string_view(row.lat) == "disabled") {
            EXPECT_EQ(SensorBridge::reading("lng"), base::Value(0));
        }
        SensorBridge::release(names({"lat", "lng"}));
    }
    EXPECT_EQ(SensorBridge::reading("lat"), base::Value(52.3676));
    EXPECT_EQ(SensorBridge::reading("lng"), base::Value(4.90414));
    EXPECT_EQ(SensorBridge::reading("altitude"), base::Value(12.3));
}

TEST_F(SensorBridgeTest, AnAsynchronousStartWhoseUsersLeftSubscribesNothing) {
    asPhone();
    location_->hold = true;
    battery_->hold = true;
    SensorBridge::acquire(names({"lat", "battery"}));
    base::Loop::runPending();
    SensorBridge::release(names({"lat", "battery"}));
    location_->gate.complete();
    battery_->gate.complete();
    base::Loop::runPending();
    EXPECT_EQ(SensorBridge::reading("battery"), base::Value(64));
    EXPECT_EQ(location_->subscribed, 0);
    EXPECT_EQ(battery_->subscribed, 0); // the battery re-checks as the location does
}

TEST_F(SensorBridgeTest, BatteryFollowsItsStateAndNamesWithoutASourceStartOnce) {
    base::LogCapture log;
    SensorBridge::acquire(names({"battery", "charging", "pressure", "steps", "Heartrate"}));
    base::Loop::runPending();
    EXPECT_EQ(SensorBridge::reading("battery"), base::Value(64));
    EXPECT_EQ(SensorBridge::reading("charging"), base::Value(false));
    ASSERT_EQ(battery_->subscribed, 1);
    battery_->percent = 65;
    battery_->listener(BatteryState::charging);
    base::Loop::runPending();
    EXPECT_EQ(SensorBridge::reading("charging"), base::Value(true));
    EXPECT_EQ(SensorBridge::reading("battery"), base::Value(65));
    SensorBridge::acquire(names({"pressure"}));
    SensorBridge::release(names({"pressure", "battery", "charging"}));
    EXPECT_FALSE(battery_->listener);
    const std::vector<std::string> lines = log.lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) { return line.find("Barometer") != std::string::npos; }),
              1);
    EXPECT_TRUE(log.contains("[SensorBridge] Unknown sensor: Heartrate"));
    EXPECT_TRUE(log.contains("[SensorBridge] Step counting"));
    EXPECT_TRUE(log.contains("[SensorBridge] Battery started"));
}

TEST_F(SensorBridgeTest, TheWatchServesItsReadingsOverItsChannels) {
    std::vector<std::string> calls;
    toolkit::MethodChannel platform(std::string(WearSensors::kMethods), toolkit::ChannelSide::platform);
    platform.setMethodCallHandler([&](const toolkit::MethodCall& call, toolkit::MethodReply reply) {
        calls.push_back(call.method + " " + base::dumpJson(call.arguments));
        reply.success();
    });
    WearPlatform::setWatchMode(true);
    base::LogCapture log;
    SensorBridge::acquire(names({"heartrate", "steps", "pressure"}));
    EXPECT_EQ(SensorBridge::streamFor("pressure"), "wear:pressure");
    EXPECT_FALSE(log.contains("Barometer"));
    EXPECT_TRUE(log.contains("[WearSensors] Started: [heartrate]"));
    toolkit::MethodChannel events(std::string(WearSensors::kEvents), toolkit::ChannelSide::platform);
    auto send = [&](const char* type, base::Value value, base::Value accuracy) {
        base::Value event =
            accuracy.isNone() ? base::Value::map({{"type", type}, {"value", std::move(value)}})
                              : base::Value::map({{"type", type}, {"value", std::move(value)}, {"accuracy", accuracy}});
        events.invokeMethod("event", std::move(event));
    };
    send("heartrate", 0, {});
    send("heartrate", 71, 0);
    EXPECT_EQ(SensorBridge::reading("heartrate"), base::Value(0));
    send("heartrate", 72.5, 3);
    send("steps", 0, 0);
    send("steps", 1200, {});
    send("nonsense", 4, {});
    events.invokeMethod("event", base::Value("not a map"));
    EXPECT_EQ(SensorBridge::reading("heartrate"), base::Value(72.5));
    EXPECT_EQ(SensorBridge::reading("steps"), base::Value(1200));
    SensorBridge::release(names({"steps"}));
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls.back(), R"(stopSensors {"types":["steps"]})");
    EXPECT_TRUE(WearSensors::isReading("steps", 0, 0));
    EXPECT_FALSE(WearSensors::isReading("spo2", 98, 0));
}

TEST_F(SensorBridgeTest, AnotherAppsRunStartsTheBridgeAfresh) {
    asPhone();
    SensorBridge::acquire(names({"accel_x"}));
    motion_->send(MotionKind::accelerometer, 2, 0, 0);
    RyxAppRun::start();
    EXPECT_EQ(motion_->live(MotionKind::accelerometer), 0);
    EXPECT_EQ(SensorBridge::useCount("accel"), 0);
    EXPECT_EQ(SensorBridge::reading("accel_x"), base::Value(0));
}

// ---- The real battery over UPower, mocked by python3-dbusmock on a private bus

std::optional<std::string> pythonWithDbusmock() {
    for (const char* python : {"/usr/bin/python3", "python3"}) {
        const std::string probe = std::string(python) + " -c 'import dbusmock' >/dev/null 2>&1";
        if (std::system(probe.c_str()) == 0) return std::string(python);
    }
    return std::nullopt;
}

class MockedUPower {
public:
    explicit MockedUPower(const std::string& python) {
        bus_ = g_test_dbus_new(G_TEST_DBUS_NONE);
        g_test_dbus_up(bus_);
        const char* address = g_test_dbus_get_bus_address(bus_);
        if (!address) return;
        address_ = address;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::setenv("DBUS_SYSTEM_BUS_ADDRESS", address_.c_str(), 1);
            ::execlp(python.c_str(), python.c_str(), "-m", "dbusmock", "--template", "upower",
                     static_cast<char*>(nullptr));
            ::_exit(127);
        }
        GError* error = nullptr;
        connection_ = g_dbus_connection_new_for_address_sync(
            address_.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        g_clear_error(&error);
        // The mock is up once it owns its name; the watch's callback wakes the loop when it does.
        if (!connection_) return;
        const guint watch = g_bus_watch_name_on_connection(
            connection_, "org.freedesktop.UPower", G_BUS_NAME_WATCHER_FLAGS_NONE,
            [](GDBusConnection*, const gchar*, const gchar*, gpointer data) { *static_cast<bool*>(data) = true; },
            nullptr, &ready_, nullptr);
        base::Loop::runUntil([this] { return ready_; }, 20000);
        g_bus_unwatch_name(watch);
    }
    ~MockedUPower() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
        if (connection_) {
            g_dbus_connection_close_sync(connection_, nullptr, nullptr);
            g_object_unref(connection_);
        }
        g_test_dbus_down(bus_);
        g_object_unref(bus_);
    }
    bool ready() const { return ready_; }
    const std::string& address() const { return address_; }

    void set(const char* property, GVariant* value) {
        GVariant* reply = g_dbus_connection_call_sync(
            connection_, "org.freedesktop.UPower", "/org/freedesktop/UPower/devices/DisplayDevice",
            "org.freedesktop.DBus.Properties", "Set",
            g_variant_new("(ssv)", "org.freedesktop.UPower.Device", property, value), nullptr, G_DBUS_CALL_FLAGS_NONE,
            5000, nullptr, nullptr);
        if (reply) g_variant_unref(reply);
    }
    void stop() {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    GTestDBus* bus_ = nullptr;
    GDBusConnection* connection_ = nullptr;
    std::string address_;
    pid_t pid_ = -1;
    bool ready_ = false;
};

TEST_F(SensorBridgeTest, TheDesktopBatteryFollowsUPower) {
    const std::optional<std::string> python = pythonWithDbusmock();
    if (!python) GTEST_SKIP() << "python3-dbusmock is not installed (deps/debian.txt lists it)";
    MockedUPower upower(*python);
    ASSERT_TRUE(upower.ready());
    upower.set("Percentage", g_variant_new_double(80.4));
    upower.set("State", g_variant_new_uint32(2)); // discharging
    std::shared_ptr<BatteryFacility> real = upowerBattery(upower.address());
    BatteryFacility::platform().set([real] { return real; });
    base::LogCapture log;
    SensorBridge::acquire(names({"battery", "charging"}));
    ASSERT_TRUE(base::Loop::runUntil([&] { return log.contains("[SensorBridge] Battery started"); }, 10000))
        << ::testing::PrintToString(log.lines());
    EXPECT_EQ(SensorBridge::reading("battery"), base::Value(80));
    EXPECT_EQ(SensorBridge::reading("charging"), base::Value(false));
    upower.set("State", g_variant_new_uint32(1)); // charging
    EXPECT_TRUE(base::Loop::runUntil([] { return SensorBridge::reading("charging") == base::Value(true); }, 10000));
    upower.set("Percentage", g_variant_new_double(91));
    EXPECT_TRUE(base::Loop::runUntil([] { return SensorBridge::reading("battery") == base::Value(91); }, 10000));
    upower.set("State", g_variant_new_uint32(4)); // fully charged
    upower.stop();
    EXPECT_TRUE(
        base::Loop::runUntil([&] { return log.contains("[SensorBridge] Battery error: UPower stopped"); }, 10000));
    EXPECT_EQ(SensorBridge::reading("battery"), base::Value(91)); // the last value stays
}

TEST_F(SensorBridgeTest, WithoutUPowerTheBatteryReadsZeroAndSaysWhy) {
    GTestDBus* bus = g_test_dbus_new(G_TEST_DBUS_NONE);
    g_test_dbus_up(bus);
    std::shared_ptr<BatteryFacility> real = upowerBattery(g_test_dbus_get_bus_address(bus));
    BatteryFacility::platform().set([real] { return real; });
    base::LogCapture log;
    SensorBridge::acquire(names({"battery"}));
    EXPECT_TRUE(base::Loop::runUntil([&] { return log.contains("[SensorBridge] Battery init error: "); }, 10000));
    EXPECT_EQ(SensorBridge::reading("battery"), base::Value(0));
    g_test_dbus_down(bus);
    g_object_unref(bus);
}

} // namespace
} // namespace talvoapps
