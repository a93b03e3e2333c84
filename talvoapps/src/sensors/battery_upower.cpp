// The desktop's battery: UPower's display device, the combined state of every battery, read over
// GDBus without blocking the loop.

#include "talvoapps/src/sensors/sensor_facilities.h"

#include "base/error.h"

#include <gio/gio.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

namespace talvoapps {

namespace {

constexpr const char* kService = "org.freedesktop.UPower";
constexpr const char* kDevicePath = "/org/freedesktop/UPower/devices/DisplayDevice";
constexpr const char* kDeviceInterface = "org.freedesktop.UPower.Device";
// Bounds each property read at five seconds, so a service that stays silent ends the wait with an
// error instead of leaving the coroutine suspended.
constexpr int kCallTimeoutMs = 5000;

// UPower's device states: 1 charging, 2 discharging, 3 empty, 4 fully charged, 5 pending charge,
// 6 pending discharge.
BatteryState stateOf(std::uint32_t upower) {
    // Four states share one result: 5, pending charge, reads as discharging just like 2. Numbers
    // outside 1 to 6 become unknown, among them the 0 that state() passes on for a value of the
    // wrong type.
    switch (upower) {
    case 1: return BatteryState::charging;
    case 4: return BatteryState::full;
    case 2:
    case 3:
    case 5:
    case 6: return BatteryState::discharging;
    default: return BatteryState::unknown;
    }
}

// Frees the error after copying its message, because g_clear_error releases the string too. It
// clears just this function's copy of the pointer, so the caller's own pointer must not be read
// again afterwards. A null error gives the fallback.
std::string takeMessage(GError* error, std::string_view fallback) {
    std::string message = error && error->message ? error->message : std::string(fallback);
    g_clear_error(&error);
    return message;
}

// Drops the one reference that a GIO finish call hands over, so a raw pointer put into a
// Connection must be an owned one.
struct ConnectionDeleter {
    void operator()(GDBusConnection* connection) const { g_object_unref(connection); }
};
using Connection = std::shared_ptr<GDBusConnection>;

// Reads are D-Bus Get calls made through property(), which connects on first use; changes are
// signals on that same connection. onChange does not connect by itself, so a level() or state()
// has to have succeeded before it.
class UPowerBattery final : public BatteryFacility {
public:
    explicit UPowerBattery(std::string address) : address_(std::move(address)) {}

    // Clamps before rounding: 57.6 gives 58, and 100.7 gives 100 instead of 101. A variant that is
    // not a double counts as 0, whereas a failed call fails this task.
    base::Task<int> level() override {
        GVariant* value = co_await property("Percentage");
        const double percent = g_variant_is_of_type(value, G_VARIANT_TYPE_DOUBLE) ? g_variant_get_double(value) : 0;
        g_variant_unref(value);
        co_return static_cast<int>(std::lround(std::clamp(percent, 0.0, 100.0)));
    }

    base::Task<BatteryState> state() override {
        GVariant* value = co_await property("State");
        const std::uint32_t raw = g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32) ? g_variant_get_uint32(value) : 0;
        g_variant_unref(value);
        last_ = stateOf(raw);
        co_return last_;
    }

    // Watches two signals, the device's property changes and the ownership of UPower's bus name,
    // and returns one function that ends both. Without a connection, onError is called before this
    // returns and the returned function does nothing.
    Cancel onChange(std::function<void(BatteryState)> onState,
                    std::function<void(const std::string&)> onError) override {
        if (!connection_) {
            onError("the system bus is not connected");
            return [] {};
        }
        // What the handlers need after onChange has returned. It is kept apart from the facility,
        // so a late signal does not touch a UPowerBattery that is already gone.
        struct Watch {
            std::function<void(BatteryState)> onState;
            std::function<void(const std::string&)> onError;
            BatteryState last;
        };
        auto watch = std::make_shared<Watch>(Watch{std::move(onState), std::move(onError), last_});
        // GIO passes handlers a bare pointer, so each subscription gets its own heap-held
        // shared_ptr, deleted by the function given last when the subscription ends. One pointer
        // for both subscriptions would be deleted twice.
        auto* changed = new std::shared_ptr<Watch>(watch);
        const guint changes = g_dbus_connection_signal_subscribe(
            connection_.get(), kService, "org.freedesktop.DBus.Properties", "PropertiesChanged", kDevicePath,
            kDeviceInterface, G_DBUS_SIGNAL_FLAGS_NONE,
            [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
               gpointer data) {
                Watch& watch = **static_cast<std::shared_ptr<Watch>*>(data);
                // The signal carries an interface name, a dictionary of changed values and a list
                // of invalidated names. The shape is checked first because child 1 is taken to be
                // that dictionary.
                if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sa{sv}as)"))) return;
                GVariant* properties = g_variant_get_child_value(parameters, 1);
                std::uint32_t raw = 0;
                double percent = 0;
                // A lookup returns false when the key is absent or has another type, so the two
                // flags tell what the signal brought. The percentage itself is not passed on; a
                // listener that wants it calls level().
                const bool state = g_variant_lookup(properties, "State", "u", &raw);
                const bool level = g_variant_lookup(properties, "Percentage", "d", &percent);
                g_variant_unref(properties);
                if (state) watch.last = stateOf(raw);
                // A level change comes alone; it is told as the state it happened in.
                if (state || level) watch.onState(watch.last);
            },
            changed, [](gpointer data) { delete static_cast<std::shared_ptr<Watch>*>(data); });
        auto* vanished = new std::shared_ptr<Watch>(watch);
        const guint owner = g_dbus_connection_signal_subscribe(
            connection_.get(), "org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged",
            "/org/freedesktop/DBus", kService, G_DBUS_SIGNAL_FLAGS_NONE,
            [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
               gpointer data) {
                const gchar* name = nullptr;
                const gchar* before = nullptr;
                const gchar* after = nullptr;
                if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sss)"))) return;
                // The & in the format borrows the strings from `parameters`: they are not freed
                // here and are valid during this handler only.
                g_variant_get(parameters, "(&s&s&s)", &name, &before, &after);
                // An empty new owner means that the name has left the bus; a start or a handover
                // names an owner and is ignored.
                if (after && *after == '\0') (*static_cast<std::shared_ptr<Watch>*>(data))->onError("UPower stopped");
            },
            vanished, [](gpointer data) { delete static_cast<std::shared_ptr<Watch>*>(data); });
        // Holds the connection by value, so both ids can still be unsubscribed after the facility
        // has been destroyed.
        return [connection = connection_, changes, owner] {
            g_dbus_connection_signal_unsubscribe(connection.get(), changes);
            g_dbus_connection_signal_unsubscribe(connection.get(), owner);
        };
    }

