/*
 * Stores small named secrets, such as an install's sync key, in the login keyring or in a file in
 * the app's support folder. Reads look in the file first and then ask the keyring; writes go to
 * the keyring unless the name is already in the file or the keyring can't be used. The keyring
 * calls wrap libsecret's callbacks in awaitable tasks, and a separate D-Bus probe tells whether
 * the default collection is unlocked. On top of this, installKey returns the stored key or makes
 * and stores a new one.
 */
#include "talvoapps/src/controls/ryx_sync_vault.h"

#include "base/crypto.h"
#include "base/files.h"
#include "base/json.h"
#include "base/log.h"
#include "ryx_sync/src/sync_protocol.h"
#include "talvoapps/src/controls/network_manager.h"
#include "talvoapps/src/controls/ryx_warnings.h"
#include "talvoapps/src/scope/ryx_scope.h"

#include <gio/gio.h>
#include <libsecret/secret.h>
#include <sys/stat.h>

#include <system_error>

namespace talvoapps {

namespace {

namespace fs = std::filesystem;

// Shared by all vaults in the process, so the fallback is reported once until resetWarning.
bool fallbackWarned = false;

// Read, write and remove must use the same schema and "name" attribute, since that is how an item
// is found again. The entry with a null name ends the attribute list.
const SecretSchema* vaultSchema() {
    static const SecretSchema schema = {"app.talvo.RyxSyncVault",
                                        SECRET_SCHEMA_NONE,
                                        {{"name", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, {}}},
                                        0,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr};
    return &schema;
}

// Takes over the error and frees it, so the caller must not use it afterwards. A null error gives
// a general text.
std::string takeError(GError* error) {
    std::string text = error && error->message ? error->message : "the keyring did not answer";
    if (error) g_error_free(error);
    return text;
}

// The login keyring through libsecret's asynchronous calls.
class SecretServiceStorage final : public RyxSecureStorage {
public:
    base::Task<std::optional<std::string>> read(std::string name) override {
        base::Completer<std::optional<std::string>> done;
        // The heap copy travels through the C callback as its user data. The callback puts it into
        // a unique_ptr first, so it is freed on the success and the failure path alike.
        auto* hold = new base::Completer<std::optional<std::string>>(done);
        secret_password_lookup(
            vaultSchema(), nullptr,
            [](GObject*, GAsyncResult* result, gpointer data) {
                std::unique_ptr<base::Completer<std::optional<std::string>>> completer(
                    static_cast<base::Completer<std::optional<std::string>>*>(data));
                GError* error = nullptr;
                gchar* value = secret_password_lookup_finish(result, &error);
                if (error) return completer->fail(base::Error(takeError(error)));
                // No value and no error means the name isn't stored, which is an empty answer and
                // not a failure.
                std::optional<std::string> out;
                if (value) out = std::string(value);
                secret_password_free(value);
                completer->complete(std::move(out));
            },
            hold, "name", name.c_str(), nullptr);
        co_return co_await done.task();
    }

    base::Task<void> write(std::string name, std::string value) override {
        base::Completer<void> done;
        auto* hold = new base::Completer<void>(done);
        // The label is what keyring tools display; lookups go by the "name" attribute.
        std::string label = "RYX Sync " + name;
        secret_password_store(
            vaultSchema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.c_str(), nullptr,
            [](GObject*, GAsyncResult* result, gpointer data) {
                std::unique_ptr<base::Completer<void>> completer(static_cast<base::Completer<void>*>(data));
                GError* error = nullptr;
                if (!secret_password_store_finish(result, &error))
                    return completer->fail(base::Error(takeError(error)));
                completer->complete();
            },
            hold, "name", name.c_str(), nullptr);
        co_await done.task();
    }

