#pragma once

// The install-key vault: keeps each app id's sync install key (its 32-byte Ed25519 seed) in the
// login keyring when a D-Bus probe finds the keyring there and unlocked, and otherwise in
// "ryx_sync_vault.json" in the application-support folder, readable by the owner only.
//
// The keyring store and the network layer's keyring check are hooks, so tests and the platform
// layer fill them in. UI thread only.

#include "base/hook.h"
#include "base/task.h"

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace ryx_sync {
class SyncInstallKey;
}

namespace talvoapps {

/// The platform's secure storage of named texts (the login keyring through the Secret Service).
/// A failure throws with the platform's text; one holding "-34018" means a missing entitlement.
class RyxSecureStorage {
public:
    virtual ~RyxSecureStorage();
    virtual base::Task<std::optional<std::string>> read(std::string name) = 0;
    virtual base::Task<void> write(std::string name, std::string value) = 0;
    /// Deletes an entry; an absent one is no failure. The default cannot and says so.
    virtual base::Task<void> remove(std::string name);
    /// The login keyring through the Secret Service.
    static std::shared_ptr<RyxSecureStorage> secretService();
};

/// Asks the freedesktop Secret Service on the session bus whether the default collection is
/// unlocked: true (unlocked), false (locked) or none (no bus, no service, no answer in time).
base::Task<std::optional<bool>> linuxKeyringUnlocked(std::chrono::milliseconds timeout = std::chrono::seconds(3));

/// Sets a file's mode to owner read and write; whether that worked.
bool ownerOnly(const std::filesystem::path& path);

class SecureRyxSyncVault {
public:
    static constexpr std::string_view kFileName = "ryx_sync_vault.json";

    /// The keyring store (libsecret by default) and the keyring check (`NetworkManager::keyringUsable`).
    static base::Hook<std::shared_ptr<RyxSecureStorage>()>& storage();
    static base::Hook<base::Task<bool>()>& keyringUsable();
    /// Forgets that the fallback warning was given (tests).
    static void resetWarning();

    SecureRyxSyncVault();

    base::Task<std::optional<std::string>> read(std::string name);
    base::Task<void> write(std::string name, std::string value);

private:
    using Entries = std::map<std::string, std::string>;
    static Entries load();
    static void save(Entries entries, const std::string& name, const std::string& value);
    static std::filesystem::path file();
    static void warn(std::string_view cause);

    std::shared_ptr<RyxSecureStorage> storage_;
};

/// The vault entry of an app id's install key.
std::string installVaultKey(std::string_view appId);
/// The install key of an app id: read from the vault, or made and stored there.
base::Task<ryx_sync::SyncInstallKey> installKey(SecureRyxSyncVault& vault, std::string appId);

} // namespace talvoapps
