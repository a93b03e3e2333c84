#include "corvane/platform/secure_storage.h"

#include "base/guarded.h"

#include <libsecret/secret.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <utility>

namespace corvane {

namespace {

using HashTablePtr = std::unique_ptr<GHashTable, decltype(&g_hash_table_unref)>;

/// `lead` and the library's reason as one finished sentence.
std::string sentence(const std::string& lead, const GError* error) {
    std::string reason = error && error->message ? error->message : "unknown reason";
    while (!reason.empty() && (reason.back() == '.' || reason.back() == ' ')) reason.pop_back();
    return lead + ": " + reason + ".";
}

/// Whether GLib can find the session bus without starting one: the bus address in the
/// environment, or the user's runtime socket. Without either, GLib would try to launch a bus on
/// the X display, which a keyring probe must never do.
bool sessionBusConfigured() {
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) return true;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime) return false;
    std::error_code error;
    return std::filesystem::is_socket(std::filesystem::path(runtime) / "bus", error);
}

/// One asynchronous libsecret call, cancelled after `timeout` or when its task is dropped.
/// `begin` starts it with the cancellable and the callback; `finish` reads the outcome and sets
/// the GError on failure. A failure becomes `lead` plus the reason.
template <typename T>
base::Task<base::Result<T>> callSecretService(std::function<void(GCancellable*, GAsyncReadyCallback, gpointer)> begin,
                                              std::function<T(GAsyncResult*, GError**)> finish, std::string lead,
                                              base::Duration timeout = SecureStorage::kCallTimeout) {
    struct Shared {
        GCancellable* cancellable = g_cancellable_new();
        bool timedOut = false;
        ~Shared() { g_object_unref(cancellable); }
    };
    struct Call {
        base::Completer<base::Result<T>> completer;
        std::function<T(GAsyncResult*, GError**)> finish;
        std::string lead;
        std::shared_ptr<Shared> shared;

        static void done(GObject*, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Call> call(static_cast<Call*>(data));
            bool answered = base::guarded("SecureStorage", "A keyring answer failed", [&] {
                GError* error = nullptr;
                T value = call->finish(result, &error);
                if (!error) {
                    call->completer.complete(base::Result<T>(std::move(value)));
                    return;
                }
                if (call->shared->timedOut)
                    call->completer.complete(
                        base::Result<T>(base::Error(call->lead + ": the login keyring did not answer in time.")));
                else call->completer.complete(base::Result<T>(base::Error(sentence(call->lead, error))));
                g_error_free(error);
            });
            if (!answered) call->completer.complete(base::Result<T>(base::Error(call->lead + ".")));
        }
    };

    auto shared = std::make_shared<Shared>();
    base::Completer<base::Result<T>> completer;
    base::Task<base::Result<T>> answer = completer.task();
    completer.onAbandoned([shared] { g_cancellable_cancel(shared->cancellable); });
    base::Timer timer = base::Timer::once(timeout, [shared] {
        shared->timedOut = true;
        g_cancellable_cancel(shared->cancellable);
    });
    auto* call = new Call{completer, std::move(finish), std::move(lead), shared};
    begin(shared->cancellable, &Call::done, call);
    co_return co_await std::move(answer);
}

class LibsecretStorage final : public SecureStorage {
public:
    explicit LibsecretStorage(Schema schema) : schema_(std::move(schema)) {
        secretSchema_.name = schema_.name.c_str();
        secretSchema_.flags = SECRET_SCHEMA_NONE;
        secretSchema_.attributes[0] = {schema_.attribute.c_str(), SECRET_SCHEMA_ATTRIBUTE_STRING};
        secretSchema_.attributes[1] = {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING};
    }
    LibsecretStorage(const LibsecretStorage&) = delete;
    LibsecretStorage& operator=(const LibsecretStorage&) = delete;

    base::Task<bool> probe() override {
        if (!sessionBusConfigured()) co_return false;
        Reach reach = co_await openService();
        if (reach == Reach::stale) {
            // The keyring that answered before has left the bus: drop libsecret's kept service so
            // the next one asks the bus again (and may start the keyring by activation).
            secret_service_disconnect();
            reach = co_await openService();
        }
        co_return reach == Reach::answering;
    }

