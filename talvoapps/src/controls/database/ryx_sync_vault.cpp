#include "talvoapps/src/controls/database/ryx_sync_vault.h"

#include "base/crypto.h"
#include "base/files.h"
#include "base/json.h"
#include "base/log.h"
#include "ryx_sync/src/sync_protocol.h"
#include "talvoapps/src/controls/language/ryx_text.h"
#include "talvoapps/src/controls/language/ryx_warnings.h"
#include "talvoapps/src/controls/network/network_manager.h"
#include "talvoapps/src/scope/ryx_scope.h"

#include <sys/stat.h>

#include <system_error>

namespace talvoapps {

namespace {

namespace fs = std::filesystem;

bool fallbackWarned = false;

} // namespace

bool ownerOnly(const fs::path& path) { return ::chmod(path.c_str(), S_IRUSR | S_IWUSR) == 0; }

// ---- The vault

base::Hook<std::shared_ptr<RyxSecureStorage>()>& SecureRyxSyncVault::storage() {
    static base::Hook<std::shared_ptr<RyxSecureStorage>()> hook("SecureRyxSyncVault::storage",
                                                                [] { return RyxSecureStorage::platform()(); });
    return hook;
}

base::Hook<base::Task<bool>()>& SecureRyxSyncVault::keyringUsable() {
    static base::Hook<base::Task<bool>()> hook("SecureRyxSyncVault::keyringUsable",
                                               [] { return NetworkManager::keyringUsable(); });
    return hook;
}

void SecureRyxSyncVault::resetWarning() { fallbackWarned = false; }

SecureRyxSyncVault::SecureRyxSyncVault() : storage_(storage()()) {}

fs::path SecureRyxSyncVault::file() { return RyxScope::supportFolder() / kFileName; }

void SecureRyxSyncVault::warn(std::string_view cause) {
    if (fallbackWarned) return;
    fallbackWarned = true;
    RyxWarnings::warn(RyxWarningKind::db, "RYX Sync: this build can't use the device's keychain (" +
                                              RyxText::firstLine(cause) +
                                              "), so this install's sync key is kept in the app's own files. A store "
                                              "build signed with its entitlements uses the keychain.");
}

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

void SecureRyxSyncVault::save(Entries entries, const std::string& name, const std::string& value) {
    entries[name] = value;
    fs::path path = file();
    if (path.parent_path().empty()) throw base::Exception("Unable to get application support directory");
    if (auto made = base::ensureDirectory(path.parent_path()); !made.ok()) throw base::Exception(made.error().message);
    std::error_code exists;
    if (fs::exists(path, exists)) {
        // A file that does not read as an object holds keys this run cannot see: keep it aside.
        auto text = base::readFile(path);
        auto parsed = text.ok() ? base::parseJson(*text) : base::Result<base::Value>(base::Error("unreadable"));
        if (!parsed.ok() || !parsed->isMap()) {
            fs::path aside = path;
            aside += ".unreadable-" + std::to_string(std::chrono::duration_cast<std::chrono::seconds>(
                                                         std::chrono::system_clock::now().time_since_epoch())
                                                         .count());
            std::error_code moved;
            fs::rename(path, aside, moved);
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
    Entries entries = load();
    if (auto it = entries.find(name); it != entries.end()) co_return it->second;
    if (!co_await keyringUsable()()) co_return std::nullopt;
    std::optional<std::string> failure;
    try {
        co_return co_await storage_->read(name);
    } catch (const std::exception& error) {
        failure = error.what();
    }
    if (failure->find("-34018") == std::string::npos) throw base::Exception(*failure);
    warn(*failure);
    co_return std::nullopt;
}

base::Task<void> SecureRyxSyncVault::write(std::string name, std::string value) {
    Entries entries = load();
    if (!entries.count(name)) {
        if (co_await keyringUsable()()) {
            std::optional<std::string> failure;
            try {
                co_await storage_->write(name, value);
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
    save(std::move(entries), name, value);
}

std::string installVaultKey(std::string_view appId) { return "ryx_sync.install." + std::string(appId); }

base::Task<ryx_sync::SyncInstallKey> installKey(SecureRyxSyncVault& vault, std::string appId) {
    std::string name = installVaultKey(appId);
    std::optional<std::string> stored = co_await vault.read(name);
    if (stored) {
        std::optional<std::string> problem;
        std::optional<std::string> seed = base::unb64u(*stored);
        if (!seed) problem = "the text is not base64url";
        else if (seed->size() != base::Ed25519Key::kSeedBytes)
            problem = "a seed is 32 bytes, not " + std::to_string(seed->size());
        if (!problem) co_return ryx_sync::SyncInstallKey::fromSeed(*seed);
        RyxWarnings::warn(RyxWarningKind::db,
                          "RYX Sync: an unreadable install key (" + *problem + "); this install starts a new one");
    }
    ryx_sync::SyncInstallKey key = ryx_sync::SyncInstallKey::generate();
    co_await vault.write(name, base::b64u(key.seed()));
    co_return key;
}

} // namespace talvoapps
