#include "talvoapps/src/controls/device/secure_storage.h"

#include "base/clock.h"
#include "base/error.h"

#include <gio/gio.h>

namespace talvoapps {

namespace {

// The storage of a process whose host installed no keyring client.
class UnavailableStorage final : public RyxSecureStorage {
public:
    base::Task<std::optional<std::string>> read(std::string) override {
        throw base::Exception(kUnavailableMessage);
        co_return std::nullopt;
    }
    base::Task<void> write(std::string, std::string) override {
        throw base::Exception(kUnavailableMessage);
        co_return;
    }
    base::Task<void> remove(std::string) override {
        throw base::Exception(kUnavailableMessage);
        co_return;
    }
};

} // namespace

RyxSecureStorage::~RyxSecureStorage() = default;

base::Task<void> RyxSecureStorage::remove(std::string name) {
    throw base::Exception("This secure storage can't delete \"" + name + "\".");
    co_return;
}

base::Hook<std::shared_ptr<RyxSecureStorage>()>& RyxSecureStorage::platform() {
    static base::Hook<std::shared_ptr<RyxSecureStorage>()> hook("RyxSecureStorage::platform", [] {
        return std::shared_ptr<RyxSecureStorage>(std::make_shared<UnavailableStorage>());
    });
    return hook;
}

// ---- The D-Bus probe

base::Task<std::optional<bool>> linuxKeyringUnlocked(std::chrono::milliseconds timeout) {
    struct Probe {
        base::Completer<std::optional<bool>> done;
        GDBusConnection* connection = nullptr;
        GCancellable* cancellable = g_cancellable_new();
        int timeoutMs = 0;
        ~Probe() {
            if (connection) {
                // Closing waits for nothing: a bus that hangs must not hold the caller.
                g_dbus_connection_close(connection, nullptr, nullptr, nullptr);
                g_object_unref(connection);
            }
            g_object_unref(cancellable);
        }
    };
    auto* probe = new Probe;
    probe->timeoutMs = static_cast<int>(timeout.count());
    base::Task<std::optional<bool>> answer = probe->done.task();
    std::shared_ptr<GCancellable> cancellable(G_CANCELLABLE(g_object_ref(probe->cancellable)), g_object_unref);
    base::Timer limit = base::Timer::once(timeout, [cancellable] { g_cancellable_cancel(cancellable.get()); });
    GError* error = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!address) {
        g_clear_error(&error);
        probe->done.complete(std::nullopt);
        delete probe;
        co_return co_await std::move(answer);
    }
    g_dbus_connection_new_for_address(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, probe->cancellable,
        [](GObject*, GAsyncResult* result, gpointer data) {
            auto* probe = static_cast<Probe*>(data);
            GError* error = nullptr;
            probe->connection = g_dbus_connection_new_for_address_finish(result, &error);
            if (!probe->connection) {
                g_clear_error(&error);
                probe->done.complete(std::nullopt);
                delete probe;
                return;
            }
            g_dbus_connection_call(
                probe->connection, "org.freedesktop.secrets", "/org/freedesktop/secrets/aliases/default",
                "org.freedesktop.DBus.Properties", "Get",
                g_variant_new("(ss)", "org.freedesktop.Secret.Collection", "Locked"), G_VARIANT_TYPE("(v)"),
                G_DBUS_CALL_FLAGS_NO_AUTO_START, probe->timeoutMs, probe->cancellable,
                [](GObject* source, GAsyncResult* result, gpointer data) {
                    std::unique_ptr<Probe> probe(static_cast<Probe*>(data));
                    GError* error = nullptr;
                    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
                    std::optional<bool> unlocked;
                    if (reply) {
                        GVariant* inner = nullptr;
                        g_variant_get(reply, "(v)", &inner);
                        if (inner && g_variant_is_of_type(inner, G_VARIANT_TYPE_BOOLEAN))
                            unlocked = !g_variant_get_boolean(inner);
                        if (inner) g_variant_unref(inner);
                        g_variant_unref(reply);
                    }
                    g_clear_error(&error);
                    probe->done.complete(unlocked);
                },
                probe);
        },
        probe);
    g_free(address);
    std::optional<bool> result = co_await std::move(answer);
    limit.cancel();
    co_return result;
}

} // namespace talvoapps