    base::Task<base::Result<std::optional<std::string>>> read(std::string key) override {
        base::Status ready = co_await readyFor(key);
        if (!ready.ok()) co_return ready.error();
        auto attributes = attributesFor(key);
        co_return co_await callSecretService<std::optional<std::string>>(
            [&](GCancellable* cancellable, GAsyncReadyCallback callback, gpointer data) {
                secret_password_lookupv(&secretSchema_, attributes.get(), cancellable, callback, data);
            },
            [](GAsyncResult* result, GError** error) -> std::optional<std::string> {
                gchar* secret = secret_password_lookup_finish(result, error);
                if (!secret) return std::nullopt;
                std::string value(secret);
                secret_password_free(secret);
                return value;
            },
            "The secret could not be read from the login keyring");
    }

    base::Task<base::Status> write(std::string key, std::string value) override {
        base::Status ready = co_await readyFor(key);
        if (!ready.ok()) co_return ready.error();
        auto attributes = attributesFor(key);
        std::string label = schema_.labelPrefix + key;
        auto stored = co_await callSecretService<bool>(
            [&](GCancellable* cancellable, GAsyncReadyCallback callback, gpointer data) {
                secret_password_storev(&secretSchema_, attributes.get(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                       value.c_str(), cancellable, callback, data);
            },
            [](GAsyncResult* result, GError** error) { return secret_password_store_finish(result, error) != FALSE; },
            "The secret could not be stored in the login keyring");
        if (!stored.ok()) co_return stored.error();
        co_return base::Status();
    }

    base::Task<base::Status> remove(std::string key) override {
        base::Status ready = co_await readyFor(key);
        if (!ready.ok()) co_return ready.error();
        auto attributes = attributesFor(key);
        // False without an error only says that nothing was stored under the key.
        auto cleared = co_await callSecretService<bool>(
            [&](GCancellable* cancellable, GAsyncReadyCallback callback, gpointer data) {
                secret_password_clearv(&secretSchema_, attributes.get(), cancellable, callback, data);
            },
            [](GAsyncResult* result, GError** error) { return secret_password_clear_finish(result, error) != FALSE; },
            "The secret could not be deleted from the login keyring");
        if (!cleared.ok()) co_return cleared.error();
        co_return base::Status();
    }

private:
    enum class Reach { answering, stale, none };

    HashTablePtr attributesFor(const std::string& key) const {
        HashTablePtr attributes(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free), &g_hash_table_unref);
        g_hash_table_insert(attributes.get(), g_strdup(schema_.attribute.c_str()), g_strdup(key.c_str()));
        return attributes;
    }

    /// Opening a session is a real exchange with the service, so a bus that merely lacks a
    /// keyring fails here at once rather than on the first secret. libsecret keeps the service
    /// with its open session, so later probes cost no bus traffic while its owner stays.
    static base::Task<Reach> openService() {
        auto answer = co_await callSecretService<Reach>(
            [](GCancellable* cancellable, GAsyncReadyCallback callback, gpointer data) {
                secret_service_get(SECRET_SERVICE_OPEN_SESSION, cancellable, callback, data);
            },
            [](GAsyncResult* result, GError** error) {
                SecretService* service = secret_service_get_finish(result, error);
                if (!service) return Reach::none;
                gchar* owner = g_dbus_proxy_get_name_owner(G_DBUS_PROXY(service));
                g_object_unref(service);
                Reach reach = owner ? Reach::answering : Reach::stale;
                g_free(owner);
                return reach;
            },
            "The login keyring could not be reached", kProbeTimeout);
        co_return answer.ok() ? answer.value() : Reach::none;
    }

    base::Task<base::Status> readyFor(std::string key) {
        if (key.empty()) co_return base::Error("A secret needs a key.");
        bool reachable = co_await probe();
        if (!reachable) co_return base::Error(kUnavailableMessage);
        co_return base::Status();
    }

    Schema schema_;
    SecretSchema secretSchema_{}; // points into schema_
};

} // namespace

SecureStorage::~SecureStorage() = default;

SecureStorage& SecureStorage::builtIn() {
    static LibsecretStorage storage({kSchemaName, "key", "Corvane: "});
    return storage;
}

std::unique_ptr<SecureStorage> SecureStorage::libsecret(Schema schema) {
    return std::make_unique<LibsecretStorage>(std::move(schema));
}

} // namespace corvane