private:
    // Gives the kept connection or makes one. Reads that overlap before there is a connection each
    // ask for one; the first to finish is kept, the other result is released, and both callers
    // continue on the kept one. A failure leaves connection_ null, so the next read tries again.
    base::Task<Connection> connect() {
        if (connection_) co_return connection_;
        base::Completer<Connection> done;
        base::Task<Connection> answer = done.task();
        // The completer travels through the C callback as a heap copy. The callback takes it back
        // into a unique_ptr, which frees it on the failing path as well.
        auto* pending = new base::Completer<Connection>(done);
        if (address_.empty()) {
            g_bus_get(
                G_BUS_TYPE_SYSTEM, nullptr,
                [](GObject*, GAsyncResult* result, gpointer data) {
                    std::unique_ptr<base::Completer<Connection>> pending(
                        static_cast<base::Completer<Connection>*>(data));
                    GError* error = nullptr;
                    GDBusConnection* made = g_bus_get_finish(result, &error);
                    if (!made) return pending->fail(base::Error(takeMessage(error, "no system bus")));
                    pending->complete(Connection(made, ConnectionDeleter{}));
                },
                pending);
        } else {
            // g_bus_get authenticates and registers with the bus by itself; for a bare address
            // both must be requested through these flags.
            g_dbus_connection_new_for_address(
                address_.c_str(),
                static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                  G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                nullptr, nullptr,
                [](GObject*, GAsyncResult* result, gpointer data) {
                    std::unique_ptr<base::Completer<Connection>> pending(
                        static_cast<base::Completer<Connection>*>(data));
                    GError* error = nullptr;
                    GDBusConnection* made = g_dbus_connection_new_for_address_finish(result, &error);
                    if (!made) return pending->fail(base::Error(takeMessage(error, "no bus at the address")));
                    pending->complete(Connection(made, ConnectionDeleter{}));
                },
                pending);
        }
        Connection made = co_await std::move(answer);
        if (!connection_) connection_ = std::move(made);
        co_return connection_;
    }

    // The device's property, as its variant (the caller unrefs it).
    base::Task<GVariant*> property(const char* name) {
        Connection connection = co_await connect();
        base::Completer<GVariant*> done;
        base::Task<GVariant*> answer = done.task();
        // The call takes over the floating argument tuple. Since the reply type is given, GIO
        // reports an answer of another shape as an error, and the callback can unpack "(v)"
        // without a check.
        g_dbus_connection_call(
            connection.get(), kService, kDevicePath, "org.freedesktop.DBus.Properties", "Get",
            g_variant_new("(ss)", kDeviceInterface, name), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE,
            kCallTimeoutMs, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                std::unique_ptr<base::Completer<GVariant*>> pending(static_cast<base::Completer<GVariant*>*>(data));
                GError* error = nullptr;
                GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
                if (!reply) return pending->fail(base::Error(takeMessage(error, "UPower did not answer")));
                GVariant* inner = nullptr;
                // Unpacking gives `inner` a reference of its own, so it outlives the reply that is
                // dropped next.
                g_variant_get(reply, "(v)", &inner);
                g_variant_unref(reply);
                pending->complete(inner);
            },
            new base::Completer<GVariant*>(done));
        co_return co_await std::move(answer);
    }

    // Empty selects the system bus in connect().
    std::string address_;
    Connection connection_;
    BatteryState last_ = BatteryState::unknown;
};

} // namespace

BatteryFacility::~BatteryFacility() = default;
LocationFacility::~LocationFacility() = default;

std::shared_ptr<BatteryFacility> upowerBattery(std::string address) {
    return std::make_shared<UPowerBattery>(std::move(address));
}

base::Hook<std::shared_ptr<BatteryFacility>()>& BatteryFacility::platform() {
    // One facility for the process: its connection is made once and kept.
    static base::Hook<std::shared_ptr<BatteryFacility>()> hook("BatteryFacility::platform", [] {
        static const std::shared_ptr<BatteryFacility> desktop = upowerBattery();
        return desktop;
    });
    return hook;
}

// The default yields a null facility, so callers must check for it; startLocation turns it into a
// logged error.
base::Hook<std::shared_ptr<LocationFacility>()>& LocationFacility::platform() {
    static base::Hook<std::shared_ptr<LocationFacility>()> hook("LocationFacility::platform",
                                                                [] { return std::shared_ptr<LocationFacility>(); });
    return hook;
}

} // namespace talvoapps