    base::Task<void> remove(std::string name) override {
        base::Completer<void> done;
        auto* hold = new base::Completer<void>(done);
        secret_password_clear(
            vaultSchema(), nullptr,
            [](GObject*, GAsyncResult* result, gpointer data) {
                std::unique_ptr<base::Completer<void>> completer(static_cast<base::Completer<void>*>(data));
                GError* error = nullptr;
                // The returned flag is ignored, because it is also false when nothing matched:
                // removing an absent name succeeds.
                secret_password_clear_finish(result, &error);
                if (error) return completer->fail(base::Error(takeError(error)));
                completer->complete();
            },
            hold, "name", name.c_str(), nullptr);
        co_await done.task();
    }
};

std::string firstLine(std::string_view text) { return std::string(text.substr(0, text.find('\n'))); }

} // namespace

RyxSecureStorage::~RyxSecureStorage() = default;

base::Task<void> RyxSecureStorage::remove(std::string name) {
    throw base::Exception("This secure storage can't delete \"" + name + "\".");
    // Makes the function a coroutine, so the exception goes to whoever awaits the task instead of
    // leaving the call itself.
    co_return;
}

std::shared_ptr<RyxSecureStorage> RyxSecureStorage::secretService() { return std::make_shared<SecretServiceStorage>(); }

// ---- The D-Bus probe

base::Task<std::optional<bool>> linuxKeyringUnlocked(std::chrono::milliseconds timeout) {
    // Lives on the heap because the callbacks outlast the statement that starts them. It is
    // deleted once on each path: without a bus address, after a failed connection, or after the
    // reply.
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
    // Taken before any callback can delete the probe; the coroutine awaits this task and doesn't
    // touch the probe after starting the connection.
    base::Task<std::optional<bool>> answer = probe->done.task();
    // The timer holds its own reference, so it can fire after the probe has been deleted.
    // Cancelling makes the pending call finish with an error, and its callback then answers with
    // nothing.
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
    // Opens a private connection instead of the shared session one, so the probe may close it when
    // done.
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
            // The property is read without starting the service: if no secret service is running,
            // the call fails and the answer stays empty.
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
                        // True means unlocked, the opposite of the "Locked" property. A missing or
                        // non-boolean reply leaves the answer empty, which is different from
                        // false.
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

// Sets mode 0600 and returns false if the system refuses.
bool ownerOnly(const fs::path& path) { return ::chmod(path.c_str(), S_IRUSR | S_IWUSR) == 0; }

// ---- The vault

base::Hook<std::shared_ptr<RyxSecureStorage>()>& SecureRyxSyncVault::storage() {
    static base::Hook<std::shared_ptr<RyxSecureStorage>()> hook("SecureRyxSyncVault::storage",
                                                                [] { return RyxSecureStorage::secretService(); });
    return hook;
}

base::Hook<base::Task<bool>()>& SecureRyxSyncVault::keyringUsable() {
    static base::Hook<base::Task<bool>()> hook("SecureRyxSyncVault::keyringUsable",
                                               [] { return NetworkManager::keyringUsable(); });
    return hook;
}

void SecureRyxSyncVault::resetWarning() { fallbackWarned = false; }

// The first call gets the hook and the second runs it. The storage is fixed here, so a hook
// changed later affects new vaults, whereas keyringUsable is asked anew during reads and writes.
SecureRyxSyncVault::SecureRyxSyncVault() : storage_(storage()()) {}

fs::path SecureRyxSyncVault::file() { return RyxScope::supportFolder() / kFileName; }

void SecureRyxSyncVault::warn(std::string_view cause) {
    if (fallbackWarned) return;
    fallbackWarned = true;
    RyxWarnings::warn(RyxWarningKind::db, "RYX Sync: this build can't use the device's keychain (" + firstLine(cause) +
                                              "), so this install's sync key is kept in the app's own files. A store "
                                              "build signed with its entitlements uses the keychain.");
}

// A missing, unreadable or malformed file gives no entries and no error. The caller can't tell
// these cases apart, which is why save looks at the file again.
SecureRyxSyncVault::Entries SecureRyxSyncVault::load() {
    Entries entries;
    auto text = base::readFile(file());
    if (!text.ok()) return entries;
    auto parsed = base::parseJson(*text);
    if (!parsed.ok() || !parsed->isMap()) return entries;
    for (const auto& [name, value] : *parsed->asMap())
        entries[name] = value.isString() ? value.asString() : base::dumpJson(value);
    return entries;
}

// Writes the whole set and not just the one name, so the entries must come from a load of the same
// file. Each failure is thrown, and a return means the file was replaced.
void SecureRyxSyncVault::save(Entries entries, const std::string& name, const std::string& value) {
    entries[name] = value;
    fs::path path = file();
    // An empty support folder leaves just the bare file name, which would otherwise be written to
    // the current directory.
    if (path.parent_path().empty()) throw base::Exception("Unable to get application support directory");
    if (auto made = base::ensureDirectory(path.parent_path()); !made.ok()) throw base::Exception(made.error().message);
    std::error_code exists;
    if (fs::exists(path, exists)) {
        // A file that does not read as an object holds keys this run cannot see: keep it aside.
        auto text = base::readFile(path);
        auto parsed = text.ok() ? base::parseJson(*text) : base::Result<base::Value>(base::Error("unreadable"));
        if (!parsed.ok() || !parsed->isMap()) {
            fs::path aside = path;
            // The seconds since the epoch in the name keep files set aside at different times
            // apart.
            aside += ".unreadable-" + std::to_string(std::chrono::duration_cast<std::chrono::seconds>(
                                                         std::chrono::system_clock::now().time_since_epoch())
                                                         .count());
            std::error_code moved;
            fs::rename(path, aside, moved);
            // Stops here if the rename failed, since going on would replace the file that was to
            // be kept.
            if (moved)
                throw base::Exception("The file " + path.string() + " could not be moved aside: " + moved.message() +
                                      ".");
            RyxWarnings::warn(RyxWarningKind::db, "RYX Sync: " + path.filename().string() +
                                                      " could not be read, so it was moved aside to " +
                                                      aside.filename().string() + " and a new one was started.");
        }
    }
    base::ValueMap object;
    for (const auto& [key, text] : entries) object.set(key, text);
    // A private temporary sibling, flushed and renamed over the file: the mode is 0600 before any
    // secret is written, and a mode that cannot be set fails the write.
    if (auto written = base::writeFileAtomic(path, base::dumpJson(base::Value::map(std::move(object))), 0600);
        !written.ok())
        throw base::Exception(written.error().message);
}

base::Task<std::optional<std::string>> SecureRyxSyncVault::read(std::string name) {
    // The file wins over the keyring, so a name that once fell back to it is found there even when
    // the keyring works again.
    Entries entries = load();
    if (auto it = entries.find(name); it != entries.end()) co_return it->second;
    // An unusable keyring gives the same empty answer as a name that was never stored.
    if (!co_await keyringUsable()()) co_return std::nullopt;
    std::optional<std::string> failure;
    try {
        co_return co_await storage_->read(name);
    } catch (const std::exception& error) {
        failure = error.what();
    }
    // Failures with this code in their text count as a keychain this build can't use: they are
    // warned about and read as nothing stored. Other failures go on to the caller.
    if (failure->find("-34018") == std::string::npos) throw base::Exception(*failure);
    warn(*failure);
    co_return std::nullopt;
}

base::Task<void> SecureRyxSyncVault::write(std::string name, std::string value) {
    Entries entries = load();
    // A name already in the file is updated there. Writing it to the keyring would leave the old
    // value in the file, and read would keep returning that one.
    if (!entries.count(name)) {
        if (co_await keyringUsable()()) {
            std::optional<std::string> failure;
            try {
                co_await storage_->write(name, value);
                // Once the keyring has taken the value, the file is not touched.
                co_return;
            } catch (const std::exception& error) {
                failure = error.what();
            }
            if (failure->find("-34018") == std::string::npos) throw base::Exception(*failure);
            warn(*failure);
        } else {
            warn("no unlocked keyring");
        }
    }
    // Reached when the file already holds the name, when the keyring is unusable, or after the one
    // failure that allows the fallback.
    save(std::move(entries), name, value);
}

// Gives each app its own entry: "shop" becomes "ryx_sync.install.shop". Changing the prefix would
// make stored keys unfindable.
std::string installVaultKey(std::string_view appId) { return "ryx_sync.install." + std::string(appId); }

base::Task<ryx_sync::SyncInstallKey> installKey(SecureRyxSyncVault& vault, std::string appId) {
    std::string name = installVaultKey(appId);
    std::optional<std::string> stored = co_await vault.read(name);
    if (stored) {
        std::optional<std::string> problem;
        // The stored text must decode as base64url and have the exact seed length before a key is
        // built from it. The warning names the problem but never the stored text.
        std::optional<std::string> seed = base::unb64u(*stored);
        if (!seed) problem = "the text is not base64url";
        else if (seed->size() != base::Ed25519Key::kSeedBytes)
            problem = "a seed is 32 bytes, not " + std::to_string(seed->size());
        if (!problem) co_return ryx_sync::SyncInstallKey::fromSeed(*seed);
        RyxWarnings::warn(RyxWarningKind::db,
                          "RYX Sync: an unreadable install key (" + *problem + "); this install starts a new one");
    }
    ryx_sync::SyncInstallKey key = ryx_sync::SyncInstallKey::generate();
    // The new key is returned only after it is stored; if the write throws, the caller gets no
    // key. It goes under the same name and so takes the place of an unreadable one.
    co_await vault.write(name, base::b64u(key.seed()));
    co_return key;
}

} // namespace talvoapps
